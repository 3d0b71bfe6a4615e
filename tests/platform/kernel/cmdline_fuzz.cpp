// The Windows command-line splitter on arbitrary text: it must not crash, and
// arguments quoted back by the player's own quoting must split to the same
// vector.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/kernel/kernel.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view line(reinterpret_cast<const char*>(data), size);
    auto args = kernel::SplitCommandLine(line);
    if (args.empty()) return 0;
    // The program name never holds a quote; blanks are grouped by quotes.
    if (args[0].find('"') != std::string::npos) std::abort();
    std::string rebuilt = args[0].find_first_of(" \t") == std::string::npos && !args[0].empty()
                              ? args[0]
                              : "\"" + args[0] + "\"";
    for (std::size_t i = 1; i < args.size(); ++i) rebuilt += " " + kernel::QuoteArgument(args[i]);
    if (kernel::SplitCommandLine(rebuilt) != args) std::abort();
    return 0;
}
