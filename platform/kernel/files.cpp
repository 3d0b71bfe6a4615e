// File calls on the Windows view: copy, move, attributes, folders, deletion,
// OpenFile and the folder search.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include "platform/base/cp1251.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_internal.h"

using kernel::internal::SetLastErrorCode;

namespace {

std::string ParentOf(const std::string& host) {
    std::size_t cut = host.find_last_of('/');
    if (cut == std::string::npos) return ".";
    if (cut == 0) return "/";
    return host.substr(0, cut);
}

std::string BaseOf(const std::string& host) {
    std::size_t cut = host.find_last_of('/');
    return cut == std::string::npos ? host : host.substr(cut + 1);
}

bool Fail(LONG code) {
    SetLastErrorCode(static_cast<DWORD>(code));
    return false;
}

std::optional<std::string> Resolve(LPCSTR path) {
    if (!path || !*path) return std::nullopt;
    return kernel::ToHostPath(path);
}

bool IsReadOnly(const struct stat& st) { return S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0; }

DWORD AttributesOf(const std::string& name, const struct stat& st) {
    DWORD a = 0;
    if (S_ISDIR(st.st_mode))
        a = FILE_ATTRIBUTE_DIRECTORY;
    else if (IsReadOnly(st))
        a = FILE_ATTRIBUTE_READONLY;
    else
        a = FILE_ATTRIBUTE_ARCHIVE;
    if (!name.empty() && name[0] == '.' && name != "." && name != "..") a |= FILE_ATTRIBUTE_HIDDEN;
    return a;
}

bool WriteAll(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// Copies into a temporary file beside the target and renames it into place,
// so that a failed copy never leaves a half-written target behind. The copy
// keeps the source's permission bits (a read-only file stays read-only, as a
// copy from the disc does) and its modification time.
bool CopyHostFile(const std::string& from, const struct stat& srcStat, const std::string& to) {
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return Fail(ERROR_ACCESS_DENIED);
    std::string tmpl = ParentOf(to) + "/." + BaseOf(to) + ".copy-XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int out = mkostemp(name.data(), O_CLOEXEC);
    if (out < 0) {
        close(in);
        return Fail(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED);
    }
    bool ok = true;
    char buf[65536];
    for (;;) {
        ssize_t r = read(in, buf, sizeof buf);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) ok = false;
        if (r <= 0) break;
        if (!WriteAll(out, buf, static_cast<std::size_t>(r))) {
            ok = false;
            break;
        }
    }
    close(in);
    if (ok) ok = fchmod(out, srcStat.st_mode & 0777) == 0;
    if (ok) {
        timespec times[2] = {srcStat.st_atim, srcStat.st_mtim};
        futimens(out, times);
    }
    if (close(out) != 0) ok = false;
    if (ok) ok = rename(name.data(), to.c_str()) == 0;
    if (!ok) {
        unlink(name.data());
        return Fail(ERROR_ACCESS_DENIED);
    }
    return true;
}

// ---- pattern matching of the folder search -----------------------------------
bool Glob(std::string_view p, std::string_view n) {
    std::size_t pi = 0, ni = 0, starP = std::string_view::npos, starN = 0;
    while (ni < n.size()) {
        if (pi < p.size() && (p[pi] == '?' || p[pi] == n[ni])) {
            ++pi;
            ++ni;
        } else if (pi < p.size() && p[pi] == '*') {
            starP = pi++;
            starN = ni;
        } else if (starP != std::string_view::npos) {
            pi = starP + 1;
            ni = ++starN;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    return pi == p.size();
}

bool MatchPattern(std::string_view pattern, std::string_view name) {
    std::string p = cp1251::ToUpper(pattern), n = cp1251::ToUpper(name);
    if (p == "*" || p == "*.*") return true;
    if (Glob(p, n)) return true;
    // "name.*" also finds "name"; "*." finds the names without an extension.
    if (p.size() >= 2 && p.ends_with(".*") && Glob(std::string_view(p).substr(0, p.size() - 2), n)) return true;
    if (p.size() >= 2 && p.back() == '.' && n.find('.') == std::string::npos &&
        Glob(std::string_view(p).substr(0, p.size() - 1), n))
        return true;
    return false;
}

struct FindObject : kernel::internal::HandleObject {
    std::vector<WIN32_FIND_DATAA> found;
    std::size_t next = 0;
};

std::mutex& FdMutex() {
    static std::mutex m;
    return m;
}
std::set<int>& OpenFds() {
    static auto* fds = new std::set<int>();
    return *fds;
}

bool Fill(WIN32_FIND_DATAA& d, const std::string& windowsName, const std::string& hostName, const struct stat& st) {
    if (windowsName.size() >= sizeof d.cFileName) return false;
    d = WIN32_FIND_DATAA{};
    d.dwFileAttributes = AttributesOf(hostName, st);
    d.nFileSize = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
    std::memcpy(d.cFileName, windowsName.c_str(), windowsName.size() + 1);
    return true;
}

}  // namespace

BOOL CopyFileA(LPCSTR existing, LPCSTR newFile, BOOL failIfExists) {
    auto from = Resolve(existing), to = Resolve(newFile);
    if (!from || !to) return Fail(ERROR_PATH_NOT_FOUND);
    struct stat src {};
    if (stat(from->c_str(), &src) != 0) return Fail(ERROR_FILE_NOT_FOUND);
    if (!S_ISREG(src.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    struct stat dst {};
    if (stat(to->c_str(), &dst) == 0) {
        if (failIfExists) return Fail(ERROR_FILE_EXISTS);
        if (!S_ISREG(dst.st_mode) || IsReadOnly(dst)) return Fail(ERROR_ACCESS_DENIED);
        if (dst.st_dev == src.st_dev && dst.st_ino == src.st_ino) return Fail(ERROR_ACCESS_DENIED);
    }
    struct stat parent {};
    if (stat(ParentOf(*to).c_str(), &parent) != 0 || !S_ISDIR(parent.st_mode)) return Fail(ERROR_PATH_NOT_FOUND);
    return CopyHostFile(*from, src, *to);
}

BOOL MoveFileA(LPCSTR existing, LPCSTR newFile) {
    auto from = Resolve(existing), to = Resolve(newFile);
    if (!from || !to) return Fail(ERROR_PATH_NOT_FOUND);
    struct stat src {};
    if (lstat(from->c_str(), &src) != 0) return Fail(ERROR_FILE_NOT_FOUND);
    struct stat dst {};
    std::string target = *to;
    if (lstat(to->c_str(), &dst) == 0) {
        // A change of letter case only renames the file itself.
        if (dst.st_dev != src.st_dev || dst.st_ino != src.st_ino) return Fail(ERROR_ALREADY_EXISTS);
        target = ParentOf(*to) + "/" + cp1251::Cp1251ToUtf8(kernel::internal::SplitLast(newFile).second);
        if (target == *from) return true;
    }
    struct stat parent {};
    if (stat(ParentOf(target).c_str(), &parent) != 0 || !S_ISDIR(parent.st_mode)) return Fail(ERROR_PATH_NOT_FOUND);
    if (renameat2(AT_FDCWD, from->c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EINVAL || errno == ENOSYS) {
        // File systems without RENAME_NOREPLACE: check, then rename.
        if (lstat(target.c_str(), &dst) == 0) return Fail(ERROR_ALREADY_EXISTS);
        if (rename(from->c_str(), target.c_str()) == 0) return true;
    }
    if (errno == EEXIST) return Fail(ERROR_ALREADY_EXISTS);
    if (errno == EXDEV && S_ISREG(src.st_mode)) {
        // Another file system: copy, then remove the original, as Windows does for files.
        if (!CopyHostFile(*from, src, target)) return false;
        if (unlink(from->c_str()) != 0) return Fail(ERROR_ACCESS_DENIED);
        return true;
    }
    return Fail(ERROR_ACCESS_DENIED);
}

BOOL SetFileAttributesA(LPCSTR path, DWORD attributes) {
    auto host = Resolve(path);
    if (!host) return Fail(ERROR_PATH_NOT_FOUND);
    struct stat st {};
    if (stat(host->c_str(), &st) != 0) return Fail(ERROR_FILE_NOT_FOUND);
    if (S_ISDIR(st.st_mode)) return true;  // a folder's read-only mark means nothing to Windows either
    mode_t mode = st.st_mode & 07777;
    // Read-only clears every write bit; any other attribute set (ARCHIVE,
    // NORMAL) makes the file writable for its owner again.
    mode_t wanted = (attributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~mode_t{0222}) : (mode | S_IWUSR);
    if (wanted != mode && chmod(host->c_str(), wanted) != 0) return Fail(ERROR_ACCESS_DENIED);
    return true;
}

DWORD GetFileAttributesA(LPCSTR path) {
    auto host = Resolve(path);
    struct stat st {};
    if (!host || stat(host->c_str(), &st) != 0) {
        SetLastErrorCode(ERROR_FILE_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    return AttributesOf(BaseOf(*host), st);
}

BOOL CreateDirectoryA(LPCSTR path, void*) {
    auto host = Resolve(path);
    if (!host) return Fail(ERROR_PATH_NOT_FOUND);
    if (mkdir(host->c_str(), 0777) == 0) return true;
    if (errno == EEXIST) return Fail(ERROR_ALREADY_EXISTS);
    if (errno == ENOENT || errno == ENOTDIR) return Fail(ERROR_PATH_NOT_FOUND);
    return Fail(ERROR_ACCESS_DENIED);
}

BOOL DeleteFileA(LPCSTR path) {
    auto host = Resolve(path);
    if (!host) return Fail(ERROR_PATH_NOT_FOUND);
    struct stat st {};
    if (lstat(host->c_str(), &st) != 0) return Fail(ERROR_FILE_NOT_FOUND);
    if (S_ISDIR(st.st_mode) || IsReadOnly(st)) return Fail(ERROR_ACCESS_DENIED);
    if (unlink(host->c_str()) != 0) return Fail(ERROR_ACCESS_DENIED);
    return true;
}

int OpenFile(LPCSTR path, OFSTRUCT* info, UINT style) {
    constexpr UINT kAccessBits = 0x0003, kCreate = 0x1000, kDelete = 0x0200, kExist = 0x4000, kParse = 0x0100;
    auto fail = [&](LONG code) {
        SetLastErrorCode(static_cast<DWORD>(code));
        if (info) info->nErrCode = static_cast<WORD>(code);
        return HFILE_ERROR;
    };
    if (info) {
        *info = OFSTRUCT{};
        info->cBytes = sizeof(OFSTRUCT);
    }
    if (style & (kAccessBits | kCreate | kDelete | kExist | kParse)) return fail(ERROR_INVALID_PARAMETER);
    auto host = Resolve(path);
    if (!host) return fail(ERROR_PATH_NOT_FOUND);
    int fd = open(host->c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED);
    struct stat st {};
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        return fail(ERROR_ACCESS_DENIED);
    }
    if (info) {
        std::string shown = kernel::ToWindowsPath(*host).value_or(path);
        std::size_t n = std::min(shown.size(), sizeof info->szPathName - 1);
        std::memcpy(info->szPathName, shown.data(), n);
        info->szPathName[n] = '\0';
    }
    std::lock_guard lock(FdMutex());
    OpenFds().insert(fd);
    return fd;
}

int _lclose(int file) {
    std::lock_guard lock(FdMutex());
    if (!OpenFds().erase(file)) return HFILE_ERROR;
    return close(file) == 0 ? 0 : HFILE_ERROR;
}

// The search lists the folder once, sorted by name (folders "." and ".."
// first, as Windows lists them outside a drive's root). A symbolic link to a
// folder is listed only when it points below the searched folder, so that a
// recursive copy can neither loop nor leave the tree; links elsewhere, and
// dangling links, are skipped. Names that code page 1251 cannot show are
// skipped too, since no call could open them by that name.
HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* data) {
    if (!pattern || !data) {
        SetLastErrorCode(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    auto [folder, pat] = kernel::internal::SplitLast(pattern);
    if (pat.empty()) {
        SetLastErrorCode(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    auto dir = kernel::ToHostPath(folder);
    struct stat dst {};
    if (!dir || stat(dir->c_str(), &dst) != 0 || !S_ISDIR(dst.st_mode)) {
        SetLastErrorCode(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    char realDir[PATH_MAX];
    if (!realpath(dir->c_str(), realDir)) std::snprintf(realDir, sizeof realDir, "%s", dir->c_str());
    std::string below = std::string(realDir) == "/" ? "/" : std::string(realDir) + "/";

    struct Item {
        std::string key;
        WIN32_FIND_DATAA data;
    };
    std::vector<Item> items;
    auto shown = kernel::ToWindowsPath(*dir);
    bool driveRoot = shown && shown->size() == 3;
    if (!driveRoot) {
        for (const char* dots : {".", ".."}) {
            Item it{std::string(1, '\x01') + dots, {}};
            if (MatchPattern(pat, dots) && Fill(it.data, dots, dots, dst)) items.push_back(it);
        }
    }
    if (DIR* d = opendir(dir->c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            std::string full = (*dir == "/" ? "/" : *dir + "/") + name;
            struct stat st {};
            if (lstat(full.c_str(), &st) != 0) continue;
            if (S_ISLNK(st.st_mode)) {
                if (stat(full.c_str(), &st) != 0) continue;
                if (S_ISDIR(st.st_mode)) {
                    char target[PATH_MAX];
                    if (!realpath(full.c_str(), target) || !std::string(target).starts_with(below)) continue;
                }
            }
            auto win = kernel::internal::WindowsName(name, &st);
            if (!win || !MatchPattern(pat, *win)) continue;
            Item it{cp1251::ToUpper(*win), {}};
            if (Fill(it.data, *win, name, st)) items.push_back(it);
        }
        closedir(d);
    }
    if (items.empty()) {
        SetLastErrorCode(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.key < b.key; });
    auto find = std::make_unique<FindObject>();
    for (auto& it : items) find->found.push_back(it.data);
    *data = find->found[0];
    find->next = 1;
    return kernel::internal::AddHandle(std::move(find));
}

BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA* data) {
    auto* f = dynamic_cast<FindObject*>(kernel::internal::FindHandle(find));
    if (!f || !data) return Fail(ERROR_INVALID_HANDLE);
    if (f->next >= f->found.size()) return Fail(ERROR_NO_MORE_FILES);
    *data = f->found[f->next++];
    return true;
}

BOOL FindClose(HANDLE find) {
    if (!dynamic_cast<FindObject*>(kernel::internal::FindHandle(find))) return Fail(ERROR_INVALID_HANDLE);
    kernel::internal::TakeHandle(find);
    return true;
}
