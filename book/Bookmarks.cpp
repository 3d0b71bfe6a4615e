// Bookmarks, recent positions and the book's last state in the listener's
// profile: read once when the window starts, written once when it goes.
// Sections "<code>_LastUsed" (chapter, track, volume, position) and
// "<code>_Bookmarks" (the lists "Bookmark%d..." and "Last%d...").
#include <cstdio>
#include <memory>
#include <string>

#include "book/Book.h"
#include "book/BookTree.h"
#include "book/Folders.h"
#include "res/ids.h"

namespace {

constexpr const char* kNone = "none";
// The save empties at least this many bookmark labels, more when older
// saves left labels above the new count.
constexpr int kClearedBookmarks = 100;
constexpr int kRecentPositions = 10;

std::string Name(const char* format, int i) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, format, i);
    return buffer;
}

struct Sections {
    std::string last, lists;
    explicit Sections(const char* bookCode)
        : last(std::string(bookCode) + "_LastUsed"), lists(std::string(bookCode) + "_Bookmarks") {}
};

std::string GetText(CWinApp& app, const std::string& section, const std::string& entry, const char* def = "") {
    return app.GetProfileString(section.c_str(), entry.c_str(), def);
}
std::int32_t GetNumber(CWinApp& app, const std::string& section, const std::string& entry, int def) {
    return static_cast<std::int32_t>(app.GetProfileInt(section.c_str(), entry.c_str(), def));
}
void PutText(CWinApp& app, const std::string& section, const std::string& entry, const std::string& value) {
    app.WriteProfileString(section.c_str(), entry.c_str(), value.c_str());
}
void PutNumber(CWinApp& app, const std::string& section, const std::string& entry, std::int32_t value) {
    app.WriteProfileInt(section.c_str(), entry.c_str(), value);
}

HTREEITEM InsertFolder(CTreeCtrl& tree, const std::string& text) {
    return tree.InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE, text.c_str(), 0, 1, 0, 0, 0, TVI_ROOT,
                           TVI_LAST);
}

// The tree's images: a bookmark shows a track's note, a recent position a clock.
constexpr int kBookmarkImage = 2;
constexpr int kRecentImage = 3;

// A bookmark or recent position under folder; the item shows the entry's
// name, which is the label cut to fit.
HTREEITEM InsertPosition(CTreeCtrl& tree, HTREEITEM folder, std::unique_ptr<TocEntry> entry, int image) {
    HTREEITEM item = tree.InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE, entry->name, image, image, 0, 0,
                                     0, folder, TVI_LAST);
    if (!item) return nullptr;
    TVITEMA data;
    data.mask = TVIF_PARAM;
    data.hItem = item;
    data.lParam = reinterpret_cast<LPARAM>(entry.release());
    tree.SetItem(&data);
    return item;
}

// Reads one list ("Bookmark" or "Last") into folder, up to the first empty
// label or limit entries (limit < 0: no limit). Returns the first entry.
const TocEntry* ReadList(CWinApp& app, CTreeCtrl& tree, HTREEITEM folder, const std::string& section,
                         const char* prefix, int limit, int image) {
    const TocEntry* first = nullptr;
    for (int i = 0; limit < 0 || i < limit; ++i) {
        std::string base = prefix + std::to_string(i);
        std::string label = GetText(app, section, base);
        if (label.empty()) break;
        auto entry = std::make_unique<TocEntry>();
        entry->SetName(label);
        entry->SetPath(GetText(app, section, base + "File"));
        entry->time = GetNumber(app, section, base + "Pos", 0);
        const TocEntry* raw = entry.get();
        if (InsertPosition(tree, folder, std::move(entry), image) && !first) first = raw;
    }
    return first;
}

void PlaceThumb(book::Window& dlg, const char* name, std::int32_t value) {
    if (skin::CSkinElement* e = dlg.FindElement(name)) {
        e->value = value;
        skin::PlaceFromValue(*e);
        e->dirty = 1;
    }
}

}  // namespace

void book::Book::RestoreState() {
    if (!bookTree || !bookTree->GetSafeHwnd()) return;
    CBookTreeCtrl& tree = *bookTree;
    CWinApp& app = w_.Profile();
    const Sections s(bookCode);

    chapterTitle = GetText(app, s.last, "Chapter", kNone);
    trackTitle = GetText(app, s.last, "Track", kNone);
    volume = GetNumber(app, s.last, "Volume", 100);
    resumePosition = GetNumber(app, s.last, "Position", 100);

    HTREEITEM bookmarks = InsertFolder(tree, book::kBookmarksFolder);
    ReadList(app, tree, bookmarks, s.lists, "Bookmark", -1, kBookmarkImage);
    HTREEITEM recent = InsertFolder(tree, book::kRecentFolder);
    const TocEntry* newest = ReadList(app, tree, recent, s.lists, "Last", kRecentPositions, kRecentImage);
    trackPath = newest ? newest->path : "";

    // Each selection goes through the tree's selection change, which sets currentEntry.
    if (chapterTitle != kNone && trackTitle != kNone) {
        HTREEITEM chapter = tree.FindItemByText(chapterTitle, TVI_ROOT);
        HTREEITEM track = tree.FindItemByText(trackTitle, chapter);
        tree.Select(track, TVGN_CARET);
    } else {  // first start: the first track of the first chapter
        resumePosition = 0;
        for (HTREEITEM k = tree.GetRootItem(); k; k = tree.GetChildItem(k)) tree.Select(k, TVGN_CARET);
    }

    PlaceThumb(w_, "VolumeSliderMover", volume);
    PlaceThumb(w_, "SongPositionMover", resumePosition);

    if (trackPath.empty()) {
        w_.StopPlayback();
    } else {
        // The last run may have started from a bookmark or a recent position
        // and played on: the stored position, not the entry's, is where it stopped.
        resumeWhereStopped = currentEntry && trackPath == currentEntry->path;
        const std::int32_t v = volume;
        w_.SetVolume(0);
        w_.DrawCaptions();
        w_.Compose();
        skin::CSkinElement* position = w_.FindElement("SongPositionMover");
        if (position && position->range > 0) w_.SeekTo(resumePosition);
        w_.SetVolume(v);
    }
}

void book::Book::SaveState() {
    CWinApp& app = w_.Profile();
    const Sections s(bookCode);
    for (int i = 0; i < kClearedBookmarks; ++i) PutText(app, s.lists, Name("Bookmark%d", i), "");

    const std::int32_t position = w_.GetPlayPosition();
    PutText(app, s.last, "Chapter", chapterTitle);
    PutText(app, s.last, "Track", trackTitle);
    PutNumber(app, s.last, "Volume", volume);
    PutNumber(app, s.last, "Position", position);

    int count = 0;
    if (bookTree && bookTree->GetSafeHwnd()) {
        CBookTreeCtrl& tree = *bookTree;
        HTREEITEM folder = tree.FindItemByText(book::kBookmarksFolder, TVI_ROOT);
        for (HTREEITEM k = folder ? tree.GetChildItem(folder) : nullptr; k; k = tree.GetNextSiblingItem(k)) {
            const auto* entry = reinterpret_cast<const TocEntry*>(tree.GetItemData(k));
            if (!entry) continue;
            std::string base = Name("Bookmark%d", count++);
            PutText(app, s.lists, base, entry->name);
            PutText(app, s.lists, base + "File", entry->path);
            PutNumber(app, s.lists, base + "Pos", entry->time);
        }
    }
    // Labels that an earlier save of more bookmarks left above the cleared
    // ones would come back at the next start: empty them as well.
    for (int i = count > kClearedBookmarks ? count : kClearedBookmarks;; ++i) {
        std::string base = Name("Bookmark%d", i);
        if (GetText(app, s.lists, base).empty()) break;
        PutText(app, s.lists, base, "");
    }

    // The recent list moves down by one from the stored values; the oldest goes.
    for (int i = kRecentPositions - 1; i >= 1; --i) {
        std::string from = Name("Last%d", i - 1), to = Name("Last%d", i);
        PutText(app, s.lists, to, GetText(app, s.lists, from));
        PutText(app, s.lists, to + "File", GetText(app, s.lists, from + "File"));
        PutNumber(app, s.lists, to + "Pos", GetNumber(app, s.lists, from + "Pos", 0));
    }
    PutText(app, s.lists, "Last0", trackTitle);
    PutText(app, s.lists, "Last0File", trackPath);
    PutNumber(app, s.lists, "Last0Pos", position);
}

void book::Book::AddBookmark() {
    if (!bookTree || !bookTree->GetSafeHwnd()) return;
    HTREEITEM folder = bookTree->FindItemByText(book::kBookmarksFolder, TVI_ROOT);
    if (!folder || chapterTitle == book::kBookmarksFolder || trackTitle.empty() || chapterTitle.empty()) return;
    auto entry = std::make_unique<TocEntry>();
    entry->SetName(chapterTitle + " : " + trackTitle);
    entry->SetPath(trackPath);
    entry->time = w_.GetPlayPosition();
    InsertPosition(*bookTree, folder, std::move(entry), kBookmarkImage);
    HideTreeScrollBars();
}

void book::Book::ShowBookmarkMenu(POINT screenPoint) {
    if (!bookTree || !bookTree->GetSafeHwnd()) return;
    CRect rect;
    bookTree->GetWindowRect(&rect);
    if (!rect.PtInRect(screenPoint)) return;  // also the menu key's (-1, -1)
    POINT local{screenPoint.x - rect.left, screenPoint.y - rect.top};
    HTREEITEM item = bookTree->HitTest(local);
    if (!item) return;
    bookTree->Select(item, TVGN_CARET);
    HTREEITEM parent = bookTree->GetParentItem(item);
    if ((parent ? bookTree->GetItemText(parent) : std::string()) != book::kBookmarksFolder) return;
    CMenu menu;
    if (!menu.LoadMenu(IDR_BOOKMARK_MENU)) return;
    if (CMenu* popup = menu.GetSubMenu(0))
        popup->TrackPopupMenu(TPM_RIGHTBUTTON, screenPoint.x, screenPoint.y, w_.Parent());
}

void book::Book::DeleteBookmark() {
    if (!bookTree || !bookTree->GetSafeHwnd()) return;
    HTREEITEM item = bookTree->GetSelectedItem();
    // Only a bookmark: a chapter's children would go without their entries.
    HTREEITEM parent = item ? bookTree->GetParentItem(item) : nullptr;
    if (!parent || bookTree->GetItemText(parent) != book::kBookmarksFolder) return;
    auto* entry = reinterpret_cast<TocEntry*>(bookTree->GetItemData(item));
    bookTree->DeleteItem(item);  // the tree selects another item, which sets currentEntry
    if (currentEntry == entry) currentEntry = nullptr;
    delete entry;
}

void book::Book::RenameBookmark() {
    if (!bookTree || !bookTree->GetSafeHwnd()) return;
    if (HTREEITEM item = bookTree->GetSelectedItem()) bookTree->EditLabel(item);
}
