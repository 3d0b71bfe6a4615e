#include <string_view>

#include "platform/gdi/gdi.h"
#include "platform/user/user.h"
#include "skin/skin.h"

namespace skin {

namespace {

void Invalidate(SkinState& s, int x, int y, int w, int h) {
    RECT r{x, y, x + w, y + h};
    InvalidateRect(s.hwnd, &r, FALSE);
}

std::uint8_t* BackBits(SkinState& s) { return s.backBuffer ? s.backBuffer->Bits() : nullptr; }

// Restores the background at (x, y, w, h) of the back buffer.
void BackgroundFill(SkinState& s, int x, int y, int w, int h) {
    const int W = s.skinWidth, H = s.skinHeight;
    CopyPixelRect(BackBits(s), x, H - y - h, w, h, W, H, s.background, x, H - y - h, W, H);
}

// Copies the element's current picture whole into its rectangle.
void PictureCopy(SkinState& s, const CSkinElement& e) {
    const int W = s.skinWidth, H = s.skinHeight;
    CopyPixelRect(BackBits(s), e.x, H - e.y - e.height, e.width, e.height, W, H, e.currentImage, 0, 0, e.width,
                  e.height);
}

bool IsThumb(const std::string& kind) { return kind == "HSliderMover" || kind == "VSliderMover"; }

// A memory DC over the back buffer with `font` selected, white text on a
// transparent background; restores everything when it goes.
class BackBufferDC {
public:
    BackBufferDC(SkinState& s, HFONT font) : s_(s) {
        window_ = GetDC(s.hwnd);
        dc_ = CreateCompatibleDC(window_);
        oldBitmap_ = SelectObject(dc_, s.backBuffer ? s.backBuffer->bitmap : nullptr);
        oldFont_ = SelectObject(dc_, font);
        SetBkMode(dc_, TRANSPARENT);
        SetTextColor(dc_, RGB(255, 255, 255));
    }
    ~BackBufferDC() {
        SelectObject(dc_, oldFont_);
        SelectObject(dc_, oldBitmap_);
        ReleaseDC(s_.hwnd, window_);
        DeleteDC(dc_);
    }
    BackBufferDC(const BackBufferDC&) = delete;
    BackBufferDC& operator=(const BackBufferDC&) = delete;
    HDC dc() const { return dc_; }

private:
    SkinState& s_;
    HDC window_ = nullptr;
    HDC dc_ = nullptr;
    HGDIOBJ oldBitmap_ = nullptr;
    HGDIOBJ oldFont_ = nullptr;
};

}  // namespace

void Compose(SkinState& s) {
    const int H = s.skinHeight, W = s.skinWidth;
    for (int i = 0; i < s.elements.GetSize(); ++i) {
        CSkinElement& e = s.elements.ElementAt(i);
        if (!e.dirty) continue;
        if (e.kind == "TransparentImage") {
            BackgroundFill(s, e.x, e.y, e.width, e.height);
            if (e.currentImage) UsePicture(s, e.currentImage);
            if (e.currentImage)
                CopyPixelRect(BackBits(s), e.x, H - e.y - e.height, e.width, e.height, W, H, e.currentImage, 0,
                              e.range - e.value - e.height, e.width, e.range);
            Invalidate(s, e.x, e.y, e.width, e.height);
            e.dirty = 0;
            continue;
        }
        if (IsThumb(e.kind) && e.link >= 0 && e.link < s.elements.GetSize()) {
            const CSkinElement& t = s.elements.ElementAt(e.link);
            if (e.x > t.x + t.width - e.width) e.x = t.x + t.width - e.width;
            if (e.x < t.x) e.x = t.x;
            Invalidate(s, t.x, t.y, t.width, t.height);
            if (t.currentImage)
                PictureCopy(s, t);
            else
                BackgroundFill(s, t.x, t.y, t.width, t.height);
        }
        e.dirty = 0;
        Invalidate(s, e.x, e.y, e.width, e.height);
        if (e.currentImage)
            PictureCopy(s, e);
        else
            BackgroundFill(s, e.x, e.y, e.width, e.height);
    }
}

void DrawCaptions(SkinState& s, std::string_view trackTitle, std::string_view chapterTitle) {
    struct Caption {
        RECT rect;
        std::string_view text;
        UINT format;
    };
    const Caption captions[] = {
        {kTrackCaptionRect, trackTitle, DT_RIGHT | DT_VCENTER | DT_SINGLELINE},
        {kChapterCaptionRect, chapterTitle, DT_VCENTER | DT_SINGLELINE},
    };
    for (const Caption& c : captions) {
        RECT r = c.rect;
        InvalidateRect(s.hwnd, &r, FALSE);
        BackgroundFill(s, r.left, r.top, r.right - r.left, r.bottom - r.top);
        BackBufferDC dc(s, s.smallFont);
        DrawTextA(dc.dc(), c.text.data(), static_cast<int>(c.text.size()), &r, c.format);
    }
}

RECT ReadoutRect(const SkinState& s) {
    const int dx = s.originOffset.x, dy = s.originOffset.y;
    return RECT{436 - dx, 442 - dy, 481 - dx, 457 - dy};
}

RECT ReadoutSignRect(const SkinState& s) {
    const RECT r = ReadoutRect(s);
    return RECT{r.left - kReadoutSignMargin, r.top, r.left, r.top + 20};
}

RECT DrawReadout(SkinState& s, std::string_view text) {
    RECT r = ReadoutRect(s);
    BackBufferDC dc(s, s.largeFont);
    RECT signBox{};
    if (text.starts_with('-')) {
        // The minus of a time left stands in the margin before the field, so
        // the digits keep their place.
        text.remove_prefix(1);
        signBox = ReadoutSignRect(s);
        InvalidateRect(s.hwnd, &signBox, FALSE);
        BackgroundFill(s, signBox.left, signBox.top, signBox.right - signBox.left, signBox.bottom - signBox.top);
        SIZE minus{};
        GetTextExtentPoint32A(dc.dc(), "-", 1, &minus);
        TextOutA(dc.dc(), signBox.right - minus.cx - 1, r.top, "-", 1);
    }
    // The 20-pixel cell is taller than the 15-row read-out field, so the
    // digits' lowest row lies below it: erase and invalidate the text's cell
    // as well, or that row would pile up old digits.
    SIZE cell{};
    GetTextExtentPoint32A(dc.dc(), text.data(), static_cast<int>(text.size()), &cell);
    RECT touched = r;
    RECT textCell{r.left, r.top, r.left + cell.cx, r.top + cell.cy};
    if (cell.cx > 0 && cell.cy > 0) UnionRect(&touched, &r, &textCell);
    InvalidateRect(s.hwnd, &touched, FALSE);
    BackgroundFill(s, touched.left, touched.top, touched.right - touched.left, touched.bottom - touched.top);
    TextOutA(dc.dc(), r.left, r.top, text.data(), static_cast<int>(text.size()));
    if (signBox.right > signBox.left) UnionRect(&touched, &touched, &signBox);
    return touched;
}

void DrawPictureAt(SkinState& s, const std::uint8_t* picture, int x, int y, int w, int h) {
    if (!picture || !BackBits(s)) return;
    const int W = s.skinWidth, H = s.skinHeight;
    CopyPixelRect(BackBits(s), x, H - y - h, w, h, W, H, picture, 0, 0, w, h);
    Invalidate(s, x, y, w, h);
}

void DrawNote(SkinState& s, const RECT& r, std::string_view text) {
    RECT box = r;
    InvalidateRect(s.hwnd, &box, FALSE);
    BackgroundFill(s, box.left, box.top, box.right - box.left, box.bottom - box.top);
    if (text.empty()) return;
    BackBufferDC dc(s, s.smallFont);
    DrawTextA(dc.dc(), text.data(), static_cast<int>(text.size()), &box, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
}

void CreateFonts(SkinState& s) {
    s.largeFont = CreateFontA(20, 0, 0, 0, FW_DONTCARE, FALSE, FALSE, FALSE, RUSSIAN_CHARSET, OUT_DEFAULT_PRECIS,
                              CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, 0, "Arial");
    s.smallFont = CreateFontA(12, 0, 0, 0, FW_DONTCARE, FALSE, FALSE, FALSE, RUSSIAN_CHARSET, OUT_DEFAULT_PRECIS,
                              CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, 0, "Arial");
}

void PaintFromBackBuffer(const SkinState& s, HDC dc, const RECT& update) {
    if (!s.backBuffer || !s.backBuffer->bitmap) return;
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, s.backBuffer->bitmap);
    BitBlt(dc, update.left, update.top, update.right - update.left, update.bottom - update.top, memory, update.left,
           update.top, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
}

}  // namespace skin
