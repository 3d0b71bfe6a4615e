/*
 * Turns cp1251 text into blended pixels, widths and metrics. A font request becomes a style key,
 * then a font file (remembered in memory, in the cache file, or asked of fontconfig), then a
 * FreeType face shared by all heights, then a size with its own glyph bitmaps. The public
 * functions at the end use one process-wide Engine and hold its mutex from the font lookup to the
 * last glyph, because drawing and measuring both fill its caches. Widths are summed in 26.6 fixed
 * point and rounded late; drawing works in surface coordinates, after the target's origin has been
 * added.
 */
#include "platform/gdi/text_render.h"

#include <cstdlib>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SIZES_H
#include FT_TRUETYPE_TABLES_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/base/cp1251.h"
#include "platform/gdi/text_face_cache.h"

namespace gdi_text {

namespace {

using gdi_internal::FontParams;
using gdi_internal::Target;

// A rasterised character copied out of FreeType's glyph slot, which the next load overwrites.
struct Glyph {
    std::vector<std::uint8_t> coverage;  // rows x width, top row first
    // Both stay 0 for a character without a bitmap, such as a space; its advance still moves the
    // pen.
    int width = 0, rows = 0;
    int left = 0, top = 0;  // bitmap offset from the pen at the baseline
    long advance = 0;       // 26.6 pixels
};

// One font file, opened once for every height asked of it.
struct OpenFace {
    // Null when FreeType could not open the file; the entry is kept so that the file is not tried
    // again.
    FT_Face face = nullptr;
    ~OpenFace() {
        if (face) FT_Done_Face(face);
    }
};

// One face at one cell height (a size object of the shared face), with its
// glyphs by cp1251 byte.
struct SizedFace {
    // Borrowed from an OpenFace in Engine::faces_, which must outlive this object; only the size
    // is owned here.
    FT_Face face = nullptr;
    FT_Size size = nullptr;
    // Pixels; descent is computed as cell - ascent, so the two always add up to the cell exactly.
    int cell = 0, ascent = 0, descent = 0;
    int aveCharWidth = 0, maxCharWidth = 0;
    // Filled by GlyphOf at the first use of each byte; null means not rasterised yet.
    std::array<std::unique_ptr<Glyph>, 256> glyphs;
    ~SizedFace() {
        if (size) FT_Done_Size(size);
    }
};

// The fontconfig configuration of the player's own: it names only the font
// folders, their caches and the few families the player asks for. Parsing
// the system's whole configuration (some fifty files) cost 7 ms of every
// start, against under 1 ms for this.
constexpr char kConfig[] = R"(<?xml version="1.0"?>
<fontconfig>
  <dir>/usr/share/fonts</dir>
  <dir>/usr/local/share/fonts</dir>
  <dir prefix="xdg">fonts</dir>
  <cachedir>/var/cache/fontconfig</cachedir>
  <cachedir prefix="xdg">fontconfig</cachedir>
  <alias binding="same">
    <family>Arial</family>
    <accept><family>Liberation Sans</family><family>Arimo</family><family>DejaVu Sans</family></accept>
  </alias>
  <alias binding="same">
    <family>MS Sans Serif</family>
    <accept><family>Liberation Sans</family><family>DejaVu Sans</family></accept>
  </alias>
  <alias>
    <family>sans-serif</family>
    <prefer><family>Liberation Sans</family><family>DejaVu Sans</family></prefer>
  </alias>
</fontconfig>
)";

// What besides the font folders decides an answer: fontconfig's version and
// the configuration above (a hash that changes with it; where another build
// hashes otherwise, its file is just not used).
std::string CacheStamp() {
    return "fontconfig " + std::to_string(FcGetVersion()) + " " +
           std::to_string(std::hash<std::string_view>{}(kConfig));
}

// Owns the FreeType library, the fontconfig configuration and every cache between a font request
// and its glyphs. Nothing is evicted before destruction, so the SizedFace and Glyph pointers it
// hands out stay valid as long as the engine does.
class Engine {
public:
    // Built at the first call, which reads no fonts yet: fontconfig waits until a style has no
    // remembered answer.
    static Engine& Get() {
        static Engine engine(FaceCache::DefaultFolder());
        return engine;
    }
    // cacheFolder holds the answers of earlier starts ("" for none).
    explicit Engine(const std::string& cacheFolder) : cache_(cacheFolder, CacheStamp()) {
        // With no library Face returns null for every request, though Resolve can still name a
        // font file.
        if (FT_Init_FreeType(&library_) != 0) library_ = nullptr;
    }
    ~Engine() {
        // The maps are emptied by hand because members are destroyed only after this body, when
        // FT_Done_FreeType would already have released the faces they point to. FT_Done_Face also
        // frees the sizes of its face, so a size released after it would be freed twice.
        sized_.clear();  // the sizes before their faces
        faces_.clear();
        if (library_) FT_Done_FreeType(library_);
        if (config_) FcConfigDestroy(config_);
    }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Taken by the callers, not by the methods. It must be held for as long as a returned
    // SizedFace is in use, since GlyphOf changes both the glyph table and the active size of a
    // shared face.
    std::mutex mutex;

    // Finds or opens the size for a style and height. Height 0 becomes 13 before the key is made,
    // so both requests share one entry. A null result is stored too, so a font that failed to open
    // is not tried again at that height.
    SizedFace* Face(const FontParams& params) {
        if (!library_) return nullptr;
        const int height = params.height == 0 ? kDefaultCell : params.height;
        const std::string key = StyleKey(params) + "|" + std::to_string(height);
        auto it = sized_.find(key);
        if (it != sized_.end()) return it->second.get();
        std::unique_ptr<SizedFace> sf = Open(params, height);
        SizedFace* raw = sf.get();
        sized_.emplace(key, std::move(sf));
        return raw;
    }

    // Returns the glyph of a byte, rasterising it once. It never returns null: when loading or
    // rendering fails, an empty glyph with advance 0 is stored, so callers can add advances
    // without a check.
    const Glyph* GlyphOf(SizedFace& sf, unsigned char byte) {
        if (sf.glyphs[byte]) return sf.glyphs[byte].get();
        auto g = std::make_unique<Glyph>();
        // Heights of one font share the FT_Face, and FT_Load_Glyph uses whichever size is active;
        // without this the glyph could come out at the height used last.
        FT_Activate_Size(sf.size);
        FT_UInt index = FT_Get_Char_Index(sf.face, cp1251::ToUnicode(byte));
        if (FT_Load_Glyph(sf.face, index, FT_LOAD_DEFAULT | FT_LOAD_TARGET_LIGHT) == 0 &&
            FT_Render_Glyph(sf.face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
            FT_GlyphSlot slot = sf.face->glyph;
            const FT_Bitmap& b = slot->bitmap;
            g->advance = slot->advance.x;
            g->left = slot->bitmap_left;
            g->top = slot->bitmap_top;
            // Only 8-bit grey bitmaps are copied; any other keeps its advance but draws nothing.
            if (b.pixel_mode == FT_PIXEL_MODE_GRAY && b.buffer) {
                g->width = static_cast<int>(b.width);
                g->rows = static_cast<int>(b.rows);
                g->coverage.resize(static_cast<std::size_t>(g->width) * g->rows);
                // Copied row by row because pitch, the byte distance between FreeType's rows, can
                // differ from the width, while coverage is packed without gaps.
                for (int r = 0; r < g->rows; ++r)
                    std::memcpy(g->coverage.data() + static_cast<std::size_t>(r) * g->width,
                                b.buffer + static_cast<std::ptrdiff_t>(r) * b.pitch, static_cast<std::size_t>(g->width));
            }
        }
        sf.glyphs[byte] = std::move(g);
        return sf.glyphs[byte].get();
    }

    // Looks in memory first, then in the cache file, then asks fontconfig. An answer of "no font"
    // is remembered like any other, which is why the cache file's result is an optional inside an
    // optional: the outer one says whether the key is known, the inner one whether there is a
    // font.
    std::optional<FaceFile> Resolve(const FontParams& params) {
        const std::string key = StyleKey(params);
        auto it = files_.find(key);
        if (it != files_.end()) return it->second;
        // Until fontconfig is needed, the answer of an earlier start.
        if (!configTried_)
            if (std::optional<std::optional<FaceFile>> known = cache_.Find(key)) {
                // Not passed to Remember: only what fontconfig answered in this process goes into
                // answered_, and Save itself carries over earlier answers that still hold.
                files_.emplace(key, *known);
                return *known;
            }
        std::optional<FaceFile> found = Match(cp1251::Cp1251ToUtf8(params.face), params);
        // A metric-compatible sans where the family is unknown.
        for (const char* fallback : {"Liberation Sans", "DejaVu Sans", "Sans"})
            if (!found) found = Match(fallback, params);
        // Stored under the style asked for, not the fallback family, so the next request for this
        // face skips the whole search.
        files_.emplace(key, found);
        Remember(key, found);
        return found;
    }

    // Whether fontconfig was asked (for tests: false when every answer came
    // from the cache file).
    bool ConfigTried() const { return configTried_; }

private:
    // Cell height in pixels used when the request gives 0.
    static constexpr int kDefaultCell = 13;

    // Built at the first style no earlier start answered: a configuration
    // of our own, released at exit, rather than the process-wide one (which
    // FcInit never gives back). Where it finds no font at all, the system's
    // configuration is used.
    FcConfig* Config() {
        if (!configTried_) {
            // Set before the attempt, so a failed build is not repeated; config_ then stays null
            // and Match finds nothing. From here on Resolve no longer consults the cache file.
            configTried_ = true;
            config_ = MinimalConfig();
            ownConfig_ = config_ != nullptr;
            if (!config_) config_ = FcInitLoadConfigAndFonts();
        }
        return config_;
    }

    // Writes what fontconfig answered to the cache file. Not with the
    // system's configuration: its answers also depend on its many files.
    void Remember(const std::string& key, const std::optional<FaceFile>& found) {
        // Also true when no configuration could be built, so that failure is never saved as "no
        // font".
        if (!ownConfig_) return;
        // The whole set is handed over at each new answer, because Save replaces the file rather
        // than adding to it.
        answered_[key] = found;
        std::vector<std::string> folders;
        if (FcStrList* dirs = FcConfigGetFontDirs(config_)) {
            while (FcChar8* dir = FcStrListNext(dirs)) folders.emplace_back(reinterpret_cast<const char*>(dir));
            // Frees the list; the folder names were copied into strings before this.
            FcStrListDone(dirs);
        }
        cache_.Save(folders, answered_);
    }

    // Returns a configuration the caller must destroy, or null when it cannot be built or holds no
    // font, which sends Config to the system's own.
    static FcConfig* MinimalConfig() {
        FcConfig* config = FcConfigCreate();
        if (!config) return nullptr;
        if (!FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kConfig), FcFalse) ||
            !FcConfigBuildFonts(config)) {
            FcConfigDestroy(config);
            return nullptr;
        }
        // The fonts a self-contained disc carries (kernel::UseDiscRuntime).
        if (const char* dir = std::getenv("VELLORA_FONT_DIR"); dir && *dir)
            FcConfigAppFontAddDir(config, reinterpret_cast<const FcChar8*>(dir));
        // These sets belong to the configuration and must not be freed here. Folders from kConfig
        // land in the system set and those added by FcConfigAppFontAddDir in the application set,
        // so both are counted: a disc's fonts alone are enough to keep this configuration.
        FcFontSet* fonts = FcConfigGetFonts(config, FcSetSystem);
        FcFontSet* own = FcConfigGetFonts(config, FcSetApplication);
        if ((!fonts || fonts->nfont == 0) && (!own || own->nfont == 0)) {
            FcConfigDestroy(config);
            return nullptr;
        }
        return config;
    }
    // Names what decides the font file, leaving out the height. Arial at weight 700, upright,
    // gives "ARIAL|1|0". The bold limit of 600 must agree with the one in Match, since all weights
    // on one side of it share a single answer.
    static std::string StyleKey(const FontParams& params) {
        return cp1251::ToUpper(params.face) + "|" + std::to_string(params.weight >= 600 ? 1 : 0) + "|" +
               std::to_string(params.italic ? 1 : 0);
    }

    // Asks fontconfig for the nearest scalable font, which need not be of the family named. An
    // empty family gives none without building the configuration.
    std::optional<FaceFile> Match(const std::string& family, const FontParams& params) {
        if (family.empty() || !Config()) return std::nullopt;
        FcPattern* pattern = FcPatternCreate();
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
        FcPatternAddInteger(pattern, FC_WEIGHT, params.weight >= 600 ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pattern, FC_SLANT, params.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
        // FcFontMatch expects both substitutions first: this one applies the aliases of the
        // configuration, the next fills in properties still unset.
        FcConfigSubstitute(config_, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(config_, pattern, &result);
        std::optional<FaceFile> out;
        FcChar8* file = nullptr;
        if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
            // Stays 0, the first face in the file, if the pattern carries no index.
            int index = 0;
            FcPatternGetInteger(match, FC_INDEX, 0, &index);
            // The path is copied here because file points into match, which is destroyed next.
            out = FaceFile{reinterpret_cast<const char*>(file), index};
        }
        if (match) FcPatternDestroy(match);
        FcPatternDestroy(pattern);
        return out;
    }

    // Builds the size object and works out its metrics, scaling font units to the requested
    // height. Returns null when the style has no font, the file cannot be read or no size can be
    // made.
    std::unique_ptr<SizedFace> Open(const FontParams& params, int height) {
        std::optional<FaceFile> file = Resolve(params);
        if (!file) return nullptr;
        FT_Face face = FaceOf(*file);
        if (!face) return nullptr;
        auto sf = std::make_unique<SizedFace>();
        if (FT_New_Size(face, &sf->size) != 0) {
            sf->size = nullptr;
            return nullptr;
        }
        sf->face = face;
        // FT_Set_Char_Size below changes the active size, so the new one must be active first or
        // another height's size would be altered.
        FT_Activate_Size(sf->size);
        // The cell is ascent + descent as the platform measures it: the
        // OS/2 Windows metrics where the font has them, else hhea.
        double asc = face->ascender, desc = -face->descender;
        if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2)))
            if (os2->usWinAscent + os2->usWinDescent > 0) {
                asc = os2->usWinAscent;
                desc = os2->usWinDescent;
            }
        // The sum is a divisor below, so metrics that add up to zero or less are replaced by the
        // em as ascent and no descent.
        if (asc + desc <= 0) {
            asc = face->units_per_EM;
            desc = 0;
        }
        const double upem = face->units_per_EM ? face->units_per_EM : 2048;
        double em;
        // A positive height is the whole cell, so the em is smaller. With 2048 units per em,
        // ascent 1854 and descent 434, height 16 gives an em of 16 * 2048 / 2288, about 14.32
        // pixels. Height -16 gives an em of 16 and a cell of 17.875, rounded to 18.
        if (height > 0) {
            sf->cell = height;
            em = height * upem / (asc + desc);
        } else {  // a negative height asks for the em size itself
            em = -height;
            sf->cell = static_cast<int>(std::lround(em * (asc + desc) / upem));
        }
        // At 72 dpi a point is a pixel, so the em is passed in 1/64 pixel without being rounded to
        // whole pixels; width 0 means the same as the height.
        FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(em * 64)), 72, 72);
        // In the example above, 16 * 1854 / 2288 is 12.97, so ascent 13 and descent 3. Rounding
        // both separately could make them miss the cell by a pixel.
        sf->ascent = static_cast<int>(std::lround(sf->cell * asc / (asc + desc)));
        sf->descent = sf->cell - sf->ascent;
        const double scale = em / upem;
        auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        // Half an em stands in when the font has no OS/2 table.
        sf->aveCharWidth = static_cast<int>(std::lround((os2 ? os2->xAvgCharWidth : upem / 2) * scale));
        sf->maxCharWidth = static_cast<int>(std::lround(face->max_advance_width * scale));
        return sf;
    }

    // The file's face, opened at its first use; none when FreeType cannot read it.
    FT_Face FaceOf(const FaceFile& file) {
        // The index is part of the key because a collection file holds several faces.
        const std::string key = file.path + "|" + std::to_string(file.index);
        auto it = faces_.find(key);
        if (it == faces_.end()) {
            auto open = std::make_unique<OpenFace>();
            // The Unicode map is selected because GlyphOf looks characters up by code point.
            if (FT_New_Face(library_, file.path.c_str(), file.index, &open->face) == 0)
                FT_Select_Charmap(open->face, FT_ENCODING_UNICODE);
            else
                open->face = nullptr;
            it = faces_.emplace(key, std::move(open)).first;
        }
        return it->second->face;
    }

    FT_Library library_ = nullptr;
    FcConfig* config_ = nullptr;
    bool configTried_ = false, ownConfig_ = false;
    FaceCache cache_;
    // Answers by StyleKey, from either source; an empty optional means the style has no font.
    std::map<std::string, std::optional<FaceFile>> files_;
    // What fontconfig answered in this process, for the cache file.
    std::map<std::string, std::optional<FaceFile>> answered_;
    // By path and index, shared by every height and by styles that resolve to the same file.
    std::map<std::string, std::unique_ptr<OpenFace>> faces_;
    // By StyleKey and height; a null entry is a request that failed. The entries borrow from
    // faces_ and must go first.
    std::map<std::string, std::unique_ptr<SizedFace>> sized_;
};

// Width of a line in 1/64 pixel, left unrounded so that the error does not grow with the number of
// characters. It rasterises glyphs not used before, so the engine's mutex must be held.
long LineWidth26(Engine& engine, SizedFace& sf, std::string_view line) {
    long pen = 0;
    for (char ch : line) pen += engine.GlyphOf(sf, static_cast<unsigned char>(ch))->advance;
    return pen;
}
int ToPixels(long v26) { return static_cast<int>((v26 + 32) >> 6); }

// The pixels a draw may touch, in surface coordinates (top-down).
struct Clip {
    // right and bottom lie just outside the area, so crossed edges after an intersection simply
    // count as empty.
    int left, top, right, bottom;
    bool Empty() const { return right <= left || bottom <= top; }
};

// Starts from the whole surface and narrows it, so the result never leaves the pixels that exist.
// An empty t.clip means no clipping beyond the surface, unlike in Intersect, where an empty
// rectangle leaves nothing to draw.
Clip TargetClip(const Target& t) {
    Clip c{0, 0, t.surface.width, t.surface.height};
    const RECT& r = t.clip;
    if (r.right > r.left && r.bottom > r.top) {
        c.left = std::max(c.left, r.left + t.origin.x);
        c.top = std::max(c.top, r.top + t.origin.y);
        c.right = std::min(c.right, r.right + t.origin.x);
        c.bottom = std::min(c.bottom, r.bottom + t.origin.y);
    }
    return c;
}

Clip Intersect(Clip c, const RECT& r, const Target& t) {
    c.left = std::max(c.left, r.left + t.origin.x);
    c.top = std::max(c.top, r.top + t.origin.y);
    c.right = std::min(c.right, r.right + t.origin.x);
    c.bottom = std::min(c.bottom, r.bottom + t.origin.y);
    return c;
}

// Does no bounds check: x and y must already be inside a clip from TargetClip. Rows of a bottom-up
// surface are mirrored, so with height 10 the top line y = 0 is stored in row 9.
std::uint8_t* PixelAt(const Target& t, int x, int y) {
    const int row = t.surface.bottomUp ? t.surface.height - 1 - y : y;
    return t.surface.pixels + static_cast<std::ptrdiff_t>(row) * t.surface.stride + static_cast<std::ptrdiff_t>(x) * 4;
}

// Fills up to but not including x1 and y1. Bytes are stored blue, green, red; the fourth byte of
// each pixel is left as it was.
void FillCell(const Target& t, const Clip& clip, int x0, int y0, int x1, int y1, COLORREF colour) {
    x0 = std::max(x0, clip.left);
    y0 = std::max(y0, clip.top);
    x1 = std::min(x1, clip.right);
    y1 = std::min(y1, clip.bottom);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            std::uint8_t* p = PixelAt(t, x, y);
            p[0] = GetBValue(colour);
            p[1] = GetGValue(colour);
            p[2] = GetRValue(colour);
        }
}

// Draws one line with its cell's top-left corner at (x, y), surface coordinates.
void DrawLine(Engine& engine, SizedFace& sf, const Target& t, const Clip& clip, const TextStyle& style, int x, int y,
              std::string_view line) {
    if (clip.Empty()) return;
    // The background of the whole line is filled before any glyph, so a glyph reaching into its
    // neighbour's space is not wiped out.
    if (style.bkMode == OPAQUE)
        FillCell(t, clip, x, y, x + ToPixels(LineWidth26(engine, sf, line)), y + sf.cell, style.bkColor);
    // In the byte order of the pixels, so index k serves both in the blend.
    const int colour[3] = {GetBValue(style.color), GetGValue(style.color), GetRValue(style.color)};
    const int baseline = y + sf.ascent;
    long pen = static_cast<long>(x) * 64;
    for (char ch : line) {
        const Glyph* g = engine.GlyphOf(sf, static_cast<unsigned char>(ch));
        // The pen keeps its fraction and is rounded anew for each glyph, so rounding errors do not
        // add up along the line.
        const int gx = ToPixels(pen) + g->left;
        const int gy = baseline - g->top;
        pen += g->advance;
        // The clip expressed in the glyph's own rows and columns: with gx = -3 and clip.left = 0,
        // drawing starts at column 3. A glyph wholly outside, or without a bitmap, gives empty
        // loops.
        const int r0 = std::max(0, clip.top - gy), r1 = std::min(g->rows, clip.bottom - gy);
        const int c0 = std::max(0, clip.left - gx), c1 = std::min(g->width, clip.right - gx);
        for (int r = r0; r < r1; ++r) {
            const std::uint8_t* cov = g->coverage.data() + static_cast<std::size_t>(r) * g->width;
            for (int c = c0; c < c1; ++c) {
                const int a = cov[c];
                if (a == 0) continue;
                std::uint8_t* p = PixelAt(t, gx + c, gy + r);
                // Coverage 255 gives the text colour itself; adding 127 rounds to nearest instead
                // of down. Colour 200 over 100 at coverage 51 (a fifth) gives 30727 / 255 = 120.
                for (int k = 0; k < 3; ++k) p[k] = static_cast<std::uint8_t>((colour[k] * a + p[k] * (255 - a) + 127) / 255);
            }
        }
    }
}

// The views point into text, which must outlive them. There is always at least one line, even for
// empty text. "a\r\nb" gives "a" and "b", and a trailing newline adds an empty last line that
// counts towards the height. In single mode line breaks stay in as ordinary bytes.
std::vector<std::string_view> SplitLines(std::string_view text, bool single) {
    std::vector<std::string_view> lines;
    if (single) {
        lines.push_back(text);
        return lines;
    }
    std::size_t start = 0;
    while (true) {
        std::size_t nl = text.find('\n', start);
        std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return lines;
}

}  // namespace

// Measures every line first, then either reports the rectangle or draws. Returns 0 when rect is
// null or the font cannot be opened.
int DrawTextOn(const Target& target, const FontParams& font, const TextStyle& style, std::string_view text, RECT* rect,
               UINT format) {
    if (!rect) return 0;
    Engine& engine = Engine::Get();
    std::lock_guard<std::mutex> lock(engine.mutex);
    SizedFace* sf = engine.Face(font);
    if (!sf) return 0;
    const bool single = (format & DT_SINGLELINE) != 0;
    const std::vector<std::string_view> lines = SplitLines(text, single);
    std::vector<int> widths;
    int widest = 0;
    for (auto line : lines) {
        // Rounded just as DrawLine rounds its background, so the aligned position and the filled
        // cell agree.
        widths.push_back(ToPixels(LineWidth26(engine, *sf, line)));
        widest = std::max(widest, widths.back());
    }
    const int textHeight = sf->cell * static_cast<int>(lines.size());
    // Only rect is changed and nothing is drawn, so the target need not be valid. The edge the
    // alignment hangs on stays put: centred text 31 wide in 0..100 gives left 35 and right 66.
    if (format & DT_CALCRECT) {
        if (format & DT_CENTER) {
            int mid = (rect->left + rect->right) / 2;
            rect->left = mid - widest / 2;
            rect->right = rect->left + widest;
        } else if (format & DT_RIGHT) {
            rect->left = rect->right - widest;
        } else {
            rect->right = rect->left + widest;
        }
        rect->bottom = rect->top + textHeight;
        return textHeight;
    }
    int y = rect->top;
    // Vertical alignment applies to a single line only. With top 10, bottom 40 and cell 16, y
    // becomes 17. Text taller than the rectangle starts above its top.
    if (single && (format & DT_VCENTER))
        y = rect->top + (rect->bottom - rect->top - sf->cell) / 2;
    else if (single && (format & DT_BOTTOM))
        y = rect->bottom - sf->cell;
    // Without pixels to draw on, the height is still returned.
    if (target.valid && target.surface.pixels) {
        Clip clip = TargetClip(target);
        // DT_NOCLIP lifts only the limit of rect; the target's own clip still holds.
        if (!(format & DT_NOCLIP)) clip = Intersect(clip, *rect, target);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            int x = rect->left;
            if (format & DT_CENTER)
                x = rect->left + (rect->right - rect->left - widths[i]) / 2;
            else if (format & DT_RIGHT)
                x = rect->right - widths[i];
            DrawLine(engine, *sf, target, clip, style, x + target.origin.x,
                     y + static_cast<int>(i) * sf->cell + target.origin.y, lines[i]);
        }
    }
    // For the centred example above this is 17 - 10 + 16 = 23.
    if (single && (format & (DT_VCENTER | DT_BOTTOM))) return y - rect->top + sf->cell;
    return textHeight;
}

// Draws the text as one line, with no splitting at newlines. Returns false when the target has no
// pixels or the font cannot be opened; text that is clipped away entirely still returns true.
bool TextOutOn(const Target& target, const FontParams& font, const TextStyle& style, int x, int y,
               std::string_view text) {
    if (!target.valid || !target.surface.pixels) return false;
    Engine& engine = Engine::Get();
    std::lock_guard<std::mutex> lock(engine.mutex);
    SizedFace* sf = engine.Face(font);
    if (!sf) return false;
    DrawLine(engine, *sf, target, TargetClip(target), style, x + target.origin.x, y + target.origin.y, text);
    return true;
}

// Measures the text as one line, newlines included as ordinary bytes; both sizes are 0 when the
// font cannot be opened.
SIZE MeasureText(const FontParams& font, std::string_view text) {
    Engine& engine = Engine::Get();
    std::lock_guard<std::mutex> lock(engine.mutex);
    SizedFace* sf = engine.Face(font);
    if (!sf) return SIZE{};
    return SIZE{ToPixels(LineWidth26(engine, *sf, text)), sf->cell};
}

// Copies the metrics Open worked out for this height; no glyph is rasterised.
TEXTMETRICA MetricsOf(const FontParams& font) {
    Engine& engine = Engine::Get();
    std::lock_guard<std::mutex> lock(engine.mutex);
    TEXTMETRICA m;
    SizedFace* sf = engine.Face(font);
    if (!sf) return m;
    m.tmHeight = sf->cell;
    m.tmAscent = sf->ascent;
    m.tmDescent = sf->descent;
    m.tmAveCharWidth = sf->aveCharWidth;
    m.tmMaxCharWidth = sf->maxCharWidth;
    return m;
}

FreshLookup LookUpAfresh(const FontParams& font, const std::string& cacheFolder, std::string_view text) {
    // A separate engine starts with empty maps, so the answer must come from cacheFolder or
    // fontconfig, not from earlier drawing. It is local to this call, hence no lock.
    Engine engine(cacheFolder);
    FreshLookup out;
    if (std::optional<FaceFile> f = engine.Resolve(font)) {
        out.file = f->path;
        out.index = f->index;
    }
    out.fontconfigAsked = engine.ConfigTried();
    // Face resolves the style again but finds it in files_, so this does not ask fontconfig a
    // second time.
    if (SizedFace* sf = engine.Face(font)) out.extent = SIZE{ToPixels(LineWidth26(engine, *sf, text)), sf->cell};
    return out;
}

// Stops at the resolved path without opening the file, so a name here does not mean FreeType can
// read it.
std::string FaceFileOf(const FontParams& font) {
    Engine& engine = Engine::Get();
    std::lock_guard<std::mutex> lock(engine.mutex);
    std::optional<FaceFile> f = engine.Resolve(font);
    return f ? f->path : std::string();
}

}  // namespace gdi_text
