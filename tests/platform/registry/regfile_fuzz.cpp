// The registry file parser on arbitrary text: it must not crash, and what it
// accepts must come back unchanged through Serialize and Parse.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/registry/regfile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    registry::Tree tree;
    std::string error;
    if (!registry::Parse(text, tree, error)) {
        if (error.rfind("line ", 0) != 0) std::abort();
        return 0;
    }
    std::string saved = registry::Serialize(tree);
    registry::Tree again;
    if (!registry::Parse(saved, again, error)) std::abort();
    if (!(again == tree)) std::abort();
    if (registry::Serialize(again) != saved) std::abort();
    return 0;
}
