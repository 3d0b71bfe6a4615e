// The book tree: the table of contents followed by the folders of the
// listener's bookmarks and recent positions. It never shows its own scroll
// bars (the skin draws two of its own beside it), tells the main window
// which entry is selected, lets only bookmarks be renamed and starts
// playback on a double-click.
#pragma once

#include <string_view>

#include "framework/afxcmn.h"

namespace book {
class Window;
}

class CBookTreeCtrl : public CTreeCtrl {
public:
    const char* GetRuntimeClassName() const override { return "CBookTreeCtrl"; }

    // Pre-order searches below parent (TVI_ROOT or none: the whole tree);
    // the parent itself is not compared.
    HTREEITEM FindItemByText(std::string_view text, HTREEITEM parent);
    HTREEITEM FindItemByPath(std::string_view path, HTREEITEM parent);
    // ShowScrollBar(SB_BOTH, FALSE).
    void HideNativeScrollBars();

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnVScroll(UINT code, UINT pos, CWnd* bar) override;
    void OnHScroll(UINT code, UINT pos, CWnd* bar) override;
    // The row under a press is remembered: a double-click acts on the row
    // its first click hit, even when that click moved the rows (a chapter
    // above closing) or selected nothing (a click right of a label).
    void OnLButtonDown(UINT flags, POINT point) override;
    void OnLButtonDblClk(UINT flags, POINT point) override;
    // Reflected TVN_ITEMEXPANDING, TVN_ITEMEXPANDED, TVN_SELCHANGED,
    // TVN_BEGINLABELEDIT and TVN_ENDLABELEDIT.
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    book::Window* Owner() const;
    HTREEITEM pressedItem_ = nullptr;
    POINT pressedAt_{0, 0};
};
