// The program's entry: the desktop host, then the application object.
#include "app/DesktopMedia.h"
#include "app/PlayerApp.h"
#include "host/qt/qt_host.h"
#include "platform/kernel/kernel.h"
#include "platform/registry/registry.h"

int main(int argc, char** argv) {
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
