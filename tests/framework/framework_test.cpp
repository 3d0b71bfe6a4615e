// The framework on the fake host: dialogs from templates, the modal run,
// message dispatch and reflection, the application object, menus.
#include <gtest/gtest.h>

#include "framework/afxwin.h"
#include "framework/dialog_template.h"
#include "host/fake/fake_host.h"
#include "platform/base/cp1251.h"
#include "platform/kernel/kernel.h"

namespace {

class FrameworkTest : public ::testing::Test {
protected:
    host::fake::FakeHost fake;
    void SetUp() override { host::SetCurrent(&fake); }
    void TearDown() override {
        user::ResetForTests();
        kernel::SetResourceTableForTesting(nullptr, 0);
        host::SetCurrent(nullptr);
    }
};

const char* kAbout =
    "# the About box\r\n"
    "STYLE WS_POPUP | DS_CENTER|DS_SETFONT\r\n"
    "SIZE 334 236\r\n"
    "FONT 8 \"MS Sans Serif\"\r\n"
    "CONTROL BUTTON 1 275 208 33 14 BS_DEFPUSHBUTTON|WS_VISIBLE|WS_TABSTOP \"OK\"\r\n"
    "CONTROL STATIC 245 140 99 75 15 SS_BLACKRECT | 0x0 \"\"\r\n"
    "CONTROL BUTTON 1003 161 208 50 14 WS_VISIBLE \"Помощь\"\r\n";

// A dialog that records what happens to it.
class TestDialog : public CDialog {
public:
    explicit TestDialog(const char* text, CWnd* parent = nullptr) : CDialog(0, parent) { SetTemplateText(text); }
    std::vector<std::string> events;
    std::function<void(TestDialog&)> onInit;
    std::function<void(TestDialog&, UINT_PTR)> onTimer;
    bool okDoesNothing = false;
    bool closeEnds = false;
    CStatic link;

    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        events.push_back("init");
        if (onInit) onInit(*this);
        return TRUE;
    }
    void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, 245, link); }
    void OnTimer(UINT_PTR id) override {
        events.push_back("timer " + std::to_string(id));
        if (onTimer) onTimer(*this, id);
    }
    void OnOK() override {
        events.push_back("ok");
        if (!okDoesNothing) CDialog::OnOK();
    }
    void OnCancel() override {
        events.push_back("cancel");
        if (!okDoesNothing) CDialog::OnCancel();
    }
    void OnClose() override {
        events.push_back("close");
        if (closeEnds) EndDialog(IDOK);
        CDialog::OnClose();
    }
    void OnDestroy() override {
        events.push_back("destroy");
        CDialog::OnDestroy();
    }
    BOOL DestroyWindow() override {
        events.push_back("DestroyWindow");
        return CDialog::DestroyWindow();
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_USER + 5) {
            events.push_back("posted");
            return 0;
        }
        return CDialog::WindowProc(message, wParam, lParam);
    }
};

TEST_F(FrameworkTest, DialogFromTemplateRunsTimersAndPostedMessagesUntilEndDialog) {
    TestDialog dlg(kAbout);
    dlg.onInit = [](TestDialog& d) {
        d.SetTimer(1, 100);
        d.PostMessage(WM_USER + 5);
        // Placement in pixels: dialog units with base units 6 × 13.
        CRect r;
        d.GetWindowRect(&r);
        EXPECT_EQ(r, CRect(261, 192, 261 + 501, 192 + 384)) << "centred on the 1024 × 768 desktop";
        CWnd* ok = d.GetDlgItem(IDOK);
        ASSERT_NE(ok, nullptr);
        ok->GetWindowRect(&r);
        EXPECT_EQ(r, CRect(261 + 413, 192 + 338, 261 + 413 + 50, 192 + 338 + 23));
        EXPECT_EQ(d.GetDlgItem(1003)->GetWindowText(), std::string("Помощь"_cp));
        EXPECT_NE(d.link.m_hWnd, nullptr) << "attached by DoDataExchange";
        EXPECT_FALSE(d.link.IsWindowVisible());
    };
    dlg.onTimer = [](TestDialog& d, UINT_PTR) {
        if (std::count(d.events.begin(), d.events.end(), "timer 1") == 3) d.EndDialog(42);
    };
    EXPECT_EQ(dlg.DoModal(), 42);
    EXPECT_EQ(dlg.events, (std::vector<std::string>{"init", "posted", "timer 1", "timer 1", "timer 1",
                                                     "DestroyWindow", "destroy"}));
    EXPECT_EQ(dlg.m_hWnd, nullptr);
    EXPECT_EQ(dlg.link.m_hWnd, nullptr) << "the control went with the dialog";
    EXPECT_TRUE(fake.Windows().empty());
}

TEST_F(FrameworkTest, EnterEscAndClosingEndTheDialog) {
    struct Case {
        const char* name;
        bool okDoesNothing, closeEnds;
        std::function<void(host::fake::FakeHost&, host::WindowId)> input;
        int result;
        std::vector<std::string> events;
    };
    const std::vector<Case> cases = {
        {"Enter", false, false, [](auto& f, auto w) { f.Key(w, VK_RETURN); }, IDOK, {"init", "ok"}},
        {"Esc", false, false, [](auto& f, auto w) { f.Key(w, VK_ESCAPE); }, IDCANCEL, {"init", "cancel"}},
        {"window manager close", false, false, [](auto& f, auto w) { f.Close(w); }, IDCANCEL,
         {"init", "close", "cancel"}},
        {"click on OK", false, false, [](auto& f, auto w) { f.Click(w, 430, 345); }, IDOK, {"init", "ok"}},
        // The main window's way: OK and Cancel do nothing, closing ends with IDOK.
        {"Enter ignored, then Alt+F4", true, true,
         [](auto& f, auto w) {
             f.Key(w, VK_RETURN);
             f.Key(w, VK_ESCAPE);
             f.Key(w, VK_F4, true);
         },
         IDOK, {"init", "ok", "cancel", "close", "cancel"}},
    };
    for (const auto& c : cases) {
        TestDialog dlg(kAbout);
        dlg.okDoesNothing = c.okDoesNothing;
        dlg.closeEnds = c.closeEnds;
        auto input = c.input;
        dlg.onInit = [this, input](TestDialog& d) {
            d.SetFocus();
            input(fake, user::HostWindowOf(d.m_hWnd));
        };
        EXPECT_EQ(dlg.DoModal(), c.result) << c.name;
        std::vector<std::string> events(dlg.events.begin(), dlg.events.end() - 2);  // less the two destroy steps
        EXPECT_EQ(events, c.events) << c.name;
    }
}

class NotifyingChild : public CWnd {
public:
    bool handle = false;
    int seen = 0;
    BOOL OnChildNotify(UINT message, WPARAM, LPARAM lParam, LRESULT* result) override {
        if (message != WM_NOTIFY) return FALSE;
        ++seen;
        *result = 7;
        return handle && reinterpret_cast<NMHDR*>(lParam)->code == 100 ? TRUE : FALSE;
    }
};

class Parent : public CWnd {
public:
    int notifies = 0;
    bool closeDefault = true;
    BOOL OnNotify(WPARAM, LPARAM, LRESULT* result) override {
        ++notifies;
        *result = 9;
        return TRUE;
    }
    void OnClose() override {
        if (closeDefault) CWnd::OnClose();
    }
};

TEST_F(FrameworkTest, NotificationsReachTheSendingChildFirst) {
    Parent parent;
    ASSERT_TRUE(parent.CreateEx(0, nullptr, "p", WS_POPUP | WS_VISIBLE, CRect(0, 0, 100, 100), nullptr, 0));
    NotifyingChild child;
    ASSERT_TRUE(child.Create(nullptr, "c", WS_CHILD | WS_VISIBLE, CRect(0, 0, 10, 10), &parent, 3500));
    EXPECT_EQ(CWnd::FromHandle(child.m_hWnd), &child);
    NMHDR h;
    h.hwndFrom = child.m_hWnd;
    h.idFrom = 3500;
    for (bool handled : {true, false}) {
        child.handle = handled;
        h.code = 100;
        LRESULT r = parent.SendMessage(WM_NOTIFY, 3500, reinterpret_cast<LPARAM>(&h));
        EXPECT_EQ(r, handled ? 7 : 9);
    }
    EXPECT_EQ(child.seen, 2);
    EXPECT_EQ(parent.notifies, 1);
    // A handler that skips the base keeps the window; with it, the default closes it.
    parent.closeDefault = false;
    parent.SendMessage(WM_CLOSE);
    EXPECT_TRUE(IsWindow(parent.m_hWnd));
    parent.closeDefault = true;
    parent.SendMessage(WM_CLOSE);
    EXPECT_EQ(parent.m_hWnd, nullptr);
    EXPECT_EQ(child.m_hWnd, nullptr);
}

TEST_F(FrameworkTest, TemporaryWrappersAndSubclassedControls) {
    CWnd top;
    ASSERT_TRUE(top.CreateEx(0, nullptr, "t", WS_POPUP, CRect(0, 0, 50, 50), nullptr, 0));
    HWND raw = CreateWindowExA(0, "BUTTON", "b", WS_CHILD | WS_VISIBLE, 1, 2, 20, 10, top.m_hWnd,
                               reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(9)), nullptr, nullptr);
    CWnd* temp = top.GetDlgItem(9);
    ASSERT_NE(temp, nullptr);
    EXPECT_EQ(temp->m_hWnd, raw);
    EXPECT_EQ(CWnd::FromHandlePermanent(raw), nullptr);
    struct Clicked : CButton {
        int ups = 0;
        void OnLButtonUp(UINT flags, POINT p) override {
            ++ups;
            CButton::OnLButtonUp(flags, p);  // the button's own handling: BN_CLICKED
        }
    } button;
    ASSERT_TRUE(button.SubclassWindow(raw));
    EXPECT_EQ(top.GetDlgItem(9), &button);
    top.ShowWindow(SW_SHOW);
    fake.Click(user::HostWindowOf(top.m_hWnd), 5, 5);
    user::PumpPending();
    EXPECT_EQ(button.ups, 1);
    EXPECT_EQ(button.GetState() & BST_PUSHED, 0u);
}

TEST_F(FrameworkTest, TemplateErrorsNameTheLine) {
    struct Case {
        const char* text;
        const char* error;
    };
    for (Case c : std::vector<Case>{{"STYLE WS_POPUP\nSIZE 1\n", "dialog: line 2: bad SIZE"},
                                    {"SIZE 1 1\nSTYLE WS_NOPE\n", "dialog: line 2: bad STYLE"},
                                    {"SIZE 1 1\nCONTROL BUTTON 1 0 0 1 1 0 \"unterminated\n", "dialog: line 2: bad CONTROL"},
                                    {"STYLE 0x80000000\n", "dialog: line 0: no SIZE"},
                                    {"SIZE 1 1 1\n", "dialog: line 1: text after the statement"},
                                    {"FRAME 1\n", "dialog: line 1: unknown statement"}}) {
        std::string error;
        EXPECT_FALSE(framework::ParseDialogTemplate(c.text, &error)) << c.text;
        EXPECT_EQ(error, c.error);
    }
    auto t = framework::ParseDialogTemplate("SIZE 10 20\nEXSTYLE WS_EX_APPWINDOW\nCAPTION \"О \\\"книге\\\"\"\n");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->exStyle, WS_EX_APPWINDOW);
    EXPECT_EQ(t->caption, std::string("О \"книге\""_cp));
    TestDialog broken("SIZE nope\n");
    EXPECT_EQ(broken.DoModal(), -1);
}

TEST_F(FrameworkTest, ModelessDialogIsInitialisedAndShownWithoutALoop) {
    TestDialog dlg("STYLE WS_POPUP|WS_VISIBLE\nSIZE 40 16\n");
    dlg.onInit = [](TestDialog& d) { d.PostMessage(WM_USER + 5); };
    ASSERT_TRUE(dlg.Create());
    EXPECT_EQ(dlg.events, (std::vector<std::string>{"init"})) << "nothing posted ran: no loop";
    EXPECT_TRUE(dlg.IsWindowVisible());
    EXPECT_FALSE(dlg.IsInModalLoop());
    user::PumpPending();
    EXPECT_EQ(dlg.events, (std::vector<std::string>{"init", "posted"}));
    EXPECT_FALSE(dlg.Create()) << "once only";
    dlg.DestroyWindow();
    EXPECT_EQ(dlg.m_hWnd, nullptr);
    TestDialog broken("SIZE nope\n");
    EXPECT_FALSE(broken.Create());
}

TEST_F(FrameworkTest, DialogsFromResourcesWithTheirOwnTaskbarEntry) {
    std::string text = "STYLE WS_POPUP|WS_VISIBLE\nEXSTYLE WS_EX_APPWINDOW\nSIZE 40 16\n";
    kernel::ResourceEntry e;
    e.type = RT_DIALOG;
    e.id = 102;
    e.begin = reinterpret_cast<const unsigned char*>(text.c_str());
    e.end = e.begin + text.size();
    kernel::SetResourceTableForTesting(&e, 1);
    CWnd owner;
    ASSERT_TRUE(owner.CreateEx(0, nullptr, "o", WS_POPUP | WS_VISIBLE, CRect(0, 0, 5, 5), nullptr, 0));
    struct Probe : CDialog {
        Probe(CWnd* parent) : CDialog(102, parent) {}
        host::fake::FakeHost* fake = nullptr;
        bool wasVisible = false;
        BOOL OnInitDialog() override {
            PostMessage(WM_CLOSE);
            return TRUE;
        }
        void OnShowWindow(BOOL show, UINT status) override {
            CDialog::OnShowWindow(show, status);
            wasVisible = show != FALSE;
        }
        void OnClose() override {
            const auto* w = fake->Window(user::HostWindowOf(m_hWnd));
            EXPECT_TRUE(w->params.taskbarEntry);
            EXPECT_TRUE(w->params.popup);
            EXPECT_TRUE(w->visible);
            CDialog::OnClose();
        }
    } probe(&owner);
    probe.fake = &fake;
    EXPECT_EQ(probe.DoModal(), IDCANCEL);
    EXPECT_TRUE(probe.wasVisible) << "WS_VISIBLE shows the dialog after OnInitDialog";
    EXPECT_TRUE(owner.IsWindowEnabled()) << "the owner is enabled again";
}

class App : public CWinApp {
public:
    App() : CWinApp("Vellora") {}
    bool initCalled = false;
    BOOL InitInstance() override {
        initCalled = true;
        m_pszRegistryKey = "HKEY_CURRENT_USER\\Software\\Quillon\\Vellora";
        WriteProfileInt("VelloraWnd", "X", -20);
        WriteProfileString("Книга"_cp, "Глава"_cp, "Первая"_cp);
        MessageBoxA(nullptr, "hi", nullptr, MB_OK);
        return FALSE;  // a dialog-based program ends after its dialog
    }
    int ExitInstance() override { return 5; }
};

TEST_F(FrameworkTest, ApplicationRunsInitInstanceAndKeepsTheProfile) {
    App app;
    EXPECT_EQ(AfxGetApp(), &app);
    EXPECT_EQ(RunApplication(app), 5);
    EXPECT_TRUE(app.initCalled);
    ASSERT_EQ(fake.MessageBoxes().size(), 1u);
    EXPECT_EQ(fake.MessageBoxes()[0].params.caption, "Vellora");
    ASSERT_NE(app.m_pszProfileName, nullptr);
    EXPECT_EQ(std::string(app.m_pszProfileName), std::string(app.m_pszExeName) + ".INI");
    EXPECT_EQ(static_cast<int>(app.GetProfileInt("VelloraWnd", "X", 0)), -20);
    EXPECT_EQ(static_cast<int>(app.GetProfileInt("VelloraWnd", "Y", 7)), 7);
    EXPECT_EQ(app.GetProfileString("Книга"_cp, "Глава"_cp), std::string("Первая"_cp));
}

TEST_F(FrameworkTest, MenuWrapperTracksTheSubMenu) {
    std::string text = "POPUP \"Закладки\"\nITEM 32771 \"Удалить\"\nEND\n";
    kernel::ResourceEntry e;
    e.type = RT_MENU;
    e.id = 135;
    e.begin = reinterpret_cast<const unsigned char*>(text.c_str());
    e.end = e.begin + text.size();
    kernel::SetResourceTableForTesting(&e, 1);
    CWnd owner;
    ASSERT_TRUE(owner.CreateEx(0, nullptr, "o", WS_POPUP | WS_VISIBLE, CRect(0, 0, 5, 5), nullptr, 0));
    CMenu menu;
    ASSERT_TRUE(menu.LoadMenu(135));
    CMenu* sub = menu.GetSubMenu(0);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(menu.GetSubMenu(1), nullptr);
    fake.AnswerMenu(32771);
    EXPECT_EQ(sub->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD, 3, 4, &owner), 32771);
    EXPECT_TRUE(menu.DestroyMenu());
    EXPECT_EQ(menu.m_hMenu, nullptr);
}

}  // namespace
