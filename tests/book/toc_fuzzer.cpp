// The table-of-contents grammar on arbitrary bytes: it must stay inside the
// data (the input is copied to a buffer of exactly its size), hand every
// entry over once, give zero-terminated fields and never nest under an item
// it was not given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "book/TocParser.h"

namespace {

struct CheckingSink : toc::Sink {
    std::set<toc::Item> known;
    std::vector<std::unique_ptr<TocEntry>> entries;
    void Check(toc::Item parent, const TocEntry& e) {
        if (!known.count(parent)) std::abort();
        if (std::memchr(e.name, 0, sizeof e.name) == nullptr) std::abort();
        if (std::memchr(e.path, 0, sizeof e.path) == nullptr) std::abort();
        if (e.name[0] == '\0') std::abort();  // an empty name never becomes an item
    }
    void AddTrack(toc::Item parent, std::unique_ptr<TocEntry> e) override {
        Check(parent, *e);
        if (e->path[0] == '\0') std::abort();
        entries.push_back(std::move(e));
    }
    toc::Item AddChapter(toc::Item parent, std::unique_ptr<TocEntry> e) override {
        Check(parent, *e);
        toc::Item item = e.get();
        known.insert(item);
        entries.push_back(std::move(e));
        return item;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::unique_ptr<char[]> copy(new char[size ? size : 1]);
    if (size) std::memcpy(copy.get(), data, size);
    CheckingSink sink;
    int root = 0;
    sink.known.insert(&root);
    char code[toc::kMaxLine + 1];
    toc::ParseToc(copy.get(), copy.get() + size, &root, sink, code);
    if (std::memchr(code, 0, sizeof code) == nullptr) std::abort();
    (void)toc::ParseTocTime(std::string_view(copy.get(), size));
    return 0;
}
