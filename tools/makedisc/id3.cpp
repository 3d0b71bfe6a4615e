#include "tools/makedisc/id3.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>

#include "platform/base/cp1251.h"

namespace makedisc {

namespace {

std::uint32_t Syncsafe(const unsigned char* p) {
    return (std::uint32_t(p[0] & 0x7F) << 21) | (std::uint32_t(p[1] & 0x7F) << 14) |
           (std::uint32_t(p[2] & 0x7F) << 7) | std::uint32_t(p[3] & 0x7F);
}
std::uint32_t Be(const unsigned char* p, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

// UTF-16 with an optional byte order mark (big endian without one).
std::string Utf16(std::string_view s, bool bigEndian) {
    std::string out;
    std::size_t i = 0;
    if (s.size() >= 2) {
        auto a = static_cast<unsigned char>(s[0]), b = static_cast<unsigned char>(s[1]);
        if (a == 0xFF && b == 0xFE) bigEndian = false, i = 2;
        else if (a == 0xFE && b == 0xFF) bigEndian = true, i = 2;
    }
    auto unit = [&](std::size_t k) -> char32_t {
        auto a = static_cast<unsigned char>(s[k]), b = static_cast<unsigned char>(s[k + 1]);
        return bigEndian ? (a << 8 | b) : (b << 8 | a);
    };
    for (; i + 1 < s.size(); i += 2) {
        char32_t u = unit(i);
        if (u == 0) break;
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < s.size()) {
            char32_t lo = unit(i + 2);
            if (lo >= 0xDC00 && lo < 0xE000) {
                u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
                i += 2;
            }
        }
        cp1251::AppendUtf8(out, u);
    }
    return out;
}

// A text frame's body: its encoding byte, then the text (the first of
// several v2.4 values).
std::string TextFrame(std::string_view body) {
    if (body.empty()) return {};
    unsigned char enc = static_cast<unsigned char>(body[0]);
    std::string_view t = body.substr(1);
    std::string out;
    switch (enc) {
        case 0: {  // ISO-8859-1
            for (char c : t) {
                if (c == '\0') break;
                cp1251::AppendUtf8(out, static_cast<unsigned char>(c));
            }
            break;
        }
        case 1: out = Utf16(t, false); break;
        case 2: out = Utf16(t, true); break;
        case 3: out = std::string(t.substr(0, t.find('\0'))); break;
        default: break;
    }
    while (!out.empty() && (out.back() == ' ')) out.pop_back();
    std::size_t b = out.find_first_not_of(' ');
    return b == std::string::npos ? std::string() : out.substr(b);
}

// Removes the unsynchronisation (FF 00 -> FF).
std::string Resync(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        out += s[i];
        if (static_cast<unsigned char>(s[i]) == 0xFF && i + 1 < s.size() && s[i + 1] == '\0') ++i;
    }
    return out;
}

}  // namespace

Id3Info ReadId3(std::string_view data) {
    Id3Info info;
    if (data.size() < 10 || data.substr(0, 3) != "ID3") return info;
    auto h = reinterpret_cast<const unsigned char*>(data.data());
    int version = h[3];
    unsigned flags = h[5];
    if (version < 2 || version > 4) return info;
    std::size_t size = Syncsafe(h + 6);
    std::string tagStore;
    std::string_view tag = data.substr(10, std::min<std::size_t>(size, data.size() - 10));
    if ((flags & 0x80) && version < 4) {
        tagStore = Resync(tag);
        tag = tagStore;
    }
    std::size_t pos = 0;
    if ((flags & 0x40) && version >= 3 && tag.size() >= 4) {  // extended header
        auto e = reinterpret_cast<const unsigned char*>(tag.data());
        std::size_t ext = version == 4 ? Syncsafe(e) : Be(e, 4) + 4;
        pos = ext;
    }
    const std::size_t idLen = version == 2 ? 3 : 4, headLen = version == 2 ? 6 : 10;
    while (pos + headLen <= tag.size()) {
        auto f = reinterpret_cast<const unsigned char*>(tag.data() + pos);
        if (f[0] == 0) break;  // padding
        std::string id(tag.substr(pos, idLen));
        std::size_t len = version == 2 ? Be(f + 3, 3) : version == 4 ? Syncsafe(f + 4) : Be(f + 4, 4);
        unsigned frameFlags = version == 2 ? 0 : Be(f + 8, 2);
        pos += headLen;
        if (len > tag.size() - pos) break;
        std::string_view body = tag.substr(pos, len);
        pos += len;
        // Compressed or encrypted frames are left alone.
        if (version == 3 && (frameFlags & 0x00C0)) continue;
        if (version == 4 && (frameFlags & 0x000C)) continue;
        std::string store;
        if (version == 4 && (frameFlags & 0x0002)) {
            store = Resync(body);
            body = store;
        }
        if (version == 4 && (frameFlags & 0x0001) && body.size() >= 4) body.remove_prefix(4);  // data length
        if (id == "TIT2" || id == "TT2") info.title = TextFrame(body);
        else if (id == "TALB" || id == "TAL") info.album = TextFrame(body);
        else if (id == "TPOS" || id == "TPA") info.disc = std::atoi(TextFrame(body).c_str());
    }
    return info;
}

std::string ReadTagBytes(const std::string& path, std::size_t limit) {
    std::ifstream in(path, std::ios::binary);
    char head[10];
    if (!in.read(head, 10) || std::string_view(head, 3) != "ID3") return {};
    std::size_t size = Syncsafe(reinterpret_cast<const unsigned char*>(head + 6)) + 10;
    if (size > limit) size = limit;
    std::string out(head, 10);
    out.resize(size);
    in.read(out.data() + 10, static_cast<std::streamsize>(size - 10));
    out.resize(10 + static_cast<std::size_t>(in.gcount()));
    return out;
}

}  // namespace makedisc
