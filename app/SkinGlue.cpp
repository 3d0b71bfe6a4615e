// The skin operations of the main window, over its skin state.
#include "app/PlayerDlg.h"

void CPlayerDlg::DecodeTga(const void* data, std::size_t size, std::uint8_t** pixels, std::uint32_t* width,
                           std::uint32_t* height) {
    skin::DecodeTga(skin.images, data, size, pixels, width, height);
}

void CPlayerDlg::BuildLayout() { skin::BuildLayout(skin); }
void CPlayerDlg::Compose() {
    const bool idleThumb = PrepareIdleReadOut(false);  // the read-out with nothing loaded
    skin::Compose(skin);
    if (idleThumb) DrawIdleThumb();
}
void CPlayerDlg::DrawCaptions() {
    skin::DrawCaptions(skin, trackTitle, chapterTitle);
    RedrawSleepMark();  // it shares the track caption's row
    RedrawSpeedMark();  // and so does this
}
void CPlayerDlg::CreateFonts() { skin::CreateFonts(skin); }
void CPlayerDlg::SetSizeMode(int mode) { skin::SetSizeMode(skin, mode); }
CSkinElement* CPlayerDlg::FindElement(std::string_view name) { return skin::FindElement(skin, name); }
