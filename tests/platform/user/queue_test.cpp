// The queue's order, timers on the virtual clock, modal loops, quitting.
#include "tests/platform/user/user_fixture.h"

#include "platform/base/cp1251.h"

using namespace testing_user;

namespace {

constexpr UINT kPosted = WM_USER + 1, kPostedInHandler = WM_USER + 2, kSent = WM_USER + 3;

// The work is set up in the reverse of the expected order: timer, paint, click, post. Arrival
// order alone would therefore give the opposite result, and only the priority between the kinds
// can pass.
TEST_F(UserTest, QueueOrderIsPostedInputPaintTimer) {
    HWND w = MakeTop({0, 0, 100, 100});
    // Without this, the paint seen later could be the window's first one and not the one asked for
    // by InvalidateRect.
    user::PumpPending();  // the first paint
    R().handlers[w] = [](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == kPosted) {
            PostMessageA(h, kPostedInHandler, 0, 0);
            SendMessageA(h, kSent, 0, 0);  // runs at once, inside this handler
            // A marker logged by hand. kSent must stand before it, which shows that the send
            // finished inside the handler, and kPostedInHandler after it, which shows that the
            // post waited.
            R().log.push_back(Entry{h, WM_NULL, 0, 0, 0});
            return 0;
        }
        return std::nullopt;
    };
    SetTimer(w, 1, 10, nullptr);
    // Makes the 10 ms timer overdue before anything else is queued, yet it is still expected last.
    fake.Advance(20);
    InvalidateRect(w, nullptr, FALSE);
    fake.Click(HostOf(w), 5, 5);
    PostMessageA(w, kPosted, 0, 0);
    R().log.clear();
    user::PumpPending();
    EXPECT_EQ(Messages({kPosted, kSent, WM_NULL, kPostedInHandler, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_PAINT, WM_TIMER}),
              (std::vector<UINT>{kPosted, kSent, WM_NULL, kPostedInHandler, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_PAINT,
                                 WM_TIMER}));
}

struct TimerCase {
    const char* name;
    // Arms timers on w at time 0 (relative) and may script more.
    std::function<void(HWND, host::fake::FakeHost&, std::uint64_t start)> setup;
    // Handling of WM_TIMER (kill, re-arm ...), or none.
    std::function<void(HWND, UINT_PTR)> onTimer;
    // The end is inclusive: a run of 140 ms still expects the tick at 140.
    std::uint64_t runFor;
    std::vector<std::pair<std::uint64_t, UINT_PTR>> expected;  // (relative time, id)
};

TEST_F(UserTest, TimersOnTheVirtualClock) {
    const std::vector<TimerCase> cases = {
        {"repeats", [](HWND w, auto&, auto) { SetTimer(w, 1, 100, nullptr); }, nullptr, 350,
         {{100, 1}, {200, 1}, {300, 1}}},
        {"re-arming restarts the period",
         [](HWND w, auto& fake, auto start) {
             // The second SetTimer at 60 replaces the first, so nothing comes at 100. The next
             // tick is at 60 + 100 = 160, and the one after, at 260, lies beyond the 250 ms run.
             SetTimer(w, 1, 100, nullptr);
             fake.At(start + 60, [w] { SetTimer(w, 1, 100, nullptr); });
         },
         nullptr, 250, {{160, 1}}},
        {"re-arming with another delay",
         [](HWND w, auto& fake, auto start) {
             SetTimer(w, 7, 100, nullptr);
             // The new delay counts from the call: 50 + 30 = 80, then 110 and 140. The callback
             // captures w by value because it runs after setup has returned.
             fake.At(start + 50, [w] { SetTimer(w, 7, 30, nullptr); });
         },
         nullptr, 140, {{80, 7}, {110, 7}, {140, 7}}},
        {"killed before it fires",
         [](HWND w, auto& fake, auto start) {
             SetTimer(w, 1, 100, nullptr);
             fake.At(start + 50, [w] { KillTimer(w, 1); });
         },
         nullptr, 300, {}},
        {"ids of one window are separate",
         [](HWND w, auto&, auto) {
             SetTimer(w, 2, 50, nullptr);
             // Timer 2 ticks at 50 and 100, timer 5 at 80; its next tick would be at 160, after
             // the run.
             SetTimer(w, 5, 80, nullptr);
         },
         nullptr, 110, {{50, 2}, {80, 5}, {100, 2}}},
        {"one-shot: the handler kills its timer first",
         [](HWND w, auto&, auto) { SetTimer(w, 2, 40, nullptr); },
         [](HWND w, UINT_PTR id) { KillTimer(w, id); }, 200, {{40, 2}}},
        {"the handler re-arms with a shorter delay",
         [](HWND w, auto&, auto) { SetTimer(w, 6, 500, nullptr); },
         [](HWND w, UINT_PTR id) {
             // The new period starts at the tick being handled, so 500 is followed by 600, 700 and
             // 800.
             KillTimer(w, id);
             SetTimer(w, id, 100, nullptr);
         },
         800, {{500, 6}, {600, 6}, {700, 6}, {800, 6}}},
        {"a timer killed by another's handler while both are due",
         [](HWND w, auto&, auto) {
             SetTimer(w, 1, 100, nullptr);
             SetTimer(w, 2, 100, nullptr);
         },
         [](HWND w, UINT_PTR id) {
             // Both timers are due at 100 and timer 1 is handled first. Killing timer 2 then must
             // also cancel its expiry that is already due.
             if (id == 1) KillTimer(w, 2);
         },
         150, {{100, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HWND w = MakeTop({0, 0, 10, 10});
        user::PumpPending();
        R().log.clear();
        auto onTimer = c.onTimer;
        R().handlers[w] = [onTimer](HWND h, UINT m, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
            // Rows without a handler hold an empty std::function, and calling one would throw.
            if (m == WM_TIMER && onTimer) onTimer(h, wp);
            return m == WM_TIMER ? std::optional<LRESULT>(0) : std::nullopt;
        };
        // The virtual clock isn't set back between rows, so expected times are relative to this
        // moment, taken just before the timers are armed.
        std::uint64_t start = fake.NowMs();
        c.setup(w, fake, start);
        RunFor(c.runFor);
        std::vector<std::pair<std::uint64_t, UINT_PTR>> got;
        for (const Entry& e : EntriesOf(WM_TIMER)) got.emplace_back(e.time - start, e.wParam);
        EXPECT_EQ(got, c.expected);
        // Rows reuse timer ids and share one log, so a window left alive would go on ticking into
        // the next row.
        DestroyWindow(w);
        user::PumpPending();
    }
}

// Expiries at 100, 200, 300 and 400 pass during the sleep and give one tick at 450. The next is
// due at 450 + 100 = 550, within the run that ends at 570. Keeping the old rhythm would also give
// two ticks, but with the second at 500, so the time is checked as well as the count.
TEST_F(UserTest, ExpiriesThatPiledUpMergeIntoOne) {
    HWND w = MakeTop({0, 0, 10, 10});
    SetTimer(w, 1, 100, nullptr);
    std::uint64_t start = fake.NowMs();
    fake.SleepMs(450);  // the thread was busy for four and a half periods
    user::PumpPending();
    ASSERT_EQ(EntriesOf(WM_TIMER).size(), 1u);
    RunFor(120);
    auto ticks = EntriesOf(WM_TIMER);
    ASSERT_EQ(ticks.size(), 2u);
    EXPECT_EQ(ticks[1].time - start, 550u) << "the next period counts from the merged tick";
}

TEST_F(UserTest, TimerProcsAndWindowlessTimers) {
    // A timer procedure is a plain function pointer, so the lambda can't capture and needs static
    // storage to write to. That storage outlives the test, hence the clear for repeated runs.
    static std::vector<UINT_PTR> fired;
    fired.clear();
    // With no window the requested id doesn't count; the returned one identifies the timer for the
    // callback and for KillTimer.
    UINT_PTR id = SetTimer(nullptr, 0, 30, [](HWND, UINT, std::uintptr_t timer, DWORD) { fired.push_back(timer); });
    ASSERT_NE(id, 0u);
    RunFor(70);
    // Ticks at 30 and 60 fit into the 70 ms run.
    EXPECT_EQ(fired, (std::vector<UINT_PTR>{id, id}));
    EXPECT_TRUE(KillTimer(nullptr, id));
    // The first call already removed the timer, so there is nothing left to kill.
    EXPECT_FALSE(KillTimer(nullptr, id));
}

TEST_F(UserTest, TimersOfADestroyedWindowStop) {
    HWND w = MakeTop({0, 0, 10, 10});
    SetTimer(w, 1, 10, nullptr);
    PostMessageA(w, kPosted, 0, 0);
    DestroyWindow(w);
    // Cleared after DestroyWindow because destroying logs messages of its own. From here on
    // neither the armed timer nor the message posted before the destruction may arrive.
    R().log.clear();
    RunFor(100);
    EXPECT_TRUE(R().log.empty());
    EXPECT_FALSE(PostMessageA(w, kPosted, 0, 0));
}

TEST_F(UserTest, MessageBoxRunsTimersWhileOpenAndRecordsItsTexts) {
    HWND w = MakeTop({0, 0, 10, 10});
    SetDefaultMessageBoxCaption("Vellora");
    SetTimer(w, 1, 100, nullptr);
    // The box stays open for 350 virtual milliseconds, so the 100 ms timer must tick inside it at
    // 100, 200 and 300.
    fake.SetDialogDelay(350);
    fake.AnswerMessageBox(IDNO);
    std::uint64_t start = fake.NowMs();
    int answer = MessageBoxA(w, "Установить WinAmp?"_cp, nullptr, MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(answer, IDNO);
    EXPECT_EQ(fake.NowMs() - start, 350u);
    EXPECT_EQ(EntriesOf(WM_TIMER).size(), 3u);
    fake.SetDialogDelay(0);
    EXPECT_EQ(MessageBoxA(w, "Готово", "Свой заголовок"_cp, MB_OK), IDOK);
    fake.SetMisbehave(true);
    // The expected answer is IDCANCEL although the box offers only Yes and No, so callers can get
    // a value that matches neither button.
    EXPECT_EQ(MessageBoxA(nullptr, "?", nullptr, MB_YESNO), IDCANCEL);
    const auto& boxes = fake.MessageBoxes();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].params.text, "Установить WinAmp?");
    // A null caption falls back to the default set above. Texts go in as cp1251 and are recorded
    // as UTF-8.
    EXPECT_EQ(boxes[0].params.caption, "Vellora");
    EXPECT_EQ(boxes[0].params.type, MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(boxes[0].params.owner, HostOf(w));
    EXPECT_EQ(boxes[1].params.caption, "Свой заголовок");
}

TEST_F(UserTest, QuitEndsModalLoopsAndGetMessage) {
    HWND w = MakeTop({0, 0, 10, 10});
    R().handlers[w] = [](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == kPosted) PostQuitMessage(3);
        return std::nullopt;
    };
    PostMessageA(w, kPosted, 0, 0);
    // The condition never becomes true, so only the quit can end this loop, and false tells the
    // caller that it did.
    EXPECT_FALSE(user::RunModalLoop([] { return false; }));
    MSG m;
    EXPECT_FALSE(GetMessageA(&m, nullptr, 0, 0)) << "the quit is passed on to the outer loop";
    EXPECT_EQ(m.message, WM_QUIT);
    // The exit code given to PostQuitMessage travels in wParam, and it must survive the inner
    // loop's having seen the quit first.
    EXPECT_EQ(m.wParam, 3u);
}

TEST_F(UserTest, AForgottenLoopEndsByClosingTheWindow) {
    HWND w = MakeTop({0, 0, 10, 10});
    // Nothing scripted and no timer: the fake closes the first window.
    user::RunModalLoop([w] { return !IsWindow(w); });
    EXPECT_FALSE(IsWindow(w));
    // The window gets WM_CLOSE and is then destroyed, each once, which is what makes the loop's
    // condition true.
    EXPECT_EQ(Messages({WM_CLOSE, WM_DESTROY}), (std::vector<UINT>{WM_CLOSE, WM_DESTROY}));
}

TEST_F(UserTest, PeekWithoutRemovingKeepsTheMessage) {
    HWND w = MakeTop({0, 0, 10, 10});
    // Takes the first paint out of the way before the click is made.
    user::PumpPending();
    fake.Click(HostOf(w), 1, 1);
    fake.WaitForEvents(fake.NowMs());  // as the loop does before it looks
    MSG a, b;
    // The click is only at the host until the platform waits once.
    ASSERT_TRUE(PeekMessageA(&a, nullptr, 0, 0, PM_NOREMOVE));
    ASSERT_TRUE(PeekMessageA(&b, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(a.message, WM_LBUTTONDOWN);
    EXPECT_EQ(b.message, WM_LBUTTONDOWN);
    // Getting the button-up now shows that PM_REMOVE took the button-down, and that the earlier
    // peek had neither removed nor duplicated it.
    ASSERT_TRUE(PeekMessageA(&b, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(b.message, WM_LBUTTONUP);
}

}  // namespace
