// Pointer input of the main window: hover shapes, pressed looks, dragging
// the window by its header areas, the slider thumbs, the position track's
// click, the repeat of held spin buttons, and the table that maps button
// names to actions. Only the left button is used.
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "app/PlayerApp.h"
#include "app/PlayerDlg.h"
#include "panels/AboutDlg.h"

namespace {

constexpr std::string_view kButton = "Button";
constexpr std::string_view kSpinButton = "SpinButton";
constexpr std::string_view kTabButton = "TabButton";
constexpr std::string_view kTabButtonPic = "TabButtonPic";
constexpr std::string_view kWindowHeader = "WindowHeader";
constexpr std::string_view kHSliderMover = "HSliderMover";
constexpr std::string_view kVSliderMover = "VSliderMover";

bool Inside(const CSkinElement& e, POINT p) {
    return e.x <= p.x && p.x < e.x + e.width && e.y <= p.y && p.y < e.y + e.height;
}

bool IsPushButton(const CSkinElement& e) { return e.kind == kButton || e.kind == kSpinButton; }

// Sets a system pointer; the arrow when the wanted one is missing, and the
// current shape when even that is missing.
void SetPointer(std::uintptr_t id) {
    HCURSOR c = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(id));
    if (!c) c = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    if (c) SetCursor(c);
}
void SetHand() { SetPointer(IDC_HAND); }
void SetMovePointer() { SetPointer(IDC_SIZEALL); }

// a * b / c in 64 bits, truncating toward zero, kept to 32 bits.
std::int32_t MulDivTrunc(std::int64_t a, std::int64_t b, std::int64_t c) {
    if (c == 0) return 0;
    return static_cast<std::int32_t>(a * b / c);
}

CSkinElement* LinkOf(CSkinElementArray& elements, const CSkinElement& e) {
    if (e.link < 0 || e.link >= elements.GetSize()) return nullptr;
    return &elements.ElementAt(e.link);
}

// Buttons take no pointer capture, so a button pressed here and released
// outside the window never sees its release. The push buttons pressed since
// the last release are remembered; when a pointer move without the left
// button or another press arrives while some are still held, the release
// happened elsewhere: their pressed look is given back and a spin repeat is
// stopped. A release inside the window forgets them (it handles look and
// repeat itself, as it always has).
struct HeldButtons {
    const CPlayerDlg* window = nullptr;
    std::vector<int> indices;
};
HeldButtons& Held() {
    static HeldButtons held;
    return held;
}

// Whether the thumb held since the last press has moved: the position
// thumb's value does not follow the playing position, so a click on it
// without a move must not seek to that stale value.
struct ThumbDrag {
    const CPlayerDlg* window = nullptr;
    bool moved = false;
};
ThumbDrag& Dragged() {
    static ThumbDrag drag;
    return drag;
}

}  // namespace

// Gives back the pressed look of buttons whose release was never seen and
// ends a spin repeat; true when a look changed.
static bool GiveBackHeldButtons(CPlayerDlg& w) {
    if (Held().window != &w || Held().indices.empty()) return false;
    w.KillTimer(TIMER_SPIN_REPEAT);
    bool changed = false;
    for (int i : Held().indices) {
        if (i >= w.elements().GetSize()) continue;
        CSkinElement& e = w.elements().ElementAt(i);
        if (e.currentImage && e.currentImage == e.pressedImage && e.currentImage != e.normalImage) {
            e.currentImage = e.normalImage;
            e.dirty = 1;
            changed = true;
        }
    }
    Held().indices.clear();
    return changed;
}

void CPlayerDlg::OnMouseMove(UINT flags, POINT point) {
    bool restored = !(flags & MK_LBUTTON) && GiveBackHeldButtons(*this);

    if (flags != MK_LBUTTON && !captureName.empty()) {
        captureName.clear();
        ReleaseCapture();
        if (restored) Compose();
        return;
    }

    int dirty = 0;
    for (int i = 0; i < elements().GetSize(); ++i)
        if (HitElementMove(elements().ElementAt(i), flags, point)) dirty = 1;
    if (dirty || restored) Compose();
    CDialog::OnMouseMove(flags, point);
}

void CPlayerDlg::OnLButtonDown(UINT flags, POINT point) {
    // A press while buttons are still held means their release went elsewhere.
    GiveBackHeldButtons(*this);
    Held() = HeldButtons{this, {}};
    readOutPressed = InReadOut(point);
    for (int i = 0; i < elements().GetSize(); ++i) {
        CSkinElement& e = elements().ElementAt(i);
        // Only a look this press changes is given back later: a play button
        // that already shows its pressed picture keeps it. Spin buttons are
        // always remembered, for their repeat.
        bool held = e.visible && IsPushButton(e) && Inside(e, point) &&
                    (e.kind == kSpinButton || e.currentImage != e.pressedImage);
        HitElementPress(e, point);
        if (held) Held().indices.push_back(i);
    }
    Compose();
    CDialog::OnLButtonDown(flags, point);
}

void CPlayerDlg::OnLButtonUp(UINT flags, POINT point) {
    KillTimer(TIMER_SPIN_REPEAT);
    if (Held().window == this) Held().indices.clear();
    for (int i = 0; i < elements().GetSize(); ++i)
        if (HitElementRelease(elements().ElementAt(i), point)) break;
    // A click on the read-out (no element lies there) switches its time.
    if (std::exchange(readOutPressed, false) && InReadOut(point) && captureName.empty()) ToggleReadOut();
    Compose();
    CDialog::OnLButtonUp(flags, point);
}

int CPlayerDlg::HitElementMove(CSkinElement& e, UINT flags, POINT p) {
    if (!e.visible) return 0;
    if (flags == 0) {
        if (e.kind == kWindowHeader && Inside(e, p))
            SetMovePointer();
        else if (Inside(e, p) && (e.kind == kSpinButton || e.kind == kButton || e.kind == kTabButton))
            SetHand();
    } else if (flags == MK_LBUTTON) {
        if (e.kind == kWindowHeader) {
            if (captureName == e.name) {
                CRect r;
                GetWindowRect(&r);
                ::SetWindowPos(m_hWnd, HWND_TOP, r.left + p.x - dragAnchor.x, r.top + p.y - dragAnchor.y,
                               skin.skinWidth, skin.skinHeight, SWP_SHOWWINDOW);
            }
        } else if (e.kind == kHSliderMover && e.currentImage) {
            if (captureName == e.name) {
                if (CSkinElement* t = LinkOf(elements(), e)) {
                    std::int32_t n = p.x - e.grabOffset;
                    if (t->x <= n && n < t->x + t->width - e.width && t->y <= p.y && p.y < t->y + t->height) {
                        if (n != e.x) Dragged() = ThumbDrag{this, true};
                        e.x = n;
                        e.value = MulDivTrunc(n - t->x, e.range, t->width - e.width);
                        e.dirty = 1;
                        t->dirty = 1;
                    }
                }
            }
            // Only the dragged thumb scrolls what it stands for: any other
            // drag (the window by its header) leaves the tree where it is.
            if (captureName == e.name && e.name == "HTreeScrollMover")
                PostMessage(WM_TREE_HSCROLL_PERCENT, static_cast<WPARAM>(e.value), 0);
        } else if (e.kind == kVSliderMover && e.currentImage) {
            if (captureName == e.name) {
                if (CSkinElement* t = LinkOf(elements(), e)) {
                    std::int32_t n = p.y - e.grabOffset;
                    if (t->x <= p.x && p.x < t->x + t->width + 1 && t->y <= n &&
                        n < t->y + t->height - e.height + 1) {
                        if (n != e.y) Dragged() = ThumbDrag{this, true};
                        e.y = n;
                        e.value = MulDivTrunc(n - t->y, e.range, t->height - e.height);
                        e.dirty = 1;
                        t->dirty = 1;
                    }
                }
            }
            if (captureName != e.name) {
                // not dragged: the tree and the text stay where they are
            } else if (e.name == "TreeScrollMover")
                PostMessage(WM_TREE_VSCROLL_PERCENT, static_cast<WPARAM>(e.value), 0);
            else if (e.name == "AuthorTextScrollMover")
                PostMessage(WM_TEXT_SCROLL_PERCENT, static_cast<WPARAM>(e.value), 0);
        }
    }
    return e.dirty;
}

void CPlayerDlg::HitElementPress(CSkinElement& e, POINT p) {
    if (!e.visible || !Inside(e, p)) return;
    if (e.kind == kSpinButton || e.kind == kButton || e.kind == kTabButton) {
        if (e.kind == kSpinButton) SetTimer(TIMER_SPIN_REPEAT, 500);
        pressPoint = p;
        if (e.pressedImage != e.currentImage) e.dirty = 1;
        e.currentImage = e.pressedImage;
        if (e.kind == kTabButton) {
            for (CSkinElement& other : elements())
                if (other.kind == kTabButtonPic) {
                    other.currentImage = nullptr;
                    other.dirty = 0;
                }
            if (CSkinElement* pic = LinkOf(elements(), e)) {
                pic->currentImage = pic->normalImage;
                pic->dirty = 1;
            }
            if (e.name == "AuthorButton")
                ShowAuthorPanel();
            else if (e.name == "AnonsButton")
                ShowAnnouncementPanel();
            else if (e.name == "AdvButton")
                ShowAdvertisingPanel();
        }
        SetHand();
    } else if (e.kind == kWindowHeader) {
        captureName = e.name;
        SetMovePointer();
        SetCapture();
        dragAnchor = p;
    } else if ((e.kind == kHSliderMover || e.kind == kVSliderMover) && e.currentImage) {
        captureName = e.name;
        dragAnchor = p;
        Dragged() = ThumbDrag{this, false};
        e.grabOffset = e.kind == kHSliderMover ? p.x - e.x : p.y - e.y;
        e.currentImage = e.pressedImage;
        e.dirty = 1;
    }
}

int CPlayerDlg::HitElementRelease(CSkinElement& e, POINT p) {
    if (!e.visible) return 0;
    bool push = IsPushButton(e);
    if (push && e.normalImage != e.currentImage) e.dirty = 1;
    if (!Inside(e, p)) return 0;
    if (push) {
        if (e.normalImage != e.currentImage) e.dirty = 1;
        if (e.currentImage) e.currentImage = e.normalImage;  // tab buttons keep their pressed look
    }
    if (e.name == "SongPosition") {
        CSkinElement* m = FindElement("SongPositionMover");
        if (!m || Inside(*m, p)) return 0;
        // Not clamped: a click near the right end may pass more than the range.
        m->value = MulDivTrunc(p.x - e.x, m->range, e.width - m->width);
        skin::PlaceFromValue(*m);
        e.dirty = 1;
        m->dirty = 1;
        SeekTo(m->value);
        return 0;
    }
    if (!push) {
        if (captureName != e.name || (e.kind != kHSliderMover && e.kind != kVSliderMover)) return 0;
        if (e.name == "VolumeSliderMover")
            SetVolume(e.value);
        else if (e.name == "SongPositionMover" && Dragged().window == this && Dragged().moved)
            SeekTo(e.value);  // a click without a move leaves the playback where it is
        captureName.clear();
        e.currentImage = e.normalImage;
        e.dirty = 1;
        return 1;
    }
    RunCommand(e);
    SetHand();
    return 1;
}

void CPlayerDlg::RunCommand(CSkinElement& e) {
    using Action = void (*)(CPlayerDlg&, CSkinElement&);
    struct Row {
        std::string_view name;
        Action action;
    };
    static constexpr Row kCommands[] = {
        {"PlayButton", [](CPlayerDlg& w, CSkinElement&) { w.PlayCurrentTrack(); }},
        {"StopButton", [](CPlayerDlg& w, CSkinElement&) { w.StopPlayback(); }},
        {"PauseButton", [](CPlayerDlg& w, CSkinElement&) { w.TogglePause(); }},
        {"CloseButton", [](CPlayerDlg& w, CSkinElement&) { w.PostMessage(WM_CLOSE, 0, 0); }},
        {"AddBookMarkButton", [](CPlayerDlg& w, CSkinElement&) { w.AddBookmark(); }},
        {"TreeScrollUpperButton", [](CPlayerDlg& w, CSkinElement&) { w.ScrollTreeLine(-1); }},
        {"TreeScrollDownButton", [](CPlayerDlg& w, CSkinElement&) { w.ScrollTreeLine(1); }},
        {"TreeScrollLeftButton", [](CPlayerDlg& w, CSkinElement&) { w.ScrollTreeColumn(-1); }},
        {"TreeScrollRightButton", [](CPlayerDlg& w, CSkinElement&) { w.ScrollTreeColumn(1); }},
        {"AuthorTextScrollUpperButton", [](CPlayerDlg& w, CSkinElement&) { w.ScrollPanelText(-1); }},
        {"AuthorTextScrollDownButton", [](CPlayerDlg& w, CSkinElement&) { w.ScrollPanelText(1); }},
        {"AboutButton", [](CPlayerDlg& w, CSkinElement&) { w.PostMessage(WM_SHOW_ABOUT, 0, 0); }},
        {"RewindButtonRed", [](CPlayerDlg& w, CSkinElement&) { w.SkipBack(); }},
        {"PrevButtonRed", [](CPlayerDlg& w, CSkinElement&) { w.PreviousTrack(); }},
        {"FwdButton", [](CPlayerDlg& w, CSkinElement&) { w.SkipForward(); }},
        {"NextButton", [](CPlayerDlg& w, CSkinElement&) { w.NextTrack(); }},
        {"SwitchSizeButton",
         [](CPlayerDlg& w, CSkinElement& self) {
             self.value = self.value == 0 ? 1 : 0;
             w.SetSizeMode(self.value);
         }},
        {"MinimizeButton", [](CPlayerDlg& w, CSkinElement&) { w.ShowWindow(SW_MINIMIZE); }},
        {"BottomRightBack",
         [](CPlayerDlg&, CSkinElement&) {
             OpenDiscDocument(theApp.discRoot, "Anketa.rtf", theApp.mainDlg ? theApp.mainDlg->GetSafeHwnd() : nullptr);
         }},
    };
    for (const Row& row : kCommands)
        if (row.name == e.name) {
            row.action(*this, e);
            return;
        }
}
