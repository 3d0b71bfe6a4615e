// The table-of-contents grammar and its time notation, on a sink that
// records the tree it is asked to build.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "book/TocParser.h"
#include "platform/base/cp1251.h"

namespace {

struct Node {
    std::string name, path;
    std::int32_t time = 0;
    bool chapter = false;
    std::vector<std::unique_ptr<Node>> children;
};

// Builds a tree of Nodes and prints it as "name{child,child}" (chapters
// marked with '+').
struct RecordingSink : toc::Sink {
    Node root;
    Node* Add(toc::Item parent, std::unique_ptr<TocEntry> e, bool chapter) {
        auto n = std::make_unique<Node>();
        n->name = e->name;
        n->path = e->path;
        n->time = e->time;
        n->chapter = chapter;
        Node* raw = n.get();
        static_cast<Node*>(parent)->children.push_back(std::move(n));
        return raw;
    }
    void AddTrack(toc::Item parent, std::unique_ptr<TocEntry> e) override { Add(parent, std::move(e), false); }
    toc::Item AddChapter(toc::Item parent, std::unique_ptr<TocEntry> e) override {
        return Add(parent, std::move(e), true);
    }
    // GCC 12 at -O3 reports a false overlap inside std::string's operator+
    // with a literal (a known GCC 12 false positive); the code is correct.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
    static std::string Print(const Node& n) {
        std::string out;
        for (const auto& c : n.children) {
            if (!out.empty()) out += ",";
            out += (c->chapter ? "+" : "") + c->name;
            if (!c->children.empty()) out += "{" + Print(*c) + "}";
        }
        return out;
    }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
};

// Lines joined with CR LF, each one ended.
std::string Lines(std::initializer_list<const char*> lines) {
    std::string s;
    for (const char* l : lines) s += std::string(l) + "\r\n";
    return s;
}

struct Parsed {
    std::string code;
    std::string tree;
    RecordingSink sink;
};

std::unique_ptr<Parsed> Parse(const std::string& text) {
    auto p = std::make_unique<Parsed>();
    char code[toc::kMaxLine + 1];
    toc::ParseToc(text.data(), text.data() + text.size(), &p->sink.root, p->sink, code);
    p->code = code;
    p->tree = RecordingSink::Print(p->sink.root);
    return p;
}

struct GrammarCase {
    const char* what;
    std::string text;
    const char* tree;
};

TEST(TocGrammar, BuildsTheTreeTheRecordsDescribe) {
    const std::vector<GrammarCase> cases = {
        {"only the code and the end of the top level", Lines({"QZ", "", "", ""}), ""},
        {"a chapter without an opening has no children",
         Lines({"QZ", "C1", "", "0", "", "", "", "T", "t.mp3", "0"}), "+C1"},
        {"the book's own shape",
         Lines({"QZ", "C1", "", "0", "qqq", "qqq", "qqq", "T1", "c1\\1.mp3", "0", "T2", "c1\\2.mp3", "0", "", "",
                "", "C2", "", "0", "qqq", "qqq", "qqq", "T3", "c2\\3.mp3", "0", "", "", "", "", "", ""}),
         "+C1{T1,T2},+C2{T3}"},
        {"two openings after one chapter both add to it",
         Lines({"QZ", "C1", "", "0", "qqq", "qqq", "qqq", "A", "a", "0", "", "", "", "qqq", "qqq", "qqq", "B", "b",
                "0", "", "", "", "", "", ""}),
         "+C1{A,B}"},
        {"an opening before any chapter nests at the same level",
         Lines({"QZ", "qqq", "qqq", "qqq", "A", "a", "0", "", "", "", "C", "", "0", "", "", ""}), "A,+C"},
        {"a top-level track is a root leaf", Lines({"QZ", "T", "t.mp3", "0", "", "", ""}), "T"},
        {"a path of ??:??:??:?? makes a chapter",
         Lines({"QZ", "file.mp3", "??:??:??:??", "0", "qqq", "qqq", "qqq", "T", "t", "0", "", "", "", "", "", ""}),
         "+file.mp3{T}"},
        {"an empty name ends the list; the enclosing list reads what follows",
         Lines({"QZ", "C", "", "0", "qqq", "qqq", "qqq", "A", "a", "0", "", "x.mp3", "0", "B", "b", "0", "", "", ""}),
         "+C{A},B"},
        {"an empty name at the top level ends the parse",
         Lines({"QZ", "A", "a", "0", "", "p", "", "B", "b", "0", "", "", ""}), "A"},
        {"tracks do not become the last chapter",
         Lines({"QZ", "C", "", "0", "T", "t", "0", "qqq", "qqq", "qqq", "A", "a", "0", "", "", "", "", "", ""}),
         "+C{A},T"},
        {"nesting goes as deep as the lists",
         Lines({"QZ", "C", "", "0", "qqq", "qqq", "qqq", "D", "", "0", "qqq", "qqq", "qqq", "T", "t", "0", "", "", "",
                "", "", "", "", "", ""}),
         "+C{+D{T}}"},
        {"what follows the end of the top level is not read",
         Lines({"QZ", "A", "a", "0", "", "", "", "B", "b", "0"}), "A"},
        {"data that ends before the lists close keeps what was read",
         Lines({"QZ", "C", "", "0", "qqq", "qqq", "qqq", "A", "a", "0", "B", "b"}), "+C{A}"},
        {"a last line without CR LF still counts", std::string("QZ\r\nA\r\na\r\n0"), "A"},
        {"no data at all", std::string(), ""},
        {"a name that starts with NUL is empty", Lines({"QZ", "A", "a", "0"}) + std::string("\0x\r\nb\r\n0\r\n", 10) +
                                                     Lines({"B", "b", "0", "", "", ""}), "A"},
    };
    for (const auto& c : cases) {
        auto p = Parse(c.text);
        EXPECT_EQ(p->tree, c.tree) << c.what;
        if (!c.text.empty()) {
            EXPECT_EQ(p->code, "QZ") << c.what;
        }
    }
}

TEST(TocGrammar, EntriesCarryNamePathAndTime) {
    auto p = Parse(Lines({"QZ-MP3-417", "Глава"_cp, "", "", "qqq", "qqq", "qqq", "Трек"_cp, "Глава 1\\01.mp3"_cp,
                          "00:01:00:24", "", "", "", "", "", ""}));
    EXPECT_EQ(p->code, "QZ-MP3-417");
    ASSERT_EQ(p->sink.root.children.size(), 1U);
    const Node& chapter = *p->sink.root.children[0];
    EXPECT_EQ(chapter.path, "");
    EXPECT_EQ(chapter.time, -1);
    ASSERT_EQ(chapter.children.size(), 1U);
    EXPECT_EQ(chapter.children[0]->path, std::string("Глава 1\\01.mp3"_cp));
    EXPECT_EQ(chapter.children[0]->time, 1524);
}

TEST(TocGrammar, LongLinesAreCutToTheirFields) {
    std::string longName(400, 'n'), longPath(400, 'p'), longCode(300, 'c');
    std::string text = longCode + "\r\n" + longName + "\r\n" + longPath + "\r\n0\r\n\r\n\r\n\r\n";
    auto p = Parse(text);
    EXPECT_EQ(p->code, std::string(255, 'c'));
    ASSERT_EQ(p->sink.root.children.size(), 1U);
    EXPECT_EQ(p->sink.root.children[0]->name, std::string(254, 'n'));
    EXPECT_EQ(p->sink.root.children[0]->path, std::string(255, 'p'));
    EXPECT_FALSE(p->sink.root.children[0]->chapter);
}

TEST(TocGrammar, ReadsNothingPastTheEnd) {
    // The data ends inside a line: the line stops at the end, no byte beyond it is read.
    std::string text = Lines({"QZ", "A", "a"}) + "12";
    auto heap = std::make_unique<char[]>(text.size());
    std::memcpy(heap.get(), text.data(), text.size());
    RecordingSink sink;
    char code[toc::kMaxLine + 1];
    toc::ParseToc(heap.get(), heap.get() + text.size(), &sink.root, sink, code);
    ASSERT_EQ(sink.root.children.size(), 1U);
    EXPECT_EQ(sink.root.children[0]->time, 12);
}

TEST(TocTime, ReadsHoursMinutesSecondsAndFrames) {
    const std::vector<std::pair<const char*, std::int32_t>> cases = {
        {"", -1},           {"??:??:??:??", -1}, {"0", 0},         {"7", 7},
        {"00:00:01:00", 25}, {"00:01:00:24", 1524}, {"01:00:00:00", 90000}, {"1:2", 90002},
        {"abc", 0},          {"1:2:3", 90000 + 3000 + 3}, {" -1: +2:x:4", -90000 + 3000 + 4},
        {"::::5", 0},        {"99999999999:0:0:0", static_cast<std::int32_t>(static_cast<std::uint32_t>(
                                                           std::uint64_t{2147483647} * 90000U))},
    };
    for (const auto& [text, frames] : cases) EXPECT_EQ(toc::ParseTocTime(text), frames) << '"' << text << '"';
}

TEST(TocLine, DropsTheCharacterBeforeTheLineFeed) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"ab\r\ncd\r\n", {"ab", "cd"}},
        {"\r\n\r\n", {"", ""}},
        {"\n", {""}},
        {"ab", {"ab"}},
        {"ab\r", {"ab"}},
        {"xy\n", {"x"}},  // the resource always ends lines with CR LF
        {std::string("a\0b\r\n\0\r\n", 7), {"a", ""}},  // the fields are C texts
    };
    for (const auto& [text, want] : cases) {
        const char* pos = text.data();
        std::vector<std::string> got;
        std::string_view line;
        while (toc::ReadLine(pos, text.data() + text.size(), line)) got.emplace_back(line);
        EXPECT_EQ(got, want) << text;
    }
}

}  // namespace
