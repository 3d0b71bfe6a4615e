/*
 * Drives `CMediaPlayer` through opening, playing, positioning, volume and closing, on a real
 * filter graph and a fake host. To make a chosen step of Open fail, a test replaces or removes the
 * class factory behind it and then checks the debug log and the player's pointers. These
 * registrations, the log and the host outlast a single test, so SetUp restores the classes and
 * empties the log, and message boxes are counted from a starting value. Most players set
 * `useWinamp` to 0 first, because a new player starts with the outside player switched on.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

#include "host/fake/fake_host.h"
#include "platform/com/com.h"
#include "platform/dshow/dshow.h"
#include "platform/dshow/dshow_internal.h"
#include "platform/kernel/kernel.h"
#include "platform/registry/registry.h"
#include "playback/MediaPlayer.h"
#include "tests/platform/dshow/sound_fixtures.h"

namespace {

// A class factory for an object that cannot be created. The out pointer is cleared as COM expects
// of a failed call.
HRESULT Refuse(REFIID, void** out) {
    *out = nullptr;
    return E_FAIL;
}

// Takes over the single reference a new object starts with. On success QueryInterface has added
// the caller's reference, so Release leaves one; on failure Release drops the last one and the
// object goes away instead of leaking.
HRESULT Hand(IUnknown* object, REFIID iid, void** out) {
    HRESULT hr = object->QueryInterface(iid, out);
    object->Release();
    return hr;
}

// A graph that lacks one interface; everything else is the real graph's.
class GraphWithout final : public IGraphBuilder {
public:
    explicit GraphWithout(const IID& missing) : missing_(missing), real_(dshow::detail::MakeFilterGraph()) {}
    // The missing interface is tested first, with the out pointer already null. The wrapper
    // answers for IUnknown and IGraphBuilder itself, so later queries through the builder pointer
    // come back here. Other interfaces belong to the real graph, and a query made through one of
    // them no longer passes this filter: the lack shows only when the player asks through `pGB`.
    HRESULT QueryInterface(REFIID iid, void** out) override {
        *out = nullptr;
        if (iid == missing_) return E_NOINTERFACE;
        if (iid == IID_IUnknown || iid == IID_IGraphBuilder) {
            *out = static_cast<IGraphBuilder*>(this);
            AddRef();
            return S_OK;
        }
        return real_->QueryInterface(iid, out);
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        // The count is kept in a local because `refs_` is gone once the object has deleted itself.
        ULONG left = --refs_;
        if (!left) delete this;
        return left;
    }
    HRESULT AddFilter(IBaseFilter* f, LPCWSTR name) override { return real_->AddFilter(f, name); }
    HRESULT RemoveFilter(IBaseFilter* f) override { return real_->RemoveFilter(f); }
    HRESULT EnumFilters(IEnumFilters** e) override { return real_->EnumFilters(e); }
    HRESULT RenderFile(LPCWSTR file, LPCWSTR list) override { return real_->RenderFile(file, list); }

private:
    // Private, so that the object can only end through Release. It gives back the one reference
    // held on the real graph.
    ~GraphWithout() override { real_->Release(); }
    IID missing_;
    IGraphBuilder* real_;
    // Starts at 1 for the creator, the reference that Hand releases.
    ULONG refs_ = 1;
};

void GraphLacking(const IID& iid) {
    // The factory is called long after this function has returned, so it holds its own copy of
    // `iid` and not the reference.
    com::RegisterClass(CLSID_FilterGraph, [iid](REFIID want, void** out) {
        return Hand(static_cast<IGraphBuilder*>(new GraphWithout(iid)), want, out);
    });
}

// The disc's filter stands in as a plain converter, so that these tests do
// not depend on the plugin file.
void DiscFilterAvailable() {
    com::RegisterClass(CLSID_Orvoaudio, [](REFIID iid, void** out) {
        return Hand(static_cast<IBaseFilter*>(dshow::detail::MakeElementFilter("audioconvert")), iid, out);
    });
}

// A host path with no Windows form becomes an empty string.
std::string Win(const std::string& host) { return kernel::ToWindowsPath(host).value_or(""); }

// True only if every interface pointer and both filter pointers are null, so a single one left
// over after a failed Open or a CloseGraph is caught.
bool NoGraph(const CMediaPlayer& mp) {
    return !mp.pGB && !mp.pMS && !mp.pMC && !mp.pME && !mp.pBV && !mp.pBA && !mp.pVW && !mp.pF && !mp.pGrab &&
           !mp.f_orvoaudio && !mp.f_mpeg3dec;
}

class MediaPlayerTest : public ::testing::Test {
protected:
    // The sound file is made once for the suite, and the tests only read it.
    static void SetUpTestSuite() {
        host::SetCurrent(&host_);
        CoInitialize(nullptr);
        tone_ = soundtest::MakeMp3("tone.mp3", 4.0, {"-b", "128"});
    }
    static void TearDownTestSuite() { host::SetCurrent(nullptr); }
    void SetUp() override {
        // Earlier tests may have replaced or unregistered classes, so both sets are registered
        // again for each test.
        dshow::RegisterBuiltinClasses();
        DiscFilterAvailable();
        kernel::ClearDebugLog();
    }
    static host::fake::FakeHost host_;
    static std::string tone_;
};
host::fake::FakeHost MediaPlayerTest::host_;
std::string MediaPlayerTest::tone_;

TEST_F(MediaPlayerTest, EachFailingStepWritesItsTextAndLeavesNoGraph) {
    // `arrange` breaks one step after the classes have been restored, and `text` is the exact line
    // that step must write to the debug log.
    struct Case {
        const char* step;
        std::function<void()> arrange;
        const char* text;
    } cases[] = {
        {"graph manager", [] { com::RegisterClass(CLSID_FilterGraph, Refuse); },
         " -- FAILED CoCreateInstance(CLSID_FilterGraph, NULL, CLSCTX_INPROC, IID_IGraphBuilder, (void **)&pGB)\n"},
        {"media control", [] { GraphLacking(IID_IMediaControl); },
         " -- FAILED pGB->QueryInterface(IID_IMediaControl, (void **)&pMC)\n"},
        {"seeking", [] { GraphLacking(IID_IMediaSeeking); },
         " -- FAILED pGB->QueryInterface(IID_IMediaSeeking, (void **)&pMS)\n"},
        {"events", [] { GraphLacking(IID_IMediaEventEx); },
         " -- FAILED pGB->QueryInterface(IID_IMediaEventEx, (void **)&pME)\n"},
        {"basic video", [] { GraphLacking(IID_IBasicVideo); },
         " -- FAILED pGB->QueryInterface(IID_IBasicVideo, (void **)&pBV)\n"},
        {"video window", [] { GraphLacking(IID_IVideoWindow); },
         " -- FAILED pGB->QueryInterface(IID_IVideoWindow, (void **)&pVW)\n"},
        {"basic audio", [] { GraphLacking(IID_IBasicAudio); },
         " -- FAILED pGB->QueryInterface(IID_IBasicAudio, (void **)&pBA)\n"},
        {"sample grabber", [] { com::RegisterClass(CLSID_SampleGrabber, Refuse); },
         " -- FAILED CoCreateInstance(CLSID_SampleGrabber, NULL, CLSCTX_INPROC_SERVER, IID_IBaseFilter, (LPVOID "
         "*)&pF)\n"},
        {"grabber interface",
         [] {
             // A plain filter can be created as IBaseFilter but does not offer ISampleGrabber.
             // Creation therefore succeeds and the failure moves on to the query after it.
             com::RegisterClass(CLSID_SampleGrabber, [](REFIID iid, void** out) {
                 return Hand(static_cast<IBaseFilter*>(new dshow::detail::Filter(nullptr, false)), iid, out);
             });
         },
         " -- FAILED pF->QueryInterface(IID_ISampleGrabber, (void **)&pGrab)\n"},
        {"disc's filter not registered", [] { com::UnregisterClass(CLSID_Orvoaudio); },
         " -- FAILED CoCreateInstance(CLSID_Orvoaudio, NULL, CLSCTX_INPROC_SERVER, IID_IBaseFilter, (LPVOID "
         "*)&f_orvoaudio)\n"},
        {"disc's filter file missing",
         [] {
             // The class is known from the registry here, but its module path leads nowhere. The
             // player sees the same failed CoCreateInstance as for an unregistered class, hence
             // the same text.
             com::UnregisterClass(CLSID_Orvoaudio);
             HKEY key = nullptr;
             RegCreateKeyExA(HKEY_CLASSES_ROOT, "CLSID\\{0DEAF945-B6DA-4E29-9A39-54F9F87B757A}\\InprocServer32", 0,
                             nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
             const char module[] = "Z:\\nowhere\\orvoaudio.ax";
             // `sizeof` counts the terminating null, which belongs to a REG_SZ value.
             RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(module), sizeof module);
             RegCloseKey(key);
         },
         " -- FAILED CoCreateInstance(CLSID_Orvoaudio, NULL, CLSCTX_INPROC_SERVER, IID_IBaseFilter, (LPVOID "
         "*)&f_orvoaudio)\n"},
        {"decoder", [] { com::RegisterClass(CLSID_mpeg3dec, Refuse); },
         " -- FAILED CoCreateInstance(CLSID_mpeg3dec, NULL, CLSCTX_INPROC_SERVER, IID_IBaseFilter, (LPVOID "
         "*)&f_mpeg3dec)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        // Undoes the case before. The registry key from the missing-file case stays, yet the
        // decoder case still gets past the disc's filter, because the factory registered here is
        // found.
        dshow::RegisterBuiltinClasses();
        DiscFilterAvailable();
        c.arrange();
        // Cleared after `arrange`, so that the log holds only what Open writes.
        kernel::ClearDebugLog();
        CMediaPlayer mp;
        mp.useWinamp = 0;
        EXPECT_EQ(mp.Open(Win(tone_), 0, nullptr), 0);
        // Exactly one entry: Open stops at the first failing step and does not go on to list
        // filters.
        ASSERT_EQ(kernel::DebugLog().size(), 1u);
        EXPECT_EQ(kernel::DebugLog()[0], c.text);
        EXPECT_TRUE(NoGraph(mp));
        // The file name is kept even though the open failed.
        EXPECT_EQ(mp.currentFile, Win(tone_));
    }
}

// A slow first start: the registration started with the player is still
// running when the first graph is built. The graph waits for it to end
// instead of reporting the filter missing.
TEST_F(MediaPlayerTest, AGraphWaitsForTheFiltersRegistrationStillRunning) {
    com::UnregisterClass(CLSID_Orvoaudio);
    // The program runs for 600 ms and the filter appears after about 300 ms. A graph that waits
    // for the program to end finds the filter; one that tries only at once does not.
    const std::string registration = Win("/bin/sleep") + " 0.6";  // ends after the filter is there
    // WinExec reports success with a value above 31.
    ASSERT_GT(WinExec(registration.c_str(), SW_HIDE), 31u);
    std::thread registered([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        DiscFilterAvailable();
    });
    CMediaPlayer mp;
    mp.useWinamp = 0;
    // EXPECT and not ASSERT: an ASSERT would return from the test before the join, and destroying
    // a thread that has not been joined terminates the process.
    EXPECT_EQ(mp.Open(Win(tone_), 0, nullptr), 1) << mp.graphFailure;
    registered.join();
    // With a wait of 0 this only asks whether a started program is still running.
    EXPECT_TRUE(kernel::WaitForStartedPrograms(0));

    // Nothing running: a filter that is not there fails at once, as before.
    com::UnregisterClass(CLSID_Orvoaudio);
    CMediaPlayer missing;
    missing.useWinamp = 0;
    EXPECT_EQ(missing.Open(Win(tone_), 0, nullptr), 0);
}

TEST_F(MediaPlayerTest, OpenListsTheFiltersAndPositioningLeavesTheGraphStopped) {
    CMediaPlayer mp;
    mp.useWinamp = 0;
    ASSERT_EQ(mp.Open(Win(tone_), 0, nullptr), 1);
    EXPECT_EQ(mp.noVideoWindow, 1) << "a sound-only file has no video window";
    EXPECT_EQ(mp.drainWindow, 0);
    // DumpFilters: each filter's name, then a line feed.
    std::vector<std::string> log = kernel::DebugLog();
    // Each filter adds two entries, its name and a line feed, so eight entries mean at least four
    // filters, with the names at the even indexes.
    ASSERT_GE(log.size(), 8u);
    EXPECT_EQ(log[0], "orvo audio");
    EXPECT_EQ(log[1], "\n");
    EXPECT_EQ(log[2], "mpeg3decoder");
    EXPECT_EQ(log[4], Win(tone_));

    ASSERT_EQ(mp.Play(), 1);
    // Positions are set in units of 100 ns and read in milliseconds: 25,000,000 units are 2.5 s,
    // read back as 2500.
    ASSERT_EQ(mp.SetPosition(25'000'000), 1);
    EXPECT_NEAR(mp.GetPosition(), 2500, 30);
    // A graph still running would have reached about 2750 by now, far outside the tolerance of 30.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_NEAR(mp.GetPosition(), 2500, 30) << "positioning leaves the graph stopped";
    ASSERT_EQ(mp.Play(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    // The bounds are wide because the 400 ms of sleep says little about when the sound really
    // started.
    EXPECT_GT(mp.GetPosition(), 2600);
    EXPECT_LT(mp.GetPosition(), 3500);
    EXPECT_EQ(mp.Stop(), 1);

    mp.CloseGraph();
    EXPECT_TRUE(NoGraph(mp));
    mp.CloseGraph();
    EXPECT_TRUE(NoGraph(mp));
    // Without a graph each call reports 0 instead of using a null pointer.
    EXPECT_EQ(mp.GetPosition(), 0);
    EXPECT_EQ(mp.Play(), 0);
    EXPECT_EQ(mp.Stop(), 0);
    EXPECT_EQ(mp.SetPosition(10'000'000), 0);
}

TEST_F(MediaPlayerTest, VolumeMapsToHundredthsOfDecibel) {
    CMediaPlayer mp;
    mp.useWinamp = 0;
    // Only `pBA` is filled in, so the volume is tested without opening a file.
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC, IID_IBasicAudio,
                               reinterpret_cast<void**>(&mp.pBA)),
              S_OK);
    struct {
        int volume;
        LONG hdb;
    } cases[] = {{100, 0}, {75, -416}, {50, -1003}, {25, -2006}, {10, -3333}, {1, -6666}, {0, -10000}};
    for (auto c : cases) {
        // The expected value is (x - 1) * 10000 cut towards zero. For volume 50, log10(500) / 3 is
        // about 0.89966, which gives -1003.4 and so -1003. Volume 0 gives minus infinity, which
        // must end at the lowest level, -10000.
        const float x = static_cast<float>(std::log10(10.0 * c.volume) / 3);
        // No case expects -1, so a SetVolume that did nothing would show even at volume 100, where
        // the result is 0.
        mp.pBA->put_Volume(-1);
        mp.SetVolume(x);
        LONG got = 1;
        mp.pBA->get_Volume(&got);
        EXPECT_EQ(got, c.hdb) << c.volume;
    }
}

TEST_F(MediaPlayerTest, WithoutAWinampWindowOpenFallsBackToTheGraph) {
    CMediaPlayer mp;
    EXPECT_EQ(mp.useWinamp, 1);
    EXPECT_EQ(mp.GetPosition(), 0);
    EXPECT_EQ(mp.SetPosition(10'000'000), 0);
    EXPECT_EQ(mp.Play(), 0);
    size_t boxes = host_.MessageBoxes().size();
    // The first Open finds no window, says so in a message box, switches `useWinamp` off and
    // returns 0 without building a graph.
    EXPECT_EQ(mp.Open(Win(tone_), 0, nullptr), 0);
    ASSERT_EQ(host_.MessageBoxes().size(), boxes + 1);
    EXPECT_EQ(host_.MessageBoxes().back().params.text, "Winamp closed!");
    EXPECT_EQ(mp.useWinamp, 0);
    EXPECT_TRUE(NoGraph(mp)) << "nothing is loaded";
    EXPECT_EQ(mp.Open(Win(tone_), 0, nullptr), 1) << "the next Open builds a graph";
    EXPECT_EQ(host_.MessageBoxes().size(), boxes + 1);
}

TEST_F(MediaPlayerTest, BadFilesFailAndTheNextFilePlays) {
    std::string good = soundtest::ReadFile(tone_);
    const std::string files[] = {
        soundtest::TempDir() + "/missing.mp3",
        soundtest::WriteFile("empty.mp3", ""),
        soundtest::WriteFile("text.mp3", "This is not a sound.\r\n"),
        soundtest::WriteFile("cut.mp3", good.substr(0, 700)),
    };
    for (const std::string& bad : files) {
        SCOPED_TRACE(bad);
        CMediaPlayer mp;
        mp.useWinamp = 0;
        auto start = std::chrono::steady_clock::now();
        int opened = mp.Open(Win(bad), 0, nullptr);
        // Either answer from Open is accepted for a bad file, and the result of Play is ignored.
        // What counts is that neither call hangs and that the same player can open a good file
        // afterwards.
        if (opened) mp.Play();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        mp.CloseGraph();
        ASSERT_EQ(mp.Open(Win(tone_), 0, nullptr), 1);
        EXPECT_EQ(mp.Play(), 1);
    }
}

TEST_F(MediaPlayerTest, DestructionPutsTheSettingsFileBack) {
    const std::string wa = kernel::HomeDir() + "/drive_c/wa";
    soundtest::Run({"mkdir", "-p", wa});
    std::string ini = wa + "/winamp.ini";
    {
        // Each temporary stream closes at the end of its statement, so both files are complete
        // before the player is made.
        std::ofstream(ini) << "disc's settings";
        std::ofstream(wa + "/WINAMP_backup.ini") << "user's settings";
        CMediaPlayer mp;
        // The path is set by hand, as if the player had replaced the settings file. The player's
        // end at the close of this block then copies the backup over it.
        mp.winampIniPath = "C:\\wa\\winamp.ini";
        mp.useWinamp = 0;
        ASSERT_EQ(mp.Open(Win(tone_), 0, nullptr), 1);
    }
    EXPECT_EQ(soundtest::ReadFile(ini), "user's settings");
    {
        CMediaPlayer untouched;  // no settings file replaced: nothing is copied
    }
    EXPECT_EQ(soundtest::ReadFile(ini), "user's settings");
}

}  // namespace
