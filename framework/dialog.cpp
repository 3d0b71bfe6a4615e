// CDialog: a modal dialog built from a text template (dialog_template.h).
#include <cstdlib>

#include "framework/afxwin.h"
#include "framework/dialog_template.h"
#include "platform/base/cp1251.h"
#include "platform/kernel/kernel.h"

namespace framework {

namespace {

struct StyleName {
    const char* name;
    DWORD value;
};
constexpr StyleName kStyles[] = {
    {"WS_OVERLAPPED", WS_OVERLAPPED}, {"WS_POPUP", WS_POPUP},       {"WS_CHILD", WS_CHILD},
    {"WS_MINIMIZE", WS_MINIMIZE},     {"WS_VISIBLE", WS_VISIBLE},   {"WS_DISABLED", WS_DISABLED},
    {"WS_CLIPSIBLINGS", WS_CLIPSIBLINGS}, {"WS_CLIPCHILDREN", WS_CLIPCHILDREN}, {"WS_CAPTION", WS_CAPTION},
    {"WS_BORDER", WS_BORDER},         {"WS_VSCROLL", WS_VSCROLL},   {"WS_HSCROLL", WS_HSCROLL},
    {"WS_SYSMENU", WS_SYSMENU},       {"WS_TABSTOP", WS_TABSTOP},   {"WS_EX_APPWINDOW", WS_EX_APPWINDOW},
    {"DS_SETFONT", DS_SETFONT},       {"DS_CENTER", DS_CENTER},     {"DS_MODALFRAME", 0x80},
    {"SS_LEFT", SS_LEFT},             {"SS_CENTER", SS_CENTER},     {"SS_RIGHT", 0x2},
    {"SS_ICON", SS_ICON},             {"SS_BLACKRECT", SS_BLACKRECT}, {"SS_WHITERECT", SS_WHITERECT},
    {"SS_BITMAP", SS_BITMAP},         {"SS_NOTIFY", SS_NOTIFY},     {"BS_PUSHBUTTON", BS_PUSHBUTTON},
    {"BS_DEFPUSHBUTTON", BS_DEFPUSHBUTTON}, {"ES_LEFT", ES_LEFT},   {"ES_AUTOHSCROLL", ES_AUTOHSCROLL},
    {"ES_WANTRETURN", ES_WANTRETURN},
};

class Line {
public:
    explicit Line(std::string_view text) : s_(text) {}
    void Skip() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
    }
    bool AtEnd() {
        Skip();
        return i_ >= s_.size();
    }
    bool Word(std::string* out) {
        Skip();
        std::size_t b = i_;
        while (i_ < s_.size() && s_[i_] != ' ' && s_[i_] != '\t') ++i_;
        *out = std::string(s_.substr(b, i_ - b));
        return !out->empty();
    }
    bool Int(int* out) {
        std::string w;
        if (!Word(&w)) return false;
        char* end = nullptr;
        long v = std::strtol(w.c_str(), &end, 0);
        if (*end || v < -100000 || v > 100000) return false;
        *out = static_cast<int>(v);
        return true;
    }
    // A '|' list of style names and numbers (blanks allowed around '|'),
    // up to the text that follows or the end of the line.
    bool Style(DWORD* out) {
        Skip();
        std::size_t end = s_.find('"', i_);
        if (end == std::string_view::npos) end = s_.size();
        std::string w;
        for (char c : s_.substr(i_, end - i_))
            if (c != ' ' && c != '\t') w += c;
        i_ = end;
        if (w.empty()) return false;
        DWORD value = 0;
        std::size_t b = 0;
        while (b <= w.size()) {
            std::size_t e = w.find('|', b);
            if (e == std::string::npos) e = w.size();
            std::string part = w.substr(b, e - b);
            DWORD v = 0;
            if (part.empty()) return false;
            if (part[0] >= '0' && part[0] <= '9') {
                char* end = nullptr;
                v = static_cast<DWORD>(std::strtoul(part.c_str(), &end, 0));
                if (*end) return false;
            } else if (!StyleFromName(part, &v)) {
                return false;
            }
            value |= v;
            b = e + 1;
        }
        *out = value;
        return true;
    }
    bool Quoted(std::string* out) {
        Skip();
        if (i_ >= s_.size() || s_[i_] != '"') return false;
        ++i_;
        std::string text;
        while (i_ < s_.size() && s_[i_] != '"') {
            if (s_[i_] == '\\' && i_ + 1 < s_.size()) ++i_;
            text += s_[i_++];
        }
        if (i_ >= s_.size()) return false;
        ++i_;
        *out = cp1251::Utf8ToCp1251(text);
        return true;
    }

private:
    std::string_view s_;
    std::size_t i_ = 0;
};

}  // namespace

bool StyleFromName(std::string_view name, DWORD* value) {
    for (const StyleName& s : kStyles)
        if (name == s.name) {
            if (value) *value = s.value;
            return true;
        }
    if (value) *value = 0;
    return false;
}

int DialogUnitsToPixelsX(int x) { return MulDiv(x, 6, 4); }
int DialogUnitsToPixelsY(int y) { return MulDiv(y, 13, 8); }

std::optional<DialogTemplate> ParseDialogTemplate(std::string_view text, std::string* error) {
    DialogTemplate t;
    bool sized = false;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    int number = 0;
    auto fail = [&](const char* what) -> std::optional<DialogTemplate> {
        if (error) *error = "dialog: line " + std::to_string(number) + ": " + what;
        return std::nullopt;
    };
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view raw = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++number;
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        Line line(raw);
        if (line.AtEnd()) continue;
        std::string word;
        line.Word(&word);
        if (word[0] == '#') continue;
        if (word == "STYLE") {
            if (!line.Style(&t.style)) return fail("bad STYLE");
        } else if (word == "EXSTYLE") {
            if (!line.Style(&t.exStyle)) return fail("bad EXSTYLE");
        } else if (word == "SIZE") {
            if (!line.Int(&t.cx) || !line.Int(&t.cy) || t.cx < 0 || t.cy < 0) return fail("bad SIZE");
            sized = true;
        } else if (word == "FONT") {
            if (!line.Int(&t.pointSize) || !line.Quoted(&t.face)) return fail("bad FONT");
        } else if (word == "CAPTION") {
            if (!line.Quoted(&t.caption)) return fail("bad CAPTION");
        } else if (word == "CONTROL") {
            DialogControl c;
            if (!line.Word(&c.className) || !line.Int(&c.id) || !line.Int(&c.x) || !line.Int(&c.y) ||
                !line.Int(&c.cx) || !line.Int(&c.cy) || !line.Style(&c.style) || !line.Quoted(&c.text))
                return fail("bad CONTROL");
            t.controls.push_back(std::move(c));
        } else {
            return fail("unknown statement");
        }
        if (!line.AtEnd()) return fail("text after the statement");
    }
    if (!sized) {
        number = 0;
        return fail("no SIZE");
    }
    return t;
}

}  // namespace framework

// ---- CDialog -----------------------------------------------------------------------------------

CDialog::CDialog(UINT templateId, CWnd* parent) : m_nIDTemplate(templateId), m_pParentWnd(parent) {}

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
    if (!dx || !dx->m_pDlgWnd || control.m_hWnd) return;
    HWND item = ::GetDlgItem(dx->m_pDlgWnd->m_hWnd, id);
    if (item) control.SubclassWindow(item);
}

BOOL CDialog::UpdateData(BOOL saveAndValidate) {
    CDataExchange dx(this, saveAndValidate);
    DoDataExchange(&dx);
    return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    if (!UpdateData(TRUE)) return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::EndDialog(int result) {
    m_nModalResult = result;
    m_endModal = true;
}

LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) return OnInitDialog();
    return CWnd::WindowProc(message, wParam, lParam);
}

BOOL CDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (CWnd::OnCommand(wParam, lParam)) return TRUE;
    UINT id = LOWORD(wParam), code = HIWORD(wParam);
    if (code != BN_CLICKED) return FALSE;
    if (id == static_cast<UINT>(IDOK)) {
        OnOK();
        return TRUE;
    }
    if (id == static_cast<UINT>(IDCANCEL)) {
        OnCancel();
        return TRUE;
    }
    return FALSE;
}

HWND CDialog::OwnerWindow() const {
    // The given parent's top-level, else the main window.
    HWND owner = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
    if (!owner) {
        CWnd* main = AfxGetMainWnd();
        if (main && main != this && IsWindow(main->m_hWnd)) owner = main->m_hWnd;
    }
    while (owner && (GetWindowLongA(owner, GWL_STYLE) & WS_CHILD)) owner = ::GetParent(owner);
    return owner;
}

bool CDialog::CreateFromTemplate(HWND owner, bool& visible) {
    std::string text = m_templateText;
    if (text.empty()) {
        HRSRC r = FindResourceA(nullptr, MAKEINTRESOURCEA(static_cast<int>(m_nIDTemplate)), MAKEINTRESOURCEA(RT_DIALOG));
        const char* p = r ? static_cast<const char*>(LockResource(LoadResource(nullptr, r))) : nullptr;
        if (p) text.assign(p, SizeofResource(nullptr, r));
    }
    std::string error;
    std::optional<framework::DialogTemplate> t = framework::ParseDialogTemplate(text, &error);
    if (!t || m_hWnd) return false;
    visible = (t->style & WS_VISIBLE) != 0;

    int width = framework::DialogUnitsToPixelsX(t->cx), height = framework::DialogUnitsToPixelsY(t->cy);
    int x = 0, y = 0;
    if (t->style & DS_CENTER) {
        RECT d;
        ::GetWindowRect(::GetDesktopWindow(), &d);
        x = d.left + (d.right - d.left - width) / 2;
        y = d.top + (d.bottom - d.top - height) / 2;
    }
    m_endModal = false;
    m_nModalResult = -1;
    DWORD style = (t->style & ~(WS_VISIBLE | WS_CHILD)) | WS_POPUP;
    if (!CreateEx(t->exStyle, "#32770", t->caption.c_str(), style, x, y, width, height, owner, 0)) return false;
    HWND self = m_hWnd;

    if (t->pointSize > 0 || !t->face.empty()) {
        int px = MulDiv(t->pointSize > 0 ? t->pointSize : 8, 96, 72);
        m_font = CreateFontA(-px, 0, 0, 0, FW_NORMAL, 0, 0, 0, RUSSIAN_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, 0, t->face.empty() ? "MS Sans Serif" : t->face.c_str());
        ::SendMessageA(self, WM_SETFONT, reinterpret_cast<WPARAM>(m_font), FALSE);
    }
    for (const framework::DialogControl& c : t->controls) {
        int id = c.id < 0 ? 0xFFFF : c.id;
        HWND control = CreateWindowExA(0, c.className.c_str(), c.text.c_str(), c.style | WS_CHILD,
                                       framework::DialogUnitsToPixelsX(c.x), framework::DialogUnitsToPixelsY(c.y),
                                       framework::DialogUnitsToPixelsX(c.cx), framework::DialogUnitsToPixelsY(c.cy), self,
                                       reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(id)), nullptr, nullptr);
        if (control && m_font) ::SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(m_font), FALSE);
    }

    HWND first = nullptr;
    for (HWND c = ::GetWindow(self, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
        DWORD s = static_cast<DWORD>(GetWindowLongA(c, GWL_STYLE));
        if ((s & WS_TABSTOP) && (s & WS_VISIBLE) && !(s & WS_DISABLED)) {
            first = c;
            break;
        }
    }
    if (::SendMessageA(self, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), 0) && IsWindow(self))
        ::SetFocus(first ? first : self);
    return true;
}

void CDialog::FreeFont() {
    if (m_font) {
        DeleteObject(m_font);
        m_font = nullptr;
    }
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
    if (m_hWnd) return FALSE;
    if (templateId) m_nIDTemplate = templateId;
    if (parent) m_pParentWnd = parent;
    bool visible = false;
    FreeFont();
    if (!CreateFromTemplate(OwnerWindow(), visible)) return FALSE;
    if (!m_hWnd || !IsWindow(m_hWnd)) return FALSE;
    if (visible && !::IsWindowVisible(m_hWnd)) ::ShowWindow(m_hWnd, SW_SHOWNORMAL);
    return TRUE;
}

CDialog::~CDialog() { FreeFont(); }

INT_PTR CDialog::DoModal() {
    const HWND owner = OwnerWindow();
    bool visible = false;
    if (!CreateFromTemplate(owner, visible)) return -1;
    HWND self = m_hWnd;

    bool ownerWasEnabled = false;
    if (IsWindow(self) && !m_endModal) {
        if (visible && !::IsWindowVisible(self)) ::ShowWindow(self, SW_SHOWNORMAL);
        if (owner && ::IsWindowEnabled(owner)) {
            ownerWasEnabled = true;
            ::EnableWindow(owner, FALSE);
        }
        m_inModal = true;
        bool ended = user::RunModalLoop([this, self] { return m_endModal || !IsWindow(self); });
        m_inModal = false;
        if (!ended && !m_endModal) m_nModalResult = -1;
    }
    if (ownerWasEnabled && IsWindow(owner)) {
        ::EnableWindow(owner, TRUE);
        ::SetFocus(owner);
    }
    if (IsWindow(self) && m_hWnd == self) DestroyWindow();
    FreeFont();
    return m_nModalResult;
}
