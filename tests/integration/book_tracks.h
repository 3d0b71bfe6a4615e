// The sample book's tracks as the table of contents lists them, for tests
// and benchmarks that lay out a disc of their own under the book's paths.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/Messages.h"
#include "book/TocParser.h"
#include "platform/base/cp1251.h"
#include "platform/kernel/kernel.h"

namespace booktracks {

// The relative paths of every track, in table-of-contents order, read with
// the player's own parser.
inline std::vector<std::string> BookTracks() {
    HRSRC r = FindResourceA(nullptr, MAKEINTRESOURCEA(TOC_RESOURCE_ID), MAKEINTRESOURCEA(TOC_RESOURCE_TYPE));
    if (!r) return {};
    const char* data = static_cast<const char*>(LockResource(LoadResource(nullptr, r)));
    struct Paths : toc::Sink {
        std::vector<std::string> tracks;
        void AddTrack(toc::Item, std::unique_ptr<TocEntry> entry) override { tracks.emplace_back(entry->path); }
        toc::Item AddChapter(toc::Item parent, std::unique_ptr<TocEntry>) override { return parent; }
    } sink;
    char code[toc::kMaxLine + 1] = {};
    toc::ParseToc(data, data + SizeofResource(nullptr, r), nullptr, sink, code);
    return sink.tracks;
}

// The host file of a relative track path on a disc folder.
inline std::string HostPathOf(const std::string& discFolder, const std::string& rel) {
    std::string utf8 = cp1251::Cp1251ToUtf8(rel);
    for (char& c : utf8)
        if (c == '\\') c = '/';
    return discFolder + "/" + utf8;
}

}  // namespace booktracks
