#include <gtest/gtest.h>

#include "platform/base/cp1251.h"
#include "tests/skin/skin_fixture.h"

namespace {

using skintest::RectOf;
using skintest::SkinWindow;

skin::CSkinElement& Element(SkinWindow& w, const char* name) {
    skin::CSkinElement* e = skin::FindElement(w.s, name);
    EXPECT_NE(e, nullptr) << name;
    return *e;
}

TEST(Compose, PressAndReleaseOfAButton) {
    SkinWindow w;
    skin::CSkinElement& play = Element(w, "PlayButton");
    const RECT r{268, 448, 303, 474};
    w.Validate();
    play.currentImage = play.pressedImage;
    play.dirty = 1;
    skin::Compose(w.s);
    EXPECT_EQ(w.Invalid(), r);
    EXPECT_TRUE(w.ShowsPicture(r, 223));
    EXPECT_TRUE(w.ShowsBackground(RECT{267, 448, 268, 474}));
    EXPECT_TRUE(w.ShowsBackground(RECT{303, 448, 304, 474}));
    EXPECT_EQ(play.dirty, 0);

    w.Validate();
    play.currentImage = play.normalImage;
    play.dirty = 1;
    skin::Compose(w.s);
    EXPECT_EQ(w.Invalid(), r);
    EXPECT_TRUE(w.ShowsBackground(r));
}

TEST(Compose, NothingDirtyChangesNothing) {
    SkinWindow w;
    auto before = w.Snapshot();
    w.Validate();
    skin::Compose(w.s);
    EXPECT_EQ(w.Invalid(), (RECT{}));
    EXPECT_EQ(w.Snapshot(), before);
}

struct ThumbCase {
    const char* what;
    int x;
    int drawnAt;
};

TEST(Compose, ThumbIsKeptOnItsTrackAndTheTrackRedrawnUnderIt) {
    for (const ThumbCase& c : {ThumbCase{"left of the track", 0, 269}, ThumbCase{"beyond the right end", 1000, 349},
                               ThumbCase{"inside", 300, 300}}) {
        SkinWindow w;
        skin::CSkinElement& thumb = Element(w, "VolumeSliderMover");
        const skin::CSkinElement& track = Element(w, "VolumeSlider");
        w.Validate();
        thumb.x = c.x;
        thumb.dirty = 1;
        skin::Compose(w.s);
        EXPECT_EQ(thumb.x, c.drawnAt) << c.what;
        EXPECT_EQ(w.Invalid(), RectOf(track)) << c.what;
        RECT at = RectOf(thumb);
        EXPECT_TRUE(w.ShowsPicture(at, 240)) << c.what;
        // Everything else of the track (which has no picture) is background,
        // including the thumb's old place at the left end.
        EXPECT_TRUE(w.All(RectOf(track), [&](int x, int y, std::uint32_t p) {
            return (x >= at.left && x < at.right) || p == skintest::BackgroundPixel(x, y);
        })) << c.what;
    }
}

TEST(Compose, TrackWithAPictureIsRedrawnUnderAMovedThumb) {
    SkinWindow w;
    skin::CSkinElement& track = Element(w, "HTreeScroll");
    skin::CSkinElement& thumb = Element(w, "HTreeScrollMover");
    skin::Show(track);
    skin::Show(thumb);
    skin::Compose(w.s);
    RECT old = RectOf(thumb);
    EXPECT_TRUE(w.ShowsPicture(old, 215));
    thumb.value = 100;
    skin::PlaceFromValue(thumb);
    thumb.dirty = 1;
    skin::Compose(w.s);
    EXPECT_EQ(thumb.x, 73 + 183);
    EXPECT_TRUE(w.ShowsPicture(old, 242));
    EXPECT_TRUE(w.ShowsPicture(RectOf(thumb), 215));
    EXPECT_EQ(track.dirty, 0);
}

TEST(Compose, TextPictureShowsTheRowsFromItsValue) {
    for (int value : {0, 100, 1581}) {
        SkinWindow w;
        skin::CSkinElement& text = Element(w, "AuthorText");
        skin::Show(text);
        text.value = value;
        w.Validate();
        skin::Compose(w.s);
        EXPECT_EQ(w.Invalid(), (RECT{351, 62, 582, 337})) << value;
        EXPECT_TRUE(w.All(RectOf(text), [&](int, int y, std::uint32_t p) {
            return p == skintest::TextPixel(259, value + (y - 62));
        })) << value;
    }
}

// The side texts' pictures are decoded when first drawn and give their pages
// back while another one is shown: shown again, each still draws its own rows.
TEST(Compose, TextPicturesDrawTheirRowsAgainAfterAnotherWasShown) {
    SkinWindow w;
    skin::CSkinElement& author = Element(w, "AuthorText");
    skin::CSkinElement& anons = Element(w, "AnonsText");
    const std::uint8_t* picture = author.normalImage;
    for (int round = 0; round < 2; ++round) {
        for (auto [text, id] : {std::pair{&author, 259}, std::pair{&anons, 260}}) {
            skin::CSkinElement& other = text == &author ? anons : author;
            skin::HideQuietly(other);
            skin::Show(*text);
            text->value = 40;
            skin::Compose(w.s);
            EXPECT_TRUE(w.All(RectOf(*text), [&](int, int y, std::uint32_t p) {
                return p == skintest::TextPixel(id, 40 + (y - 62));
            })) << text->name << " in round " << round;
        }
    }
    EXPECT_EQ(author.normalImage, picture) << "the picture keeps its buffer";
}

TEST(Compose, HideRepaintsTheBackgroundButHideQuietlyLeavesThePicture) {
    SkinWindow w;
    skin::CSkinElement& tab = Element(w, "AuthorButtonPic");
    skin::HideQuietly(tab);
    w.Validate();
    skin::Compose(w.s);
    EXPECT_EQ(w.Invalid(), (RECT{}));
    EXPECT_TRUE(w.ShowsPicture(RectOf(tab), 207));
    skin::Hide(tab);
    skin::Compose(w.s);
    EXPECT_EQ(w.Invalid(), RectOf(tab));
    EXPECT_TRUE(w.ShowsBackground(RectOf(tab)));
}

bool Inked(SkinWindow& w, RECT r) {
    return !w.All(r, [](int x, int y, std::uint32_t p) { return p == skintest::BackgroundPixel(x, y); });
}

TEST(Captions, DrawnInsideTheirRectangles) {
    SkinWindow w;
    skin::CreateFonts(w.s);
    w.Validate();
    skin::DrawCaptions(w.s, "Track", "Глава 1"_cp);
    RECT both{};
    UnionRect(&both, &skin::kTrackCaptionRect, &skin::kChapterCaptionRect);
    EXPECT_EQ(w.Invalid(), both);
    EXPECT_TRUE(Inked(w, skin::kTrackCaptionRect));
    EXPECT_TRUE(Inked(w, skin::kChapterCaptionRect));
    // Right-aligned track caption: nothing in the left half; left-aligned
    // chapter caption: nothing in the right half.
    EXPECT_FALSE(Inked(w, RECT{200, 395, 400, 410}));
    EXPECT_FALSE(Inked(w, RECT{300, 370, 350, 395}));
    // Only the two rectangles change.
    RECT around{190, 360, 460, 420};
    EXPECT_TRUE(w.All(around, [&](int x, int y, std::uint32_t p) {
        POINT pt{x, y};
        return PtInRect(&skin::kTrackCaptionRect, pt) || PtInRect(&skin::kChapterCaptionRect, pt) ||
               p == skintest::BackgroundPixel(x, y);
    }));
    skin::DrawCaptions(w.s, "", "");
    EXPECT_TRUE(w.ShowsBackground(skin::kTrackCaptionRect));
    EXPECT_TRUE(w.ShowsBackground(skin::kChapterCaptionRect));
}

TEST(Captions, OverlongTrackCaptionShowsItsEnd) {
    SkinWindow w;
    skin::CreateFonts(w.s);
    const std::string longTitle = "A very long track title that cannot fit into the caption field at all - END";
    skin::DrawCaptions(w.s, longTitle, "");
    EXPECT_TRUE(Inked(w, RECT{200, 395, 204, 410}));  // cut at the left edge
    EXPECT_TRUE(Inked(w, RECT{440, 395, 450, 410}));  // the end is there
    EXPECT_FALSE(Inked(w, RECT{190, 395, 200, 410}));
}

TEST(Readout, DrawsTheTimeAtTheReadoutField) {
    SkinWindow w;
    skin::CreateFonts(w.s);
    const RECT r = skin::ReadoutRect(w.s);
    EXPECT_EQ(r, (RECT{401, 374, 446, 389}));
    w.Validate();
    RECT touched = skin::DrawReadout(w.s, "05:30");
    EXPECT_EQ(w.Invalid(), touched);
    EXPECT_EQ(touched.left, r.left);
    EXPECT_EQ(touched.top, r.top);
    EXPECT_GE(touched.right, r.right);
    EXPECT_EQ(touched.bottom, r.top + 20);
    EXPECT_TRUE(Inked(w, r));
    // A second tick erases the first: the picture is that of the new text alone.
    auto once = w.Snapshot();
    skin::DrawReadout(w.s, "88:88");
    skin::DrawReadout(w.s, "05:30");
    EXPECT_EQ(w.Snapshot(), once);
}


TEST(State, FreeImagesClearsEveryPointer) {
    SkinWindow w;
    skin::FreeImages(w.s);
    EXPECT_EQ(w.s.images.GetSize(), 0);
    EXPECT_EQ(w.s.background, nullptr);
    for (const skin::CSkinElement& e : w.s.elements)
        EXPECT_TRUE(!e.normalImage && !e.pressedImage && !e.currentImage) << e.name;
}

}  // namespace
