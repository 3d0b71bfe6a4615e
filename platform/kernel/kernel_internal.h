// Pieces shared by the kernel's source files; not for other families.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/windef.h"

namespace kernel::internal {

void SetLastErrorCode(DWORD code);

// A host folder's entry that matches one Windows component (cp1251), case
// insensitively and with the ".exe" rule; empty when none matches.
std::optional<std::string> MatchComponent(const std::string& hostDir, std::string_view component);
// True for a regular file with an execute bit and no extension: the Windows
// view shows it as "name.exe".
bool IsBareExecutable(const std::string& name, const struct stat& st);
// The name a host entry shows in the Windows view (cp1251), or empty when the
// name cannot be shown in code page 1251.
std::optional<std::string> WindowsName(const std::string& hostName, const struct stat* st);
// The executable's host path (from /proc/self/exe).
std::string SelfExe();
// "L=/folder" when the program's own folder lies on a drive made for it (a
// folder above it has no Windows name); children get it in VELLORA_DRIVES.
std::optional<std::string> ProgramDriveEntry();
// Splits a Windows path at its last separator: folder part and last component.
std::pair<std::string, std::string> SplitLast(std::string_view windowsPath);

// The kernel's handle table (process, thread and search handles).
struct HandleObject {
    virtual ~HandleObject() = default;
};
HANDLE AddHandle(std::unique_ptr<HandleObject> object);
// The object behind a handle, or null; valid until the handle is removed.
HandleObject* FindHandle(HANDLE handle);
std::unique_ptr<HandleObject> TakeHandle(HANDLE handle);

}  // namespace kernel::internal
