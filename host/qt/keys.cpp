#include "host/qt/keys.h"

#include <QtCore/qnamespace.h>

namespace host_qt {

namespace {

// Code page 1251, bytes 0x80..0xBF as Unicode (0x98 is unassigned).
// Bytes 0xC0..0xFF are U+0410..U+044F.
constexpr char16_t kHigh[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
};

// X key codes of the evdev keymap (Linux input code + 8) for the digit row,
// the three letter rows and the punctuation between them, so a key keeps the
// code of its place on any layout.
unsigned FromScanCode(unsigned sc) {
    static constexpr char kDigits[] = "1234567890";   // 10..19
    static constexpr char kRow1[] = "QWERTYUIOP";     // 24..33
    static constexpr char kRow2[] = "ASDFGHJKL";      // 38..46
    static constexpr char kRow3[] = "ZXCVBNM";        // 52..58
    if (sc >= 10 && sc <= 19) return static_cast<unsigned char>(kDigits[sc - 10]);
    if (sc >= 24 && sc <= 33) return static_cast<unsigned char>(kRow1[sc - 24]);
    if (sc >= 38 && sc <= 46) return static_cast<unsigned char>(kRow2[sc - 38]);
    if (sc >= 52 && sc <= 58) return static_cast<unsigned char>(kRow3[sc - 52]);
    // Punctuation keys, which carry letters on a Cyrillic layout (х ъ ж э ё б ю).
    switch (sc) {
        case 20: return 0xBD;  // VK_OEM_MINUS
        case 21: return 0xBB;  // VK_OEM_PLUS
        case 34: return 0xDB;  // VK_OEM_4  [
        case 35: return 0xDD;  // VK_OEM_6  ]
        case 47: return 0xBA;  // VK_OEM_1  ;
        case 48: return 0xDE;  // VK_OEM_7  '
        case 49: return 0xC0;  // VK_OEM_3  `
        case 51: return 0xDC;  // VK_OEM_5  backslash
        case 59: return 0xBC;  // VK_OEM_COMMA
        case 60: return 0xBE;  // VK_OEM_PERIOD
        case 61: return 0xBF;  // VK_OEM_2  /
        default: return 0;
    }
}

}  // namespace

unsigned VirtualKeyFor(int key, bool keypad, unsigned scanCode) {
    if (keypad) {
        if (key >= Qt::Key_0 && key <= Qt::Key_9) return 0x60 + static_cast<unsigned>(key - Qt::Key_0);  // VK_NUMPAD0..9
        switch (key) {
            case Qt::Key_Plus: return 0x6B;      // VK_ADD
            case Qt::Key_Minus: return 0x6D;     // VK_SUBTRACT
            case Qt::Key_Asterisk: return 0x6A;  // VK_MULTIPLY
            case Qt::Key_Slash: return 0x6F;     // VK_DIVIDE
            case Qt::Key_Period:
            case Qt::Key_Comma: return 0x6E;     // VK_DECIMAL
            default: break;
        }
    }
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<unsigned>(key);
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<unsigned>(key);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return 0x70 + static_cast<unsigned>(key - Qt::Key_F1);
    switch (key) {
        case Qt::Key_Backspace: return 0x08;
        case Qt::Key_Tab:
        case Qt::Key_Backtab: return 0x09;
        case Qt::Key_Return:
        case Qt::Key_Enter: return 0x0D;
        case Qt::Key_Shift: return 0x10;
        case Qt::Key_Control: return 0x11;
        case Qt::Key_Alt:
        case Qt::Key_AltGr: return 0x12;
        case Qt::Key_Pause: return 0x13;
        case Qt::Key_CapsLock: return 0x14;
        case Qt::Key_Escape: return 0x1B;
        case Qt::Key_Space: return 0x20;
        case Qt::Key_PageUp: return 0x21;
        case Qt::Key_PageDown: return 0x22;
        case Qt::Key_End: return 0x23;
        case Qt::Key_Home: return 0x24;
        case Qt::Key_Left: return 0x25;
        case Qt::Key_Up: return 0x26;
        case Qt::Key_Right: return 0x27;
        case Qt::Key_Down: return 0x28;
        case Qt::Key_Insert: return 0x2D;
        case Qt::Key_Delete: return 0x2E;
        case Qt::Key_Meta: return 0x5B;     // VK_LWIN
        case Qt::Key_Menu: return 0x5D;     // VK_APPS
        case Qt::Key_NumLock: return 0x90;
        case Qt::Key_ScrollLock: return 0x91;
        case Qt::Key_Plus:
        case Qt::Key_Equal: return 0xBB;    // VK_OEM_PLUS: the "=+" key
        case Qt::Key_Comma:
        case Qt::Key_Less: return 0xBC;     // VK_OEM_COMMA
        case Qt::Key_Minus:
        case Qt::Key_Underscore: return 0xBD;  // VK_OEM_MINUS
        case Qt::Key_Period:
        case Qt::Key_Greater: return 0xBE;  // VK_OEM_PERIOD
        default: break;
    }
    return FromScanCode(scanCode);
}

unsigned char Cp1251FromUtf16(char16_t u) {
    if (u < 0x80) return static_cast<unsigned char>(u);
    if (u >= 0x0410 && u <= 0x044F) return static_cast<unsigned char>(0xC0 + (u - 0x0410));
    for (unsigned i = 0; i < 64; ++i) {
        if (kHigh[i] != 0 && kHigh[i] == u) return static_cast<unsigned char>(0x80 + i);
    }
    return '?';
}

}  // namespace host_qt
