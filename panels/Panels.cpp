// The side area's three texts and their shared scroll bar.
#include "panels/Panels.h"

#include <cstdint>
#include <initializer_list>

namespace panels {

using skin::CSkinElement;

namespace {

enum class Look { Shown, Hidden, HiddenQuietly };

void Apply(CSkinElement* e, Look look) {
    if (!e) return;
    switch (look) {
    case Look::Shown:
        skin::Show(*e);
        e->value = 0;
        break;
    case Look::Hidden: skin::Hide(*e); break;
    case Look::HiddenQuietly: skin::HideQuietly(*e); break;
    }
}

// The thumb's track: its link, or the scroll bar by name.
CSkinElement* TrackOf(skin::SkinState& w, const CSkinElement& thumb) {
    if (thumb.link >= 0 && thumb.link < w.elements.GetSize()) return &w.elements.ElementAt(thumb.link);
    return skin::FindElement(w, "AuthorTextScroll");
}

// Shows the three texts as given, then the scroll bar with its thumb at the
// top. The pictures lie at one place, author first: the ones hidden quietly
// are covered by what is drawn after them.
void ChoosePanel(skin::SkinState& w, Look author, Look announcement, Look advertising) {
    Apply(skin::FindElement(w, "AuthorText"), author);
    Apply(skin::FindElement(w, "AnonsText"), announcement);
    Apply(skin::FindElement(w, "ReklamaText"), advertising);
    CSkinElement* track = skin::FindElement(w, "AuthorTextScroll");
    if (track) {
        skin::Show(*track);
        track->value = 0;
    }
    if (CSkinElement* thumb = skin::FindElement(w, "AuthorTextScrollMover")) {
        skin::Show(*thumb);
        thumb->value = 0;
        if (track) thumb->y = track->y;
    }
    for (const char* name : {"AuthorTextScrollUpperButton", "AuthorTextScrollDownButton"})
        if (CSkinElement* b = skin::FindElement(w, name)) skin::Show(*b);
    skin::Compose(w);
}

}  // namespace

void ShowAuthorPanel(skin::SkinState& s) { ChoosePanel(s, Look::Shown, Look::HiddenQuietly, Look::HiddenQuietly); }
void ShowAnnouncementPanel(skin::SkinState& s) { ChoosePanel(s, Look::Hidden, Look::Shown, Look::HiddenQuietly); }
void ShowAdvertisingPanel(skin::SkinState& s) { ChoosePanel(s, Look::Hidden, Look::HiddenQuietly, Look::Shown); }

CSkinElement* VisiblePanelText(skin::SkinState& s) {
    for (const char* name : {"AuthorText", "ReklamaText", "AnonsText"}) {
        CSkinElement* e = skin::FindElement(s, name);
        if (e && e->visible) return e;
    }
    return nullptr;
}

void ScrollPanelText(skin::SkinState& s, int step) {
    CSkinElement* text = VisiblePanelText(s);
    if (!text) return;
    skin::Show(*text);
    std::int32_t limit = text->range - text->height;
    text->value = static_cast<std::int32_t>(text->value + std::int64_t{step} * text->range / 100);
    if (text->value < 0) text->value = 0;
    if (text->value >= limit) text->value = limit;
    // A picture no taller than its window cannot scroll: the thumb stays at the top.
    std::int64_t percent = limit > 0 ? std::int64_t{text->value} * 100 / limit : 0;
    if (limit <= 0) text->value = 0;
    if (CSkinElement* thumb = skin::FindElement(s, "AuthorTextScrollMover")) {
        skin::Show(*thumb);
        thumb->value = static_cast<std::int32_t>(percent);  // the thumb's value and place agree
        if (CSkinElement* track = TrackOf(s, *thumb))
            thumb->y = static_cast<std::int32_t>(track->y + (track->height - thumb->height) * percent / 100);
    }
    skin::Compose(s);
}

}  // namespace panels
