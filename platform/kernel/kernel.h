// The kernel subset: the Windows view of files and paths, processes, time,
// debug output, the module path and the executable's resources.
//
// Paths the system passes are Windows paths in cp1251 ("D:\\BOOKS\\Глава 1\\01.mp3").
// They are resolved on the host through the drive table:
//   Z: is /, C: is $VELLORA_HOME/drive_c (created on demand), further drives
//   come from $VELLORA_DRIVES ("D=/media/cdrom;E=/mnt/books").
// Components match case-insensitively (Cyrillic included); "NAME.EXE" also
// finds a host file "name" without extension; ".." never climbs above a
// drive's folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/windef.h"

// Error codes of the file and process calls beyond those in windef.h.
inline constexpr LONG ERROR_PATH_NOT_FOUND = 3;
inline constexpr LONG ERROR_BAD_FORMAT = 11;
inline constexpr LONG ERROR_NO_MORE_FILES = 18;
inline constexpr LONG ERROR_FILE_EXISTS = 80;
inline constexpr LONG ERROR_ALREADY_EXISTS = 183;
inline constexpr LONG ERROR_DIRECTORY = 267;

// ---- time and debug ------------------------------------------------------------
// Blocks the GUI thread for ms milliseconds of the host clock.
void Sleep(DWORD ms);
DWORD GetTickCount();
// Writes text (cp1251) to stderr, converted to UTF-8, when VELLORA_DEBUG is
// set; always keeps it for kernel::DebugLog() so that tests can read it.
void OutputDebugStringA(LPCSTR text);
// The calling thread's last error code, set by the failing calls here.
DWORD GetLastError();
void SetLastError(DWORD code);

// ---- module ------------------------------------------------------------------
// The running executable's Windows path (through the drive table). module
// none is the executable. Returns the length written (cut to size - 1).
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
HMODULE GetModuleHandleA(LPCSTR name);

// ---- processes -----------------------------------------------------------------
struct STARTUPINFOA {
    DWORD cb = 0;
    LPSTR lpReserved = nullptr;
    LPSTR lpDesktop = nullptr;
    LPSTR lpTitle = nullptr;
    DWORD dwX = 0, dwY = 0, dwXSize = 0, dwYSize = 0;
    DWORD dwXCountChars = 0, dwYCountChars = 0, dwFillAttribute = 0;
    DWORD dwFlags = 0;
    WORD wShowWindow = 0;
    WORD cbReserved2 = 0;
    BYTE* lpReserved2 = nullptr;
    HANDLE hStdInput = nullptr, hStdOutput = nullptr, hStdError = nullptr;
};
struct PROCESS_INFORMATION {
    HANDLE hProcess = nullptr;
    HANDLE hThread = nullptr;
    DWORD dwProcessId = 0;
    DWORD dwThreadId = 0;
};
// Runs a Windows command line (never through a shell). The program is a
// Windows path (through the drive table) or a bare name looked up in the
// executable's folder, then $VELLORA_SYSTEM_DIR (default: the folder
// "system" beside the executable), then PATH; a name without extension gets
// ".exe", which finds a host file without extension. The child gets the host path as
// argv[0], the arguments split by the C run-time's rules and converted to
// UTF-8 (Windows paths stay as written), and the parent's environment.
// show (SW_HIDE ...) is ignored. WinExec's child, and a child whose handle is
// closed while it runs, is waited for by a small thread so it never stays a
// zombie. Returns a value above 31 on success, ERROR_FILE_NOT_FOUND when the
// program is not found.
UINT WinExec(LPCSTR commandLine, UINT show);
BOOL CreateProcessA(LPCSTR applicationName, LPSTR commandLine, void* processAttributes, void* threadAttributes,
                    BOOL inheritHandles, DWORD creationFlags, void* environment, LPCSTR currentDirectory,
                    STARTUPINFOA* startupInfo, PROCESS_INFORMATION* processInformation);
// STILL_ACTIVE while the child runs; its exit status afterwards, or 128 + the
// signal's number when a signal ended it.
BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode);
BOOL CloseHandle(HANDLE handle);

// ---- files ---------------------------------------------------------------------
// Copies through a temporary file and a rename (never a half-written
// target); keeps the source's permission bits, so a read-only file's copy is
// read-only. A read-only target is not overwritten.
BOOL CopyFileA(LPCSTR existing, LPCSTR newFile, BOOL failIfExists);
// Fails when the target exists (a change of letter case only renames).
BOOL MoveFileA(LPCSTR existing, LPCSTR newFile);
BOOL SetFileAttributesA(LPCSTR path, DWORD attributes);
DWORD GetFileAttributesA(LPCSTR path);
BOOL CreateDirectoryA(LPCSTR path, void* securityAttributes);
BOOL DeleteFileA(LPCSTR path);
struct OFSTRUCT {
    BYTE cBytes = 0;
    BYTE fFixedDisk = 0;
    WORD nErrCode = 0;
    WORD reserved1 = 0, reserved2 = 0;
    char szPathName[128] = {};
};
// OF_READ only: opens a file (not a folder) for reading; returns a file
// handle value or HFILE_ERROR (info->nErrCode tells why).
int OpenFile(LPCSTR path, OFSTRUCT* info, UINT style);
// Closes a handle that OpenFile returned.
int _lclose(int file);

struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes = 0;
    std::uint64_t nFileSize = 0;
    char cFileName[MAX_PATH] = {};
};
// Patterns with * and ? in the last component, matched case-insensitively
// ("*.*" and "*" find everything, "name.*" also finds "name", "*." finds names
// without extension). Names are cp1251, sorted; a host executable without
// extension is listed as "name.exe"; "." and ".." come first outside a
// drive's root. A symbolic link to a folder is listed only when it points
// below the searched folder (no loops, no way out of the tree); other folder
// links, dangling links and names that cp1251 cannot show are skipped.
HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* data);
BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA* data);
BOOL FindClose(HANDLE find);

// ---- resources -------------------------------------------------------------------
// Resources are embedded at build time from res/resources.index. A type or an
// id below 0x10000 is passed as the integer itself (MAKEINTRESOURCE).
inline LPCSTR MAKEINTRESOURCEA(int id) { return reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(id)); }
inline constexpr int RT_BITMAP = 2;
inline constexpr int RT_ICON = 3;
inline constexpr int RT_MENU = 4;
inline constexpr int RT_DIALOG = 5;
inline constexpr int RT_GROUP_ICON = 14;
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
void* LockResource(HGLOBAL data);
DWORD SizeofResource(HMODULE module, HRSRC resource);
BOOL GlobalUnlock(HGLOBAL data);
// Tells the system that a resource read once (a picture that has been
// decoded) is not needed in memory any more. The data stays readable: only
// the resident pages that lie wholly inside it are dropped, and they are read
// again from the executable on the next access. Returns FALSE, as the
// platform does, whatever happens.
BOOL FreeResource(HGLOBAL data);

// The virtual-memory subset: MEM_RESET only. The contents of the pages that
// lie wholly inside [address, address + size) are no longer of interest:
// they leave the resident set and read as zero until written again (pages
// the range only partly covers are left alone, so a range inside a heap
// block never touches its neighbours). Returns address, or none for any
// other request.
inline constexpr DWORD MEM_RESET = 0x00080000;
void* VirtualAlloc(void* address, std::size_t size, DWORD allocationType, DWORD protect);

namespace kernel {

// ---- the Windows view of files, for the other platform families ------------
// The host path of a Windows path (cp1251 in, UTF-8 out), resolving each
// existing component case-insensitively; missing trailing components are
// kept as written. Empty when the drive is unknown.
std::optional<std::string> ToHostPath(std::string_view windowsPath);
// The Windows path (cp1251) that shows a host path, through the drive table
// (the longest matching host prefix); empty when no drive holds it.
std::optional<std::string> ToWindowsPath(std::string_view hostPath);
// The drive table in effect: letter -> host folder.
std::vector<std::pair<char, std::string>> Drives();
// The per-user folder (home::Dir: $VELLORA_HOME, default
// $XDG_CONFIG_HOME/vellora or ~/.config/vellora), created with mode 0700
// when missing.
std::string HomeDir();
// Splits a Windows command line into arguments as the platform's C run-time
// does (quotes, backslashes before quotes).
std::vector<std::string> SplitCommandLine(std::string_view commandLine);
// One argument written for such a command line: quoted, with quotes and the
// backslashes before them escaped, so that SplitCommandLine gives it back
// unchanged whatever it holds (blanks, quotes, $, `, ;, line breaks).
std::string QuoteArgument(std::string_view argument);
// Every debug text written so far (for tests); the oldest half is dropped
// when it holds more than 10000 texts.
std::vector<std::string> DebugLog();
// Starts a host program (argv[0] a host path, the arguments UTF-8) in
// workDir (none: the current folder), never through a shell, and reaps it
// when it ends. Returns 0 or the errno of the failed start.
int StartDetached(const std::vector<std::string>& utf8Argv, const std::string* workDir);
void ClearDebugLog();
// Waits until every program that WinExec started has ended, at most
// timeoutMs; true when none is left running. WinExec hands back no handle;
// this lets a caller that depends on what such a program sets up (the
// filter registration started at start-up) give it time before failing.
bool WaitForStartedPrograms(DWORD timeoutMs);

// ---- the resource table ------------------------------------------------------
// One embedded resource; data stays valid for the life of the process and is
// followed by one NUL byte that size does not count.
struct ResourceEntry {
    int type = 0;
    int id = 0;
    const unsigned char* begin = nullptr;
    const unsigned char* end = nullptr;
};
// Gives back the resident pages of files that the process maps read-only
// and has never written (library code and data, fonts, the executable): at
// start-up much more of them is touched than is used afterwards, and they
// stay counted as resident until the process ends. The pages are read again
// from the page cache on their next use, so nothing changes for the program;
// this is what the system itself does with such pages when memory is short.
// Pages copied on write (relocated data) are never touched.
void TrimResidentFilePages();
// True when data points into the embedded table's resources (not a test's
// table): read-only, file-backed pages of the executable that stay mapped
// for the life of the process and may be given back with MADV_DONTNEED at
// any time, as FreeResource does.
bool IsEmbeddedResource(const void* data);
// The table that FindResourceA searches: the one the build embedded
// (vl_resources), or an empty one when the program was linked without it.
// Tests install their own; nullptr and 0 bring back the embedded one.
void SetResourceTableForTesting(const ResourceEntry* entries, std::size_t count);
// A copy of the table in effect, for a test that replaces one resource.
std::vector<ResourceEntry> ResourceTableForTesting();

// The disc's own run-time: when a "lib/gstreamer-1.0" folder lies beside
// the executable, points GStreamer (plugins, scanner, a registry in the
// user's cache keyed by BundleKey), Qt (plugins) and fontconfig
// (fonts/fonts.conf) at what the disc carries, leaving every variable the
// user set alone. Call first thing in main. Returns whether it did.
bool UseDiscRuntime();
// The key of a disc's private GStreamer registry: its folder and its
// player's size and modification time, as 16 hex digits.
std::string BundleKey(const std::string& discDir, long long playerSize, long long playerTime);
// A text as 16 hex digits (FNV-1a, 64 bits): a short name for a folder or a
// file that stands for it.
std::string TextKey(std::string_view text);

}  // namespace kernel
