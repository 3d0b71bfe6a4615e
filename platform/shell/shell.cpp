// ShellExecuteA, shortcuts and the folder chooser on the host.
#include "platform/shell/shell.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/host.h"
#include "platform/base/cp1251.h"
#include "platform/kernel/kernel.h"
#include "platform/user/user.h"

extern char** environ;

namespace {

HINSTANCE Result(std::intptr_t code) { return reinterpret_cast<HINSTANCE>(code); }
constexpr std::intptr_t kStarted = 42;

bool StartsWithIgnoreCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && cp1251::EqualsIgnoreCase(s.substr(0, prefix.size()), prefix);
}
bool EndsWithIgnoreCase(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && cp1251::EqualsIgnoreCase(s.substr(s.size() - suffix.size()), suffix);
}

bool IsAddress(std::string_view s) {
    return StartsWithIgnoreCase(s, "mailto:") || StartsWithIgnoreCase(s, "http:") || StartsWithIgnoreCase(s, "https:");
}

std::string HostFolderOf(const std::string& host) {
    auto cut = host.find_last_of('/');
    if (cut == std::string::npos) return ".";
    return cut == 0 ? "/" : host.substr(0, cut);
}

std::optional<std::string> FindOnPath(const char* name) {
    const char* path = std::getenv("PATH");
    if (!path) return std::nullopt;
    std::string_view p(path);
    std::size_t i = 0;
    while (i <= p.size()) {
        std::size_t j = p.find(':', i);
        if (j == std::string_view::npos) j = p.size();
        if (j > i && p[i] == '/') {
            std::string candidate = std::string(p.substr(i, j - i)) + "/" + name;
            struct stat st {};
            if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        i = j + 1;
    }
    return std::nullopt;
}

// Starts argv[0] with the arguments (UTF-8) in workDir; reaped when it ends.
int SpawnDetached(const std::vector<std::string>& args, const std::string* workDir) {
    return kernel::StartDetached(args, workDir);
}

std::intptr_t SpawnResult(int rc) {
    if (rc == 0) return kStarted;
    if (rc == ENOENT) return SE_ERR_FNF;
    if (rc == EACCES || rc == EPERM) return SE_ERR_ACCESSDENIED;
    if (rc == ENOMEM) return SE_ERR_OOM;
    return SE_ERR_BAD_FORMAT;
}

std::intptr_t OpenWithDesktop(const std::string& argument, const std::string* workDir) {
    auto opener = FindOnPath("xdg-open");
    if (!opener) return SE_ERR_NOASSOC;
    return SpawnResult(SpawnDetached({*opener, argument}, workDir));
}

// The target of a text shortcut: its first line, at most 4 KB read. A
// Windows path goes through the drive table, an absolute host path is taken
// as it is, anything else is relative to the shortcut's folder.
std::optional<std::string> ReadTextShortcut(const std::string& host, bool* isAddress, std::string* address) {
    int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    close(fd);
    if (n <= 0) return std::nullopt;
    std::string line(buf, static_cast<std::size_t>(n));
    line = line.substr(0, line.find_first_of("\r\n"));
    if (line.size() >= 3 && static_cast<unsigned char>(line[0]) == 0xEF && static_cast<unsigned char>(line[1]) == 0xBB &&
        static_cast<unsigned char>(line[2]) == 0xBF)
        line.erase(0, 3);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.erase(0, 1);
    if (line.empty()) return std::nullopt;
    if (IsAddress(line)) {
        *isAddress = true;
        *address = line;
        return line;
    }
    if (line[0] == '/') return line;
    if (line.size() >= 2 && line[1] == ':') return kernel::ToHostPath(cp1251::Utf8ToCp1251(line));
    return HostFolderOf(host) + "/" + line;
}

bool IsShortcut(const std::string& host) { return EndsWithIgnoreCase(host, ".lnk"); }

}  // namespace

HINSTANCE ShellExecuteA(HWND, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, int) {
    if (verb && *verb && !cp1251::EqualsIgnoreCase(verb, "open")) return Result(SE_ERR_NOASSOC);
    if (!file || !*file) return Result(SE_ERR_FNF);
    std::string name = file;

    std::optional<std::string> workDir;
    if (directory && *directory) {
        workDir = kernel::ToHostPath(directory);
        struct stat st {};
        if (!workDir || stat(workDir->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return Result(SE_ERR_PNF);
    }

    if (IsAddress(name)) return Result(OpenWithDesktop(cp1251::Cp1251ToUtf8(name), workDir ? &*workDir : nullptr));

    auto host = kernel::ToHostPath(name);
    if (!host) return Result(SE_ERR_PNF);
    struct stat st {};
    if (stat(host->c_str(), &st) != 0) return Result(SE_ERR_FNF);

    // Shortcuts to shortcuts are followed a few levels deep, never in a loop.
    for (int depth = 0; IsShortcut(*host) && depth < 8; ++depth) {
        struct stat lst {};
        if (lstat(host->c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
            char* real = realpath(host->c_str(), nullptr);
            if (!real) return Result(SE_ERR_FNF);
            *host = real;
            std::free(real);
        } else if (S_ISREG(st.st_mode)) {
            bool address = false;
            std::string text;
            auto target = ReadTextShortcut(*host, &address, &text);
            if (!target) return Result(SE_ERR_FNF);
            if (address) return Result(OpenWithDesktop(text, workDir ? &*workDir : nullptr));
            *host = *target;
        } else {
            break;
        }
        if (stat(host->c_str(), &st) != 0) return Result(SE_ERR_FNF);
    }

    bool executable = S_ISREG(st.st_mode) &&
                      ((st.st_mode & 0111) != 0 || EndsWithIgnoreCase(name, ".exe") || EndsWithIgnoreCase(*host, ".exe"));
    if (!executable) return Result(OpenWithDesktop(*host, workDir ? &*workDir : nullptr));

    std::vector<std::string> args{*host};
    if (parameters && *parameters) {
        auto split = kernel::SplitCommandLine(std::string("x ") + parameters);
        for (std::size_t i = 1; i < split.size(); ++i) args.push_back(cp1251::Cp1251ToUtf8(split[i]));
    }
    std::string dir = workDir ? *workDir : HostFolderOf(*host);
    return Result(SpawnResult(SpawnDetached(args, &dir)));
}

// ---- the shell allocator and the folder chooser ------------------------------------

void* CoTaskMemAlloc(std::size_t size) { return std::malloc(size ? size : 1); }
void CoTaskMemFree(void* block) { std::free(block); }

namespace {

class ShellMalloc final : public IMalloc {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IMalloc) {
            *object = static_cast<IMalloc*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // One object for the whole process; the count is kept for symmetry only.
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override { return refs_ > 1 ? --refs_ : 1; }
    void* Alloc(std::size_t size) override { return CoTaskMemAlloc(size); }
    void* Realloc(void* block, std::size_t size) override { return std::realloc(block, size ? size : 1); }
    void Free(void* block) override { CoTaskMemFree(block); }

private:
    std::atomic<ULONG> refs_{1};
};

ShellMalloc& TheMalloc() {
    static ShellMalloc* instance = new ShellMalloc;  // never destroyed: callers may release late
    return *instance;
}

host::WindowId HostOwnerOf(HWND owner) {
    for (HWND w = owner; w; w = GetParent(w))
        if (auto id = user::HostWindowOf(w)) return id;
    return 0;
}

}  // namespace

HRESULT SHGetMalloc(IMalloc** malloc) {
    if (!malloc) return E_POINTER;
    *malloc = &TheMalloc();
    TheMalloc().AddRef();
    return S_OK;
}

LPITEMIDLIST SHBrowseForFolderA(BROWSEINFOA* info) {
    if (!info) return nullptr;
    host::FolderParams params;
    params.owner = HostOwnerOf(info->hwndOwner);
    params.title = cp1251::Cp1251ToUtf8(info->lpszTitle ? info->lpszTitle : "");
    params.includeFiles = (info->ulFlags & BIF_BROWSEINCLUDEFILES) != 0;
    if (info->pszDisplayName && *info->pszDisplayName) {
        if (auto initial = kernel::ToHostPath(info->pszDisplayName)) params.initial = *initial;
    }
    std::optional<std::pair<bool, std::string>> answer;
    host::Current().OpenFolderChooser(params, [&answer](bool ok, std::string path) { answer.emplace(ok, std::move(path)); });
    if (!user::RunModalLoop([&answer] { return answer.has_value(); })) return nullptr;
    if (!answer->first || answer->second.empty()) return nullptr;

    std::string windows = kernel::ToWindowsPath(answer->second).value_or("");
    if (windows.size() >= static_cast<std::size_t>(MAX_PATH)) windows.clear();  // cannot be handed back whole
    if (info->pszDisplayName) {
        std::string shown = windows;
        if (auto cut = shown.find_last_of('\\'); cut != std::string::npos && cut + 1 < shown.size())
            shown = shown.substr(cut + 1);
        std::size_t n = std::min<std::size_t>(shown.size(), MAX_PATH - 1);
        std::memcpy(info->pszDisplayName, shown.data(), n);
        info->pszDisplayName[n] = '\0';
    }
    std::size_t size = offsetof(ITEMIDLIST, path) + windows.size() + 1;
    auto* item = static_cast<ITEMIDLIST*>(CoTaskMemAlloc(size));
    item->cb = static_cast<std::uint16_t>(size);
    std::memcpy(item->path, windows.c_str(), windows.size() + 1);
    return item;
}

BOOL SHGetPathFromIDListA(LPCITEMIDLIST item, LPSTR path) {
    if (!item || !path) return FALSE;
    std::size_t n = std::strlen(item->path);
    if (n == 0 || n >= static_cast<std::size_t>(MAX_PATH)) {
        path[0] = '\0';
        return FALSE;
    }
    std::memcpy(path, item->path, n + 1);
    return TRUE;
}
