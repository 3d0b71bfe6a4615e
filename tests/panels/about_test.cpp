// The About dialog opened from the main window's button, and the documents
// of the disc root.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/gdi/gdi.h"
#include "tests/app/pointer/main_window_fixture.h"

namespace pointertest {
namespace {

class AboutTest : public MainWindowTest {
protected:
    // Queues steps to run 20 ms apart once the About dialog is open (each
    // gets the dialog's host window), then presses its OK button, then
    // clicks the main window's About button; returns when the dialog ended.
    void WithAbout(std::vector<std::function<void(host::WindowId)>> steps) {
        std::uint64_t t = fake.NowMs() + 1000 + 100;  // Press() moves the clock by 1000 first
        steps.push_back([this](host::WindowId about) { fake.Click(about, kOk.x, kOk.y); });
        for (auto& step : steps) {
            fake.At(t, [this, step] {
                host::WindowId about = fake.Windows().back();
                ASSERT_NE(about, win);
                step(about);
            });
            t += 20;
        }
        fake.At(t + 1000, [] {});  // the main window's loop keeps time going
        Click(Center("AboutButton"));
        Run(t + 1000 - fake.NowMs());
    }
    // Client points of the dialog (dialog units at 6 x 13 base units).
    static constexpr POINT kOk{413 + 25, 338 + 11};
    static constexpr POINT kHelp{242 + 37, 338 + 11};
};

TEST_F(AboutTest, OpensOverTheWindowAndOkClosesIt) {
    std::size_t windowsDuring = 0;
    bool visible = false;
    host::Rect where;
    WithAbout({[&](host::WindowId about) {
        windowsDuring = fake.Windows().size();
        visible = fake.Window(about)->visible;
        where = fake.Window(about)->geometry;
    }});
    EXPECT_EQ(windowsDuring, 2u);
    EXPECT_TRUE(visible);
    EXPECT_EQ(where.Width(), 501);
    EXPECT_EQ(where.left, (1024 - 501) / 2);  // centred on the desktop
    EXPECT_EQ(fake.Windows().size(), 1u);     // closed by OK
}

TEST_F(AboutTest, ErasesItsBackgroundBlack) {
    LRESULT erased = 0;
    std::vector<std::uint32_t> after;
    WithAbout({[&](host::WindowId) {
        HWND focus = ::GetFocus();  // the OK button
        HWND about = ::GetParent(focus);
        ASSERT_NE(about, nullptr);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = 4;
        info.bmiHeader.biHeight = 4;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        HDC dc = CreateCompatibleDC(nullptr);
        HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        ASSERT_TRUE(bitmap && bits);
        HGDIOBJ old = SelectObject(dc, bitmap);
        auto* px = static_cast<std::uint32_t*>(bits);
        std::fill(px, px + 16, 0x00FFFFFFu);
        erased = ::SendMessageA(about, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
        after.assign(px, px + 16);
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }});
    EXPECT_NE(erased, 0);
    for (std::uint32_t p : after) EXPECT_EQ(p & 0xFFFFFF, 0u);
}

TEST_F(AboutTest, ClickOnALinkAreaOpensItsTargetFirstAreaFirst) {
    theApp.m_pszRegistryKey = "HKEY_CURRENT_USER\\Software\\Quillon\\Vellora";
    ASSERT_TRUE(theApp.WriteProfileString(kAboutSection, "MakerSite", "https://elsewhere.example/books/"));
    struct Case {
        POINT at;
        const char* target;  // none: nothing opened
    } cases[] = {
        {{250, 120}, kDefaultContactMail},
        {{250, 170}, kDefaultMakerMail},
        {{250, 184}, kDefaultMakerMail},  // the row that areas 245 and 246 share
        {{250, 200}, "https://elsewhere.example/books/"},
        {{50, 50}, nullptr},
        {{330, 170}, nullptr},
    };
    for (const Case& c : cases) {
        opened.clear();
        WithAbout({[&](host::WindowId about) {
            fake.Press(about, 10, 10);  // the press may begin anywhere
            fake.Release(about, c.at.x, c.at.y);
        }});
        if (!c.target) {
            EXPECT_TRUE(opened.empty()) << c.at.x << "," << c.at.y;
            continue;
        }
        ASSERT_EQ(opened.size(), 1u) << c.at.x << "," << c.at.y;
        EXPECT_EQ(opened[0].file, c.target);
        EXPECT_EQ(opened[0].verb, "open");
        EXPECT_EQ(opened[0].parameters, "");
        EXPECT_EQ(opened[0].directory, "");
        EXPECT_EQ(opened[0].show, SW_SHOW);
        EXPECT_NE(opened[0].owner, dlg.m_hWnd);  // the dialog owns it
    }
    theApp.m_pszRegistryKey = nullptr;
}

TEST_F(AboutTest, HandOnlyOverTheLinkAreas) {
    struct Case {
        POINT at;
        host::Cursor want;
    } cases[] = {{{250, 120}, host::Cursor::Hand}, {{50, 50}, host::Cursor::Arrow},
                 {{250, 200}, host::Cursor::Hand}, {{400, 200}, host::Cursor::Arrow}};
    std::vector<host::Cursor> seen;
    std::vector<std::function<void(host::WindowId)>> steps;
    for (const Case& c : cases) {
        // The cursor is chosen before the move is seen, so it follows the
        // previous move: move twice.
        steps.push_back([this, c](host::WindowId about) {
            fake.MoveTo(about, c.at.x, c.at.y);
            fake.MoveTo(about, c.at.x, c.at.y);
        });
        steps.push_back([this, &seen](host::WindowId about) { seen.push_back(fake.Window(about)->cursor); });
    }
    WithAbout(steps);
    ASSERT_EQ(seen.size(), std::size(cases));
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], cases[i].want) << i;
}

TEST_F(AboutTest, HelpButtonOpensTheHelpPageOfTheDiscRoot) {
    theApp.discRoot = "E:\\BOOK";
    WithAbout({[this](host::WindowId about) { fake.Click(about, kHelp.x, kHelp.y); }});
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].file, "E:\\BOOK\\HowToUse.htm");
    EXPECT_EQ(opened[0].owner, dlg.m_hWnd);
}

TEST_F(AboutTest, DiscDocumentsAreNamedInTheDiscRoot) {
    struct Case {
        const char* root;
        const char* file;
    } cases[] = {{"D:", "D:\\HowToUse.htm"}, {"D:\\", "D:\\HowToUse.htm"}, {"", "HowToUse.htm"}};
    for (const Case& c : cases) {
        opened.clear();
        OpenDiscDocument(c.root, "HowToUse.htm", dlg.m_hWnd);
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0].file, c.file) << c.root;
        EXPECT_EQ(opened[0].verb, "open");
        EXPECT_EQ(opened[0].owner, dlg.m_hWnd);
        EXPECT_EQ(opened[0].show, SW_SHOW);
    }
}

}  // namespace
}  // namespace pointertest
