// Menus (from RT_MENU text resources), popup menus and message boxes over
// the host's native dialogs, and the scroll-bar state of windows.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>

#include "platform/base/cp1251.h"
#include "platform/kernel/kernel.h"
#include "platform/user/user_internal.h"

using namespace user_internal;

namespace {

struct MenuItemData {
    UINT flags = MF_STRING;
    UINT id = 0;
    std::string text;  // cp1251
    HMENU popup = nullptr;
};
struct Menu {
    std::vector<MenuItemData> items;
};

struct Menus {
    std::map<std::uintptr_t, Menu> byHandle;
    std::uintptr_t next = 0x9000;
};
Menus& M() {
    static Menus menus;
    return menus;
}

Menu* FindMenu(HMENU h) {
    auto it = M().byHandle.find(reinterpret_cast<std::uintptr_t>(h));
    return it == M().byHandle.end() ? nullptr : &it->second;
}

HMENU NewMenu() {
    std::uintptr_t h = M().next;
    M().next += 4;
    M().byHandle.emplace(h, Menu{});
    return reinterpret_cast<HMENU>(h);
}

// ---- the RT_MENU text format (see user.h) --------------------------------------------

bool ParseQuoted(const std::string& line, std::size_t& i, std::string* out) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size() || line[i] != '"') return false;
    ++i;
    std::string text;
    while (i < line.size() && line[i] != '"') {
        if (line[i] == '\\' && i + 1 < line.size()) ++i;
        text += line[i++];
    }
    if (i >= line.size()) return false;
    ++i;
    *out = cp1251::Utf8ToCp1251(text);
    return true;
}

std::string Trim(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    std::size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

HMENU ParseMenu(const std::string& text) {
    std::vector<HMENU> stack{NewMenu()};
    std::size_t pos = 0;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) pos = 3;
    bool ok = true;
    while (ok && pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = Trim(text.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line[0] == '#') continue;
        std::size_t sp = line.find_first_of(" \t");
        std::string word = line.substr(0, sp);
        std::size_t i = sp == std::string::npos ? line.size() : sp;
        MenuItemData item;
        if (word == "POPUP") {
            if (!ParseQuoted(line, i, &item.text)) ok = false;
            item.flags = MF_POPUP;
            item.popup = NewMenu();
            FindMenu(stack.back())->items.push_back(item);
            stack.push_back(item.popup);
        } else if (word == "ITEM") {
            char* after = nullptr;
            unsigned long id = std::strtoul(line.c_str() + i, &after, 0);
            i = static_cast<std::size_t>(after - line.c_str());
            if (!ParseQuoted(line, i, &item.text) || id > 0xFFFF) ok = false;
            item.id = static_cast<UINT>(id);
            FindMenu(stack.back())->items.push_back(item);
        } else if (word == "SEPARATOR") {
            item.flags = MF_SEPARATOR;
            FindMenu(stack.back())->items.push_back(item);
        } else if (word == "END") {
            if (stack.size() < 2) ok = false;
            else stack.pop_back();
        } else if (word == "MENU") {
            // An optional heading line.
        } else {
            ok = false;
        }
    }
    if (!ok || stack.size() != 1) {
        DestroyMenu(stack.front());
        return nullptr;
    }
    return stack.front();
}

void Flatten(Menu* menu, std::vector<host::MenuItem>& out) {
    for (const MenuItemData& item : menu->items) {
        host::MenuItem h;
        if (item.flags & MF_SEPARATOR) {
            h.separator = true;
        } else if (item.flags & MF_POPUP) {
            // The hosts show one level: a sub-menu's items follow in place.
            if (Menu* sub = FindMenu(item.popup)) Flatten(sub, out);
            continue;
        } else {
            h.command = item.id;
            h.text = cp1251::Cp1251ToUtf8(item.text);
            h.checked = (item.flags & MF_CHECKED) != 0;
            h.grayed = (item.flags & MF_GRAYED) != 0;
        }
        out.push_back(h);
    }
}

host::WindowId HostOwner(HWND owner) {
    Window* top = TopLevelOf(Find(owner));
    return top ? top->hostId : 0;
}

}  // namespace

HMENU LoadMenuA(HINSTANCE, LPCSTR name) {
    std::vector<std::uint8_t> bytes = LoadResourceBytes(name, RT_MENU);
    if (bytes.empty()) return nullptr;
    return ParseMenu(std::string(bytes.begin(), bytes.end()));
}

HMENU GetSubMenu(HMENU menu, int position) {
    Menu* m = FindMenu(menu);
    if (!m || position < 0 || position >= static_cast<int>(m->items.size())) return nullptr;
    return m->items[static_cast<std::size_t>(position)].popup;
}

BOOL DestroyMenu(HMENU menu) {
    Menu* m = FindMenu(menu);
    if (!m) return FALSE;
    std::vector<HMENU> subs;
    for (const auto& item : m->items)
        if (item.popup) subs.push_back(item.popup);
    M().byHandle.erase(reinterpret_cast<std::uintptr_t>(menu));
    for (HMENU s : subs) DestroyMenu(s);
    return TRUE;
}

HMENU CreatePopupMenu() { return NewMenu(); }

BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR idOrPopup, LPCSTR text) {
    Menu* m = FindMenu(menu);
    if (!m) return FALSE;
    MenuItemData item;
    item.flags = flags;
    if (flags & MF_POPUP) {
        if (!FindMenu(reinterpret_cast<HMENU>(idOrPopup))) return FALSE;
        item.popup = reinterpret_cast<HMENU>(idOrPopup);
    } else {
        item.id = static_cast<UINT>(idOrPopup);
    }
    if (text && !(flags & MF_SEPARATOR)) item.text = text;
    m->items.push_back(item);
    return TRUE;
}

int GetMenuItemCount(HMENU menu) {
    Menu* m = FindMenu(menu);
    return m ? static_cast<int>(m->items.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int position) {
    Menu* m = FindMenu(menu);
    if (!m || position < 0 || position >= static_cast<int>(m->items.size())) return 0xFFFFFFFFu;
    const MenuItemData& item = m->items[static_cast<std::size_t>(position)];
    return item.popup ? 0xFFFFFFFFu : item.id;
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
    Menu* m = FindMenu(menu);
    if (!m || !Find(owner)) return FALSE;
    std::vector<host::MenuItem> items;
    Flatten(m, items);
    std::optional<unsigned> answer;
    Host().OpenPopupMenu(HostOwner(owner), x, y, items, [&answer](unsigned command) { answer = command; });
    user::RunModalLoop([&answer] { return answer.has_value(); });
    unsigned command = answer.value_or(0);
    if (flags & TPM_RETURNCMD) return static_cast<BOOL>(command);
    if (command && Find(owner)) PostMessageA(owner, WM_COMMAND, command, 0);
    return command ? TRUE : FALSE;
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    host::MessageBoxParams params;
    params.owner = HostOwner(owner);
    params.text = cp1251::Cp1251ToUtf8(text ? text : "");
    params.caption = cp1251::Cp1251ToUtf8(caption ? caption : S().defaultCaption);
    params.type = type;
    std::optional<int> answer;
    Host().OpenMessageBox(params, [&answer](int result) { answer = result; });
    if (!user::RunModalLoop([&answer] { return answer.has_value(); })) return IDCANCEL;
    return *answer;
}

// ---- scroll bars ------------------------------------------------------------------------------

namespace {
ScrollState* Bar(HWND hwnd, int bar) {
    Window* w = Find(hwnd);
    if (!w || (bar != SB_HORZ && bar != SB_VERT)) return nullptr;
    return &w->scroll[bar];
}
int Limit(const ScrollState& s) {
    int limit = s.max - (s.page > 0 ? static_cast<int>(s.page) - 1 : 0);
    return std::max(limit, s.min);
}
}  // namespace

int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, BOOL) {
    ScrollState* s = Bar(hwnd, bar);
    if (!s || !info) return 0;
    s->set = true;
    if (info->fMask & SIF_RANGE) {
        s->min = info->nMin;
        s->max = std::max(info->nMin, info->nMax);
    }
    if (info->fMask & SIF_PAGE) {
        long long span = static_cast<long long>(s->max) - s->min + 1;
        s->page = static_cast<UINT>(std::min<long long>(info->nPage, span));
    }
    if (info->fMask & SIF_POS) s->pos = info->nPos;
    s->pos = std::clamp(s->pos, s->min, Limit(*s));
    return s->pos;
}

BOOL GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info) {
    ScrollState* s = Bar(hwnd, bar);
    // A bar that never got a range is not there, as on the original platform.
    if (!s || !info || !s->set) return FALSE;
    if (info->fMask & SIF_RANGE) {
        info->nMin = s->min;
        info->nMax = s->max;
    }
    if (info->fMask & SIF_PAGE) info->nPage = s->page;
    if (info->fMask & SIF_POS) info->nPos = s->pos;
    info->nTrackPos = s->pos;
    return TRUE;
}

int GetScrollPos(HWND hwnd, int bar) {
    ScrollState* s = Bar(hwnd, bar);
    return s ? s->pos : 0;
}

BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show) {
    Window* w = Find(hwnd);
    if (!w) return FALSE;
    if (bar == SB_BOTH || bar == SB_HORZ) w->scroll[SB_HORZ].shown = show != FALSE;
    if (bar == SB_BOTH || bar == SB_VERT) w->scroll[SB_VERT].shown = show != FALSE;
    return TRUE;
}

BOOL EnableScrollBar(HWND hwnd, UINT bar, UINT arrows) {
    Window* w = Find(hwnd);
    if (!w) return FALSE;
    if (bar == SB_BOTH || bar == SB_HORZ) w->scroll[SB_HORZ].arrows = arrows;
    if (bar == SB_BOTH || bar == SB_VERT) w->scroll[SB_VERT].arrows = arrows;
    return TRUE;
}

bool user::IsScrollBarShown(HWND hwnd, int bar) {
    ScrollState* s = Bar(hwnd, bar);
    return s && s->shown;
}

UINT user::ScrollBarArrows(HWND hwnd, int bar) {
    ScrollState* s = Bar(hwnd, bar);
    return s ? s->arrows : ESB_ENABLE_BOTH;
}
