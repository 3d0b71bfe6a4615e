// An accurate seek in a new pipeline is slow on long files: without an
// index the parser starts again at byte 0 and parses every frame up to the
// target (about 250 ms for 45 minutes). The frame offsets are learned once
// per file by reading its frame headers, kept for the process, and handed to
// the parser as index entries just before each seek, so that it starts
// parsing a little before the target.
#include "platform/dshow/seek_index.h"

#include "platform/dshow/dshow.h"

#include "platform/dshow/gst_loader.h"
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <map>
#include <optional>
#include <string_view>
#include <tuple>
#include <mutex>

namespace dshow::detail {

namespace {

struct Key {
    std::string path;
    off_t size;
    time_t mtime;
    long mtimeNs;
    bool operator<(const Key& o) const {
        return std::tie(path, size, mtime, mtimeNs) < std::tie(o.path, o.size, o.mtime, o.mtimeNs);
    }
};

std::mutex& CacheLock() {
    static std::mutex m;
    return m;
}
std::map<Key, std::shared_ptr<const SeekIndex>>& Cache() {
    static std::map<Key, std::shared_ptr<const SeekIndex>> cache;
    return cache;
}

std::optional<Key> KeyOf(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return Key{path, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

// One MPEG audio frame header.
struct Header {
    int length = 0;   // bytes, header included
    int samples = 0;  // per channel
    int rate = 0;
    unsigned signature = 0;  // version, layer and rate: equal within a stream
};

bool ParseHeader(const unsigned char* p, Header& h) {
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return false;
    int version = (p[1] >> 3) & 3;  // 0: 2.5, 2: 2, 3: 1
    int layer = (p[1] >> 1) & 3;    // 1: III, 2: II, 3: I
    int bitrateIndex = (p[2] >> 4) & 15;
    int rateIndex = (p[2] >> 2) & 3;
    int padding = (p[2] >> 1) & 1;
    if (version == 1 || layer == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) return false;
    static const int kRates[3] = {44100, 48000, 32000};
    static const int kBitrates[2][3][15] = {
        {// MPEG-1: layer I, II, III
         {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
        {// MPEG-2 and 2.5
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
    const bool mpeg1 = version == 3;
    const int layerIndex = 3 - layer;  // 0: I, 1: II, 2: III
    const int kbps = kBitrates[mpeg1 ? 0 : 1][layerIndex][bitrateIndex];
    int rate = kRates[rateIndex];
    if (version == 2) rate /= 2;
    if (version == 0) rate /= 4;
    if (layerIndex == 0) {
        h.samples = 384;
        h.length = (12 * kbps * 1000 / rate + padding) * 4;
    } else if (layerIndex == 1 || mpeg1) {
        h.samples = 1152;
        h.length = 144 * kbps * 1000 / rate + padding;
    } else {
        h.samples = 576;
        h.length = 72 * kbps * 1000 / rate + padding;
    }
    h.rate = rate;
    h.signature = static_cast<unsigned>((version << 8) | (layer << 4) | rateIndex);
    return h.length > 4;
}

// Every kStride-th frame's start is kept (about 2.4 a second at 44.1 kHz):
// the parser walks the few frames between two entries at no real cost, and
// an hour of sound needs 140 KB.
constexpr size_t kStride = 16;
// Files whose index is kept; a disc holds fewer tracks than this in one
// listening session, and the cache starts again beyond it.
constexpr size_t kMaxFiles = 256;

// Reads the whole file once, frame by frame.
// The bytes of a leading ID3v2 tag (10-byte header, syncsafe size, optional
// footer) in the file's first ten bytes, 0 without one. The graph's id3demux
// takes the tag off, so the parser counts its offsets from its end.
size_t LeadingTagSize(const unsigned char* h) {
    if (h[0] != 'I' || h[1] != 'D' || h[2] != '3') return 0;
    const size_t size = (size_t{h[6]} << 21) | (size_t{h[7]} << 14) | (size_t{h[8]} << 7) | h[9];
    return 10 + size + ((h[5] & 0x10) ? 10 : 0);
}

std::shared_ptr<SeekIndex> Scan(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_size <= 0) {
        close(fd);
        return nullptr;
    }
    const size_t fileSize = static_cast<size_t>(st.st_size);
    void* map = mmap(nullptr, fileSize, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (map == MAP_FAILED) return nullptr;
    madvise(map, fileSize, MADV_SEQUENTIAL);
    struct Unmap {
        void* p;
        size_t n;
        ~Unmap() { munmap(p, n); }
    } unmap{map, fileSize};
    std::string_view data(static_cast<const char*>(map), fileSize);
    auto at = [&](size_t i) { return reinterpret_cast<const unsigned char*>(data.data() + i); };
    auto index = std::make_shared<SeekIndex>();
    size_t pos = 0;
    if (data.size() >= 10) {
        pos = std::min<size_t>(LeadingTagSize(at(0)), fileSize);
        index->dataStart = pos;
    }
    unsigned signature = 0;
    gint64 samples = 0;
    size_t frames = 0;
    int rate = 0;
    while (pos + 4 <= data.size()) {
        Header h;
        bool ok = ParseHeader(at(pos), h) && (signature == 0 || h.signature == signature);
        // The first frame must be followed by another one, so that stray
        // sync bytes in front of the sound are not taken for a frame.
        if (ok && signature == 0) {
            Header next;
            ok = pos + static_cast<size_t>(h.length) + 4 <= data.size() &&
                 ParseHeader(at(pos + static_cast<size_t>(h.length)), next) && next.signature == h.signature;
            // A header frame (Xing, Info or VBRI tag) carries no sound: the
            // parser gives the frame after it time 0.
            if (ok) {
                std::string_view head = data.substr(pos, std::min<size_t>(static_cast<size_t>(h.length), 64));
                if (head.find("Xing") != std::string_view::npos || head.find("Info") != std::string_view::npos ||
                    head.find("VBRI") != std::string_view::npos) {
                    signature = h.signature;
                    pos += static_cast<size_t>(h.length);
                    continue;
                }
            }
        }
        if (!ok) {
            ++pos;
            continue;
        }
        if (pos + static_cast<size_t>(h.length) > data.size()) break;  // truncated last frame
        signature = h.signature;
        rate = h.rate;
        if (frames++ % kStride == 0) index->entries.push_back({pos, samples * GST_SECOND / rate});
        samples += h.samples;
        pos += static_cast<size_t>(h.length);
    }
    if (rate == 0 || index->entries.empty()) return nullptr;
    index->durationNs = samples * GST_SECOND / rate;
    return index;
}

// Whether a frame header starts at each entry's offset.
bool FramesAt(const std::string& path, std::vector<SeekIndex::Entry>::const_iterator from,
              std::vector<SeekIndex::Entry>::const_iterator to) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = true;
    for (auto it = from; ok && it != to; ++it) {
        unsigned char head[4];
        Header h;
        ok = pread(fd, head, sizeof head, static_cast<off_t>(it->offset)) == sizeof head && ParseHeader(head, h);
    }
    close(fd);
    return ok;
}

}  // namespace

std::shared_ptr<const SeekIndex> SeekIndex::Cached(const std::string& path) {
    std::optional<Key> key = KeyOf(path);
    if (!key) return nullptr;
    std::lock_guard<std::mutex> guard(CacheLock());
    auto it = Cache().find(*key);
    return it == Cache().end() ? nullptr : it->second;
}

std::shared_ptr<const SeekIndex> SeekIndex::Build(const std::string& path, bool ownScan) {
    if (auto cached = Cached(path); cached && !(ownScan && cached->kept)) return cached;
    std::optional<Key> key = KeyOf(path);
    if (!key) return nullptr;
    std::shared_ptr<SeekIndex> index = Scan(path);
    if (!index) return nullptr;
    index->path = path;
    std::lock_guard<std::mutex> guard(CacheLock());
    if (Cache().size() >= kMaxFiles) Cache().clear();
    Cache()[*key] = index;
    return index;
}

void SeekIndex::Keep(const std::string& path, std::shared_ptr<SeekIndex> index) {
    std::optional<Key> key = KeyOf(path);
    if (!key || !index || index->entries.empty()) return;
    index->kept = true;
    index->path = path;
    // Another reader's offsets count from the file's start; the parser's
    // from the end of a leading tag, as for the own scan.
    if (int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
        unsigned char head[10];
        if (pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head)) index->dataStart = LeadingTagSize(head);
        close(fd);
    }
    std::lock_guard<std::mutex> guard(CacheLock());
    if (Cache().size() >= kMaxFiles) Cache().clear();
    Cache()[*key] = std::move(index);
}

bool SeekIndex::Seek(GstElement* pipeline, GstElement* parser, gint64 targetNs, double rate) const {
    if (!parser || !GST_IS_BASE_PARSE(parser) || entries.empty()) return false;
    // The frames from about a second before the target: the parser starts at
    // the entry before (target - its lead-in) and drops frames up to the
    // target; the decoder gets a few frames before it to fill its reservoir.
    auto at = std::upper_bound(entries.begin(), entries.end(), targetNs,
                               [](gint64 t, const Entry& e) { return t < e.timeNs; });
    auto from = at;
    for (int i = 0; i < 3 && from != entries.begin(); ++i) --from;
    if (kept && !FramesAt(path, from, at)) return false;
    for (auto it = from; it != at; ++it)
        gst_base_parse_add_index_entry(GST_BASE_PARSE(parser), it->offset - dataStart,
                                       static_cast<GstClockTime>(it->timeNs), TRUE, TRUE);
    return gst_element_seek(pipeline, rate, GST_FORMAT_TIME,
                            static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                            GST_SEEK_TYPE_SET, targetNs, GST_SEEK_TYPE_NONE, GST_CLOCK_TIME_NONE);
}

}  // namespace dshow::detail

void dshow::KeepFrameOffsets(const std::string& hostPath, const std::vector<long long>& offsets, long long step,
                             int samplesPerFrame, long rate, long long frames) {
    using detail::SeekIndex;
    if (offsets.empty() || step <= 0 || samplesPerFrame <= 0 || rate <= 0 || frames <= 0) return;
    auto index = std::make_shared<SeekIndex>();
    // No denser than the own scan's entries.
    const auto stride = static_cast<long long>(detail::kStride);
    const long long every = step >= stride ? 1 : stride / step;
    index->entries.reserve(offsets.size() / static_cast<size_t>(every) + 1);
    for (size_t i = 0; i < offsets.size(); i += static_cast<size_t>(every)) {
        if (offsets[i] < 0) return;
        const long long frame = static_cast<long long>(i) * step;
        index->entries.push_back({static_cast<guint64>(offsets[i]),
                                  static_cast<gint64>(frame * samplesPerFrame * GST_SECOND / rate)});
    }
    index->durationNs = static_cast<gint64>(frames * samplesPerFrame * GST_SECOND / rate);
    SeekIndex::Keep(hostPath, std::move(index));
}
