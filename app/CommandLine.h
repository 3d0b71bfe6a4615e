// The player's own command-line options. The player itself takes no
// arguments; besides --help and --version it passes Qt's standard window
// options (-platform, -display, ...) on to the desktop host. Everything is
// decided before the host starts, so --help and --version need no display.
#pragma once

#include <string>

enum class CommandLineAction { Run, Help, Version, Error };

struct CommandLineResult {
    CommandLineAction action = CommandLineAction::Run;
    std::string text;  // what to print: the help, the version or the error
};

CommandLineResult ParseCommandLine(int argc, const char* const* argv);

// Exit status for each action: 0 for help and version, 2 for a usage error.
int CommandLineExitStatus(CommandLineAction action);
