// The position journal: its slots, what survives a torn or garbled file, the
// writer thread, and the main window's recovery on the fake host after a run
// that ended without its shut-down save.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/PlayerApp.h"
#include "app/PlayerDlg.h"
#include "host/fake/fake_host.h"
#include "platform/base/cp1251.h"
#include "platform/kernel/kernel.h"
#include "platform/registry/registry.h"
#include "platform/user/user.h"
#include "playback/Journal.h"

namespace {

using journal::Record;
using journal::State;

// The chapter text carries a colon, a backslash and a line feed, so an encoding that splits its
// fields on one of these would not give the record back. Tests that post to a `Writer` pass 0 as
// the sequence, because the writer numbers the records itself.
Record Sample(std::uint64_t sequence, std::int32_t position) {
    Record r;
    r.sequence = sequence;
    r.whenMs = 1766200000123;
    r.state = State::Playing;
    r.position = position;
    r.trackPath = "Глава 1\\02 Дорога.mp3"_cp;
    r.chapter = "Глава 1 : \\ край\nземли"_cp;
    r.track = "Дорога"_cp;
    return r;
}

std::string TempPath(const char* name) { return kernel::HomeDir() + "/" + name; }

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(JournalSlot, RoundTripsEveryFieldAndState) {
    for (State s : {State::Playing, State::Paused, State::Stopped, State::Closed}) {
        Record r = Sample(7, 123456);
        r.state = s;
        std::string slot = journal::EncodeSlot(r);
        // The slot keeps one size whatever the texts hold. The file tests rely on this when they
        // look for the second slot at offset `kSlotSize`.
        ASSERT_EQ(slot.size(), journal::kSlotSize);
        EXPECT_EQ(journal::DecodeSlot(slot), r);
    }
    // Three empty texts in a row must still come back as three separate fields, and position 0 as
    // a real position.
    Record empty = Sample(1, 0);
    empty.trackPath = empty.chapter = empty.track = "";
    EXPECT_EQ(journal::DecodeSlot(journal::EncodeSlot(empty)), empty);
}

TEST(JournalSlot, DamagedSlotsAreNeverTrusted) {
    const std::string good = journal::EncodeSlot(Sample(3, 5000));
    // The header is a line of text, so the first line feed ends it and the body starts one byte
    // later. The line feed inside Sample's chapter cannot be met first, since it lies in the body.
    const std::size_t body = good.find('\n') + 1;
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::string flipped = good;
    // Only the lowest bit of the thirteenth body byte changes. Header and size stay as they were,
    // so the decoder has to notice it from the body's content.
    flipped[body + 12] ^= 0x01;
    // The lost part is filled with zeros up to the old size, as the slot would otherwise be
    // refused for being short and the content would not be tested.
    std::string torn = good.substr(0, body + 20) + std::string(good.size() - body - 20, '\0');
    std::string longer = good;
    // This depends on the header's layout: the search starts at offset 6, and the digit replaced
    // stands ten characters after the space found there. If a header field changes its width, this
    // offset has to move with it.
    longer.replace(good.find(' ', 4 + 2) + 10, 1, "9");  // a body length past the slot
    // In the "first half only" case `body` is the header's length, so `body / 2` cuts within the
    // header and no line feed is left at all.
    const Case cases[] = {
        {"empty", ""},
        {"zeros", std::string(journal::kSlotSize, '\0')},
        {"garbage", std::string(journal::kSlotSize, 'x')},
        {"one bit of the body", flipped},
        {"torn after 20 bytes of body", torn},
        {"first half only", good.substr(0, body / 2)},
        {"other magic", "VJ2" + good.substr(3)},
        {"length past the slot", longer},
    };
    for (const Case& c : cases) EXPECT_FALSE(journal::DecodeSlot(c.bytes).has_value()) << c.what;
}

TEST(JournalFile, NewestIntactSlotWinsAndGarbageIsIgnoredAloud) {
    const std::string path = TempPath("journal-slots");
    const std::string older = journal::EncodeSlot(Sample(4, 100));
    const std::string newer = journal::EncodeSlot(Sample(5, 125));
    std::string torn = newer;
    // Thirty bytes are overwritten in place, so the slot keeps its length and the slot beside it
    // keeps its offset.
    std::memset(torn.data() + 40, 'z', 30);

    WriteFile(path, older + newer);
    EXPECT_EQ(journal::Read(path)->position, 125);
    WriteFile(path, newer + older);
    // Sequence 5 beats sequence 4 from either place in the file, so the order of the slots says
    // nothing about their age.
    EXPECT_EQ(journal::Read(path)->position, 125);
    // The newest write was torn by a crash: the one before it holds.
    WriteFile(path, older + torn);
    EXPECT_EQ(journal::Read(path)->position, 100);

    // Nothing intact: nothing, and one line on stderr.
    WriteFile(path, std::string(3000, '\x7f'));
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(journal::Read(path).has_value());
    std::string err = ::testing::internal::GetCapturedStderr();
    // Counting line feeds shows that the whole file gets one message, not one for each bad slot.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("journal: "), std::string::npos) << err;

    // No file: nothing, quietly.
    std::filesystem::remove(path);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(journal::Read(path).has_value());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(JournalWriter, AlternatesSlotsAndContinuesTheSequence) {
    const std::string path = TempPath("journal-writer");
    std::filesystem::remove(path);
    {
        journal::Writer w;
        ASSERT_TRUE(w.Open(path));
        // Each Post is followed by its own Flush, since a record still waiting may be replaced by
        // the next one and the count of two writes would then not hold. The second argument asks
        // for a sync, which is why two writes give one sync.
        w.Post(Sample(0, 10), false);
        w.Flush();
        w.Post(Sample(0, 20), true);
        w.Flush();
        EXPECT_EQ(w.counts().writes, 2u);
        EXPECT_EQ(w.counts().syncs, 1u);
    }
    // Owner read and write only, that is mode 0600.
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::string bytes = ReadFile(path);
    ASSERT_EQ(bytes.size(), 2 * journal::kSlotSize);
    // The views point into `bytes` without copying, so the string must stay unchanged while they
    // are in use. The size check above makes the second substr exactly one slot long.
    auto first = journal::DecodeSlot(std::string_view(bytes).substr(0, journal::kSlotSize));
    auto second = journal::DecodeSlot(std::string_view(bytes).substr(journal::kSlotSize));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->position, 10);
    EXPECT_EQ(second->position, 20);

    // A new writer (the next run) goes on after the newest record and writes
    // over the older slot; a burst keeps only the newest record at most.
    journal::Writer w;
    ASSERT_TRUE(w.Open(path));
    for (int i = 1; i <= 50; ++i) w.Post(Sample(0, 1000 + i), false);
    w.Close();
    auto r = journal::Read(path);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->position, 1050);
    // The posted records all carry sequence 0, so a number above 2 can only come from the writer
    // having continued from what it found in the file.
    EXPECT_GT(r->sequence, 2u);
    bytes = ReadFile(path);
    EXPECT_EQ(journal::DecodeSlot(std::string_view(bytes).substr(journal::kSlotSize))->position, 20)
        << "the newest slot of the last run is kept while the other is written";
}

TEST(JournalFile, PathIsBesideTheRegistryWithASafeName) {
    EXPECT_EQ(journal::PathFor("/h", "QZ-MP3-417"), "/h/journal-QZ-MP3-417");
    // Each dot, slash, space and control character becomes one underscore, while letters, digits
    // and hyphens stay. The eight characters of "../x y/\x01" thus give the eight of "___x_y__",
    // and the name cannot lead out of the directory.
    EXPECT_EQ(journal::PathFor("/h", "../x y/\x01"), "/h/journal-___x_y__");
}

// ---- the main window -------------------------------------------------------------

constexpr const char* kRegistryKey = "HKEY_CURRENT_USER\\Software\\Quillon\\Vellora";
const char* const kLast = "QZ-MP3-417_LastUsed";
const char* const kLists = "QZ-MP3-417_Bookmarks";

class JournalRecovery : public ::testing::Test {
protected:
    void SetUp() override {
        host::SetCurrent(&fake);
        theApp.AdoptRegistryKey(strdup(kRegistryKey));
        registry::ResetForTesting();
        fake.SetDesktopRect({0, 0, 1024, 768});
    }
    // The window state is reset while the fake host is still current. The host itself is a member
    // of the fixture and outlives this call.
    void TearDown() override {
        user::ResetForTests();
        host::SetCurrent(nullptr);
    }
    static std::string Text(const char* section, const std::string& name) {
        return theApp.GetProfileString(section, name.c_str(), "");
    }
    // A missing number reads as -1, so it cannot be mistaken for a stored position 0.
    static int Number(const char* section, const std::string& name) {
        return static_cast<int>(theApp.GetProfileInt(section, name.c_str(), -1));
    }
    // What a run restored and what the profile held while it ran.
    struct Seen {
        std::string chapter, track, path, entryPath;
        std::string last0, last0File, last1, last2, bookmark0;
        int last0Pos = -1, last1Pos = -1, bookmark0Pos = -1, windowX = -1;
    };
    // Runs the main window once, from start to clean close. DoModal blocks, so the timed callback
    // takes the snapshot while the window is still open: the values show what the start restored,
    // before the shut-down save changes the lists. The callback holds `dlg` and `seen` by
    // reference, which works because both outlive DoModal.
    Seen Run() {
        fake.AnswerMessageBox(IDNO);
        CPlayerDlg dlg;
        Seen seen;
        fake.After(1500, [&] {
            // The values are matched to Seen's members by position alone, so a member added or
            // moved there must be added or moved here too.
            seen = Seen{dlg.chapterTitle, dlg.trackTitle, dlg.trackPath,
                        dlg.currentEntry ? std::string(dlg.currentEntry->path) : std::string(),
                        Text(kLists, "Last0"),      Text(kLists, "Last0File"), Text(kLists, "Last1"),
                        Text(kLists, "Last2"),      Text(kLists, "Bookmark0"), Number(kLists, "Last0Pos"),
                        Number(kLists, "Last1Pos"), Number(kLists, "Bookmark0Pos"), Number("VelloraWnd", "X")};
            // Closing the window is what lets DoModal return; without it the run would not end.
            fake.Close(user::HostWindowOf(dlg.m_hWnd));
        });
        dlg.DoModal();
        return seen;
    }
    host::fake::FakeHost fake;
};

TEST_F(JournalRecovery, ARunWithoutItsSaveIsFinishedFromTheJournal) {
    const std::string path = journal::PathFor(kernel::HomeDir(), "QZ-MP3-417");
    std::filesystem::remove(path);
    // A clean first run: the first track, and a bookmark and the window place
    // that recovery must leave alone.
    Seen first = Run();
    first.path = first.entryPath;  // the first start selects the first track
    ASSERT_FALSE(first.path.empty());
    theApp.WriteProfileString(kLists, "Bookmark0", "Закладка"_cp);
    theApp.WriteProfileString(kLists, "Bookmark0File", first.path.c_str());
    theApp.WriteProfileInt(kLists, "Bookmark0Pos", 77);
    theApp.WriteProfileInt("VelloraWnd", "X", 40);
    // The values above have to outlast the ResetForTesting that comes before the next run.
    ASSERT_TRUE(registry::Flush());
    EXPECT_EQ(journal::Read(path)->state, State::Closed) << "a clean end hands the place over";
    // Read after the run has closed, so unlike the values in `first` it includes the shut-down
    // save.
    const std::string recent0 = Text(kLists, "Last0");

    // The next run played the same track up to 01:40 and was killed.
    Record crashed = Sample(0, 2500);
    crashed.chapter = first.chapter;
    crashed.track = first.track;
    crashed.trackPath = first.path;
    {
        journal::Writer w;
        ASSERT_TRUE(w.Open(path));
        // No Flush is needed: the writer ends with this block, and the record must be in the file
        // before the next run reads it.
        w.Post(crashed, true);
    }
    registry::ResetForTesting();
    Seen recovered = Run();
    EXPECT_EQ(recovered.chapter, first.chapter);
    EXPECT_EQ(recovered.track, first.track);
    EXPECT_EQ(recovered.path, first.path);
    EXPECT_EQ(recovered.last0, first.track);
    EXPECT_EQ(recovered.last0File, first.path);
    EXPECT_EQ(recovered.last0Pos, 2500) << "the position the shut-down save would have written";
    EXPECT_EQ(recovered.last1, recent0) << "the recent positions before it are pushed down, not lost";
    EXPECT_EQ(recovered.bookmark0, "Закладка"_cp);
    EXPECT_EQ(recovered.bookmark0Pos, 77);
    EXPECT_EQ(recovered.windowX, 40);
    EXPECT_EQ(journal::Read(path)->state, State::Closed);

    // Taken over once: the next start adds nothing of it again; the run
    // before pushed it down by one with its own clean end.
    Seen next = Run();
    EXPECT_EQ(next.last1Pos, 2500);
    EXPECT_EQ(next.last2, recent0);
}

TEST_F(JournalRecovery, AGarbledJournalChangesNothing) {
    const std::string path = journal::PathFor(kernel::HomeDir(), "QZ-MP3-417");
    Run();
    // Taken after the first run's own save. The second run's snapshot comes before its close, so
    // both values must match exactly if the garbled file added nothing.
    const std::string before = Text(kLists, "Last0");
    const int beforePos = Number(kLists, "Last0Pos");
    WriteFile(path, std::string(4096, 'V'));
    registry::ResetForTesting();
    ::testing::internal::CaptureStderr();
    Seen seen = Run();
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("journal: "), std::string::npos);
    EXPECT_EQ(seen.last0, before);
    EXPECT_EQ(seen.last0Pos, beforePos);
}

}  // namespace
