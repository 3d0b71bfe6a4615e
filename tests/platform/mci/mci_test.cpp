#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/kernel/kernel.h"
#include "platform/mci/mci.h"
#include "tests/platform/dshow/sound_fixtures.h"

namespace {

// A path with no Windows form becomes an empty string, so the command then names no file.
std::string Win(const std::string& host) { return kernel::ToWindowsPath(host).value_or(""); }

// The size passed on may be smaller than the real buffer, to provoke an overflow, but must not
// exceed 100. The buffer starts zeroed, so the reply is a valid string even if nothing is written.
MCIERROR Length(const std::string& host, std::string& reply, UINT size = 100) {
    char buffer[100] = {};
    std::string command = "status \"" + Win(host) + "\" length";
    MCIERROR rc = mciSendStringA(command.c_str(), buffer, size, nullptr);
    reply = buffer;
    return rc;
}

// Lengths are exact up to the encoder's delay: lame's header frame lets the
// decoder take it off; without the header the delay and padding remain.
TEST(Mci, LengthOfCbrAndVbrFilesWithAndWithoutHeader) {
    // The "-t" option makes lame leave out its header frame, hence the wide tolerance of 80 ms on
    // those rows against 2 ms on the others.
    struct {
        const char* name;
        double seconds;
        std::vector<std::string> lame;
        long tolerance;
    } cases[] = {
        {"cbr.mp3", 7.0, {"-b", "128"}, 2},
        {"vbr.mp3", 7.0, {"-V", "4"}, 2},
        {"cbr-noheader.mp3", 7.0, {"-t", "-b", "128"}, 80},
        {"vbr-noheader.mp3", 3.5, {"-t", "-V", "2"}, 80},
        {"short.mp3", 0.3, {"-b", "64"}, 2},
    };
    for (const auto& c : cases) {
        std::string path = soundtest::MakeMp3(c.name, c.seconds, c.lame);
        std::string reply;
        ASSERT_EQ(Length(path, reply), 0u) << c.name;
        long ms = std::strtol(reply.c_str(), nullptr, 10);
        EXPECT_NEAR(ms, static_cast<long>(c.seconds * 1000), c.tolerance) << c.name << ": " << reply;
        // The wide tolerance marks the rows without a header. Their length may only be too long:
        // 7.0 seconds may read as 7080 ms but not as 6999.
        if (c.tolerance > 2) {
            EXPECT_GE(ms, static_cast<long>(c.seconds * 1000)) << "delay is added, never lost";
        }
    }
}

// A host folder may hold quotes and shell signs; the file's length is read.
TEST(Mci, LengthOfAFileInAFolderWithQuotes) {
    std::string good = soundtest::MakeMp3("good.mp3", 1.0, {"-b", "128"});
    std::string dir = soundtest::TempDir() + "/a \"quoted\" $(x);`y` folder";
    std::filesystem::create_directories(dir);
    // Overwriting lets the test run again in a folder that still holds the copy.
    std::filesystem::copy_file(good, dir + "/in \"q\".mp3", std::filesystem::copy_options::overwrite_existing);
    std::string reply;
    ASSERT_EQ(Length(dir + "/in \"q\".mp3", reply), 0u);
    EXPECT_NEAR(std::strtol(reply.c_str(), nullptr, 10), 1000, 2);
}

// The "wav" row has an .mp3 name but wave contents, so the answer must come from the data and not
// from the extension.
TEST(Mci, BadFilesAndCommandsAnswerErrors) {
    std::string good = soundtest::MakeMp3("good.mp3", 1.0, {"-b", "128"});
    struct {
        const char* what;
        std::string command;
        MCIERROR expected;
    } cases[] = {
        {"missing", "status \"" + Win(soundtest::TempDir() + "/none.mp3") + "\" length", MCIERR_FILE_NOT_FOUND},
        {"empty", "status \"" + Win(soundtest::WriteFile("empty.mp3", "")) + "\" length", MCIERR_INVALID_FILE},
        {"text", "status \"" + Win(soundtest::WriteFile("text.mp3", std::string(500, 'x'))) + "\" length",
         MCIERR_INVALID_FILE},
        {"wav", "status \"" + Win(soundtest::MakeWav("wave.mp3", 0.5)) + "\" length", MCIERR_INVALID_FILE},
        {"play", "play \"" + Win(good) + "\"", MCIERR_UNRECOGNIZED_COMMAND},
        {"open", "open \"" + Win(good) + "\" alias x", MCIERR_UNRECOGNIZED_COMMAND},
        {"other status", "status \"" + Win(good) + "\" position", MCIERR_UNRECOGNIZED_KEYWORD},
        {"no keyword", "status \"" + Win(good) + "\"", MCIERR_MISSING_PARAMETER},
        {"nothing", "", MCIERR_UNRECOGNIZED_COMMAND},
    };
    for (const auto& c : cases) {
        // The buffer starts with text in it, so the check below proves that an error empties the
        // reply.
        char reply[100] = "junk";
        EXPECT_EQ(mciSendStringA(c.command.c_str(), reply, sizeof reply, nullptr), c.expected) << c.what;
        EXPECT_STREQ(reply, "") << c.what;
    }
    std::string reply;
    EXPECT_EQ(Length(good, reply, 3), MCIERR_PARAM_OVERFLOW) << "\"1000\" needs five bytes";
    // Four digits and the closing NUL fit exactly. This reply is also what the upper-case command
    // is compared with at the end.
    EXPECT_EQ(Length(good, reply, 5), 0u);
    // Keywords in any letter case, the path unquoted when it has no blanks.
    char buffer[100] = {};
    std::string bare = "STATUS " + Win(good) + " LENGTH";
    EXPECT_EQ(mciSendStringA(bare.c_str(), buffer, sizeof buffer, nullptr), 0u);
    EXPECT_STREQ(buffer, reply.c_str());
}

}  // namespace
