// Message boxes as the fake host records them; the host is installed for
// the whole test program.
#include <gtest/gtest.h>

#include "host/fake/fake_host.h"
#include "tests/skin/probe.h"

namespace {
host::fake::FakeHost* g_host = nullptr;
std::size_t g_seen = 0;

class FakeHostEnvironment : public testing::Environment {
public:
    void SetUp() override {
        g_host = new host::fake::FakeHost();
        host::SetCurrent(g_host);
    }
};
[[maybe_unused]] testing::Environment* const g_env = testing::AddGlobalTestEnvironment(new FakeHostEnvironment);
}  // namespace

std::vector<std::string> skintest::TakeMessageBoxes() {
    std::vector<std::string> out;
    const auto& boxes = g_host->MessageBoxes();
    for (; g_seen < boxes.size(); ++g_seen) out.push_back(boxes[g_seen].params.text);
    return out;
}
