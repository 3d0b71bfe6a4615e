// Processes: the Windows command line, the program search and the start of
// a child with an argument vector (never through a shell).
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/base/cp1251.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_internal.h"

extern char** environ;

namespace {

using kernel::internal::SetLastErrorCode;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The arguments after the program name: whitespace separates outside quotes;
// 2n backslashes before a quote give n backslashes and the quote opens or
// closes a quoted part; 2n+1 backslashes give n backslashes and a literal
// quote; other backslashes are literal; "" inside a quoted part is a literal
// quote (the run-time library's rule since 2008).
std::vector<std::string> SplitArguments(std::string_view s) {
    std::vector<std::string> args;
    std::size_t i = 0, n = s.size();
    for (;;) {
        while (i < n && IsBlank(s[i])) ++i;
        if (i >= n) break;
        std::string arg;
        bool quoted = false;
        while (i < n && (quoted || !IsBlank(s[i]))) {
            if (s[i] == '\\') {
                std::size_t count = 0;
                while (i < n && s[i] == '\\') ++count, ++i;
                if (i < n && s[i] == '"') {
                    arg.append(count / 2, '\\');
                    if (count % 2) {
                        arg += '"';
                        ++i;
                    }
                } else {
                    arg.append(count, '\\');
                }
                continue;
            }
            if (s[i] == '"') {
                if (quoted && i + 1 < n && s[i + 1] == '"') {
                    arg += '"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
                continue;
            }
            arg += s[i++];
        }
        args.push_back(std::move(arg));
    }
    return args;
}

// The program name: quotes group, backslashes are always literal. Returns
// the name and where the arguments start.
std::pair<std::string, std::size_t> SplitProgram(std::string_view s) {
    std::size_t i = 0, n = s.size();
    while (i < n && IsBlank(s[i])) ++i;
    std::string name;
    bool quoted = false;
    while (i < n && (quoted || !IsBlank(s[i]))) {
        if (s[i] == '"')
            quoted = !quoted;
        else
            name += s[i];
        ++i;
    }
    return {name, i};
}

bool IsExecutableFile(const std::string& host) {
    struct stat st {};
    return stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

// The folder of the running executable ("/" for a program at the root).
std::string SelfDir() {
    std::string self = kernel::internal::SelfExe();
    auto cut = self.find_last_of('/');
    if (cut == std::string::npos) return {};
    return self.substr(0, cut ? cut : 1);
}

// $VELLORA_SYSTEM_DIR, else the "system" folder beside the executable: the
// disc carries its helper programs with it, so a copy of the disc anywhere
// finds them and no path of the build machine is compiled in.
std::string SystemDir() {
    if (const char* d = std::getenv("VELLORA_SYSTEM_DIR"); d && *d) return d;
    std::string self = SelfDir();
    if (self.empty()) return {};
    return (self == "/" ? "" : self) + "/system";
}

// A program named by a Windows path goes through the drive table; a bare
// name is looked up in the executable's folder, the system folder, then
// PATH. A name without an extension gets ".exe" first, as on Windows, which
// the ".exe" rule maps to a host file without extension.
std::optional<std::string> FindProgram(const std::string& name) {
    if (name.empty()) return std::nullopt;
    std::vector<std::string> names;
    std::string last = kernel::internal::SplitLast(name).second;
    if (last.find('.') == std::string::npos) names.push_back(name + ".exe");
    names.push_back(name);
    bool isPath = name.find_first_of("\\/:") != std::string::npos;
    for (const auto& candidate : names) {
        if (isPath) {
            auto host = kernel::ToHostPath(candidate);
            if (host && IsExecutableFile(*host)) return host;
            continue;
        }
        std::vector<std::string> dirs;
        if (std::string self = SelfDir(); !self.empty()) dirs.push_back(self);
        if (std::string sys = SystemDir(); !sys.empty()) dirs.push_back(sys);
        if (const char* path = std::getenv("PATH")) {
            std::string_view p(path);
            std::size_t i = 0;
            while (i <= p.size()) {
                std::size_t j = p.find(':', i);
                if (j == std::string_view::npos) j = p.size();
                if (j > i && p[i] == '/') dirs.emplace_back(p.substr(i, j - i));
                i = j + 1;
            }
        }
        for (const auto& dir : dirs) {
            auto m = kernel::internal::MatchComponent(dir, candidate);
            if (!m) continue;
            std::string host = (dir == "/" ? "/" : dir + "/") + *m;
            if (IsExecutableFile(host)) return host;
        }
    }
    return std::nullopt;
}

struct Launch {
    std::string program;            // host path
    std::vector<std::string> args;  // cp1251, without the program name
};

// Resolves the program of a command line. An unquoted name with blanks is
// tried with more and more of the line, as CreateProcess does for
// "C:\Program Files\x.exe" written without quotes.
std::optional<Launch> ResolveCommandLine(std::string_view commandLine) {
    auto [name, rest] = SplitProgram(commandLine);
    if (auto found = FindProgram(name)) return Launch{*found, SplitArguments(commandLine.substr(rest))};
    std::size_t start = 0;
    while (start < commandLine.size() && IsBlank(commandLine[start])) ++start;
    if (start >= commandLine.size() || commandLine[start] == '"') return std::nullopt;
    std::size_t end = rest;
    while (end < commandLine.size()) {
        std::size_t next = end;
        while (next < commandLine.size() && IsBlank(commandLine[next])) ++next;
        while (next < commandLine.size() && !IsBlank(commandLine[next])) ++next;
        if (commandLine.substr(end, next - end).find('"') != std::string_view::npos) break;
        std::string longer(commandLine.substr(start, next - start));
        if (auto found = FindProgram(longer)) return Launch{*found, SplitArguments(commandLine.substr(next))};
        end = next;
    }
    return std::nullopt;
}

// Starts the child with its arguments in UTF-8, the parent's environment (or
// the given one), default signal dispositions and an empty signal mask (the
// GUI host may block or catch signals that the child must not inherit).
int SpawnArgv(std::vector<std::string> argStore, const std::string* workDir, const std::vector<std::string>* env,
              pid_t& pid) {
    std::vector<char*> argv;
    for (auto& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The environment (the parent's or the given one), with the drive of the
    // program's own folder when one was made for it, so that the child names
    // the disc's files as this program does.
    std::vector<std::string> envStore;
    if (env) {
        envStore = *env;
    } else {
        for (char** e = environ; e && *e; ++e) envStore.emplace_back(*e);
    }
    // (A folder with a ';' cannot be written into the list; such a child
    // sees the folder under Z: only, where it can.)
    if (auto drive = kernel::internal::ProgramDriveEntry(); drive && drive->find(';') == std::string::npos) {
        auto it = std::find_if(envStore.begin(), envStore.end(),
                               [](const std::string& e) { return e.starts_with("VELLORA_DRIVES="); });
        if (it == envStore.end())
            envStore.push_back("VELLORA_DRIVES=" + *drive);
        else if (it->size() == sizeof "VELLORA_DRIVES=" - 1)
            *it += *drive;
        else
            *it += ";" + *drive;
    }
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (workDir) posix_spawn_file_actions_addchdir_np(&actions, workDir->c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults, mask;
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM})
        sigaddset(&defaults, sig);
    sigemptyset(&mask);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &mask);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    int rc = posix_spawn(&pid, argStore.front().c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return rc;
}

int Spawn(const Launch& launch, const std::string* workDir, const std::vector<std::string>* env, pid_t& pid) {
    std::vector<std::string> argStore{launch.program};
    for (const auto& a : launch.args) argStore.push_back(cp1251::Cp1251ToUtf8(a));
    return SpawnArgv(std::move(argStore), workDir, env, pid);
}

// A child nobody will ask about any more is waited for by a small thread of
// its own, so that it never stays a zombie and no SIGCHLD handler is needed.
// WinExec's children still running (the caller gets no handle to wait on).
struct Started {
    std::mutex lock;
    std::condition_variable ended;
    int running = 0;
};
Started& WinExecChildren() {
    static Started* s = new Started;  // never destroyed: reapers may outlive main
    return *s;
}

void ReapLater(pid_t pid, bool winExecChild = false) {
    std::thread([pid, winExecChild] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (winExecChild) {
            Started& s = WinExecChildren();
            std::lock_guard<std::mutex> hold(s.lock);
            --s.running;
            s.ended.notify_all();
        }
    }).detach();
}

struct ProcessObject : kernel::internal::HandleObject {
    pid_t pid = 0;
    bool done = false;
    DWORD code = 0;
};
struct ThreadObject : kernel::internal::HandleObject {};

DWORD ExitCodeOf(int status) {
    if (WIFEXITED(status)) return static_cast<DWORD>(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return 128 + static_cast<DWORD>(WTERMSIG(status));
    return 1;
}

}  // namespace

std::vector<std::string> kernel::SplitCommandLine(std::string_view commandLine) {
    auto [name, rest] = SplitProgram(commandLine);
    std::vector<std::string> args;
    std::size_t start = 0;
    while (start < commandLine.size() && IsBlank(commandLine[start])) ++start;
    if (start >= commandLine.size()) return args;
    args.push_back(name);
    for (auto& a : SplitArguments(commandLine.substr(rest))) args.push_back(std::move(a));
    return args;
}

std::string kernel::QuoteArgument(std::string_view argument) {
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
        } else {
            // Backslashes before a quote are doubled and the quote escaped.
            if (c == '"') out.append(backslashes + 1, '\\');
            backslashes = 0;
        }
        out += c;
    }
    out.append(backslashes, '\\');  // before the closing quote
    out += '"';
    return out;
}

// show (SW_HIDE ...) has no meaning for a Linux child and is ignored.
UINT WinExec(LPCSTR commandLine, UINT) {
    if (!commandLine) return static_cast<UINT>(ERROR_FILE_NOT_FOUND);
    auto launch = ResolveCommandLine(commandLine);
    if (!launch) {
        SetLastErrorCode(ERROR_FILE_NOT_FOUND);
        return static_cast<UINT>(ERROR_FILE_NOT_FOUND);
    }
    pid_t pid = 0;
    int rc = Spawn(*launch, nullptr, nullptr, pid);
    if (rc != 0) {
        LONG code = rc == ENOEXEC ? ERROR_BAD_FORMAT : ERROR_FILE_NOT_FOUND;
        SetLastErrorCode(static_cast<DWORD>(code));
        return static_cast<UINT>(code);
    }
    {
        Started& s = WinExecChildren();
        std::lock_guard<std::mutex> hold(s.lock);
        ++s.running;
    }
    ReapLater(pid, true);
    return 33;
}

bool kernel::WaitForStartedPrograms(DWORD timeoutMs) {
    Started& s = WinExecChildren();
    std::unique_lock<std::mutex> hold(s.lock);
    return s.ended.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&s] { return s.running == 0; });
}

BOOL CreateProcessA(LPCSTR applicationName, LPSTR commandLine, void*, void*, BOOL, DWORD, void* environment,
                    LPCSTR currentDirectory, STARTUPINFOA*, PROCESS_INFORMATION* processInformation) {
    std::string line = commandLine ? commandLine : "";
    std::optional<Launch> launch;
    if (applicationName && *applicationName) {
        // The module is named exactly (no search); the command line's first
        // word is only the child's own name for itself.
        auto host = kernel::ToHostPath(applicationName);
        if (host && IsExecutableFile(*host)) {
            auto [name, rest] = SplitProgram(line);
            launch = Launch{*host, SplitArguments(std::string_view(line).substr(rest))};
        }
    } else {
        launch = ResolveCommandLine(line);
    }
    if (!launch) {
        SetLastErrorCode(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    std::optional<std::string> workDir;
    if (currentDirectory && *currentDirectory) {
        workDir = kernel::ToHostPath(currentDirectory);
        struct stat st {};
        if (!workDir || stat(workDir->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            SetLastErrorCode(ERROR_DIRECTORY);
            return FALSE;
        }
    }
    std::optional<std::vector<std::string>> env;
    if (environment) {
        // A block of "NAME=value\0" strings in code page 1251, ended by an empty one.
        env.emplace();
        for (const char* p = static_cast<const char*>(environment); *p; p += std::strlen(p) + 1)
            env->push_back(cp1251::Cp1251ToUtf8(p));
    }
    pid_t pid = 0;
    int rc = Spawn(*launch, workDir ? &*workDir : nullptr, env ? &*env : nullptr, pid);
    if (rc != 0) {
        SetLastErrorCode(static_cast<DWORD>(rc == ENOEXEC ? ERROR_BAD_FORMAT : ERROR_FILE_NOT_FOUND));
        return FALSE;
    }
    if (!processInformation) {
        ReapLater(pid);
        return TRUE;
    }
    auto process = std::make_unique<ProcessObject>();
    process->pid = pid;
    processInformation->hProcess = kernel::internal::AddHandle(std::move(process));
    processInformation->hThread = kernel::internal::AddHandle(std::make_unique<ThreadObject>());
    processInformation->dwProcessId = static_cast<DWORD>(pid);
    processInformation->dwThreadId = static_cast<DWORD>(pid);
    return TRUE;
}

// A child ended by a signal reports 128 + the signal's number, as a shell does.
BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode) {
    auto* p = dynamic_cast<ProcessObject*>(kernel::internal::FindHandle(process));
    if (!p || !exitCode) {
        SetLastErrorCode(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!p->done) {
        int status = 0;
        pid_t r = waitpid(p->pid, &status, WNOHANG);
        while (r < 0 && errno == EINTR) r = waitpid(p->pid, &status, WNOHANG);
        if (r == 0) {
            *exitCode = STILL_ACTIVE;
            return TRUE;
        }
        p->done = true;
        p->code = r == p->pid ? ExitCodeOf(status) : 0;  // reaped elsewhere: nothing known
    }
    *exitCode = p->code;
    return TRUE;
}

BOOL CloseHandle(HANDLE handle) {
    auto object = kernel::internal::TakeHandle(handle);
    if (!object) {
        SetLastErrorCode(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (auto* p = dynamic_cast<ProcessObject*>(object.get()); p && !p->done) ReapLater(p->pid);
    return TRUE;
}

namespace kernel {

int StartDetached(const std::vector<std::string>& utf8Argv, const std::string* workDir) {
    if (utf8Argv.empty()) return EINVAL;
    pid_t pid = 0;
    int rc = SpawnArgv(utf8Argv, workDir, nullptr, pid);
    if (rc == 0) ReapLater(pid);
    return rc;
}

}  // namespace kernel
