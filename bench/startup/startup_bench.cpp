// Whole-process start-up: from exec to the first picture on the screen.
//
//   vellora_startup_bench [--runs N] [--between SETTLE] PROGRAM [ARGS...]
//
// Runs PROGRAM N times (default 10) on the current DISPLAY with
// VELLORA_TRACE_STARTUP pointing at a fresh file. The desktop host writes that
// file once the first presented picture has reached the X server:
//   frame_mono_us=  CLOCK_MONOTONIC at that moment
//   cpu_ms=         the process's CPU time until then
//   waits_ms=       the program's deliberate sleeps until then
// The wall time is measured from just before the spawn; the program is then
// asked to close with SIGTERM. SETTLE, when given, runs (and is waited for)
// after each run, so that helpers the program started (an outside player)
// are gone before the next run. Prints every run and the medians.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::uint64_t NowUs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000ull + static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
}

void SleepUs(long us) {
    timespec ts{us / 1000000, (us % 1000000) * 1000};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

struct Trace {
    double frameUs = -1;
    double cpuMs = -1;
    double waitsMs = 0;
};

bool ReadTrace(const std::string& path, Trace& t) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    bool haveFrame = false;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        const double value = std::strtod(line.c_str() + eq + 1, nullptr);
        if (key == "frame_mono_us") {
            t.frameUs = value;
            haveFrame = true;
        } else if (key == "cpu_ms") {
            t.cpuMs = value;
        } else if (key == "waits_ms") {
            t.waitsMs = value;
        }
    }
    return haveFrame;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Ends the child: SIGTERM first (the program's own way out), SIGKILL after 10 s.
int Finish(pid_t pid) {
    kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 1000; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) return status;
        SleepUs(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return status;
}

// Runs the settle program with no arguments and waits for it.
bool Settle(const char* program) {
    char* args[] = {const_cast<char*>(program), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program, nullptr, nullptr, args, environ);
    if (rc != 0) {
        std::fprintf(stderr, "startup: cannot start %s: %s\n", program, std::strerror(rc));
        return false;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 10;
    const char* between = nullptr;
    int argi = 1;
    for (;;) {
        if (argi + 1 < argc && std::strcmp(argv[argi], "--runs") == 0) {
            runs = std::max(1, std::atoi(argv[argi + 1]));
            argi += 2;
        } else if (argi + 1 < argc && std::strcmp(argv[argi], "--between") == 0) {
            between = argv[argi + 1];
            argi += 2;
        } else {
            break;
        }
    }
    if (argi >= argc) {
        std::fprintf(stderr, "usage: vellora_startup_bench [--runs N] [--between SETTLE] PROGRAM [ARGS...]\n");
        return 2;
    }
    char dirTemplate[] = "/tmp/vellora-startup.XXXXXX";
    const char* dir = mkdtemp(dirTemplate);
    if (!dir) {
        std::perror("startup: mkdtemp");
        return 2;
    }

    std::vector<double> walls, nets, cpus;
    for (int run = 0; run < runs; ++run) {
        const std::string trace = std::string(dir) + "/trace-" + std::to_string(run);
        std::vector<std::string> envStore;
        for (char** e = environ; *e; ++e) {
            if (std::strncmp(*e, "VELLORA_TRACE_STARTUP=", 22) != 0) envStore.emplace_back(*e);
        }
        envStore.push_back("VELLORA_TRACE_STARTUP=" + trace);
        std::vector<char*> envp;
        for (auto& s : envStore) envp.push_back(s.data());
        envp.push_back(nullptr);

        const std::uint64_t t0 = NowUs();
        pid_t pid = 0;
        const int rc = posix_spawn(&pid, argv[argi], nullptr, nullptr, argv + argi, envp.data());
        if (rc != 0) {
            std::fprintf(stderr, "startup: cannot start %s: %s\n", argv[argi], std::strerror(rc));
            return 2;
        }
        Trace t;
        bool got = false;
        bool exited = false;
        for (int i = 0; i < 30000 && !got; ++i) {  // up to 30 s
            got = ReadTrace(trace, t);
            if (got) break;
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                exited = true;
                break;
            }
            SleepUs(1000);
        }
        if (!got) {
            if (!exited) Finish(pid);
            std::fprintf(stderr, "startup: run %d: %s %s before its first frame\n", run + 1, argv[argi],
                         exited ? "ended" : "showed nothing within 30 s");
            return 1;
        }
        Finish(pid);
        if (between && !Settle(between)) return 2;
        const double wall = (t.frameUs - static_cast<double>(t0)) / 1000.0;
        const double net = wall - t.waitsMs;
        walls.push_back(wall);
        nets.push_back(net);
        cpus.push_back(t.cpuMs);
        std::printf("run %2d: wall %7.1f ms  waits %6.1f ms  wall-waits %7.1f ms  cpu %7.1f ms\n", run + 1, wall,
                    t.waitsMs, net, t.cpuMs);
        std::remove(trace.c_str());
    }
    rmdir(dir);
    std::printf("startup %s over %d runs: median wall %.1f ms, wall less waits %.1f ms, cpu %.1f ms\n", argv[argi],
                runs, Median(walls), Median(nets), Median(cpus));
    return 0;
}
