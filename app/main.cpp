// The program's entry: the command line, the desktop host, then the
// application object.
#include <cstdio>

#include "app/CommandLine.h"
#include "app/DesktopMedia.h"
#include "app/PlayerApp.h"
#include "host/qt/qt_host.h"
#include "platform/kernel/kernel.h"
#include "platform/registry/registry.h"

int main(int argc, char** argv) {
    // Help, version and usage errors are answered before Qt starts, so they
    // need no display.
    CommandLineResult options = ParseCommandLine(argc, argv);
    if (options.action != CommandLineAction::Run) {
        std::fputs(options.text.c_str(), options.action == CommandLineAction::Error ? stderr : stdout);
        return CommandLineExitStatus(options.action);
    }
    // A disc that carries its own libraries uses its own plugins and fonts.
    kernel::UseDiscRuntime();
    // The host lives until the process ends: the static media player's
    // destructor still runs platform code after main has returned.
    host::Host* desktop = host_qt::Create(argc, argv).release();
    host::SetCurrent(desktop);
    // A second start of the same book brings the running player up instead.
    if (!ClaimBook()) return 0;
    int result = RunApplication(theApp);
    registry::Flush();
    return result;
}
