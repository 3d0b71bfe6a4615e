// Key codes and characters as the Qt host hands them to the platform.
#include <gtest/gtest.h>
#include <iconv.h>

#include <QtCore/qnamespace.h>

#include "host/qt/keys.h"

namespace {

char16_t Cp1251ToUtf16(unsigned char byte, bool& ok) {
    iconv_t cd = iconv_open("UTF-16LE", "CP1251");
    char in[1] = {static_cast<char>(byte)};
    unsigned char out[4] = {};
    char* ip = in;
    char* op = reinterpret_cast<char*>(out);
    size_t il = 1, ol = sizeof out;
    ok = iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && ol == 2;
    iconv_close(cd);
    return static_cast<char16_t>(out[0] | (out[1] << 8));
}

TEST(QtKeys, EveryCp1251CharacterComesBackAsItsByte) {
    for (unsigned b = 0; b < 256; ++b) {
        bool ok = false;
        const char16_t u = Cp1251ToUtf16(static_cast<unsigned char>(b), ok);
        if (!ok) continue;  // 0x98 has no character
        EXPECT_EQ(host_qt::Cp1251FromUtf16(u), b) << "byte " << b;
    }
}

TEST(QtKeys, CharactersOutsideCp1251BecomeQuestionMarks) {
    for (char16_t u : {u'\u4E2D', u'\u00E9', u'\u0100', u'\uFFFD', static_cast<char16_t>(0xD83D)}) {
        EXPECT_EQ(host_qt::Cp1251FromUtf16(u), '?') << static_cast<unsigned>(u);
    }
}

TEST(QtKeys, QtKeysMapToVirtualKeys) {
    struct Case {
        int key;
        bool keypad;
        unsigned scan;
        unsigned vk;
    };
    const Case cases[] = {
        {Qt::Key_Left, false, 0, 0x25},     {Qt::Key_Up, false, 0, 0x26},
        {Qt::Key_Right, false, 0, 0x27},    {Qt::Key_Down, false, 0, 0x28},
        {Qt::Key_Home, false, 0, 0x24},     {Qt::Key_End, false, 0, 0x23},
        {Qt::Key_PageUp, false, 0, 0x21},   {Qt::Key_PageDown, false, 0, 0x22},
        {Qt::Key_Return, false, 0, 0x0D},   {Qt::Key_Enter, true, 0, 0x0D},
        {Qt::Key_Escape, false, 0, 0x1B},   {Qt::Key_Backspace, false, 0, 0x08},
        {Qt::Key_Delete, false, 0, 0x2E},   {Qt::Key_Tab, false, 0, 0x09},
        {Qt::Key_F2, false, 0, 0x71},       {Qt::Key_F4, false, 0, 0x73},
        {Qt::Key_Plus, true, 0, 0x6B},      {Qt::Key_Minus, true, 0, 0x6D},
        {Qt::Key_Plus, false, 0, 0xBB},     {Qt::Key_Minus, false, 0, 0xBD},
        {Qt::Key_5, true, 0, 0x65},         {Qt::Key_A, false, 38, 'A'},
        {Qt::Key_Z, false, 52, 'Z'},        {Qt::Key_0, false, 19, '0'},
        {Qt::Key_9, false, 18, '9'},        {Qt::Key_Shift, false, 0, 0x10},
        {Qt::Key_Control, false, 0, 0x11},  {Qt::Key_Alt, false, 0, 0x12},
        // A Cyrillic layout reports the letter itself; the key's place gives 'F'.
        {0x0410, false, 41, 'F'},
        {0x0436, false, 47, 0xBA},  // ж on the ';' key: VK_OEM_1
        // Shift+1 reports '!'; the key is still '1'.
        {Qt::Key_Exclam, false, 10, '1'},
        {Qt::Key_unknown, false, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(host_qt::VirtualKeyFor(c.key, c.keypad, c.scan), c.vk) << "Qt key 0x" << std::hex << c.key;
    }
}

}  // namespace
