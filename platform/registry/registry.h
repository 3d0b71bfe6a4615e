// The registry: hives HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE and
// HKEY_CLASSES_ROOT, keys matched case-insensitively (cp1251), values REG_SZ
// and REG_DWORD, kept in $VELLORA_HOME/registry.reg (REGEDIT4 style, UTF-8).
//
// When writes reach the disk: every write call changes the in-memory view
// and is remembered; the file is written by registry::Flush(), which the
// program calls when its main window is destroyed and at exit, and by an
// atexit handler as a safety net. A crash loses the writes since the last
// Flush, never the file.
//
// Saving takes an exclusive lock (flock on registry.reg.lock), reads the file
// as it is now, applies this process's changes and deletions over it, writes
// a temporary file in the same folder, fsyncs it, renames it over the old one
// (mode 0600) and fsyncs the folder; so two running copies keep each other's
// keys, and the file is always either the old or the new one. The temporary
// file is made new (O_EXCL, never through a link) at a random name; those
// that dead processes left behind are removed at the next save. A folder or
// file that other users can write is not saved into: one line on stderr, and
// the changes stay pending until a save can succeed. A save that keeps
// failing the same way says so once. Every call
// first re-reads the file when it changed on disk (another process saved),
// with this process's unsaved changes applied over it.
//
// A file that cannot be parsed is renamed to registry.reg.corrupt-<time>,
// reported on stderr ("registry: line N: ..."), and the registry starts empty.
#pragma once

#include <sys/types.h>

#include <cstddef>

#include "platform/base/windef.h"

inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;
inline constexpr LONG ERROR_KEY_DELETED = 1018;

LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM sam, HKEY* result);
LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR className, DWORD options, REGSAM sam,
                     void* securityAttributes, HKEY* result, DWORD* disposition);
LONG RegOpenKeyA(HKEY key, LPCSTR subKey, HKEY* result);
LONG RegCreateKeyA(HKEY key, LPCSTR subKey, HKEY* result);
LONG RegCloseKey(HKEY key);
// Buffer protocol: with data null, *dataSize receives the size needed; with a
// buffer too small, ERROR_MORE_DATA and the size needed. Texts count their NUL.
LONG RegQueryValueExA(HKEY key, LPCSTR valueName, DWORD* reserved, DWORD* type, BYTE* data, DWORD* dataSize);
// The default value of a subkey (REG_SZ); *size in bytes with the NUL.
LONG RegQueryValueA(HKEY key, LPCSTR subKey, LPSTR data, LONG* size);
// REG_SZ (cut at the first NUL) and REG_DWORD (4 bytes) only.
LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize);
LONG RegSetValueA(HKEY key, LPCSTR subKey, DWORD type, LPCSTR data, DWORD dataSize);
LONG RegDeleteValueA(HKEY key, LPCSTR valueName);
// Fails with ERROR_ACCESS_DENIED while the key has subkeys, as on Windows NT.
LONG RegDeleteKeyA(HKEY key, LPCSTR subKey);
// Subkeys and values in name order. *nameSize: in, the buffer's size in
// characters; out, the name's length without its NUL.
LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, DWORD* nameSize, DWORD* reserved, LPSTR className,
                   DWORD* classSize, void* lastWriteTime);
LONG RegEnumValueA(HKEY key, DWORD index, LPSTR name, DWORD* nameSize, DWORD* reserved, DWORD* type, BYTE* data,
                   DWORD* dataSize);

namespace registry {

// Writes the pending changes to the file (see above). False when the save
// failed; the changes stay pending and the next Flush tries again.
bool Flush();
// Forgets the in-memory state, pending changes included, and re-reads the file.
void ResetForTesting();

// The file calls a save makes, replaceable to test failures at every step.
struct FileOps {
    int (*open)(const char* path, int flags, mode_t mode);
    ssize_t (*read)(int fd, void* buffer, std::size_t size);
    ssize_t (*write)(int fd, const void* buffer, std::size_t size);
    int (*fsync)(int fd);
    int (*close)(int fd);
    int (*rename)(const char* from, const char* to);
    int (*flock)(int fd, int operation);
};
// nullptr restores the real calls.
void SetFileOpsForTesting(const FileOps* ops);

}  // namespace registry
