// The mouse wheel over the main window: the tree scrolls three rows a notch
// by itself (its skinned bar follows), the side text one step of its
// buttons a notch, and over the volume slider the volume moves by 5.
#include "app/PlayerDlg.h"
#include "book/BookTree.h"

namespace {

constexpr int kNotch = 120;
constexpr int kVolumeStepPerNotch = 5;

bool Inside(const CSkinElement* e, POINT p) {
    return e && e->x <= p.x && p.x < e->x + e->width && e->y <= p.y && p.y < e->y + e->height;
}

}  // namespace

bool CPlayerDlg::OnWheel(MSG* msg) {
    const bool tree = bookTree && bookTree->GetSafeHwnd() && msg->hwnd == bookTree->GetSafeHwnd();
    if (tree) {
        // The tree scrolls itself; the skinned bar is placed afterwards.
        PostMessage(WM_TREE_SCROLL_REFRESH, 0, 0);
        return false;
    }
    if (msg->hwnd != m_hWnd) return false;
    POINT p{static_cast<short>(LOWORD(static_cast<std::uintptr_t>(msg->lParam))),
            static_cast<short>(HIWORD(static_cast<std::uintptr_t>(msg->lParam)))};
    ScreenToClient(&p);
    wheelRest += static_cast<short>(HIWORD(static_cast<std::uintptr_t>(msg->wParam)));
    const int notches = wheelRest / kNotch;
    wheelRest -= notches * kNotch;
    if (notches == 0) return true;

    if (Inside(FindElement("VolumeSlider"), p)) {
        StepVolume(notches * kVolumeStepPerNotch);
        return true;
    }
    // The side text and its bar: away from the user scrolls up.
    bool overText = Inside(FindElement("AuthorTextScroll"), p) || Inside(FindElement("AuthorTextScrollUpperButton"), p) ||
                    Inside(FindElement("AuthorTextScrollDownButton"), p);
    for (const char* name : {"AuthorText", "AnonsText", "ReklamaText"}) {
        const CSkinElement* e = FindElement(name);
        if (e && e->visible && Inside(e, p)) overText = true;
    }
    if (overText) {
        for (int i = 0; i < (notches < 0 ? -notches : notches); ++i) ScrollPanelText(notches > 0 ? -1 : 1);
        return true;
    }
    return true;
}
