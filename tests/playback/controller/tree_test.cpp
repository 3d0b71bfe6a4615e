// Moving through the book tree: the next and previous track, the end of the
// book before the listener's folders, and the end of a track chaining on.
#include <filesystem>
#include <initializer_list>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>

#include "book/BookTree.h"
#include "book/Folders.h"
#include "platform/base/cp1251.h"
#include "platform/registry/registry.h"
#include "tests/playback/controller/controller_fixture.h"

namespace controllertest {

namespace {

class TreeTest : public ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        dlg.DeleteTreeItems(nullptr);  // each test lays out a tree of its own
        dlg.currentEntry = nullptr;
        Fill();
    }
    // Track files (copies of a short sound) and their cached lengths.
    void Tracks(std::initializer_list<const char*> files) {
        for (const char* file : files) {
            std::string rel = file;
            std::filesystem::path target = std::filesystem::path(folder) / rel;
            std::filesystem::create_directories(target.parent_path());
            std::filesystem::copy_file(folder + "/one.mp3", target, std::filesystem::copy_options::skip_existing);
            for (char& c : rel)
                if (c == '/') c = '\\';
            dlg.trackLengths[Full(rel.c_str())] = "1500";
        }
    }
    // Two chapters, then the listener's folders.
    virtual void Fill() {
        Tracks({"ch1/1.mp3", "ch1/2.mp3", "ch2/1.mp3"});
        HTREEITEM c1 = Add(TVI_ROOT, "Глава 1"_cp, "", -1);
        Add(c1, "1-1", "ch1\\1.mp3", -1);
        Add(c1, "1-2", "ch1\\2.mp3", -1);
        HTREEITEM c2 = Add(TVI_ROOT, "Глава 2"_cp, "", -1);
        Add(c2, "2-1", "ch2\\1.mp3", -1);
        HTREEITEM marks = Add(TVI_ROOT, book::kBookmarksFolder, "", -1);
        Add(marks, "Закладка"_cp, "ch1\\2.mp3", 50);
        Add(TVI_ROOT, book::kRecentFolder, "", -1);
    }

    // The tree owns the entry from here on.
    HTREEITEM Add(HTREEITEM parent, const std::string& name, const char* path, std::int32_t time) {
        auto* entry = new TocEntry;
        entry->SetName(name);
        entry->SetPath(path);
        entry->time = time;
        HTREEITEM item = dlg.bookTree->InsertItem(TVIF_TEXT | TVIF_PARAM, entry->name, 0, 0, 0, 0,
                                                  reinterpret_cast<LPARAM>(entry), parent, TVI_LAST);
        dlg.bookTree->Expand(parent == TVI_ROOT ? item : parent, TVE_EXPAND);
        return item;
    }
    // Selects the item and starts it as a double-click does.
    void StartItem(const std::string& title) {
        HTREEITEM item = dlg.bookTree->FindItemByText(title, TVI_ROOT);
        ASSERT_NE(item, nullptr) << title;
        dlg.bookTree->SelectItem(item);
        auto* entry = reinterpret_cast<TocEntry*>(dlg.bookTree->GetItemData(item));
        ASSERT_EQ(dlg.currentEntry, entry) << "the selection change names the entry";
        dlg.trackTitle = entry->name;
        dlg.trackPath = entry->path;
        dlg.PlayCurrentTrack();
    }
    bool Playing() { return Thumb()->currentImage && dlg.paused == 0 && Pressed("PlayButton"); }
};

}  // namespace

TEST_F(TreeTest, NextAndPreviousTrack) {
    struct Case {
        const char* from;
        bool next;
        const char* path;  // the track playing afterwards; none: stopped
        const char* chapter;
    } cases[] = {
        {"1-1", true, "ch1\\2.mp3", "Глава 1"},
        {"1-2", true, "ch2\\1.mp3", "Глава 2"},
        {"2-1", true, nullptr, nullptr},  // the listener's folders follow: the book is over
        {"1-2", false, "ch1\\1.mp3", "Глава 1"},
        {"2-1", false, "ch1\\2.mp3", "Глава 1"},
        {"1-1", false, "ch1\\1.mp3", "Глава 1"},  // the first track: nothing happens
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + (c.next ? " next" : " previous"));
        dlg.StopPlayback();
        StartItem(c.from);
        dlg.SeekTo(100);
        ASSERT_TRUE(Playing());
        const std::string before = dlg.trackPath;
        if (c.next)
            dlg.NextTrack();
        else
            dlg.PreviousTrack();
        if (c.path) {
            EXPECT_EQ(dlg.trackPath, c.path);
            EXPECT_EQ(dlg.chapterTitle, cp1251::Utf8ToCp1251(c.chapter));
            EXPECT_TRUE(Playing());
            EXPECT_EQ(theMediaPlayer.currentFile, Full(c.path));
            if (dlg.trackPath != before) {
                EXPECT_EQ(dlg.resumePosition, 0) << "a new track starts at 0";
            }
        } else {
            EXPECT_EQ(dlg.trackPath, before);
            EXPECT_FALSE(Playing());
            EXPECT_EQ(Thumb()->currentImage, nullptr);
            EXPECT_EQ(TimersFiredDuring(70000), std::vector<UINT_PTR>{});
        }
    }
}

// A first start selects the first track without naming it: Play starts the
// selected entry all the same.
TEST_F(TreeTest, PlayStartsTheSelectedTrackBeforeAnyWasNamed) {
    dlg.trackPath.clear();
    dlg.trackTitle.clear();
    dlg.bookTree->SelectItem(dlg.bookTree->FindItemByText("1-1", TVI_ROOT));
    dlg.PlayCurrentTrack();
    EXPECT_EQ(dlg.trackPath, "ch1\\1.mp3");
    EXPECT_EQ(theMediaPlayer.currentFile, Full("ch1\\1.mp3"));
    EXPECT_TRUE(Playing());
    EXPECT_EQ(TimersFiredDuring(600), (std::vector<UINT_PTR>{TIMER_POSITION}));
}

namespace {

// The gain of the graph's volume element when the first buffer of a graph
// leaves the disc's filter (a plain converter stands in for it): one entry
// per graph built.
struct FirstBufferGains {
    std::mutex lock;
    std::vector<double> gains;
    std::vector<double> Take() {
        std::lock_guard<std::mutex> hold(lock);
        return std::exchange(gains, {});
    }
};
FirstBufferGains& Gains() {
    static FirstBufferGains g;
    return g;
}

GstPadProbeReturn OnFirstBuffer(GstPad* pad, GstPadProbeInfo*, gpointer) {
    GstElement* filter = gst_pad_get_parent_element(pad);
    GstObject* bin = filter ? gst_element_get_parent(filter) : nullptr;
    double gain = -1;
    if (bin) {
        GstIterator* it = gst_bin_iterate_elements(GST_BIN(bin));
        GValue item = G_VALUE_INIT;
        while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
            auto* e = GST_ELEMENT(g_value_get_object(&item));
            GstElementFactory* f = gst_element_get_factory(e);
            if (f && std::string(GST_OBJECT_NAME(f)) == "volume") g_object_get(e, "volume", &gain, nullptr);
            g_value_reset(&item);
        }
        g_value_unset(&item);
        gst_iterator_free(it);
        gst_object_unref(bin);
    }
    if (filter) gst_object_unref(filter);
    std::lock_guard<std::mutex> hold(Gains().lock);
    Gains().gains.push_back(gain);
    return GST_PAD_PROBE_REMOVE;
}

}  // namespace

// Every new graph plays at the slider's level from its first buffer on: the
// start, the resume after a pause, the next track and the restore of a
// saved volume at the next start.
TEST_F(TreeTest, EveryNewGraphStartsAtTheSlidersVolume) {
    com::RegisterClass(CLSID_Orvoaudio, [](REFIID iid, void** out) {
        auto* filter = dshow::detail::MakeElementFilter("audioconvert");
        GstPad* src = gst_element_get_static_pad(filter->element(), "src");
        gst_pad_add_probe(src, GST_PAD_PROBE_TYPE_BUFFER, OnFirstBuffer, nullptr, nullptr);
        gst_object_unref(src);
        return Hand(static_cast<IBaseFilter*>(filter), iid, out);
    });
    // The gain the volume element applies at a slider level (the graph's
    // hundredths of a decibel for that level).
    auto gainAt = [](std::int32_t level) {
        double x = std::log10(10.0 * level) / 3.0;
        return dshow::LinearGain(static_cast<LONG>(static_cast<float>(x) * 10000 - 10000));
    };
    auto firstGain = [&](const char* what) {
        std::vector<double> gains = Gains().Take();
        EXPECT_FALSE(gains.empty()) << what << ": no graph was built";
        return gains.empty() ? -1.0 : gains.front();
    };
    Gains().Take();

    dlg.SetVolume(30);
    StartItem("1-1");
    EXPECT_NEAR(firstGain("play"), gainAt(30), 1e-6);

    dlg.TogglePause();
    dlg.SetVolume(60);
    dlg.TogglePause();
    EXPECT_NEAR(firstGain("resume"), gainAt(60), 1e-6);

    dlg.NextTrack();
    EXPECT_EQ(dlg.trackPath, "ch1\\2.mp3");
    EXPECT_NEAR(firstGain("next track"), gainAt(60), 1e-6);

    // The next start: the saved volume, restored before anything plays.
    dlg.StopPlayback();
    dlg.SetVolume(100);
    registry::ResetForTesting();
    theApp.AdoptRegistryKey(strdup("HKEY_CURRENT_USER\\Software\\Quillon\\Vellora"));
    theApp.WriteProfileString("_LastUsed", "Chapter", "Глава 1"_cp);
    theApp.WriteProfileString("_LastUsed", "Track", "1-1");
    theApp.WriteProfileInt("_LastUsed", "Volume", 20);
    theApp.WriteProfileInt("_LastUsed", "Position", 0);
    theApp.WriteProfileString("_Bookmarks", "Last0", "1-1");
    theApp.WriteProfileString("_Bookmarks", "Last0File", "ch1\\1.mp3");
    dlg.RestoreState();
    ASSERT_EQ(dlg.volume, 20);
    dlg.PlayCurrentTrack();
    EXPECT_EQ(theMediaPlayer.currentFile, Full("ch1\\1.mp3"));
    EXPECT_NEAR(firstGain("restart"), gainAt(20), 1e-6);
    theApp.AdoptRegistryKey(nullptr);
    registry::ResetForTesting();
}

TEST_F(TreeTest, TheEndOfATrackStartsTheNextOne) {
    dlg.trackLengths[Full("ch1\\1.mp3")] = "25";
    StartItem("1-1");
    std::uint64_t started = fake.NowMs();
    ASSERT_EQ(RunUntilTimer(TIMER_TRACK_END, 5000) - started, 25u * 40u + 120u);
    EXPECT_EQ(dlg.trackPath, "ch1\\2.mp3");
    EXPECT_TRUE(Playing());
    EXPECT_EQ(dlg.bookTree->GetItemText(dlg.bookTree->GetSelectedItem()), "1-2");
}

TEST_F(TreeTest, ABookmarkStartsAtItsSavedPosition) {
    StartItem("Закладка"_cp);
    EXPECT_EQ(dlg.chapterTitle, book::kBookmarksFolder);
    EXPECT_EQ(dlg.resumePosition, 50);
    EXPECT_NEAR(dlg.GetPlayPosition(), 50, 1);
    // After a stop, an ordinary track starts at 0.
    dlg.StopPlayback();
    StartItem("1-1");
    EXPECT_EQ(dlg.resumePosition, 0);
    EXPECT_LT(dlg.GetPlayPosition(), 10);
}

// The next start after a run that began at a bookmark and played on: Play
// goes on where the listener stopped, not at the bookmark's own time. Once
// stopped, or after another selection, the bookmark starts at its time again.
TEST_F(TreeTest, TheNextStartResumesWhereABookmarkedRunStopped) {
    registry::ResetForTesting();
    theApp.AdoptRegistryKey(strdup("HKEY_CURRENT_USER\\Software\\Quillon\\Vellora"));
    theApp.WriteProfileString("_LastUsed", "Chapter", book::kBookmarksFolder.c_str());
    theApp.WriteProfileString("_LastUsed", "Track", "Закладка"_cp);
    theApp.WriteProfileInt("_LastUsed", "Position", 20);
    theApp.WriteProfileString("_Bookmarks", "Last0", "Закладка"_cp);
    theApp.WriteProfileString("_Bookmarks", "Last0File", "ch1\\2.mp3");
    theApp.WriteProfileInt("_Bookmarks", "Last0Pos", 20);
    dlg.RestoreState();
    HTREEITEM mark = dlg.bookTree->FindItemByText("Закладка"_cp, TVI_ROOT);
    ASSERT_EQ(dlg.bookTree->GetSelectedItem(), mark);

    dlg.PlayCurrentTrack();
    EXPECT_EQ(theMediaPlayer.currentFile, Full("ch1\\2.mp3"));
    EXPECT_EQ(dlg.resumePosition, 20);
    EXPECT_NEAR(dlg.GetPlayPosition(), 20, 1);

    dlg.StopPlayback();
    dlg.PlayCurrentTrack();
    EXPECT_EQ(dlg.resumePosition, 50) << "started again, the bookmark begins at its own time";

    dlg.StopPlayback();
    dlg.RestoreState();
    dlg.bookTree->SelectItem(dlg.bookTree->FindItemByText("1-1", TVI_ROOT));
    dlg.bookTree->SelectItem(mark);
    dlg.PlayCurrentTrack();
    EXPECT_EQ(dlg.resumePosition, 50) << "chosen again in the tree";
    theApp.AdoptRegistryKey(nullptr);
    registry::ResetForTesting();
}

// A disc copy without its track files: the first track is tried, at once,
// and the walk stops there instead of passing through the whole book.
TEST_F(TreeTest, ADiscWithEveryTrackMissingStopsAfterTheFirst) {
    for (const char* file : {"ch1/1.mp3", "ch1/2.mp3", "ch2/1.mp3"}) std::filesystem::remove(folder + "/" + file);
    dlg.trackLengths.clear();
    const std::size_t boxes = fake.MessageBoxes().size();
    const std::uint64_t before = fake.NowMs();
    testing::internal::CaptureStderr();
    StartItem("1-1");
    EXPECT_EQ(fake.NowMs() - before, 80u) << "only the settle before a start";
    EXPECT_EQ(TimersFiredDuring(10000), std::vector<UINT_PTR>{});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(dlg.trackPath, "ch1\\1.mp3");
    EXPECT_FALSE(Playing());
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(fake.MessageBoxes().size() - boxes, 1u);
    // The next track, asked for by the listener, is tried on its own.
    dlg.NextTrack();
    EXPECT_EQ(dlg.trackPath, "ch1\\2.mp3");
    EXPECT_FALSE(Playing());
    EXPECT_EQ(fake.MessageBoxes().size() - boxes, 1u) << "told once per run";
}

namespace {

// Parts holding chapters holding tracks, a heading without a file among the
// tracks, and two bookmarks with their own files.
class PartsTest : public TreeTest {
protected:
    void Fill() override {
        Tracks({"a/1-1.mp3", "a/2-1.mp3", "b/1-1.mp3", "m/1.mp3", "m/2.mp3"});
        HTREEITEM a = Add(TVI_ROOT, "Часть A"_cp, "", -1);
        HTREEITEM a1 = Add(a, "A1", "", -1);
        Add(a1, "a1-1", "a\\1-1.mp3", -1);
        HTREEITEM a2 = Add(a, "A2", "", -1);
        Add(a2, "a2-1", "a\\2-1.mp3", -1);
        HTREEITEM b = Add(TVI_ROOT, "Часть B"_cp, "", -1);
        HTREEITEM b1 = Add(b, "B1", "", -1);
        Add(b1, "b1-1", "b\\1-1.mp3", -1);
        Add(b1, "Раздел"_cp, "", -1);
        HTREEITEM marks = Add(TVI_ROOT, book::kBookmarksFolder, "", -1);
        Add(marks, "mark1", "m\\1.mp3", 50);
        Add(marks, "mark2", "m\\2.mp3", 70);
        Add(TVI_ROOT, book::kRecentFolder, "", -1);
    }
};

}  // namespace

// What the walk selects and what the captions and the player show after it.
TEST_F(PartsTest, NextAndPreviousAcrossPartsHeadingsAndBookmarks) {
    struct Case {
        const char* from;
        bool next;
        const char* path;     // the current track afterwards
        const char* chapter;  // the chapter caption
        const char* title;    // the track caption
        bool playing;
        std::int32_t resume;
    } cases[] = {
        // The last track of a part goes on with the next part's first track.
        {"a2-1", true, "b\\1-1.mp3", "B1", "b1-1", true, 0},
        {"b1-1", false, "a\\2-1.mp3", "A2", "a2-1", true, 0},
        {"a2-1", false, "a\\1-1.mp3", "A1", "a1-1", true, 0},
        // A heading without a file: its name becomes the chapter caption, the
        // track caption is emptied and nothing plays.
        {"b1-1", true, "", "Раздел", "", false, 0},
        // Inside the bookmarks the walk stops instead of playing.
        {"mark1", true, "m\\2.mp3", "Закладки", "mark2", false, 0},
        {"mark2", true, "m\\2.mp3", "Закладки", "mark2", false, 0},
        // Backwards there is no such check: the bookmark plays from its place.
        {"mark2", false, "m\\1.mp3", "Закладки", "mark1", true, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + (c.next ? " next" : " previous"));
        dlg.StopPlayback();
        StartItem(c.from);
        dlg.SeekTo(100);
        ASSERT_TRUE(Playing());
        if (c.next)
            dlg.NextTrack();
        else
            dlg.PreviousTrack();
        EXPECT_EQ(dlg.trackPath, c.path);
        EXPECT_EQ(dlg.chapterTitle, cp1251::Utf8ToCp1251(c.chapter));
        EXPECT_EQ(dlg.trackTitle, c.title);
        EXPECT_EQ(Playing(), c.playing);
        EXPECT_EQ(dlg.resumePosition, c.resume);
        if (c.playing)
            EXPECT_EQ(theMediaPlayer.currentFile, Full(c.path));
        else
            EXPECT_EQ(Thumb()->currentImage, nullptr);
    }
}

}  // namespace controllertest
