// Feeds arbitrary bytes to every parser of the window wire format and checks
// that what parses encodes back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/foreign/frame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace foreign;
    ParseResult r = ParseFrame(data, size);
    if (r.status == ParseStatus::Complete) {
        if (r.consumed > size || r.frame.payload.size() > kMaxPayload) std::abort();
        std::string again = EncodeFrame(r.frame);
        if (again != std::string_view(reinterpret_cast<const char*>(data), r.consumed)) std::abort();
    }
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto d = ParseDescription(text)) {
        auto back = ParseDescription(EncodeDescription(*d));
        if (!back || back->className != d->className || back->title != d->title || back->pid != d->pid ||
            back->executable != d->executable)
            std::abort();
    }
    if (auto n = ParseSocketFileName(text)) {
        if (SocketFileName(n->className, n->pid, n->serial).empty()) std::abort();
    }
    return 0;
}
