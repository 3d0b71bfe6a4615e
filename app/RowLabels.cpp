#include "app/RowLabels.h"

#include "book/Folders.h"
#include "book/TocEntry.h"
#include "framework/afxcmn.h"
#include "platform/base/cp1251.h"
#include "playback/TimeFormat.h"

std::string BookRowDisplayText(const CTreeCtrl& tree, HTREEITEM item) {
    if (!item) return std::string();
    const auto* entry = reinterpret_cast<const TocEntry*>(tree.GetItemData(item));
    HTREEITEM parent = tree.GetParentItem(item);
    if (!entry || !parent) return std::string();
    const std::string folder = tree.GetItemText(parent);
    if (folder != book::kBookmarksFolder && folder != book::kRecentFolder) return std::string();
    // An entry with no track (saved before anything was played) plays
    // nothing, so it has no place to show.
    if (entry->path[0] == '\0') return std::string();
    const std::string clock = FormatClock(entry->time);
    if (clock.empty()) return std::string();
    return tree.GetItemText(item) + " — "_cp + clock;
}
