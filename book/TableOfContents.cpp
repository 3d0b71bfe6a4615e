// The table of contents of the book tree: resource 299 parsed into one item
// per chapter and track, each with its TocEntry as item data, and the
// deletion of all items with their entries.
#include <memory>

#include "book/Book.h"
#include "book/BookTree.h"
#include "book/TocParser.h"
#include "platform/kernel/kernel.h"
#include "res/ids.h"

namespace {

// Inserts the parser's records into the tree, each as the last child of its
// parent with its entry attached.
class TreeSink : public toc::Sink {
public:
    explicit TreeSink(CTreeCtrl& tree) : tree_(tree) {}
    void AddTrack(toc::Item parent, std::unique_ptr<TocEntry> entry) override {
        Insert(parent, std::move(entry), 2, 2);
    }
    toc::Item AddChapter(toc::Item parent, std::unique_ptr<TocEntry> entry) override {
        HTREEITEM item = Insert(parent, std::move(entry), 0, 1);
        return item ? item : parent;  // a failed insert nests its list where it stood
    }

private:
    HTREEITEM Insert(toc::Item parent, std::unique_ptr<TocEntry> entry, int image, int selectedImage) {
        HTREEITEM item = tree_.InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE, entry->name, image,
                                          selectedImage, 0, 0, 0, static_cast<HTREEITEM>(parent), TVI_LAST);
        if (!item) return nullptr;  // the entry goes with it
        TVITEMA data;
        data.mask = TVIF_PARAM;
        data.hItem = item;
        data.lParam = reinterpret_cast<LPARAM>(entry.release());
        tree_.SetItem(&data);
        return item;
    }
    CTreeCtrl& tree_;
};

}  // namespace

void book::Book::LoadTableOfContents() {
    DeleteTreeItems(nullptr);
    bookCode[0] = '\0';
    if (!bookTree || !bookTree->GetSafeHwnd()) return;
    HRSRC resource = FindResourceA(nullptr, MAKEINTRESOURCEA(TOC_RESOURCE_ID), MAKEINTRESOURCEA(TOC_RESOURCE_TYPE));
    if (!resource) return;  // no table of contents: an empty tree
    HGLOBAL handle = LoadResource(nullptr, resource);
    const char* data = static_cast<const char*>(LockResource(handle));
    if (data) {
        // Bounded by the resource's size: a text that does not close its
        // lists ends at the end of the data.
        const char* end = data + SizeofResource(nullptr, resource);
        const char* position = data;
        std::string_view code;
        if (toc::ReadLine(position, end, code)) TocEntry::Assign(bookCode, code);
        ParseTocLevel(position, end, TVI_ROOT);
    }
    GlobalUnlock(handle);
}

void book::Book::ParseTocLevel(const char*& position, const char* end, HTREEITEM parent) {
    if (!bookTree) return;
    TreeSink sink(*bookTree);
    toc::ParseTocLevel(position, end, parent, sink);
}

void book::Book::DeleteTreeItems(HTREEITEM item) {
    if (!bookTree || !bookTree->GetSafeHwnd()) return;
    if (!item) item = bookTree->GetRootItem();
    while (item) {
        if (HTREEITEM child = bookTree->GetChildItem(item)) DeleteTreeItems(child);
        HTREEITEM next = bookTree->GetNextSiblingItem(item);
        auto* entry = reinterpret_cast<TocEntry*>(bookTree->GetItemData(item));
        bookTree->DeleteItem(item);
        // The deletion moves the selection on, but the last one leaves
        // nothing selected: never keep pointing at a freed entry.
        if (currentEntry == entry) currentEntry = nullptr;
        delete entry;
        item = next;
    }
}
