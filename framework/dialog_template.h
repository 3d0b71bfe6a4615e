// Dialog templates: RT_DIALOG (5) resources as UTF-8 text (a leading BOM and
// CR LF line ends are fine; texts become cp1251). One statement a line, '#'
// starts a comment line, keywords upper case:
//
//     STYLE WS_POPUP | DS_CENTER | DS_SETFONT
//     EXSTYLE WS_EX_APPWINDOW           (optional, default 0)
//     SIZE 334 236                      (width and height in dialog units)
//     FONT 8 "MS Sans Serif"            (optional)
//     CAPTION "О программе"             (optional)
//     CONTROL STATIC -1 0 0 334 236 SS_BITMAP|WS_VISIBLE "#136"
//     CONTROL BUTTON 1 275 208 33 14 BS_DEFPUSHBUTTON|WS_VISIBLE|WS_TABSTOP "OK"
//
// CONTROL: class, id, x, y, width, height (dialog units), style, text. A
// style is a '|' list of names (WS_*, DS_*, SS_*, BS_*, ES_*) and numbers
// (decimal or 0x hex), blanks allowed around '|'; WS_CHILD is implied for
// controls. A static with
// SS_BITMAP takes "#N" as its bitmap resource id. '\"' and '\\' escape
// inside quotes.
//
// Dialog units become pixels with the base units of the 8-point dialog font,
// 6 × 13: x px = MulDiv(x, 6, 4), y px = MulDiv(y, 13, 8).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/windef.h"

namespace framework {

struct DialogControl {
    std::string className;
    int id = -1;
    int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    DWORD style = 0;
    std::string text;  // cp1251
};

struct DialogTemplate {
    DWORD style = 0;
    DWORD exStyle = 0;
    int cx = 0, cy = 0;  // dialog units
    int pointSize = 0;
    std::string face;
    std::string caption;  // cp1251
    std::vector<DialogControl> controls;
};

// Parses a template; on failure returns none and sets *error to
// "dialog: line N: ..." when error is given.
std::optional<DialogTemplate> ParseDialogTemplate(std::string_view text, std::string* error = nullptr);
// Style names known to the parser ("WS_VISIBLE" ...); 0 and false if unknown.
bool StyleFromName(std::string_view name, DWORD* value);
int DialogUnitsToPixelsX(int x);
int DialogUnitsToPixelsY(int y);

}  // namespace framework
