#include "app/PlayerApp.h"

#include <cstdlib>
#include <cstring>

#include "app/PlayerDlg.h"
#include "platform/base/cp1251.h"
#include "platform/com/com.h"
#include "platform/kernel/kernel.h"
#include "playback/MediaPlayer.h"

namespace {

std::string ReplaceAll(std::string text, std::string_view what, std::string_view with) {
    if (what.empty()) return text;
    std::size_t at = 0;
    while ((at = text.find(what, at)) != std::string::npos) {
        text.replace(at, what.size(), with);
        at += with.size();
    }
    return text;
}

std::string ModulePath(DWORD size) {
    std::string buffer(size, '\0');
    DWORD n = GetModuleFileNameA(nullptr, buffer.data(), size);
    buffer.resize(n);
    return buffer;
}

}  // namespace

std::string FilterRegistrationCommand(const std::string& modulePath) {
    std::string filter = ReplaceAll(cp1251::ToUpper(modulePath), "VELLORA.EXE", "orvoaudio.ax");
    // The path is quoted (and any quote in it escaped) so that a disc folder
    // with blanks or quotes arrives as one argument, unchanged.
    return "Regsvr32.exe /s " + kernel::QuoteArgument(filter);
}

std::string DiscRootFromModulePath(const std::string& modulePath) {
    return ReplaceAll(cp1251::ToUpper(modulePath), "\\VELLORA.EXE", "");
}

CPlayerApp::CPlayerApp() : CWinApp("Vellora") {}

CPlayerApp::~CPlayerApp() {
    // The main window allocated the registry key text and handed it over.
    if (m_pszRegistryKey == adoptedKey_) m_pszRegistryKey = nullptr;
    std::free(adoptedKey_);
}

void CPlayerApp::AdoptRegistryKey(char* key) {
    if (key != adoptedKey_) std::free(adoptedKey_);
    adoptedKey_ = key;
    m_pszRegistryKey = key;
}

BOOL CPlayerApp::InitInstance() {
    // The framework's control container and 3-D controls need nothing here.
    CoInitialize(nullptr);

    WinExec(FilterRegistrationCommand(ModulePath(1000)).c_str(), SW_HIDE);

    discRoot = DiscRootFromModulePath(ModulePath(1024));
    // The outside player's settings come from the same disc root.
    theMediaPlayer.discRoot = discRoot;

    {
        CPlayerDlg dlg(nullptr);
        m_pMainWnd = &dlg;
        dlg.DoModal();
        m_pMainWnd = nullptr;
    }
    return FALSE;
}
