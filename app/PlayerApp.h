// The application object and the program's two static objects.
#pragma once

#include <string>

#include "framework/afxwin.h"

class CPlayerDlg;
class CMediaPlayer;

class CPlayerApp : public CWinApp {
public:
    CPlayerApp();
    ~CPlayerApp() override;
    const char* GetRuntimeClassName() const override { return "CPlayerApp"; }

    // Prepares COM, registers the disc's audio filter (not awaited), fixes
    // the disc root and runs the main window modally. Always FALSE: the
    // process ends when the main window has closed.
    BOOL InitInstance() override;

    // The executable's folder, upper-cased, without a trailing backslash.
    std::string discRoot;
    // The one main window, from its initialisation on; never reset.
    CPlayerDlg* mainDlg = nullptr;

    // Makes key (allocated with malloc by the main window) the registry key
    // of the profile functions; the application object frees it, and a key
    // it adopted before, when it is replaced or destroyed.
    void AdoptRegistryKey(char* key);

private:
    char* adoptedKey_ = nullptr;
};

// Constructed in this order, destroyed in the reverse order: the media
// player's destructor (which puts the outside player's settings back) runs
// after the main window is gone and before the application object.
extern CPlayerApp theApp;
extern CMediaPlayer theMediaPlayer;

// The filter registration command and the disc root for an executable path
// (exposed for tests).
std::string FilterRegistrationCommand(const std::string& modulePath);
std::string DiscRootFromModulePath(const std::string& modulePath);
