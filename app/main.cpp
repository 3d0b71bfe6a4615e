// The program's entry: the command line, the desktop host, then the
// application object.
#include <cstdio>

#include "app/CommandLine.h"
#include "app/PlayerApp.h"
#include "host/qt/qt_host.h"
#include "platform/registry/registry.h"

int main(int argc, char** argv) {
    // Help, version and usage errors are answered before Qt starts, so they
    // need no display.
    CommandLineResult options = ParseCommandLine(argc, argv);
    if (options.action != CommandLineAction::Run) {
        std::fputs(options.text.c_str(), options.action == CommandLineAction::Error ? stderr : stdout);
        return CommandLineExitStatus(options.action);
    }
    // The host lives until the process ends: the static media player's
    // destructor still runs platform code after main has returned.
    host::Host* desktop = host_qt::Create(argc, argv).release();
    host::SetCurrent(desktop);
    int result = RunApplication(theApp);
    registry::Flush();
    return result;
}
