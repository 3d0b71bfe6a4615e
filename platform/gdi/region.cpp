// Regions as unions of rectangles, banded by scan line.
//
// Polygon rule: pixel (x, y) belongs to a polygon region when its centre
// (x + 0.5, y + 0.5) lies inside the polygon under the fill mode (ALTERNATE:
// odd number of edge crossings to the left; WINDING: non-zero winding
// number). A centre exactly on an edge counts as inside for an edge on its
// left or above it and outside for an edge on its right or below it, so two
// polygons that share an edge never share a pixel. The arithmetic is exact
// (integers in doubled coordinates), so vertices and edges through pixel
// centres give the same answer on every machine.
#include <algorithm>
#include <cstdint>

#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_internal.h"
#include "platform/gdi/objects.h"

using namespace gdi_objects;

namespace {

// Rows with the same spans next to each other become one band.
void AppendRow(std::vector<RECT>& rects, std::size_t& lastBandStart, int y, const std::vector<std::pair<int, int>>& spans) {
    if (spans.empty()) return;
    // Can this row extend the previous band? It must end at y and have the same spans.
    std::size_t bandSize = rects.size() - lastBandStart;
    if (bandSize == spans.size() && bandSize > 0 && rects[lastBandStart].bottom == y) {
        bool same = true;
        for (std::size_t i = 0; i < spans.size(); ++i) {
            const RECT& r = rects[lastBandStart + i];
            if (r.left != spans[i].first || r.right != spans[i].second) {
                same = false;
                break;
            }
        }
        if (same) {
            for (std::size_t i = lastBandStart; i < rects.size(); ++i) rects[i].bottom = y + 1;
            return;
        }
    }
    lastBandStart = rects.size();
    for (const auto& s : spans) rects.push_back(RECT{s.first, y, s.second, y + 1});
}

RECT BoxOf(const std::vector<RECT>& rects) {
    RECT box{};
    for (const RECT& r : rects) UnionRect(&box, &box, &r);
    return box;
}

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {  // b > 0
    std::int64_t q = a / b;
    if ((a % b != 0) && (a < 0)) --q;
    return q;
}
std::int64_t CeilDiv(std::int64_t a, std::int64_t b) { return -FloorDiv(-a, b); }

}  // namespace

HRGN CreatePolygonRgn(const POINT* points, int count, int fillMode) {
    if (!points || count < 0 || (fillMode != WINDING && fillMode != ALTERNATE)) return nullptr;
    Region region;
    if (count >= 3) {
        LONG minY = points[0].y, maxY = points[0].y;
        for (int i = 1; i < count; ++i) {
            minY = std::min(minY, points[i].y);
            maxY = std::max(maxY, points[i].y);
        }
        struct Crossing {
            std::int64_t x;  // first pixel whose centre is right of the crossing
            int direction;
        };
        std::vector<Crossing> crossings;
        std::vector<std::pair<int, int>> spans;
        std::size_t lastBand = 0;
        for (LONG y = minY; y < maxY; ++y) {
            std::int64_t cy2 = 2 * static_cast<std::int64_t>(y) + 1;  // doubled centre row
            crossings.clear();
            for (int i = 0; i < count; ++i) {
                const POINT& a = points[i];
                const POINT& b = points[(i + 1) % count];
                if (a.y == b.y) continue;
                std::int64_t ay2 = 2 * static_cast<std::int64_t>(a.y), by2 = 2 * static_cast<std::int64_t>(b.y);
                std::int64_t lo = std::min(ay2, by2), hi = std::max(ay2, by2);
                // Half-open in y: a centre on the lower end of an edge counts.
                if (cy2 < lo || cy2 >= hi) continue;
                // Doubled crossing x = N / D with D > 0.
                std::int64_t dy = static_cast<std::int64_t>(b.y) - a.y;
                std::int64_t dx = static_cast<std::int64_t>(b.x) - a.x;
                std::int64_t n = 2 * static_cast<std::int64_t>(a.x) * dy + (cy2 - ay2) * dx;
                std::int64_t d = dy;
                if (d < 0) {
                    n = -n;
                    d = -d;
                }
                // Pixel x is right of (or on) the crossing when 2x + 1 >= N / D,
                // i.e. x >= (N - D) / (2D).
                crossings.push_back(Crossing{CeilDiv(n - d, 2 * d), b.y > a.y ? 1 : -1});
            }
            std::sort(crossings.begin(), crossings.end(),
                      [](const Crossing& p, const Crossing& q) { return p.x < q.x; });
            spans.clear();
            int winding = 0;
            for (std::size_t i = 0; i + 1 < crossings.size(); ++i) {
                winding += fillMode == WINDING ? crossings[i].direction : 1;
                bool inside = fillMode == WINDING ? winding != 0 : (winding % 2) != 0;
                std::int64_t from = crossings[i].x, to = crossings[i + 1].x;
                if (!inside || from >= to) continue;
                int l = static_cast<int>(from), r = static_cast<int>(to);
                if (!spans.empty() && spans.back().second == l)
                    spans.back().second = r;
                else
                    spans.emplace_back(l, r);
            }
            AppendRow(region.rects, lastBand, static_cast<int>(y), spans);
        }
    }
    region.box = BoxOf(region.rects);
    return reinterpret_cast<HRGN>(Add(std::move(region)));
}

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    Region region;
    RECT r{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
    if (!IsRectEmpty(&r)) region.rects.push_back(r);
    region.box = BoxOf(region.rects);
    return reinterpret_cast<HRGN>(Add(std::move(region)));
}

BOOL PtInRegion(HRGN handle, int x, int y) {
    Region* region = Get<Region>(handle);
    if (!region) return FALSE;
    POINT p{x, y};
    for (const RECT& r : region->rects)
        if (PtInRect(&r, p)) return TRUE;
    return FALSE;
}

int GetRgnBox(HRGN handle, RECT* box) {
    Region* region = Get<Region>(handle);
    if (!region || !box) return ERROR_REGION;
    *box = region->box;
    if (region->rects.empty()) return NULLREGION;
    return region->rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

namespace gdi_internal {

std::vector<RECT> RegionRects(HRGN handle) {
    Region* region = Get<Region>(handle);
    return region ? region->rects : std::vector<RECT>{};
}

bool IsRegion(HGDIOBJ object) { return Get<Region>(object) != nullptr; }

}  // namespace gdi_internal
