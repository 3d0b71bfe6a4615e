#include "platform/foreign/frame.h"

#include <charconv>
#include <cstring>

namespace foreign {
namespace {

void PutLe(std::string& out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::uint64_t GetLe(const unsigned char* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    return v;
}

bool KnownKind(std::uint16_t k) {
    switch (static_cast<FrameKind>(k)) {
        case FrameKind::Message:
        case FrameKind::Describe:
        case FrameKind::SetPos:
        case FrameKind::Show:
        case FrameKind::Reply:
            return true;
    }
    return false;
}

ParseResult Malformed(const char* why) {
    ParseResult r;
    r.status = ParseStatus::Malformed;
    r.error = why;
    return r;
}

void AppendEscaped(std::string& out, std::string_view v) {
    for (char c : v) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else
            out.push_back(c);
    }
}

std::optional<std::string> Unescape(std::string_view v) {
    std::string out;
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] != '\\') {
            out.push_back(v[i]);
            continue;
        }
        if (++i == v.size()) return std::nullopt;
        if (v[i] == '\\')
            out.push_back('\\');
        else if (v[i] == 'n')
            out.push_back('\n');
        else
            return std::nullopt;
    }
    return out;
}

template <typename T>
bool ParseNumber(std::string_view s, T& out) {
    if (s.empty()) return false;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

bool PlainNameByte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string EncodeFrame(const Frame& f) {
    if (f.payload.size() > kMaxPayload) return {};
    std::string out;
    out.reserve(kFrameHeaderSize + f.payload.size());
    PutLe(out, kFrameMagic, 4);
    PutLe(out, kFrameVersion, 2);
    PutLe(out, static_cast<std::uint16_t>(f.kind), 2);
    PutLe(out, f.payload.size(), 4);
    PutLe(out, f.message, 4);
    PutLe(out, f.wParam, 8);
    PutLe(out, static_cast<std::uint64_t>(f.lParam), 8);
    PutLe(out, static_cast<std::uint64_t>(f.result), 8);
    out += f.payload;
    return out;
}

ParseResult ParseFrame(const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    ParseResult r;
    // Reject early on what has arrived so far, so a peer sending garbage
    // is dropped without waiting for a full header.
    static constexpr unsigned char kMagicBytes[4] = {'V', 'L', 'W', 'F'};
    std::size_t have = size < 4 ? size : 4;
    if (have && std::memcmp(p, kMagicBytes, have) != 0) return Malformed("bad magic");
    if (size >= 6 && GetLe(p + 4, 2) != kFrameVersion) return Malformed("unsupported version");
    if (size >= 8 && !KnownKind(static_cast<std::uint16_t>(GetLe(p + 6, 2)))) return Malformed("unknown kind");
    if (size >= 12 && GetLe(p + 8, 4) > kMaxPayload) return Malformed("payload too long");
    if (size < kFrameHeaderSize) return r;

    auto kind = static_cast<FrameKind>(GetLe(p + 6, 2));
    auto length = static_cast<std::size_t>(GetLe(p + 8, 4));
    auto result = static_cast<std::int64_t>(GetLe(p + 32, 8));
    if (kind != FrameKind::Reply && result != 0) return Malformed("result set in a request");
    if (size - kFrameHeaderSize < length) return r;

    r.status = ParseStatus::Complete;
    r.frame.kind = kind;
    r.frame.message = static_cast<std::uint32_t>(GetLe(p + 12, 4));
    r.frame.wParam = GetLe(p + 16, 8);
    r.frame.lParam = static_cast<std::int64_t>(GetLe(p + 24, 8));
    r.frame.result = result;
    r.frame.payload.assign(reinterpret_cast<const char*>(p + kFrameHeaderSize), length);
    r.consumed = kFrameHeaderSize + length;
    return r;
}

std::string EncodeDescription(const WindowDescription& d) {
    std::string out;
    auto line = [&](const char* key, std::string_view value) {
        out += key;
        out.push_back('=');
        AppendEscaped(out, value);
        out.push_back('\n');
    };
    line("class", d.className);
    line("title", d.title);
    line("pid", std::to_string(d.pid));
    line("exe", d.executable);
    line("rect", std::to_string(d.rect.left) + "," + std::to_string(d.rect.top) + "," + std::to_string(d.rect.right) +
                     "," + std::to_string(d.rect.bottom));
    line("visible", d.visible ? "1" : "0");
    return out;
}

std::optional<WindowDescription> ParseDescription(std::string_view text) {
    WindowDescription d;
    bool haveClass = false, havePid = false;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        if (nl == std::string_view::npos) return std::nullopt;  // every line ends with a line feed
        std::string_view lineText = text.substr(0, nl);
        text.remove_prefix(nl + 1);
        std::size_t eq = lineText.find('=');
        if (eq == std::string_view::npos || eq == 0) return std::nullopt;
        std::string_view key = lineText.substr(0, eq);
        auto value = Unescape(lineText.substr(eq + 1));
        if (!value) return std::nullopt;
        if (key == "class") {
            d.className = *value;
            haveClass = true;
        } else if (key == "title") {
            d.title = *value;
        } else if (key == "pid") {
            if (!ParseNumber(*value, d.pid) || d.pid <= 0) return std::nullopt;
            havePid = true;
        } else if (key == "exe") {
            d.executable = *value;
        } else if (key == "rect") {
            std::string_view v = *value;
            LONG parts[4];
            for (int i = 0; i < 4; ++i) {
                std::size_t comma = i < 3 ? v.find(',') : v.size();
                if (comma == std::string_view::npos || !ParseNumber(v.substr(0, comma), parts[i])) return std::nullopt;
                v.remove_prefix(i < 3 ? comma + 1 : comma);
            }
            d.rect = RECT{parts[0], parts[1], parts[2], parts[3]};
        } else if (key == "visible") {
            if (*value != "0" && *value != "1") return std::nullopt;
            d.visible = *value == "1";
        }
    }
    if (!haveClass || !havePid) return std::nullopt;
    return d;
}

// GCC 12 at -O3 reports a false overlap inside std::string's operator+
// with a literal (a known GCC 12 false positive); the code is correct.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
std::string SocketFileName(std::string_view className, std::int64_t pid, unsigned serial) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : className) {
        auto c = static_cast<unsigned char>(ch);
        if (PlainNameByte(c)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    out += "@" + std::to_string(pid) + "." + std::to_string(serial) + ".sock";
    return out;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

std::optional<SocketName> ParseSocketFileName(std::string_view name) {
    static constexpr std::string_view kSuffix = ".sock";
    if (name.size() <= kSuffix.size() || name.substr(name.size() - kSuffix.size()) != kSuffix) return std::nullopt;
    name.remove_suffix(kSuffix.size());
    std::size_t at = name.rfind('@');
    if (at == std::string_view::npos || at == 0) return std::nullopt;
    std::string_view numbers = name.substr(at + 1);
    std::size_t dot = numbers.find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    SocketName out;
    if (!ParseNumber(numbers.substr(0, dot), out.pid) || out.pid <= 0) return std::nullopt;
    if (!ParseNumber(numbers.substr(dot + 1), out.serial)) return std::nullopt;
    std::string_view enc = name.substr(0, at);
    for (std::size_t i = 0; i < enc.size(); ++i) {
        auto c = static_cast<unsigned char>(enc[i]);
        if (c == '%') {
            if (i + 2 >= enc.size()) return std::nullopt;
            int hi = HexValue(enc[i + 1]), lo = HexValue(enc[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            int byte = hi * 16 + lo;
            if (PlainNameByte(static_cast<unsigned char>(byte))) return std::nullopt;  // one spelling per name
            out.className.push_back(static_cast<char>(byte));
            i += 2;
        } else if (PlainNameByte(c)) {
            out.className.push_back(static_cast<char>(c));
        } else {
            return std::nullopt;
        }
    }
    return out;
}

}  // namespace foreign
