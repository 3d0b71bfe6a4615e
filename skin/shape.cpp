#include "platform/gdi/gdi.h"
#include "platform/user/user.h"
#include "skin/skin.h"

namespace skin {

namespace {
// Window outlines in layout coordinates, each closed by repeating its first point.
constexpr POINT kFullShape[] = {
    {42, 83},   {71, 83},   {72, 81},   {118, 82},  {153, 80},  {211, 74},  {273, 70},  {299, 71},
    {328, 76},  {344, 83},  {370, 83},  {386, 76},  {416, 70},  {480, 71},  {547, 79},  {580, 80},
    {644, 82},  {645, 83},  {673, 83},  {673, 540}, {507, 541}, {506, 543}, {502, 548}, {428, 547},
    {428, 550}, {287, 550}, {287, 548}, {210, 548}, {206, 543}, {205, 540}, {42, 540},  {42, 83}};
// The control bar alone.
constexpr POINT kSmallShape[] = {
    {216, 425}, {497, 425}, {503, 429}, {503, 499}, {507, 503}, {507, 543}, {501, 548}, {428, 548}, {428, 550},
    {287, 550}, {287, 548}, {211, 548}, {207, 543}, {207, 502}, {211, 498}, {211, 429}, {215, 424}, {216, 425}};
static_assert(std::size(kFullShape) == 32 && std::size(kSmallShape) == 18);
}  // namespace

void SetSizeMode(SkinState& s, int mode) {
    s.originOffset = kSkinOrigin;
    const POINT* shape = mode == 0 ? kFullShape : kSmallShape;
    const int count = mode == 0 ? static_cast<int>(std::size(kFullShape)) : static_cast<int>(std::size(kSmallShape));
    POINT points[std::size(kFullShape)];
    for (int i = 0; i < count; ++i) points[i] = POINT{shape[i].x - s.originOffset.x, shape[i].y - s.originOffset.y};
    HRGN region = CreatePolygonRgn(points, count, WINDING);
    // The window owns the region from here on.
    SetWindowRgn(s.hwnd, region, TRUE);
}

}  // namespace skin
