// Time, debug output and the last-error code.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "host/host.h"
#include "platform/base/cp1251.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_internal.h"

namespace {
thread_local DWORD t_lastError = 0;

// Graph building may write from a streaming thread, so the log is locked.
std::mutex& LogMutex() {
    static std::mutex m;
    return m;
}
std::vector<std::string>& Log() {
    static auto* log = new std::vector<std::string>();
    return *log;
}
constexpr std::size_t kLogLimit = 10000;
}  // namespace

namespace {
std::mutex& HandleMutex() {
    static std::mutex m;
    return m;
}
std::map<std::uintptr_t, std::unique_ptr<kernel::internal::HandleObject>>& Handles() {
    static auto* table = new std::map<std::uintptr_t, std::unique_ptr<kernel::internal::HandleObject>>();
    return *table;
}
std::uintptr_t g_nextHandle = 0x1000;
}  // namespace

HANDLE kernel::internal::AddHandle(std::unique_ptr<HandleObject> object) {
    std::lock_guard lock(HandleMutex());
    std::uintptr_t value = g_nextHandle;
    g_nextHandle += 4;
    Handles()[value] = std::move(object);
    return reinterpret_cast<HANDLE>(value);
}

kernel::internal::HandleObject* kernel::internal::FindHandle(HANDLE handle) {
    std::lock_guard lock(HandleMutex());
    auto it = Handles().find(reinterpret_cast<std::uintptr_t>(handle));
    return it == Handles().end() ? nullptr : it->second.get();
}

std::unique_ptr<kernel::internal::HandleObject> kernel::internal::TakeHandle(HANDLE handle) {
    std::lock_guard lock(HandleMutex());
    auto it = Handles().find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == Handles().end()) return nullptr;
    auto object = std::move(it->second);
    Handles().erase(it);
    return object;
}

void kernel::internal::SetLastErrorCode(DWORD code) { t_lastError = code; }

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD code) { t_lastError = code; }

void Sleep(DWORD ms) { host::Current().SleepMs(ms); }

DWORD GetTickCount() { return static_cast<DWORD>(host::Current().NowMs()); }

void OutputDebugStringA(LPCSTR text) {
    if (!text) return;
    {
        std::lock_guard lock(LogMutex());
        auto& log = Log();
        if (log.size() >= kLogLimit) log.erase(log.begin(), log.begin() + kLogLimit / 2);
        log.emplace_back(text);
    }
    if (const char* d = std::getenv("VELLORA_DEBUG"); d && *d) {
        std::string utf8 = cp1251::Cp1251ToUtf8(text);
        std::fwrite(utf8.data(), 1, utf8.size(), stderr);
        if (utf8.empty() || utf8.back() != '\n') std::fputc('\n', stderr);
    }
}

std::vector<std::string> kernel::DebugLog() {
    std::lock_guard lock(LogMutex());
    return Log();
}

void kernel::ClearDebugLog() {
    std::lock_guard lock(LogMutex());
    Log().clear();
}
