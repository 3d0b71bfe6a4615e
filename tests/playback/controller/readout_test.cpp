// The read-out tells where the listener is: the restored place after a
// start, the place Play continues from after a stop and at the end of the
// book, and the time left of the track after a click on it, kept for the
// next run. A small book of real tracks on the fake host.
#include <cstring>

#include "book/BookTree.h"
#include "book/Folders.h"
#include "playback/TimeFormat.h"
#include "platform/registry/registry.h"
#include "tests/playback/controller/controller_fixture.h"

namespace controllertest {

namespace {

const char* const kRegistryKey = "HKEY_CURRENT_USER\\Software\\Quillon\\Vellora";

// One chapter with a short and a long track; the listener's folders follow.
std::string TwoTrackBook() {
    std::string s;
    for (const char* l : {"QZ-RO", "Глава 1"_cp, "", "0", "qqq", "qqq", "qqq", "Первая"_cp, "one.mp3", "0",
                          "Длинная"_cp, "long.mp3", "0", "", "", ""})
        s += std::string(l) + "\r\n";
    return s;
}

}  // namespace

class ReadOutTest : public ControllerTest {
protected:
    void SetUp() override {
        RegisterGraphClasses();
        theMediaPlayer.CloseGraph();
        theMediaPlayer.useWinamp = 0;
        theMediaPlayer.currentFile.clear();
        theApp.AdoptRegistryKey(strdup(kRegistryKey));
        mainwindow::FreshRegistry();
    }
    // A last state as a clean end of the previous run leaves it.
    static void SavedPlace(const char* track, int position) {
        theApp.WriteProfileString("QZ-RO_LastUsed", "Chapter", "Глава 1"_cp);
        theApp.WriteProfileString("QZ-RO_LastUsed", "Track", track);
        theApp.WriteProfileInt("QZ-RO_LastUsed", "Position", position);
        theApp.WriteProfileString("QZ-RO_Bookmarks", "Last0", track);
        theApp.WriteProfileString("QZ-RO_Bookmarks", "Last0File", std::strcmp(track, "Первая"_cp) == 0 ? "one.mp3" : "long.mp3");
        theApp.WriteProfileInt("QZ-RO_Bookmarks", "Last0Pos", position);
    }
    // Opens the window on the book (the profile as it stands) and lets the
    // read-out learn the length of the place it shows.
    void OpenOn(CPlayerDlg& d, mainwindow::MainWindow& w) {
        ASSERT_TRUE(w.Open(fake, d, mainwindow::Options{.book = TwoTrackBook(), .freshRegistry = false}));
        Run(500);
    }
    void OpenOnBook() { OpenOn(dlg, window); }

    std::int32_t Length(const char* rel) { return std::atoi(dlg.trackLengths[Full(rel)].c_str()); }
    // Where the thumb that shows a place stands for position p of a track of length L.
    int ThumbXFor(std::int32_t p, std::int32_t length) {
        const CSkinElement& bar = E("SongPosition");
        return bar.x + static_cast<int>(std::int64_t{bar.width - Thumb()->width} * p / length);
    }
    // The presented pixel at the thumb's middle equals its picture's middle.
    bool ThumbDrawnAt(int x) {
        const CSkinElement& t = *Thumb();
        const int px = t.width / 2, py = t.height / 2;
        const std::uint8_t* bgrx = t.normalImage + ((t.height - 1 - py) * t.width + px) * 4;
        const std::uint32_t want = (std::uint32_t{bgrx[2]} << 16) | (std::uint32_t{bgrx[1]} << 8) | bgrx[0];
        return fake.Pixel(user::HostWindowOf(dlg.m_hWnd), x + px, t.y + py) == want;
    }
    // The time left of long.mp3 at p, in whole seconds rounded up.
    std::string Left(std::int32_t p) {
        return "-" + FormatTime((Length("long.mp3") - p + 24) / 25 * 25).substr(3, 5);
    }
    host::WindowId Win() { return user::HostWindowOf(dlg.m_hWnd); }
    HTREEITEM TrackItem(const char* name) { return dlg.bookTree->FindItemByText(name, TVI_ROOT); }
};

TEST_F(ReadOutTest, AfterAStartTheRestoredPlaceIsShownAndPlayContinuesThere) {
    SavedPlace("Длинная"_cp, 500);
    OpenOnBook();
    const std::int32_t length = Length("long.mp3");
    ASSERT_GT(length, 1600);
    EXPECT_EQ(Thumb()->currentImage, nullptr) << "nothing is loaded before Play";
    EXPECT_EQ(dlg.readOutShown, "00:20");
    EXPECT_EQ(dlg.idleThumbX, ThumbXFor(500, length));
    EXPECT_TRUE(ThumbDrawnAt(dlg.idleThumbX)) << "the thumb is on the screen at the place";
    // Play continues there, 3 s earlier (the rewind at a run's first start).
    dlg.PlayCurrentTrack();
    EXPECT_EQ(dlg.trackPath, "long.mp3");
    EXPECT_NEAR(dlg.GetPlayPosition(), 425, 3);
    RunUntilTimer(TIMER_POSITION, 1000);
    EXPECT_EQ(dlg.readOutShown, "00:17");
}

TEST_F(ReadOutTest, AfterStopAndAtTheEndOfTheBookItShowsWherePlayBegins) {
    SavedPlace("Первая"_cp, 50);
    OpenOnBook();
    dlg.PlayCurrentTrack();
    RunUntilTimer(TIMER_POSITION, 1000);
    ASSERT_EQ(dlg.readOutShown, "00:00") << "from 2 s, 3 s earlier";
    dlg.SeekTo(50);
    RunUntilTimer(TIMER_POSITION, 1000);
    ASSERT_EQ(dlg.readOutShown, "00:02");
    dlg.StopPlayback();
    dlg.Compose();  // callers repaint after a stop
    user::PumpPending();
    EXPECT_EQ(dlg.readOutShown, "00:00") << "Play begins the track again";
    EXPECT_EQ(dlg.idleThumbX, E("SongPosition").x);
    EXPECT_TRUE(ThumbDrawnAt(dlg.idleThumbX));

    // The last track plays out: the book is over, the read-out is at the
    // start of that track, where Play begins it again.
    dlg.bookTree->SelectItem(TrackItem("Длинная"_cp));
    Start(*dlg.currentEntry);
    dlg.SeekTo(Length("long.mp3") - 20);
    RunUntilTimer(TIMER_TRACK_END, 3000);
    Run(100);
    EXPECT_EQ(Thumb()->currentImage, nullptr) << "stopped";
    EXPECT_EQ(dlg.readOutShown, "00:00");
    EXPECT_EQ(dlg.idleThumbX, E("SongPosition").x);
    EXPECT_EQ(std::string(dlg.currentEntry->path), "long.mp3");
    dlg.ToggleReadOut();
    EXPECT_EQ(dlg.readOutShown, Left(0)) << "the whole track is left";
    dlg.PlayCurrentTrack();
    EXPECT_EQ(dlg.trackPath, "long.mp3");
    EXPECT_LT(dlg.GetPlayPosition(), 10);

    // A bookmark selected while stopped: Play starts at its own place.
    dlg.StopPlayback();
    CBookTreeCtrl& tree = *dlg.bookTree;
    TocEntry* mark = new TocEntry;
    mark->SetName("Закладка"_cp);
    mark->SetPath("long.mp3");
    mark->time = 1000;
    HTREEITEM item = tree.InsertItem("Закладка"_cp, tree.FindItemByText(book::kBookmarksFolder, TVI_ROOT));
    tree.SetItemData(item, reinterpret_cast<DWORD_PTR>(mark));
    tree.SelectItem(item);
    EXPECT_EQ(dlg.readOutShown, Left(1000));
    EXPECT_EQ(dlg.idleThumbX, ThumbXFor(1000, Length("long.mp3")));
}

TEST_F(ReadOutTest, TimeLeftAtKnownPlaces) {
    SavedPlace("Длинная"_cp, 0);
    OpenOnBook();
    dlg.trackLengths[Full("long.mp3")] = "1650";
    dlg.trackLengths[Full("hour.mp3")] = "97500";  // 1:05:00
    struct Case {
        const char* path;
        std::int32_t position;
        bool remaining;
        const char* shown;
    } cases[] = {
        {"long.mp3", 500, false, "00:20"},
        {"long.mp3", 0, true, "-01:06"},
        {"long.mp3", 1, true, "-01:06"},   // whole seconds left, rounded up
        {"long.mp3", 1000, true, "-00:26"},
        {"long.mp3", 1625, true, "-00:01"},
        {"long.mp3", 1650, true, "-00:00"},
        {"long.mp3", 1700, true, "-00:00"},  // past the end (a skip forward)
        {"hour.mp3", 0, true, "-05:00"},     // minutes and seconds, as the elapsed time
        {"none.mp3", 500, true, "00:20"},    // no length: the elapsed time
    };
    for (const Case& c : cases) {
        dlg.readOutRemaining = c.remaining;
        EXPECT_EQ(dlg.ReadOutText(c.path, c.position), c.shown) << c.path << " " << c.position;
    }
}

TEST_F(ReadOutTest, AClickOnTheReadOutSwitchesItAndTheNextRunKeepsIt) {
    SavedPlace("Длинная"_cp, 500);
    OpenOnBook();
    ASSERT_EQ(dlg.readOutShown, "00:20");
    const RECT r = skin::ReadoutRect(dlg.skin);
    const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    fake.Click(Win(), x, y);
    user::PumpPending();
    EXPECT_EQ(dlg.readOutShown, Left(500));
    EXPECT_EQ(fake.Capture(), 0u) << "no window drag";
    EXPECT_EQ(theApp.GetProfileInt("QZ-RO_Player", "ReadOutRemaining", 0), 1u);
    // A double-click is two clicks; a press elsewhere that ends on the
    // read-out (a drag of the window by its header) is none.
    fake.DoubleClick(Win(), x, y);
    user::PumpPending();
    EXPECT_EQ(dlg.readOutShown, Left(500));
    fake.Press(Win(), 300, 10);
    fake.MoveTo(Win(), x, y, MK_LBUTTON);
    fake.Release(Win(), x, y);
    user::PumpPending();
    EXPECT_EQ(dlg.readOutShown, Left(500));
    // Ctrl+T does what the click does, twice here.
    fake.Key(Win(), 'T', false, 8 /* MK_CONTROL */);
    user::PumpPending();
    EXPECT_EQ(dlg.readOutShown, "00:20");
    fake.Key(Win(), 'T', false, 8);
    user::PumpPending();
    EXPECT_EQ(dlg.readOutShown, Left(500));
    // While playing the tick shows the time left too.
    dlg.PlayCurrentTrack();
    RunUntilTimer(TIMER_POSITION, 1000);
    EXPECT_EQ(dlg.readOutShown.substr(0, 4), "-00:");
    window.Close(true);
    ASSERT_TRUE(registry::Flush());

    registry::ResetForTesting();
    RecordingDlg next;
    mainwindow::MainWindow nextWindow;
    OpenOn(next, nextWindow);
    EXPECT_TRUE(next.readOutRemaining);
    EXPECT_EQ(next.readOutShown.substr(0, 1), "-");
    nextWindow.Close();
}

}  // namespace controllertest
