/*
 * Checks that the tick count and Sleep follow the installed host's clock, and that debug output is
 * logged in CP1251 and echoed as UTF-8 on request.
 */
#include <gtest/gtest.h>

#include "host/fake/fake_host.h"
#include "platform/base/cp1251.h"
#include "platform/kernel/kernel.h"

namespace {

TEST(Time, SleepAndTickCountUseTheHostClock) {
    host::fake::FakeHost fake;
    host::SetCurrent(&fake);
    DWORD start = GetTickCount();
    Sleep(500);
    EXPECT_EQ(GetTickCount() - start, 500u);
    fake.Advance(40);
    EXPECT_EQ(GetTickCount() - start, 540u);
    // The fake is a local object, so it must be uninstalled before it goes out of scope.
    host::SetCurrent(nullptr);
}

TEST(Debug, OutputIsRecordedAndGoesToStderrOnlyWhenAsked) {
    kernel::ClearDebugLog();
    unsetenv("VELLORA_DEBUG");
    testing::internal::CaptureStderr();
    OutputDebugStringA("graph: quiet\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    setenv("VELLORA_DEBUG", "1", 1);
    testing::internal::CaptureStderr();
    OutputDebugStringA("граф: фильтр"_cp);
    // The echo ends the line itself; the log keeps the text without that line break.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "граф: фильтр\n");  // UTF-8 on stderr
    unsetenv("VELLORA_DEBUG");
    EXPECT_EQ(kernel::DebugLog(), (std::vector<std::string>{"graph: quiet\n", "граф: фильтр"_cp}));
}

}  // namespace
