// The About dialog and the documents of the disc root.
#include "panels/AboutDlg.h"

#include <utility>

#include "host/host.h"
#include "platform/base/cp1251.h"
#include "platform/shell/shell.h"
#include "res-gen/book/about_links.h"  // this book's links, written by the disc maker
#include "res/ids.h"

namespace {

// These numbers are written out again in kAboutItems, so a changed control id has to be changed in
// both places.
constexpr int kContactMailArea = 244;
constexpr int kMakerMailArea = 245;
constexpr int kMakerSiteArea = 246;
constexpr int kHelpButton = 1003;

// A function-local static is built on first use, so an opener can be installed at any time, even
// during static initialisation. The reference lets the same function read it and replace it.
ShellOpener& Opener() {
    static ShellOpener opener;
    return opener;
}

// An installed opener takes the place of ShellExecuteA and gets the same arguments. The result of
// either call is dropped.
void ShellOpen(HWND owner, const std::string& file) {
    if (Opener())
        Opener()(owner, "open", file.c_str(), "", "", SW_SHOW);
    else
        ShellExecuteA(owner, "open", file.c_str(), "", "", SW_SHOW);
}

// Sets the system hand; the arrow when it is missing, else nothing.
void SetHandCursor() {
    HCURSOR c = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_HAND));
    if (!c) c = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    if (c) SetCursor(c);
}

}  // namespace

// An opener that tests false puts ShellExecuteA back in use.
void SetShellOpenerForTests(ShellOpener opener) { Opener() = std::move(opener); }

const char* const kDefaultContactMail = VELLORA_BOOK_CONTACT_MAIL;
const char* const kDefaultMakerMail = VELLORA_BOOK_MAKER_MAIL;
const char* const kDefaultMakerSite = VELLORA_BOOK_MAKER_SITE;

// The profile is read on each call, so a changed entry counts from the next click. Without an
// application object the built-in default is used; an id that is no link area gives an empty
// string.
std::string LinkTarget(int areaId) {
    // The program's profile is the application object's.
    CWinApp* app = AfxGetApp();
    auto get = [app](const char* entry, const char* def) {
        return app ? app->GetProfileString(kAboutSection, entry, def) : std::string(def);
    };
    switch (areaId) {
    case kContactMailArea: return get("ContactMail", kDefaultContactMail);
    case kMakerMailArea: return get("MakerMail", kDefaultMakerMail);
    case kMakerSiteArea: return get("MakerSite", kDefaultMakerSite);
    default: return "";
    }
}

// Adds a backslash only where one is needed: "D:\Book" and "a.htm" give "D:\Book\a.htm", and "D:\"
// gives "D:\a.htm". An empty root leaves the bare file name.
void OpenDiscDocument(const std::string& discRoot, const std::string& fileName, HWND owner) {
    std::string path = discRoot;
    if (!path.empty() && path.back() != '\\') path += '\\';
    path += fileName;
    ShellOpen(owner, path);
}

namespace {

using host::AccessibleAction;
using host::AccessibleNode;
using host::AccessibleRole;

struct AboutItem {
    int control;
    AccessibleRole role;
    const char* name;  // UTF-8
};
// The nodes are published in this order.
constexpr AboutItem kAboutItems[] = {
    {246, AccessibleRole::Link, "Сайт издательства"},
    {245, AccessibleRole::Link, "Почта издательства"},
    {244, AccessibleRole::Link, "Почта для читателей"},
    {1003, AccessibleRole::PushButton, "Помощь"},
    {IDOK, AccessibleRole::PushButton, "OK"},
};

}  // namespace

// Its three link areas as links named for what they open, and its buttons,
// for assistive technologies (only while one listens).
static void PublishAboutNodes(CAboutDlg& about) {
    if (!about.GetSafeHwnd() || !host::Current().AccessibilityActive()) return;
    const host::WindowId id = user::HostWindowOf(about.GetSafeHwnd());
    if (!id) return;
    std::vector<AccessibleNode> nodes;
    for (const AboutItem& item : kAboutItems) {
        HWND control = ::GetDlgItem(about.GetSafeHwnd(), item.control);
        if (!control) continue;
        AccessibleNode n;
        // The control id doubles as the node id; RunAboutAction looks it up again when an action
        // comes back.
        n.id = static_cast<std::uint32_t>(item.control);
        n.role = item.role;
        n.name = item.name;
        // The names above are UTF-8 already, but the link target is in code page 1251 and has to
        // be converted.
        if (item.role == AccessibleRole::Link) n.description = cp1251::Cp1251ToUtf8(LinkTarget(item.control));
        CRect r;
        ::GetWindowRect(control, &r);
        about.ScreenToClient(&r);
        n.rect = host::Rect{r.left, r.top, r.right, r.bottom};
        nodes.push_back(n);
    }
    host::Current().SetAccessibleNodes(id, nodes);
}

// An assistive technology's action: what a click runs.
static void RunAboutAction(CAboutDlg& about, WPARAM id, LPARAM argument) {
    // The action is in the low byte of the argument; anything but a press is ignored.
    if (static_cast<AccessibleAction>(argument & 0xFF) != AccessibleAction::Press) return;
    for (const AboutItem& item : kAboutItems) {
        if (static_cast<WPARAM>(item.control) != id) continue;
        HWND control = ::GetDlgItem(about.GetSafeHwnd(), item.control);
        if (!control) return;
        if (item.role == AccessibleRole::Link) {
            // A click in the middle of the area, as the pointer would make it.
            CRect r;
            ::GetWindowRect(control, &r);
            about.ScreenToClient(&r);
            // An area from 100 to 200 across and 40 to 60 down gives the point (150, 50).
            // WindowProc then finds the area through LinkAreaAt and opens its target, so a press
            // and a click share one path.
            const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
            about.SendMessage(WM_LBUTTONUP, 0, at);
        } else {
            ::SendMessageA(control, BM_CLICK, 0, 0);
        }
        return;
    }
}

CAboutDlg::CAboutDlg(std::string discRoot, HWND documentOwner, CWnd* parent)
    : CDialog(IDD_ABOUTBOX, parent), discRoot_(std::move(discRoot)), documentOwner_(documentOwner) {}

// Binds the members to their controls. Until this has run they have no window, and LinkAreaAt
// skips them.
void CAboutDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, kContactMailArea, mailLinkArea1);
    DDX_Control(dx, kMakerSiteArea, siteLinkArea);
    DDX_Control(dx, kMakerMailArea, mailLinkArea2);
}

BOOL CAboutDlg::OnInitDialog() {
    BOOL result = CDialog::OnInitDialog();
    // A modal dialog is shown whether or not its template says WS_VISIBLE.
    if (!IsWindowVisible()) ShowWindow(SW_SHOW);
    // Runs once, as the dialog opens, so a link's description is its target at that moment.
    PublishAboutNodes(*this);
    return result;
}

// Returns the control id of the link area under the point, or 0 for none, which callers test as
// false. The comparison is made in screen coordinates, and PtInRect leaves out the right and
// bottom edges.
int CAboutDlg::LinkAreaAt(POINT clientPoint) const {
    POINT screen = clientPoint;
    ClientToScreen(&screen);
    const std::pair<int, const CStatic*> areas[] = {
        {kContactMailArea, &mailLinkArea1}, {kMakerMailArea, &mailLinkArea2}, {kMakerSiteArea, &siteLinkArea}};
    for (const auto& [id, control] : areas) {
        if (!control->GetSafeHwnd()) continue;
        RECT r{};
        control->GetWindowRect(&r);
        if (PtInRect(&r, screen)) return id;
    }
    return 0;
}

LRESULT CAboutDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_HOST_ACCESSIBLE:
        RunAboutAction(*this, wParam, lParam);
        return 0;
    case WM_ERASEBKGND: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        SetBkColor(dc, 0);
        // BLACKNESS needs no source, hence the null context. The nonzero result of a successful
        // BitBlt tells Windows the background is erased.
        return BitBlt(dc, 0, 0, 1024, 768, nullptr, 0, 0, BLACKNESS);
    }
    case WM_MOUSEMOVE:
        // Kept for WM_SETCURSOR, which carries no pointer position.
        mousePoint = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        break;
    case WM_SETCURSOR: {
        // The base class goes first because it may set a cursor of its own, which would replace
        // the hand.
        LRESULT result = CDialog::WindowProc(message, wParam, lParam);
        if (LinkAreaAt(mousePoint)) SetHandCursor();
        return result;
    }
    case WM_LBUTTONUP:
        if (int area = LinkAreaAt(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}))
            ShellOpen(m_hWnd, LinkTarget(area));
        break;
    default:
        break;
    }
    return CDialog::WindowProc(message, wParam, lParam);
}

BOOL CAboutDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == kHelpButton && HIWORD(wParam) == BN_CLICKED) {
        // The document opens with the owner given to the constructor, whereas links open with the
        // dialog itself as owner.
        OpenDiscDocument(discRoot_, "HowToUse.htm", documentOwner_);
        return TRUE;
    }
    // Other commands, OK among them, keep their standard dialog handling.
    return CDialog::OnCommand(wParam, lParam);
}
