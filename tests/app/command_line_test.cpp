// The player's command line: help and version, Qt's own window options
// passed through, and usage errors with exit status 2.
#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks how argument lists turn into an action, a text to print and an exit status. Parse puts a
// program path in front of the caller's arguments and hands the array to ParseCommandLine; the
// first test walks a table of such lists, the second looks closer at the version text.
CommandLineResult Parse(std::vector<const char*> args) {
    // The long path also tests the wording: "Usage: vellora" would not be found if the text named
    // the program by its full path.
    args.insert(args.begin(), "/usr/lib/vellora/QZ-MP3-417/vellora");
    // No null pointer follows the last argument, unlike in main, so the parser has to stop at the
    // count; {"--help"} gives a count of 2.
    return ParseCommandLine(static_cast<int>(args.size()), args.data());
}

TEST(CommandLine, ActionsAndExitStatus) {
    const struct {
        std::vector<const char*> args;
        CommandLineAction action;
        int status;
        const char* text;  // must appear in what is printed
    } cases[] = {
        {{}, CommandLineAction::Run, 0, ""},
        {{"--help"}, CommandLineAction::Help, 0, "Usage: vellora [OPTION]..."},
        {{"-h"}, CommandLineAction::Help, 0, "--version"},
        {{"--version"}, CommandLineAction::Version, 0, "vellora "},
        {{"-platform", "offscreen"}, CommandLineAction::Run, 0, ""},
        {{"--display", ":3", "-reverse"}, CommandLineAction::Run, 0, ""},
        {{"-platform", "xcb", "--help"}, CommandLineAction::Help, 0, "Usage:"},  // a value is no option
        {{"--frobnicate"}, CommandLineAction::Error, 2, "vellora: unknown option '--frobnicate'\nTry 'vellora --help'"},
        {{"-x"}, CommandLineAction::Error, 2, "unknown option '-x'"},
        {{"-"}, CommandLineAction::Error, 2, "unexpected argument '-'"},
        {{"book.mp3"}, CommandLineAction::Error, 2, "unexpected argument 'book.mp3'"},
        {{"-platform"}, CommandLineAction::Error, 2, "option '-platform' needs a value"},
        {{"--versions"}, CommandLineAction::Error, 2, "unknown option '--versions'"},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const char* a : c.args) line += std::string(a) + " ";
        CommandLineResult r = Parse(c.args);
        EXPECT_EQ(r.action, c.action) << line;
        EXPECT_EQ(CommandLineExitStatus(r.action), c.status) << line;
        // An empty expected text is found at position 0 of any string, so the Run rows check no
        // output.
        EXPECT_NE(r.text.find(c.text), std::string::npos) << line << "-> " << r.text;
    }
}

TEST(CommandLine, VersionIsTheProjectsOwn) {
    CommandLineResult r = Parse({"--version"});
    EXPECT_EQ(r.text.back(), '\n');
    EXPECT_EQ(r.text.find("unknown"), std::string::npos) << r.text;
}

}  // namespace
