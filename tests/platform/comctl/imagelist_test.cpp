// Image lists (masks, strips) and a picture of a populated tree.
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/cp1251.h"
#include "platform/gdi/gdi_internal.h"
#include "tests/platform/comctl/tree_fixture.h"

using namespace testing_comctl;

namespace {

constexpr std::uint32_t kRed = 0x00FF0000, kBlack = 0, kBlue = 0x000000FF, kWhite = 0x00FFFFFF;

// A memory DC over a w x h 32-bit bitmap filled with one colour.
struct Canvas {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    int w, h;
    Canvas(int w_, int h_, std::uint32_t fill) : w(w_), h(h_) {
        std::vector<std::uint32_t> px(static_cast<std::size_t>(w * h), fill);
        bitmap = gdi_internal::CreateBitmapFromPixels(w, h, px.data());
        dc = CreateCompatibleDC(nullptr);
        old = SelectObject(dc, bitmap);
    }
    ~Canvas() {
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    std::uint32_t At(int x, int y) {
        gdi_internal::Surface s;
        gdi_internal::GetBitmapSurface(bitmap, &s);
        const int row = s.bottomUp ? s.height - 1 - y : y;
        return *reinterpret_cast<const std::uint32_t*>(s.pixels + row * s.stride + x * 4) & 0x00FFFFFF;
    }
};

TEST(ImageList, BlackAsTheMaskColourLeavesBlackPixelsTransparent) {
    // Two 4x4 images in one strip: the left one black with a blue centre,
    // the right one white.
    std::vector<std::uint32_t> strip(8 * 4, kBlack);
    for (int y = 0; y < 4; ++y)
        for (int x = 4; x < 8; ++x) strip[static_cast<std::size_t>(y * 8 + x)] = kWhite;
    strip[1 * 8 + 1] = strip[1 * 8 + 2] = strip[2 * 8 + 1] = strip[2 * 8 + 2] = kBlue;
    HBITMAP bmp = gdi_internal::CreateBitmapFromPixels(8, 4, strip.data());
    HIMAGELIST list = ImageList_Create(4, 4, ILC_COLORDDB, 0, 5);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(ImageList_AddMasked(list, bmp, RGB(0, 0, 0)), 0);
    EXPECT_EQ(ImageList_GetImageCount(list), 2);
    // Without a mask every pixel is drawn; a mask bitmap marks transparent
    // pixels with white.
    EXPECT_EQ(ImageList_Add(list, bmp, nullptr), 2);
    HBITMAP mask = gdi_internal::CreateBitmapFromPixels(8, 4, strip.data());
    EXPECT_EQ(ImageList_Add(list, bmp, mask), 4);
    EXPECT_EQ(ImageList_GetImageCount(list), 6);

    struct Case {
        int image;
        std::uint32_t corner, centre;
    } cases[] = {
        {0, kRed, kBlue},     // black transparent, blue drawn
        {1, kWhite, kWhite},  // nothing black in it
        {2, kBlack, kBlue},   // opaque
        {5, kRed, kRed},      // white mask: all transparent
    };
    for (const Case& c : cases) {
        Canvas canvas(10, 10, kRed);
        ASSERT_TRUE(ImageList_Draw(list, c.image, canvas.dc, 3, 3, ILD_TRANSPARENT));
        EXPECT_EQ(canvas.At(3, 3), c.corner) << "image " << c.image;
        EXPECT_EQ(canvas.At(4, 4), c.centre) << "image " << c.image;
        EXPECT_EQ(canvas.At(2, 2), kRed) << "outside the image";
        EXPECT_EQ(canvas.At(7, 7), kRed) << "outside the image";
    }
    EXPECT_FALSE(ImageList_Draw(list, 6, nullptr, 0, 0, 0));
    EXPECT_TRUE(ImageList_Destroy(list));
    EXPECT_EQ(ImageList_GetImageCount(list), 0);
    EXPECT_EQ(ImageList_AddMasked(list, bmp, 0), -1);
    DeleteObject(bmp);
    DeleteObject(mask);
}

// 16x16 icons on black: a folder (closed and open) and a note.
HBITMAP Icon(int kind) {
    std::vector<std::uint32_t> px(16 * 16, kBlack);
    auto fill = [&](int x0, int y0, int x1, int y1, std::uint32_t c) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) px[static_cast<std::size_t>(y * 16 + x)] = c;
    };
    if (kind == 2) {
        fill(9, 2, 11, 12, 0x00305080);
        fill(11, 2, 14, 4, 0x00305080);
        fill(5, 10, 11, 14, 0x00305080);
    } else {
        fill(1, 3, 7, 5, 0x00C09020);
        fill(1, 5, 15, 14, kind == 0 ? 0x00E8B830 : 0x00F8D870);
        fill(1, 13, 15, 14, 0x00906010);
    }
    return gdi_internal::CreateBitmapFromPixels(16, 16, px.data());
}

TEST_F(TreeTest, PictureOfAPopulatedTree) {
    MakeTree();
    SendMessageA(tree, TVM_SETBKCOLOR, 0, static_cast<LPARAM>(RGB(251, 250, 245)));
    HIMAGELIST list = ImageList_Create(16, 16, ILC_COLORDDB, 0, 5);
    for (int kind : {0, 1, 2}) {
        HBITMAP b = Icon(kind);
        ImageList_AddMasked(list, b, RGB(0, 0, 0));
        DeleteObject(b);
    }
    SendMessageA(tree, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(list));
    HTREEITEM first = nullptr, second = nullptr;
    for (int c = 1; c <= 6; ++c) {
        HTREEITEM ch = Insert("Глава "_cp + std::to_string(c), TVI_ROOT, TVI_LAST, 0, 1);
        if (c == 1) first = ch;
        if (c == 2) second = ch;
        for (int t = 1; t <= 3; ++t) Insert("Часть "_cp + std::to_string(t), ch, TVI_LAST, 2, 2);
    }
    HTREEITEM marks = Insert("Закладки"_cp, TVI_ROOT, TVI_LAST, 0, 1);
    Insert("Глава 2 : Часть 1"_cp, marks, TVI_LAST, 2, 2);
    Insert("Последние"_cp, TVI_ROOT, TVI_LAST, 0, 1);
    // Chapter 2 open with its second track selected; chapter 1 open too.
    SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET,
                 static_cast<LPARAM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_NEXT,
                                                  SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CHILD,
                                                               reinterpret_cast<LPARAM>(second)))));
    SendMessageA(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(first));
    SendMessageA(tree, WM_VSCROLL, SB_TOP, 0);
    user::PumpPending();

    // The tree's own place, checked loosely: background, a selected label,
    // icons drawn without their black.
    const POINT o = kTreeOrigin();
    EXPECT_EQ(fake.Pixel(Host(), o.x + 200, o.y + 170), 0x00FBFAF5u);
    int black = 0, rows = 0;
    for (HTREEITEM h = Next(nullptr, TVGN_FIRSTVISIBLE); h; h = Next(h, TVGN_NEXTVISIBLE)) {
        const RECT label = ItemRect(h, true);
        if (label.top >= 170) break;
        ++rows;
        for (int y = label.top; y < label.top + 16; ++y)
            for (int x = label.left - 18; x < label.left - 2; ++x)
                if (fake.Pixel(Host(), o.x + x, o.y + y) == 0) ++black;
    }
    EXPECT_EQ(rows, 10);
    EXPECT_EQ(black, 0) << "icon backgrounds drawn";

    const char* dir = std::getenv("VELLORA_TREE_PICTURE_DIR");
    if (!dir) dir = std::getenv("VELLORA_HOME");
    ASSERT_NE(dir, nullptr);
    const std::string path = std::string(dir) + "/tree.png";
    EXPECT_TRUE(fake.SavePng(Host(), path));
    std::printf("tree picture: %s\n", path.c_str());
    // With the focus and a label being edited.
    SetFocus(tree);
    HWND edit = reinterpret_cast<HWND>(SendMessageA(
        tree, TVM_EDITLABELA, 0, SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(first))));
    ASSERT_NE(edit, nullptr);
    fake.Type(Host(), "Новое имя"_cp);
    user::PumpPending();
    EXPECT_TRUE(fake.SavePng(Host(), std::string(dir) + "/tree-edit.png"));
    // Esc: the focus is back on the tree, whose selection is now drawn as focused.
    fake.Key(Host(), VK_ESCAPE);
    user::PumpPending();
    ASSERT_EQ(GetFocus(), tree);
    EXPECT_TRUE(fake.SavePng(Host(), std::string(dir) + "/tree-focus.png"));
    ImageList_Destroy(list);
}

}  // namespace
