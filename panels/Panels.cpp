// The side area: three tabs, each showing a tall text picture through one
// window, with a vertical scroll bar shared by the three.
#include <cstdint>
#include <initializer_list>

#include "app/PlayerDlg.h"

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
CSkinElement* TrackOf(CPlayerDlg& w, const CSkinElement& thumb) {
    if (thumb.link >= 0 && thumb.link < w.elements().GetSize()) return &w.elements().ElementAt(thumb.link);
    return w.FindElement("AuthorTextScroll");
}

// Shows the three texts as given, then the scroll bar with its thumb at the
// top. The pictures lie at one place, author first: the ones hidden quietly
// are covered by what is drawn after them.
void ChoosePanel(CPlayerDlg& w, Look author, Look announcement, Look advertising) {
    Apply(w.FindElement("AuthorText"), author);
    Apply(w.FindElement("AnonsText"), announcement);
    Apply(w.FindElement("ReklamaText"), advertising);
    CSkinElement* track = w.FindElement("AuthorTextScroll");
    if (track) {
        skin::Show(*track);
        track->value = 0;
    }
    if (CSkinElement* thumb = w.FindElement("AuthorTextScrollMover")) {
        skin::Show(*thumb);
        thumb->value = 0;
        if (track) thumb->y = track->y;
    }
    for (const char* name : {"AuthorTextScrollUpperButton", "AuthorTextScrollDownButton"})
        if (CSkinElement* b = w.FindElement(name)) skin::Show(*b);
    w.Compose();
}

}  // namespace

void CPlayerDlg::ShowAuthorPanel() { ChoosePanel(*this, Look::Shown, Look::HiddenQuietly, Look::HiddenQuietly); }
void CPlayerDlg::ShowAnnouncementPanel() { ChoosePanel(*this, Look::Hidden, Look::Shown, Look::HiddenQuietly); }
void CPlayerDlg::ShowAdvertisingPanel() { ChoosePanel(*this, Look::Hidden, Look::HiddenQuietly, Look::Shown); }

CSkinElement* CPlayerDlg::VisiblePanelText() {
    for (const char* name : {"AuthorText", "ReklamaText", "AnonsText"}) {
        CSkinElement* e = FindElement(name);
        if (e && e->visible) return e;
    }
    return nullptr;
}

void CPlayerDlg::ScrollPanelText(int step) {
    CSkinElement* text = VisiblePanelText();
    if (!text) return;
    skin::Show(*text);
    std::int32_t limit = text->range - text->height;
    text->value = static_cast<std::int32_t>(text->value + std::int64_t{step} * text->range / 100);
    if (text->value < 0) text->value = 0;
    if (text->value >= limit) text->value = limit;
    // A picture no taller than its window cannot scroll: the thumb stays at the top.
    std::int64_t percent = limit > 0 ? std::int64_t{text->value} * 100 / limit : 0;
    if (limit <= 0) text->value = 0;
    if (CSkinElement* thumb = FindElement("AuthorTextScrollMover")) {
        skin::Show(*thumb);
        thumb->value = static_cast<std::int32_t>(percent);  // the thumb's value and place agree
        if (CSkinElement* track = TrackOf(*this, *thumb))
            thumb->y = static_cast<std::int32_t>(track->y + (track->height - thumb->height) * percent / 100);
    }
    Compose();
}
