// Finding the outside player (its registration, three fixed folders, the
// Start-menu shortcut), starting it hidden with the disc's settings file in
// place of its own, and copying it from the disc.
#include "playback/WinampSetup.h"

#include <cstdio>
#include <cstring>

#include "platform/base/cp1251.h"
#include "platform/com/com.h"
#include "platform/kernel/kernel.h"
#include "platform/registry/registry.h"
#include "platform/shell/shell.h"
#include "platform/user/user.h"
#include "playback/MediaPlayer.h"
#include "playback/WinampApi.h"

namespace {

constexpr const char* kFixedPaths[] = {
    "C:\\Program Files\\Winamp\\winamp.exe",
    "D:\\Program Files\\Winamp\\winamp.exe",
    "E:\\Program Files\\Winamp\\winamp.exe",
};
constexpr const char* kShellFolders = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
constexpr const char* kShortcut = "\\WinAmp\\WinAmp.lnk";
constexpr DWORD kRegistryBuffer = 2048;

// Probes n times, 50 ms apart, until the window is there.
HWND ProbeWinamp(int n) {
    HWND window = FindWindowA(WINAMP_WINDOW_CLASS, nullptr);
    for (int made = 1; !window && made < n; ++made) {
        Sleep(50);
        window = FindWindowA(WINAMP_WINDOW_CLASS, nullptr);
    }
    return window;
}

void HideInPlace(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    SetWindowPos(window, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_HIDEWINDOW);
}

std::string FolderOf(const std::string& path) {
    auto cut = path.find_last_of('\\');
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

// The executable's path: the text between the leading pair of quotes.
std::string QuotedExecutable(const char* command) {
    char exe[kRegistryBuffer] = {};
    if (std::sscanf(command, "\"%2047[^\"]\"", exe) != 1) return {};
    return exe;
}

}  // namespace

int FileExists(const std::string& path) {
    OFSTRUCT info;
    int file = OpenFile(path.c_str(), &info, OF_READ);
    if (file == HFILE_ERROR) return 0;
    _lclose(file);
    return 1;
}

std::string WinampBackupName(const std::string& settingsPath) {
    std::string s = cp1251::ToUpper(settingsPath);
    const std::string from = ".INI", to = "_backup.ini";
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// ---- the settings file -------------------------------------------------------------

void CMediaPlayer::InstallWinampIni(const std::string& source, const std::string& target) {
    winampIniPath = target;
    std::string backup = WinampBackupName(target);
    SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_ARCHIVE);
    // Fails when a backup exists already: the oldest backup, the user's own
    // settings, is the one that stays.
    MoveFileA(target.c_str(), backup.c_str());
    CopyFileA(source.c_str(), target.c_str(), FALSE);
    SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_ARCHIVE);  // the disc's copy is read-only
}

void CMediaPlayer::RestoreWinampIni() {
    if (winampIniPath.empty()) return;
    CopyFileA(WinampBackupName(winampIniPath).c_str(), winampIniPath.c_str(), FALSE);
}

// ---- the launch steps ------------------------------------------------------------------

std::string CMediaPlayer::DiscRoot() const {
    if (!discRoot.empty()) return discRoot;
    char module[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, module, MAX_PATH);
    return cp1251::ToUpper(FolderOf(module));
}

bool CMediaPlayer::LaunchCandidate(const std::string& exe, int probes, DWORD pauseBeforeStart) {
    std::string dir = FolderOf(exe);
    InstallWinampIni(DiscRoot() + "\\wa\\" + WINAMP_SETTINGS_FILE, dir + "\\" + WINAMP_SETTINGS_FILE);
    if (pauseBeforeStart) Sleep(pauseBeforeStart);
    ShellExecuteA(nullptr, "open", exe.c_str(), nullptr, dir.c_str(), SW_HIDE);
    winampPath = exe;
    Sleep(500);
    HWND window = ProbeWinamp(probes);
    if (!window) return false;
    HideInPlace(window);
    return true;
}

void CMediaPlayer::LaunchRegisteredWinamp() {
    std::string exe;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, "Winamp.File", 0, KEY_READ, &key) == ERROR_SUCCESS) {
        RegCloseKey(key);
        char command[kRegistryBuffer] = {};
        LONG size = static_cast<LONG>(sizeof command);
        if (RegQueryValueA(HKEY_CLASSES_ROOT, "Winamp.File\\shell\\open\\command", command, &size) == ERROR_SUCCESS) {
            command[sizeof command - 1] = '\0';
            exe = QuotedExecutable(command);
        }
    }
    if (!exe.empty() && FileExists(exe)) {
        SetFileAttributesA((FolderOf(exe) + "\\" + WINAMP_SETTINGS_FILE).c_str(), FILE_ATTRIBUTE_ARCHIVE);
        if (LaunchCandidate(exe, 21, 100)) return;
    }
    LaunchWinampAt(1);
}

void CMediaPlayer::LaunchWinampAt(int step) {
    if (step < 1 || step > 3) return;
    const std::string exe = kFixedPaths[step - 1];
    const bool last = step == 3;
    if (FileExists(exe)) {
        // Every step hides a window it finds, the last one included.
        if (LaunchCandidate(exe, last ? 11 : 21, 0)) return;
        if (last) {
            MessageBoxA(nullptr, "Не удалось запустить WinAmp! Запустите вручную, или перезапустите Vellora."_cp,
                        nullptr, MB_OK);
            return;
        }
    }
    if (!last) LaunchWinampAt(step + 1);
}

int CMediaPlayer::EnsureWinamp() {
    LaunchRegisteredWinamp();
    if (ProbeWinamp(11)) return 1;

    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kShellFolders, 0, KEY_READ, &key) != ERROR_SUCCESS &&
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, kShellFolders, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return 0;
    char programs[kRegistryBuffer] = {};
    DWORD size = sizeof programs - 1;  // keeps room for the terminator
    DWORD type = 0;
    LONG rc = RegQueryValueExA(key, "Programs", nullptr, &type, reinterpret_cast<BYTE*>(programs), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return 0;

    std::string shortcut = std::string(programs) + kShortcut;
    ShellExecuteA(nullptr, "open", shortcut.c_str(), nullptr, "", SW_HIDE);
    if (HWND window = ProbeWinamp(11)) {
        ShowWindow(window, SW_HIDE);
        return 1;
    }
    return 0;
}

// ---- installing from the disc ----------------------------------------------------------

void ChooseInstallFolder(HWND owner, std::string& folder) {
    if (FAILED(CoInitialize(nullptr))) return;
    IMalloc* malloc = nullptr;
    if (FAILED(SHGetMalloc(&malloc)) || !malloc) {
        CoUninitialize();
        return;
    }
    char displayName[MAX_PATH] = {};
    std::snprintf(displayName, sizeof displayName, "%s", folder.c_str());
    const std::string title = "Выберите, куда установить WinAmp"_cp;
    BROWSEINFOA info;
    info.hwndOwner = owner;
    info.pidlRoot = nullptr;
    info.pszDisplayName = displayName;
    info.lpszTitle = title.c_str();
    info.ulFlags = BIF_BROWSEINCLUDEFILES;
    LPITEMIDLIST item = SHBrowseForFolderA(&info);
    if (!item) {
        malloc->Release();
        CoUninitialize();
        return;
    }
    char path[MAX_PATH] = {};
    BOOL ok = SHGetPathFromIDListA(item, path);
    malloc->Free(item);
    malloc->Release();
    CoUninitialize();
    // A place without a Windows path counts as no choice: "\\" alone would
    // name the root of whatever drive is current.
    if (!ok || !path[0]) return;
    folder = std::string(path) + "\\";
}

void CopyFolderTree(std::string source, std::string target) {
    if (source.empty() || source.back() != '\\') source += '\\';
    if (target.empty() || target.back() != '\\') target += '\\';
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA((source + "*.*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        std::string name = entry.cFileName;
        if (name == "." || name == "..") continue;
        std::string from = source + name, to = target + name;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            CreateDirectoryA(to.c_str(), nullptr);
            CopyFolderTree(from, to);
        } else {
            CopyFileA(from.c_str(), to.c_str(), FALSE);
        }
    } while (FindNextFileA(find, &entry));
    FindClose(find);
}

void InstallWinampFromDisc(HWND owner, const std::string& discRoot, CMediaPlayer& player) {
    // The chooser opens on the first folder the later search looks in, made
    // when missing, so that accepting what it suggests installs a copy the
    // next start finds. The text comes back unchanged when it is cancelled.
    const std::string suggested = kFixedPaths[0];
    const std::string initial = FolderOf(suggested);
    CreateDirectoryA(FolderOf(initial).c_str(), nullptr);
    CreateDirectoryA(initial.c_str(), nullptr);
    std::string folder = initial;
    ChooseInstallFolder(owner, folder);
    if (folder != initial && !folder.empty()) CopyFolderTree(discRoot + "\\wa", folder);
    player.useWinamp = 1;
}
