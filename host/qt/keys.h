// Translation of Qt's key codes and UTF-16 text into what the platform's key
// and character messages carry. Kept free of Qt types so it can be tested on
// its own.
#pragma once

namespace host_qt {

// The platform virtual-key code for a Qt key (Qt::Key value). `keypad` is set
// when Qt reports Qt::KeypadModifier; `scanCode` is the X key code, used for
// letters and digits that Qt reports as non-Latin or shifted symbols (a
// Cyrillic layout, Shift+1) so that Ctrl+A stays 'A' on any layout.
// Returns 0 for keys the platform has no code for.
unsigned VirtualKeyFor(int qtKey, bool keypad, unsigned scanCode);

// One UTF-16 code unit as a code page 1251 byte; '?' when the character has
// no cp1251 form (as the platform's ANSI character messages do).
unsigned char Cp1251FromUtf16(char16_t unit);

}  // namespace host_qt
