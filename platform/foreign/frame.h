// The wire format between a caller and another process's window: one
// request frame and one reply frame per connection, plus the text that
// describes a window and the file names of the window directory.
//
// Frame layout (little endian, 40-byte header, then the payload):
//   0  u32 magic   "VLWF"
//   4  u16 version 1
//   6  u16 kind    FrameKind
//   8  u32 length  payload bytes, at most kMaxPayload
//  12  u32 message
//  16  u64 wParam
//  24  i64 lParam
//  32  i64 result  the LRESULT of a reply; 0 in every request
//  40  payload
//
// Everything here is pure: no I/O, no allocation beyond the result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/windef.h"

namespace foreign {

inline constexpr std::uint32_t kFrameMagic = 0x46574C56u;  // bytes 'V' 'L' 'W' 'F'
inline constexpr std::uint16_t kFrameVersion = 1;
inline constexpr std::size_t kFrameHeaderSize = 40;
inline constexpr std::size_t kMaxPayload = 64 * 1024;

enum class FrameKind : std::uint16_t {
    Message = 1,   // a window message; the payload is optional extra data
    Describe = 2,  // asks for the window's description (reply payload)
    SetPos = 3,    // message = SWP_* flags, lParam = x|y, wParam = cx|cy (PackPair)
    Show = 4,      // wParam = SW_* command; reply result = 1 when it was visible
    Reply = 0x81,  // the answer to any request
};

struct Frame {
    FrameKind kind = FrameKind::Message;
    std::uint32_t message = 0;
    std::uint64_t wParam = 0;
    std::int64_t lParam = 0;
    std::int64_t result = 0;
    std::string payload;
};

enum class ParseStatus { Complete, Incomplete, Malformed };

struct ParseResult {
    ParseStatus status = ParseStatus::Incomplete;
    Frame frame;                // valid when Complete
    std::size_t consumed = 0;   // bytes of the frame when Complete
    const char* error = "";     // why, when Malformed
};

// The bytes of a frame. A payload longer than kMaxPayload is not encodable:
// the result is empty.
std::string EncodeFrame(const Frame& frame);

// Parses a frame at the start of data. Incomplete means "read more"; it is
// only returned while what has arrived could still become a valid frame
// (a wrong magic, version or kind is reported as soon as its bytes are in).
ParseResult ParseFrame(const void* data, std::size_t size);

// Two signed 32-bit values in one 64-bit field (low, high).
constexpr std::uint64_t PackPair(std::int32_t low, std::int32_t high) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(low)) |
           (static_cast<std::uint64_t>(static_cast<std::uint32_t>(high)) << 32);
}
constexpr std::int32_t PairLow(std::uint64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }
constexpr std::int32_t PairHigh(std::uint64_t v) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v >> 32));
}

// What a window tells about itself.
struct WindowDescription {
    std::string className;   // as registered (the system's cp1251 bytes)
    std::string title;
    std::int64_t pid = 0;
    std::string executable;  // UTF-8 host path of the serving program
    RECT rect;
    bool visible = false;
};

// "key=value" lines; backslash and line feed inside values are escaped.
std::string EncodeDescription(const WindowDescription& d);
// Unknown keys are ignored; a missing class or pid, a bad number or a
// malformed line makes the whole text invalid.
std::optional<WindowDescription> ParseDescription(std::string_view text);

// File name of a window's socket: the class name with every byte outside
// [A-Za-z0-9._-] written as %XX, then "@<pid>.<serial>.sock".
std::string SocketFileName(std::string_view className, std::int64_t pid, unsigned serial);

struct SocketName {
    std::string className;
    std::int64_t pid = 0;
    unsigned serial = 0;
};
// The inverse; none for any other file name.
std::optional<SocketName> ParseSocketFileName(std::string_view fileName);

}  // namespace foreign
