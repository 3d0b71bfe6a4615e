// The main window's life: construction, the initialisation that wires every
// subsystem together in its fixed order, placement, painting, the private
// messages, closing and destruction.
#include "app/PlayerDlg.h"

#include <cstdlib>
#include <cstring>

#include "app/Accessible.h"
#include "app/DesktopMedia.h"
#include "app/PlayerApp.h"
#include "book/BookTree.h"
#include "panels/AboutDlg.h"
#include "platform/base/cp1251.h"
#include "platform/comctl/comctl.h"
#include "platform/kernel/kernel.h"
#include "platform/registry/registry.h"
#include "playback/MediaPlayer.h"
#include "playback/WinampApi.h"

namespace {

constexpr const char* kRegistryKey = "HKEY_CURRENT_USER\\Software\\Quillon\\Vellora";
constexpr const char* kPlacementSection = "VelloraWnd";

HICON LoadAppIcon() { return LoadIconA(nullptr, MAKEINTRESOURCEA(IDR_MAINFRAME)); }

// Sends the outside player its close command when its window exists.
void CloseOutsidePlayer() {
    if (HWND winamp = FindWindowA(WINAMP_WINDOW_CLASS, nullptr))
        SendMessageA(winamp, WM_COMMAND, WINAMP_COMMAND_CLOSE, 0);
}

}  // namespace

CPlayerDlg::CPlayerDlg(CWnd* parent) : CDialog(IDD_PLAYER_DIALOG, parent) { appIcon = LoadAppIcon(); }

CPlayerDlg::~CPlayerDlg() {
    ForgetDesktopWindow(*this);
    ForgetAccessibleWindow(*this);
    skin.backBuffer.reset();
    CloseOutsidePlayer();
}

void CPlayerDlg::DoDataExchange(CDataExchange* dx) { CDialog::DoDataExchange(dx); }

BOOL CPlayerDlg::OnInitDialog() {
    CDialog::OnInitDialog();

    // The outside player: found or started, else offered for installation.
    if (theMediaPlayer.EnsureWinamp() == 0) {
        int answer = MessageBox("Для лучшего качества звука нужно установить WinAmp. Установить его?"_cp, nullptr,
                                MB_YESNO);
        if (answer == IDYES) {
            InstallWinamp();
            if (theMediaPlayer.EnsureWinamp() == 0) {
                MessageBox("Не удалось установить WinAmp!?"_cp, nullptr, MB_OK);
                theMediaPlayer.useWinamp = 0;
            }
        } else {
            theMediaPlayer.useWinamp = 0;
        }
        // The question's dialog code and fonts are not needed again.
        kernel::TrimResidentFilePages();
    }

    // From here on the profile functions use the registry.
    registryKeyText = static_cast<char*>(std::malloc(1024));
    std::strcpy(registryKeyText, kRegistryKey);
    theApp.AdoptRegistryKey(registryKeyText);

    // The playback state starts empty; the window gets its title and icon
    // and becomes the application's main window.
    resumePosition = 0;
    currentEntry = nullptr;
    paused = 0;
    appIcon = LoadAppIcon();
    SetWindowText("Vellora");
    SetIcon(appIcon, TRUE);
    SetIcon(appIcon, FALSE);
    theApp.mainDlg = this;

    // The skin: background, back buffer, elements with the window's shape.
    skin.hwnd = m_hWnd;
    skin::LoadBackground(skin);
    skin::CreateBackBuffer(skin);
    BuildLayout();

    // The book tree with its image list and the table of contents.
    CreateBookTree();
    LoadTableOfContents();

    // Fonts, the start's half-second pause, the listener's last state, and
    // the tree's own scroll bars replaced by the skin's.
    CreateFonts();
    Sleep(500);
    RecoverFromJournal();
    OpenJournal();
    LoadListeningSettings();
    RestoreState();
    StartReadOut();
    HideTreeScrollBars();
    PostMessage(WM_TREE_SCROLL_REFRESH, 0, 0);

    // On the screen: the system menu, the focus, a minimise and restore; the
    // outside player's window is hidden 100 ms later (TIMER_SHOW_WINDOW); the
    // author's panel is the first side text.
    ModifyStyle(0, WS_SYSMENU);
    SetFocus();
    ShowWindow(SW_MINIMIZE);
    ShowWindow(SW_RESTORE);
    SetTimer(TIMER_SHOW_WINDOW, 100);
    ShowAuthorPanel();
    Invalidate(TRUE);
    return TRUE;
}

void CPlayerDlg::OnShowWindow(BOOL show, UINT status) {
    CDialog::OnShowWindow(show, status);

    int x = static_cast<int>(theApp.GetProfileInt(kPlacementSection, "X", 0));
    int y = static_cast<int>(theApp.GetProfileInt(kPlacementSection, "Y", 0));
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    RECT desktop{};
    ::GetWindowRect(GetDesktopWindow(), &desktop);
    if (x > desktop.right) x = desktop.right / 2;
    if (y > desktop.bottom) y = desktop.bottom / 2;
    SetWindowPos(nullptr, x, y, skin.skinWidth, skin.skinHeight, SWP_SHOWWINDOW);
}

void CPlayerDlg::OnPaint() {
    if (IsIconic()) {
        CPaintDC dc(this);
        SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
        int cxIcon = GetSystemMetrics(SM_CXICON);
        int cyIcon = GetSystemMetrics(SM_CYICON);
        CRect rect;
        GetClientRect(&rect);
        int x = (rect.Width() - cxIcon + 1) / 2;
        int y = (rect.Height() - cyIcon + 1) / 2;
        dc.DrawIcon(x, y, appIcon);
        return;
    }

    CRect update;
    GetUpdateRect(&update, FALSE);
    CDialog::OnPaint();  // validates the window
    if (skin.backBuffer) {
        CClientDC dc(this);
        skin::PaintFromBackBuffer(skin, dc.GetSafeHdc(), update);
    }
    if (bookTree && bookTree->GetSafeHwnd()) {
        CRect treeRect;
        bookTree->GetWindowRect(&treeRect);
        ScreenToClient(&treeRect);
        CRect overlap;
        if (overlap.IntersectRect(&treeRect, &update)) bookTree->Invalidate(FALSE);
    }
}

HCURSOR CPlayerDlg::OnQueryDragIcon() { return appIcon; }

LRESULT CPlayerDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The tree asks what a row shows whenever it lays its rows out (also while
    // the nodes below are collected); the answer changes nothing.
    if (message == WM_NOTIFY && lParam && reinterpret_cast<const NMHDR*>(lParam)->code == TVN_GETDISPLAYTEXT)
        return CDialog::WindowProc(message, wParam, lParam);
    // The desktop's media controls learn what every message changed.
    struct Publish {
        CPlayerDlg& dlg;
        bool tick;
        bool quiet;
        ~Publish() {
            PublishDesktopState(dlg, tick);
            PublishAccessibleNodes(dlg, !tick && !quiet);
        }
    } publish{*this, message == WM_TIMER && wParam == TIMER_POSITION,
              message == WM_PAINT || message == WM_ERASEBKGND || message == WM_SETCURSOR ||
                  (message == WM_MOUSEMOVE && (wParam & MK_LBUTTON) == 0)};
    switch (message) {
    case WM_HOST_MEDIA:
        RunDesktopCommand(*this, wParam, lParam);
        return 0;
    case WM_HOST_ACCESSIBLE:
        RunAccessibleAction(*this, wParam, lParam);
        return 0;
    case WM_TREE_SCROLL_REFRESH: {
        if (bookTree && bookTree->GetSafeHwnd()) {
            int p = bookTree->GetScrollPos(SB_VERT);
            int limit = bookTree->GetScrollLimit(SB_VERT);
            UpdateTreeVScrollBar(limit > 0 ? p * 100 / limit : -1);
            p = bookTree->GetScrollPos(SB_HORZ);
            limit = bookTree->GetScrollLimit(SB_HORZ);
            UpdateTreeHScrollBar(limit > 0 ? p * 100 / limit : -1);
        }
        SetTimer(TIMER_HIDE_TREE_BARS, 30);
        return 0;
    }
    case WM_TREE_VSCROLL_PERCENT:
    case WM_TREE_HSCROLL_PERCENT: {
        if (!bookTree || !bookTree->GetSafeHwnd()) return 0;
        bool vertical = message == WM_TREE_VSCROLL_PERCENT;
        int limit = bookTree->GetScrollLimit(vertical ? SB_VERT : SB_HORZ);
        if (limit > 0) {
            int pos = static_cast<int>(static_cast<std::int64_t>(wParam) * limit / 100);
            bookTree->PostMessage(vertical ? WM_VSCROLL : WM_HSCROLL,
                                  MAKELONG(static_cast<WORD>(SB_THUMBPOSITION), static_cast<WORD>(pos)), 0);
        }
        return 0;
    }
    case WM_SHOW_ABOUT: {
        CAboutDlg about(theApp.discRoot, theApp.mainDlg ? theApp.mainDlg->GetSafeHwnd() : nullptr, nullptr);
        about.DoModal();
        return 0;
    }
    case WM_TEXT_SCROLL_PERCENT: {
        CSkinElement* text = VisiblePanelText();
        if (!text) break;  // no text panel: the base class has it
        text->currentImage = text->normalImage;
        text->dirty = 1;
        text->visible = 1;
        text->value = static_cast<std::int32_t>(static_cast<std::int64_t>(wParam) * text->range / 100);
        if (text->value < 0) text->value = 0;
        if (text->value >= text->range - text->height) text->value = text->range - text->height;
        Compose();
        return 0;
    }
    default:
        break;
    }
    return CDialog::WindowProc(message, wParam, lParam);
}

void CPlayerDlg::OnOK() {}
void CPlayerDlg::OnCancel() {}

void CPlayerDlg::OnClose() {
    EndDialog(IDOK);
    CDialog::OnClose();
}

BOOL CPlayerDlg::DestroyWindow() {
    readOutStarted = false;  // the tree and the pictures go: the read-out stays as it is
    if (bookTree && bookTree->GetSafeHwnd()) {
        SaveState();  // reads the tree, so before the items go
        DeleteTreeItems(nullptr);
        skin::FreeImages(skin);
        if (!trackPath.empty()) {
            if (theMediaPlayer.useWinamp == 1) CloseOutsidePlayer();
            theMediaPlayer.Stop();
        }
    }
    return CDialog::DestroyWindow();
}

void CPlayerDlg::OnDestroy() {
    CRect rect;
    GetWindowRect(&rect);
    theApp.WriteProfileInt(kPlacementSection, "X", rect.left);
    theApp.WriteProfileInt(kPlacementSection, "Y", rect.top);
    // The state and the place reach the disk now, not only at the process's end.
    const bool saved = registry::Flush();
    CloseJournal(saved);
    CDialog::OnDestroy();
}
