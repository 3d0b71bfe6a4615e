// The book room: the tree's state (the control, its images, the book code),
// the narrow view it has of the window it lives in, and the operations over
// both: the table of contents (book/TableOfContents.cpp), the tree and its
// skinned scroll bars (book/BookTree.cpp), bookmarks, recent positions and
// the saved state (book/Bookmarks.cpp). The window keeps members of the same
// names as one-line forwards.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "book/TocEntry.h"
#include "framework/afxwin.h"
#include "skin/skin.h"

class CBookTreeCtrl;
class CImageList;

namespace book {

// The tree control, its image list and the code of the book it shows.
struct State {
    State();
    ~State();
    std::unique_ptr<CImageList> treeImages;
    std::unique_ptr<CBookTreeCtrl> bookTree;
    char bookCode[256] = {};
};

// Where the listener stands in the book: the player's fields that the tree
// and the saved state read and set (they belong to the playback state).
struct Place {
    TocEntry*& currentEntry;
    int& paused;
    std::int32_t& resumePosition;
    bool& resumeWhereStopped;
    std::int32_t& volume;
    std::string& trackPath;
    std::string& trackTitle;
    std::string& chapterTitle;
};

// What the book needs of the window it lives in.
class Window {
public:
    // The window: parent of the tree and owner of its menu, the target of
    // the scroll-refresh message and timer.
    virtual CWnd* Parent() = 0;
    // The profile the bookmarks and the last state are kept in.
    virtual CWinApp& Profile() = 0;
    virtual Place Now() = 0;
    virtual skin::CSkinElement* FindElement(std::string_view name) = 0;
    virtual void Compose() = 0;
    virtual void DrawCaptions() = 0;
    // The playback controller's operations.
    virtual void PlayCurrentTrack() = 0;
    virtual void StopPlayback() = 0;
    virtual void SeekTo(std::int32_t position) = 0;
    virtual void SetVolume(std::int32_t volume) = 0;
    virtual std::int32_t GetPlayPosition() = 0;
    // The tree's selection changed (the book's own operation, through the
    // window so that the tree control reaches it from its parent).
    virtual void OnTreeSelectionChanged() = 0;

protected:
    ~Window() = default;
};

class Book {
public:
    Book(State& state, Window& window, Place place);

    void CreateBookTree();  // the tree control and its image list
    void LoadTableOfContents();
    void ParseTocLevel(const char*& position, const char* end, HTREEITEM parent);
    void DeleteTreeItems(HTREEITEM item);
    void OnTreeSelectionChanged();
    void UpdateTreeVScrollBar(int percent);
    void UpdateTreeHScrollBar(int percent);
    void ScrollTreeLine(int step);
    void ScrollTreeColumn(int step);
    void RestoreState();
    void SaveState();
    void AddBookmark();
    void ShowBookmarkMenu(POINT screenPoint);
    void DeleteBookmark();
    void RenameBookmark();
    // Hides the tree control's own scroll bars (it shows only the skinned ones).
    void HideTreeScrollBars();

private:
    Window& w_;
    // The state under the window's names for it.
    std::unique_ptr<CImageList>& treeImages;
    std::unique_ptr<CBookTreeCtrl>& bookTree;
    char (&bookCode)[256];
    TocEntry*& currentEntry;
    std::int32_t& resumePosition;
    bool& resumeWhereStopped;
    std::int32_t& volume;
    std::string& trackPath;
    std::string& trackTitle;
    std::string& chapterTitle;
};

}  // namespace book
