// A tiny program that the process tests start: it writes what it was given
// (its path, folder, one environment variable and its arguments) to the file
// named by $KERNEL_CHILD_OUT, then exits. "--exit=N" sets the exit code;
// "--wait-for=PATH" waits until PATH exists first (at most ten seconds).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    int code = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--exit=", 7) == 0) code = std::atoi(argv[i] + 7);
        if (std::strncmp(argv[i], "--wait-for=", 11) == 0)
            for (int t = 0; t < 2000 && access(argv[i] + 11, F_OK) != 0; ++t) usleep(5000);
    }
    const char* out = std::getenv("KERNEL_CHILD_OUT");
    if (!out) return 99;
    std::string tmp = std::string(out) + ".part";
    FILE* f = std::fopen(tmp.c_str(), "w");
    if (!f) return 98;
    char cwd[4096];
    std::fprintf(f, "exe=%s\ncwd=%s\ntag=%s\n", argv[0], getcwd(cwd, sizeof cwd) ? cwd : "?",
                 std::getenv("KERNEL_CHILD_TAG") ? std::getenv("KERNEL_CHILD_TAG") : "");
    for (int i = 1; i < argc; ++i) std::fprintf(f, "arg=%s\n", argv[i]);
    std::fclose(f);
    std::rename(tmp.c_str(), out);
    return code;
}
