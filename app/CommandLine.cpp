/*
 * Decides from the arguments alone whether the program runs, shows help or its version, or stops
 * with a usage error. ParseCommandLine goes through them once from left to right, and the first
 * argument that settles the matter ends the pass. Nothing is printed here: the text travels back
 * in the result, and CommandLineExitStatus turns the action into the exit code.
 */
#include "app/CommandLine.h"

#include <array>
#include <string_view>

#ifndef VELLORA_VERSION
// Has to be a quoted literal, since it is joined to the literals beside it when the version text
// is built.
#define VELLORA_VERSION "unknown"
#endif

namespace {

// Qt's own options for every GUI program (QGuiApplication and the X11
// platform), written with one or two dashes: those that take a value and
// those that do not.
constexpr std::array<std::string_view, 15> kQtWithValue = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "geometry", "qwindowicon",
    "icon",     "qwindowtitle",       "title",         "display", "name",           "style",    "stylesheet",
    "session"};
// The count must match the names: a spare entry would be an empty name, and a bare "--" would then
// match it.
constexpr std::array<std::string_view, 5> kQtFlags = {"reverse", "nograb", "dograb", "sync", "widgetcount"};

template <std::size_t N>
bool Contains(const std::array<std::string_view, N>& list, std::string_view name) {
    for (std::string_view s : list)
        if (s == name) return true;
    return false;
}

// Keeps what follows the last slash, so "/media/disc/vellora" gives "vellora". A null or empty
// argv[0] gives the default name.
std::string ProgramName(const char* argv0) {
    std::string_view p = argv0 && *argv0 ? argv0 : "vellora";
    if (auto slash = p.rfind('/'); slash != std::string_view::npos) p.remove_prefix(slash + 1);
    return std::string(p);
}

std::string HelpText(const std::string& program) {
    return "Usage: " + program + " [OPTION]...\n"
           "The audiobook player of the disc it lies on: it plays the book whose\n"
           "tracks lie beside its own executable and remembers, per user, where\n"
           "the listener stopped.\n"
           "\n"
           "  -h, --help     show this help and exit\n"
           "      --version  show the version and exit\n"
           "\n"
           "Qt's window options (-platform, -display, -geometry, ...) are passed on\n"
           "to Qt. The player takes no other arguments.\n"
           "\n"
           "Environment: VELLORA_HOME (per-user folder, default ~/.config/vellora),\n"
           "VELLORA_AUDIO_SINK (GStreamer sink), VELLORA_DEBUG (debug texts on stderr).\n"
           "\n"
           "Exit status: 0 when the window was closed or help or version was shown,\n"
           "2 for a usage error.\n";
}

CommandLineResult Error(const std::string& program, const std::string& what) {
    return {CommandLineAction::Error, program + ": " + what + "\nTry '" + program + " --help' for more information.\n"};
}

}  // namespace

CommandLineResult ParseCommandLine(int argc, const char* const* argv) {
    const std::string program = ProgramName(argc > 0 ? argv[0] : nullptr);
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // Order matters: "--help --bogus" shows the help, while "--bogus --help" is an error.
        if (arg == "-h" || arg == "--help") return {CommandLineAction::Help, HelpText(program)};
        if (arg == "--version")
            return {CommandLineAction::Version, program + " " VELLORA_VERSION "\n"};
        // Also catches an empty argument and a lone "-", so arg[1] exists below.
        if (arg.size() < 2 || arg[0] != '-')
            return Error(program, "unexpected argument '" + std::string(arg) + "'");
        // "-geometry" and "--geometry" both become "geometry".
        std::string_view name = arg.substr(arg[1] == '-' ? 2 : 1);
        if (Contains(kQtFlags, name)) continue;
        if (Contains(kQtWithValue, name)) {
            if (i + 1 >= argc) return Error(program, "option '" + std::string(arg) + "' needs a value");
            // The value is skipped unread, so in "-title --help" the second word is the title and
            // shows no help.
            ++i;
            continue;
        }
        return Error(program, "unknown option '" + std::string(arg) + "'");
    }
    // The default result: Run, with no text.
    return {};
}

int CommandLineExitStatus(CommandLineAction action) {
    switch (action) {
        case CommandLineAction::Help:
        case CommandLineAction::Version:
            return 0;
        case CommandLineAction::Error:
            return 2;
        case CommandLineAction::Run:
            break;
    }
    return 0;
}
