// The shell subset: opening documents, addresses and programs, following
// shortcuts, and the folder chooser.
//
// ShellExecuteA never goes through a shell: every child gets an argument
// vector. File names are Windows paths (cp1251) resolved through the drive
// table of platform/kernel.
//  - "mailto:", "http:" and "https:" addresses, and documents (files that
//    are not executables), are handed to xdg-open (found on PATH) as one
//    argument: the address as written (converted to UTF-8), a document as its
//    UTF-8 host path.
//  - Executables (a host file with an execute bit; "NAME.exe" also finds the
//    host file "NAME") are started directly with the parameters split as a
//    Windows command line, in `directory` when given, else in their own
//    folder.
//  - A shortcut "*.lnk" is followed first: a symbolic link, or a small text
//    file whose first line names the target (a Windows or a host path).
// Children are not awaited; they are reaped when they end.
#pragma once

#include <cstdint>

#include "platform/base/windef.h"
#include "platform/com/com.h"

// ShellExecuteA's results: above 32 on success, these codes otherwise.
inline constexpr int SE_ERR_FNF = 2;             // file not found
inline constexpr int SE_ERR_PNF = 3;             // path not found
inline constexpr int SE_ERR_ACCESSDENIED = 5;
inline constexpr int SE_ERR_OOM = 8;
inline constexpr int SE_ERR_BAD_FORMAT = 11;     // ERROR_BAD_FORMAT
inline constexpr int SE_ERR_NOASSOC = 31;        // no program opens it (xdg-open missing)

// verb: "open" or none (the same); others give SE_ERR_NOASSOC. show is
// ignored (a Linux child has no show state). The result is cast to
// HINSTANCE as on the platform; compare ShellExecuteResult(h) > 32.
HINSTANCE ShellExecuteA(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, int show);
inline std::intptr_t ShellExecuteResult(HINSTANCE h) { return reinterpret_cast<std::intptr_t>(h); }

// ---- the folder chooser ------------------------------------------------------
inline constexpr UINT BIF_RETURNONLYFSDIRS = 0x0001;
inline constexpr UINT BIF_BROWSEINCLUDEFILES = 0x4000;

// An item list. Ours holds the chosen Windows path (cp1251) after a size
// field; only SHGetPathFromIDListA reads it.
struct ITEMIDLIST {
    std::uint16_t cb = 0;
    char path[1] = {};
};
using LPITEMIDLIST = ITEMIDLIST*;
using LPCITEMIDLIST = const ITEMIDLIST*;

using BFFCALLBACK = int (*)(HWND, UINT, LPARAM, LPARAM);
struct BROWSEINFOA {
    HWND hwndOwner = nullptr;
    LPCITEMIDLIST pidlRoot = nullptr;  // none: the whole file system
    LPSTR pszDisplayName = nullptr;    // MAX_PATH bytes; in: the initial folder, out: the chosen name
    LPCSTR lpszTitle = nullptr;
    UINT ulFlags = 0;
    BFFCALLBACK lpfn = nullptr;        // not called
    LPARAM lParam = 0;
    int iImage = 0;
};

// Runs the host's folder chooser modally (the owner's other input waits,
// timers and posted messages go on). Returns the chosen item, or none when
// cancelled. Free the item with the shell allocator (SHGetMalloc) or
// CoTaskMemFree. pszDisplayName receives the chosen entry's name; when it
// holds a Windows path on entry, the chooser starts there.
LPITEMIDLIST SHBrowseForFolderA(BROWSEINFOA* info);
// Copies the item's Windows path into path (MAX_PATH bytes). FALSE when the
// chosen place has no Windows path (no drive holds it).
BOOL SHGetPathFromIDListA(LPCITEMIDLIST item, LPSTR path);

// {00000002-0000-0000-C000-000000000046}
inline constexpr IID IID_IMalloc = {0x00000002, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
struct IMalloc : IUnknown {
    virtual void* Alloc(std::size_t size) = 0;
    virtual void* Realloc(void* block, std::size_t size) = 0;
    virtual void Free(void* block) = 0;
};
// The shell's allocator (one object; Release it when done).
HRESULT SHGetMalloc(IMalloc** malloc);
void* CoTaskMemAlloc(std::size_t size);
void CoTaskMemFree(void* block);
