// Sound files for the tests, made on the spot with sox and lame.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace soundtest {

inline bool Run(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A folder for this test program's files.
inline std::string TempDir() {
    const char* base = std::getenv("VELLORA_TEST_TMP");
    std::string dir = std::string(base ? base : "/tmp") + "/sound-" + std::to_string(getpid());
    Run({"mkdir", "-p", dir});
    return dir;
}

// A sine tone of the given length (44.1 kHz mono) as WAV.
inline std::string MakeWav(const std::string& name, double seconds) {
    std::string path = TempDir() + "/" + name;
    Run({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", "-t", "wav", path, "synth", std::to_string(seconds), "sine", "440"});
    return path;
}

// An MP3 of the tone, encoded with the given lame options ("-b", "128" for
// CBR, "-V", "4" for VBR; "-t" leaves out the header frame).
inline std::string MakeMp3(const std::string& name, double seconds, std::vector<std::string> lameOptions) {
    std::string wav = MakeWav(name + ".wav", seconds);
    std::string path = TempDir() + "/" + name;
    std::vector<std::string> args = {"lame", "--quiet"};
    args.insert(args.end(), lameOptions.begin(), lameOptions.end());
    args.push_back(wav);
    args.push_back(path);
    Run(args);
    return path;
}

inline std::string WriteFile(const std::string& name, const std::string& bytes) {
    std::string path = TempDir() + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace soundtest
