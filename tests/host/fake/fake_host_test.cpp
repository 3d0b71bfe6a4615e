// The fake host on its own: clock, script, answers, pictures.
#include <gtest/gtest.h>

#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include "host/fake/fake_host.h"

namespace {

using host::fake::FakeHost;

struct Sink : host::EventSink {
    std::vector<host::InputEvent> events;
    void OnHostInput(const host::InputEvent& e) override { events.push_back(e); }
};

TEST(FakeHost, ClockMovesOnlyWhenWaitingOrSleeping) {
    FakeHost fake;
    Sink sink;
    fake.SetEventSink(&sink);
    host::WindowId w = fake.CreateWindow({"w", {0, 0, 10, 10}});
    std::uint64_t t0 = fake.NowMs();
    fake.SleepMs(30);
    EXPECT_EQ(fake.NowMs(), t0 + 30);
    fake.After(100, [&] { fake.Click(w, 1, 1); });
    fake.WaitForEvents(t0 + 50);  // nothing due before the deadline
    EXPECT_EQ(fake.NowMs(), t0 + 50);
    EXPECT_TRUE(sink.events.empty());
    fake.WaitForEvents(host::kNoDeadline);  // jumps to the script, which queues the click
    EXPECT_EQ(fake.NowMs(), t0 + 130);
    fake.WaitForEvents(fake.NowMs());
    ASSERT_EQ(sink.events.size(), 2u);
    EXPECT_EQ(sink.events[0].kind, host::InputKind::LButtonDown);
    EXPECT_EQ(sink.events[0].keyFlags, 1u);
    // With nothing at all to do, the first window is asked to close.
    fake.WaitForEvents(host::kNoDeadline);
    ASSERT_EQ(sink.events.size(), 3u);
    EXPECT_EQ(sink.events[2].kind, host::InputKind::Close);
}

TEST(FakeHost, InputOutsideTheShapeIsNotDelivered) {
    FakeHost fake;
    Sink sink;
    fake.SetEventSink(&sink);
    host::WindowId w = fake.CreateWindow({"w", {100, 100, 140, 140}});
    fake.SetRegion(w, {{0, 0, 10, 10}});
    fake.Click(w, 20, 20);
    fake.RightClick(w, 25, 5);
    fake.MoveTo(w, 5, 5);
    fake.WaitForEvents(fake.NowMs());
    ASSERT_EQ(sink.events.size(), 1u);
    EXPECT_EQ(sink.events[0].kind, host::InputKind::MouseMove);
    fake.SetCapture(w);  // a drag may leave the shape
    fake.MoveTo(w, 30, 30);
    fake.WaitForEvents(fake.NowMs());
    EXPECT_EQ(sink.events.size(), 2u);
}

// As on a desktop: a tooltip shows only under the pointer's area, stays
// while the pointer moves inside it and goes with the first other input.
TEST(FakeHost, ATooltipGoesAsOnADesktop) {
    FakeHost fake;
    Sink sink;
    fake.SetEventSink(&sink);
    const host::WindowId w = fake.CreateWindow({"w", {0, 0, 200, 100}});
    const host::WindowId other = fake.CreateWindow({"other", {300, 0, 400, 100}});
    const host::Rect area{10, 10, 60, 30};
    auto pointAt = [&](int x, int y) {
        fake.MoveTo(w, x, y);
        fake.WaitForEvents(fake.NowMs());
    };
    pointAt(100, 50);
    fake.ShowToolTip(w, area, 100, 50, "far");
    EXPECT_FALSE(fake.ToolTip()) << "the pointer is not in the area";
    const std::vector<std::function<void()>> ends = {
        [&] { fake.MoveTo(w, 70, 20); },
        [&] { fake.MoveTo(other, 20, 20); },
        [&] { fake.Press(w, 20, 20); },
        [&] { fake.Wheel(w, 20, 20, 1); },
        [&] { fake.KeyDown(w, 0x28); },
        [&] { fake.Char(w, 'a'); },
    };
    for (std::size_t i = 0; i < ends.size(); ++i) {
        SCOPED_TRACE(i);
        pointAt(20, 20);
        fake.ShowToolTip(w, area, 20, 20, "whole text");
        ASSERT_TRUE(fake.ToolTip());
        EXPECT_EQ(fake.ToolTip()->text, "whole text");
        pointAt(50, 25);
        EXPECT_TRUE(fake.ToolTip()) << "a move inside the area keeps it";
        ends[i]();
        fake.WaitForEvents(fake.NowMs());
        EXPECT_FALSE(fake.ToolTip());
    }
    EXPECT_EQ(fake.ToolTips().size(), ends.size());
}

TEST(FakeHost, DialogsTakeScriptedAnswersAndMisbehaveOnRequest) {
    FakeHost fake;
    std::vector<std::string> got;
    fake.AnswerFolder(std::string("/media/книги"));
    fake.OpenFolderChooser({0, "Папка"}, [&](bool ok, std::string path) { got.push_back(ok ? path : "cancel"); });
    fake.OpenFolderChooser({}, [&](bool ok, std::string path) { got.push_back(ok ? path : "cancel"); });
    fake.OpenPopupMenu(0, 1, 2, {{5, "a"}}, [&](unsigned c) { got.push_back("menu " + std::to_string(c)); });
    fake.SetMisbehave(true);
    fake.AnswerMessageBox(6);
    fake.OpenMessageBox({0, "t", "c", 4}, [&](int a) { got.push_back("box " + std::to_string(a)); });
    EXPECT_TRUE(got.empty()) << "answers come from a later wait";
    fake.WaitForEvents(fake.NowMs());
    EXPECT_EQ(got, (std::vector<std::string>{"/media/книги", "cancel", "menu 0", "box 2"}));
    EXPECT_EQ(fake.Folders()[0].params.title, "Папка");
    EXPECT_EQ(fake.Menus()[0].items[0].text, "a");
}

TEST(FakeHost, PresentedPicturesAreKeptAndSaved) {
    FakeHost fake;
    host::WindowId w = fake.CreateWindow({"w", {0, 0, 3, 2}});
    std::vector<std::uint32_t> pixels = {0x112233, 0x445566, 0x778899, 0xAABBCC, 0xDDEEFF, 0x000001};
    host::SurfaceView view{reinterpret_cast<const std::uint8_t*>(pixels.data()), 3, 2, 12};
    fake.Present(w, view, {{1, 0, 3, 2}});
    EXPECT_EQ(fake.Pixel(w, 0, 0), 0u) << "not presented yet";
    EXPECT_EQ(fake.Pixel(w, 2, 1), 0x000001u);
    fake.Present(w, view, {{0, 0, 1, 1}});
    EXPECT_EQ(fake.Pixel(w, 0, 0), 0x112233u);
    fake.SetRegion(w, {{0, 0, 1, 2}});
    EXPECT_EQ(fake.Pixel(w, 1, 0), host::fake::kRootColour);
    EXPECT_EQ(fake.Pixel(w, 5, 5), host::fake::kRootColour);
    auto dir = std::filesystem::temp_directory_path() / ("fake-host-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string path = (dir / "w.png").string();
    ASSERT_TRUE(fake.SavePng(w, path));
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
    EXPECT_EQ(image.width, 3u);
    EXPECT_EQ((std::vector<int>{rgb[0], rgb[1], rgb[2], rgb[3], rgb[4], rgb[5]}),
              (std::vector<int>{0x11, 0x22, 0x33, 0xFF, 0x00, 0xFF}));
    // Every present becomes a frame file when asked for.
    setenv("VELLORA_FAKE_DUMP_DIR", dir.c_str(), 1);
    FakeHost dumping;
    unsetenv("VELLORA_FAKE_DUMP_DIR");
    host::WindowId d = dumping.CreateWindow({"d", {0, 0, 3, 2}});
    dumping.Present(d, view, {{0, 0, 3, 2}});
    dumping.Present(d, view, {{0, 0, 1, 1}});
    int frames = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().filename().string().rfind("frame-", 0) == 0) ++frames;
    EXPECT_EQ(frames, 2);
    std::filesystem::remove_all(dir);
}

TEST(FakeHost, HeldPictureIsReadAtWaitsUntilItIsReleased) {
    FakeHost fake;
    host::WindowId w = fake.CreateWindow({"w", {0, 0, 2, 2}});
    auto pixels = std::make_unique<std::vector<std::uint32_t>>(4, 0x101010u);
    host::SurfaceView view{reinterpret_cast<const std::uint8_t*>(pixels->data()), 2, 2, 8};
    fake.Present(w, view, {{0, 0, 2, 2}});
    fake.WaitForEvents(fake.NowMs());
    EXPECT_EQ(fake.UnpresentedAtWait(), 0);
    // Drawn and presented before the wait: nothing to report.
    (*pixels)[3] = 0x202020u;
    fake.Present(w, view, {{1, 1, 2, 2}});
    fake.WaitForEvents(fake.NowMs());
    EXPECT_EQ(fake.UnpresentedAtWait(), 0);
    // Drawn and left unpresented across waits: reported once.
    (*pixels)[0] = 0x303030u;
    fake.WaitForEvents(fake.NowMs());
    fake.WaitForEvents(fake.NowMs());
    EXPECT_EQ(fake.UnpresentedAtWait(), 1);
    EXPECT_EQ(fake.Window(w)->unpresentedAtWait, 1);
    EXPECT_EQ(fake.Pixel(w, 0, 0), 0x101010u) << "the screen keeps what was presented";
    // A new size releases the picture: its memory may go, later waits do not
    // read it (the sanitizer build would see a read of freed memory).
    fake.Present(w, view, {{0, 0, 1, 1}});
    fake.SetGeometry(w, {0, 0, 4, 4});
    pixels.reset();
    fake.WaitForEvents(fake.NowMs());
    EXPECT_EQ(fake.Window(w)->held.pixels, nullptr);
    EXPECT_EQ(fake.UnpresentedAtWait(), 1);
}

}  // namespace
