/*
 * Checks the window wire format: binary frames, the text description of a window, and socket file
 * names that carry a class, pid and serial. Round trips send a value through an encoder and its
 * parser and compare the fields. The other cases damage a good input in one spot and expect a
 * refusal. Encoded builds the frames the tests start from and Poke overwrites header bytes at
 * fixed offsets, so a change to the header layout has to be followed here.
 */
#include "platform/foreign/frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace foreign;

namespace {

// wParam has its top and bottom bits set and lParam is negative, so a field cut to 32 bits or
// widened without its sign changes value. A payload over kMaxPayload gives an empty string instead
// of a frame.
std::string Encoded(FrameKind kind, std::int64_t result = 0, std::string payload = {}) {
    Frame f;
    f.kind = kind;
    f.message = 0x111;
    f.wParam = 0x8000000000000001ull;
    f.lParam = -5;
    f.result = result;
    f.payload = std::move(payload);
    return EncodeFrame(f);
}

// Writes the low bytes of v, lowest first: the value 2 over two bytes becomes 02 00. The string is
// not grown, so at + bytes has to stay within it.
void Poke(std::string& s, std::size_t at, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

TEST(Frame, RoundTripKeepsEveryField) {
    for (FrameKind kind : {FrameKind::Message, FrameKind::Describe, FrameKind::SetPos, FrameKind::Show,
                           FrameKind::Reply}) {
        // The explicit length 6 keeps the NUL and the b behind it; from the bare literal the
        // string would end after four characters.
        std::string payload = kind == FrameKind::Message ? std::string("D:\\a\0b", 6) : std::string();
        std::int64_t result = kind == FrameKind::Reply ? -1 : 0;
        std::string bytes = Encoded(kind, result, payload);
        ASSERT_EQ(bytes.size(), kFrameHeaderSize + payload.size());
        // A trailing byte of a following frame is not consumed.
        bytes.push_back('V');
        ParseResult r = ParseFrame(bytes.data(), bytes.size());
        ASSERT_EQ(r.status, ParseStatus::Complete);
        EXPECT_EQ(r.consumed, bytes.size() - 1);
        EXPECT_EQ(r.frame.kind, kind);
        EXPECT_EQ(r.frame.message, 0x111u);
        EXPECT_EQ(r.frame.wParam, 0x8000000000000001ull);
        EXPECT_EQ(r.frame.lParam, -5);
        EXPECT_EQ(r.frame.result, result);
        EXPECT_EQ(r.frame.payload, payload);
    }
}

TEST(Frame, EveryPrefixOfAValidFrameIsIncomplete) {
    std::string bytes = Encoded(FrameKind::Message, 0, "xyz");
    // Starts at zero bytes, so empty input counts as incomplete rather than malformed, and stops
    // one byte short of the whole frame.
    for (std::size_t n = 0; n < bytes.size(); ++n)
        EXPECT_EQ(ParseFrame(bytes.data(), n).status, ParseStatus::Incomplete) << n;
}

TEST(Frame, MalformedFramesAreRejectedAsSoonAsVisible) {
    struct Case {
        const char* what;
        std::size_t at;
        std::uint32_t value;
        int bytes;
        std::size_t keep;  // bytes handed to the parser
    };
    const std::string good = Encoded(FrameKind::Message);
    // Where keep is short it ends with the damaged field: a bad length at offset 8 is refused with
    // 12 bytes in hand, before the rest of the header arrives.
    const std::vector<Case> cases = {
        {"magic, first byte only", 0, 'X', 1, 1},
        {"magic", 0, 0x12345678, 4, good.size()},
        {"version", 4, 2, 2, 6},
        {"kind zero", 6, 0, 2, 8},
        {"kind unknown", 6, 0x80, 2, good.size()},
        {"length above the bound", 8, static_cast<std::uint32_t>(kMaxPayload + 1), 4, 12},
        {"length huge", 8, 0xFFFFFFFF, 4, 12},
        {"result in a request", 32, 7, 4, good.size()},
    };
    for (const Case& c : cases) {
        std::string bad = good;
        Poke(bad, c.at, c.value, c.bytes);
        EXPECT_EQ(ParseFrame(bad.data(), c.keep).status, ParseStatus::Malformed) << c.what;
    }
}

TEST(Frame, PayloadBound) {
    EXPECT_TRUE(Encoded(FrameKind::Message, 0, std::string(kMaxPayload, 'a')).size() > 0);
    // The bound itself is allowed; one byte more and the encoder returns nothing.
    EXPECT_TRUE(Encoded(FrameKind::Message, 0, std::string(kMaxPayload + 1, 'a')).empty());
}

TEST(Frame, PackedPairsKeepSigns) {
    // With {-1, 1}, a low half sign-extended before merging would overwrite the 1 above it with
    // ones.
    for (auto [lo, hi] : std::vector<std::pair<int, int>>{{0, 0}, {-1, 1}, {-32000, -32000}, {INT32_MAX, INT32_MIN}}) {
        std::uint64_t v = PackPair(lo, hi);
        EXPECT_EQ(PairLow(v), lo);
        EXPECT_EQ(PairHigh(v), hi);
    }
}

TEST(Description, RoundTripWithAwkwardText) {
    WindowDescription d;
    d.className = "Winamp v1.x";
    // The text is one key=value per line with backslash escapes, so each of these characters would
    // break the parse if written raw or unescaped wrongly.
    d.title = "line\nbreak \\ and = sign";
    d.pid = 4242;
    d.executable = "/tmp/\xD0\x93\xD0\xBB\xD0\xB0\xD0\xB2\xD0\xB0/winamp";
    // The bottom lies above the top: the rectangle travels as given and is not put in order.
    d.rect = RECT{-10, 20, 300, -40};
    d.visible = true;
    auto back = ParseDescription(EncodeDescription(d));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->className, d.className);
    EXPECT_EQ(back->title, d.title);
    EXPECT_EQ(back->pid, d.pid);
    EXPECT_EQ(back->executable, d.executable);
    EXPECT_EQ(back->rect.left, -10);
    EXPECT_EQ(back->rect.top, 20);
    EXPECT_EQ(back->rect.right, 300);
    EXPECT_EQ(back->rect.bottom, -40);
    EXPECT_TRUE(back->visible);
}

TEST(Description, RejectsBrokenText) {
    for (const char* text : {
             "title=x\npid=1\n",             // no class
             "class=A\n",                    // no pid
             "class=A\npid=0\n",             // pid not positive
             "class=A\npid=12x\n",           // bad number
             "class=A\npid=1",               // last line without its line feed
             "class=A\npid=1\nrect=1,2,3\n", // short rectangle
             "class=A\npid=1\nrect=1,2,3,4,5\n",
             "class=A\npid=1\nvisible=yes\n",
             "class=A\\q\npid=1\n",          // unknown escape
             "class=A\\\npid=1\n",           // escape at the end
             "=A\npid=1\n",                  // empty key
             "class\npid=1\n",               // no '='
         })
        EXPECT_FALSE(ParseDescription(text)) << text;
    // An unknown key is accepted as long as the class and a positive pid are there.
    EXPECT_TRUE(ParseDescription("class=A\npid=1\nfuture=whatever\n"));
}

TEST(SocketName, RoundTripAndRejects) {
    for (std::string cls : std::vector<std::string>{"Winamp v1.x", "a@b.sock", "%41", "\xC7\xE0\xEA", "x"}) {
        std::string name = SocketFileName(cls, 77, 3);
        EXPECT_EQ(name.find('/'), std::string::npos);
        auto back = ParseSocketFileName(name);
        ASSERT_TRUE(back) << name;
        EXPECT_EQ(back->className, cls);
        EXPECT_EQ(back->pid, 77);
        EXPECT_EQ(back->serial, 3u);
    }
    EXPECT_EQ(SocketFileName("Winamp v1.x", 12, 0), "Winamp%20v1.x@12.0.sock");
    // A class has one spelling only: "a%41" is refused because A needs no escape, and a raw space
    // because it does.
    for (const char* name : {".", "..", "x.sock", "@1.0.sock", "a@0.0.sock", "a@-1.0.sock", "a@1.sock", "a@1.0.sock.tmp",
                             "a b@1.0.sock", "a%2@1.0.sock", "a%41@1.0.sock", "a%zz@1.0.sock", "a@1.x.sock"})
        EXPECT_FALSE(ParseSocketFileName(name)) << name;
}
