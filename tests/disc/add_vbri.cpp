// add_vbri IN.mp3 OUT.mp3: puts a VBRI header frame (the header Fraunhofer's
// encoders write instead of Xing's) in front of an MPEG-1 layer III file
// that has no tag and no header frame. No encoder that Debian ships writes
// VBRI, so the test set makes one this way.
//
// The frame is a silent frame of the file's own version, rate and mode at
// 128 kbit/s, with "VBRI" 32 bytes after its frame header: version 1,
// delay, quality, the file's bytes and frames, then a table of the byte
// sizes of every 1/100 of the frames (two bytes an entry, scale 1).
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int kBitrates[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
constexpr int kRates[4] = {44100, 48000, 32000, 0};

// The length of the MPEG-1 layer III frame whose header is at p, or 0.
std::size_t FrameLength(const unsigned char* p) {
    if (p[0] != 0xFF || (p[1] & 0xFE) != 0xFA) return 0;  // MPEG-1, layer III
    int br = kBitrates[p[2] >> 4], sr = kRates[(p[2] >> 2) & 3];
    if (!br || !sr) return 0;
    return static_cast<std::size_t>(144 * br * 1000 / sr + ((p[2] >> 1) & 1));
}

void Put(std::vector<unsigned char>& v, std::size_t at, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) v[at + i] = static_cast<unsigned char>(value >> (8 * (bytes - 1 - i)));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: add_vbri IN.mp3 OUT.mp3\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::size_t> frames;
    for (std::size_t pos = 0; pos + 4 <= data.size();) {
        std::size_t len = FrameLength(&data[pos]);
        if (!len) break;
        frames.push_back(pos);
        pos += len;
    }
    if (frames.size() < 100) {
        std::fprintf(stderr, "add_vbri: %s is not an untagged MPEG-1 layer III file of 100 frames or more\n", argv[1]);
        return 1;
    }
    constexpr int kEntries = 100;
    std::vector<unsigned char> head(4);
    head[0] = 0xFF;
    head[1] = 0xFB;                                       // MPEG-1, layer III, no CRC
    head[2] = static_cast<unsigned char>((9 << 4) | (data[2] & 0x0C));  // 128 kbit/s, the file's rate
    head[3] = data[3];                                    // the file's mode
    std::size_t size = FrameLength(head.data());
    std::vector<unsigned char> frame(size, 0);
    std::copy(head.begin(), head.end(), frame.begin());
    const std::size_t v = 36;
    frame[v] = 'V', frame[v + 1] = 'B', frame[v + 2] = 'R', frame[v + 3] = 'I';
    Put(frame, v + 4, 1, 2);                                   // version
    Put(frame, v + 6, 576, 2);                                 // encoder delay
    Put(frame, v + 8, 75, 2);                                  // quality
    Put(frame, v + 10, static_cast<std::uint32_t>(data.size() + size), 4);
    Put(frame, v + 14, static_cast<std::uint32_t>(frames.size()), 4);
    Put(frame, v + 18, kEntries, 2);                            // table entries
    Put(frame, v + 20, 1, 2);                                   // scale
    Put(frame, v + 22, 2, 2);                                   // bytes per entry
    const std::size_t per = frames.size() / kEntries;
    Put(frame, v + 24, static_cast<std::uint32_t>(per), 2);     // frames per entry
    for (int i = 0; i < kEntries; ++i) {
        std::size_t from = frames[i * per];
        std::size_t to = i + 1 < kEntries ? frames[(i + 1) * per] : data.size();
        Put(frame, v + 26 + 2 * i, static_cast<std::uint32_t>(to - from), 2);
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(frame.data()), static_cast<std::streamsize>(frame.size()));
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return out ? 0 : 1;
}
