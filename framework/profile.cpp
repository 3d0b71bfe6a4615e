#include "framework/profile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/registry/registry.h"

namespace profile {

namespace {

// Opens (create = true: creates) Software\<registryKey>\<profileName>\<section>
// under HKEY_CURRENT_USER, one level at a time as the framework does.
HKEY OpenSection(const char* registryKey, const char* profileName, const char* section, bool create) {
    if (!registryKey || !profileName || !section) return nullptr;
    std::string name = profileName;
    const char* levels[] = {"Software", registryKey, name.c_str(), section};
    HKEY key = HKEY_CURRENT_USER;
    for (const char* level : levels) {
        HKEY next = nullptr;
        LONG rc = create ? RegCreateKeyExA(key, level, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                           &next, nullptr)
                         : RegOpenKeyExA(key, level, 0, KEY_READ, &next);
        if (key != HKEY_CURRENT_USER) RegCloseKey(key);
        if (rc != ERROR_SUCCESS) return nullptr;
        key = next;
    }
    return key;
}

}  // namespace

std::string DefaultProfileName() {
    char path[1024];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string file(path, n);
    if (auto cut = file.find_last_of('\\'); cut != std::string::npos) file.erase(0, cut + 1);
    if (auto dot = file.rfind('.'); dot != std::string::npos) file.erase(dot);
    return file + ".INI";
}

std::string GetString(const char* registryKey, const char* profileName, const char* section, const char* entry,
                      const char* defaultValue) {
    std::string fallback = defaultValue ? defaultValue : "";
    HKEY key = OpenSection(registryKey, profileName, section, false);
    if (!key) return fallback;
    DWORD type = 0, size = 0;
    std::string result = fallback;
    if (RegQueryValueExA(key, entry, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        std::vector<BYTE> data(size + 1);
        if (RegQueryValueExA(key, entry, nullptr, &type, data.data(), &size) == ERROR_SUCCESS) {
            if (type == REG_SZ) {
                result.assign(reinterpret_cast<const char*>(data.data()));
            } else if (type == REG_DWORD) {
                DWORD v = 0;
                std::memcpy(&v, data.data(), 4);
                result = std::to_string(static_cast<std::int32_t>(v));
            }
        }
    }
    RegCloseKey(key);
    return result;
}

bool WriteString(const char* registryKey, const char* profileName, const char* section, const char* entry,
                 const char* value) {
    if (!entry) {
        HKEY app = OpenSection(registryKey, profileName, "", false);
        if (!app) return false;
        // Removes the section with its values (a section has no subkeys).
        LONG rc = RegDeleteKeyA(app, section);
        RegCloseKey(app);
        return rc == ERROR_SUCCESS;
    }
    HKEY key = OpenSection(registryKey, profileName, section, true);
    if (!key) return false;
    LONG rc = value ? RegSetValueExA(key, entry, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                                     static_cast<DWORD>(std::strlen(value) + 1))
                    : RegDeleteValueA(key, entry);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

int GetInt(const char* registryKey, const char* profileName, const char* section, const char* entry, int defaultValue) {
    HKEY key = OpenSection(registryKey, profileName, section, false);
    if (!key) return defaultValue;
    int result = defaultValue;
    DWORD type = 0, size = 0;
    if (RegQueryValueExA(key, entry, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        std::vector<BYTE> data(size + 1);
        if (RegQueryValueExA(key, entry, nullptr, &type, data.data(), &size) == ERROR_SUCCESS) {
            if (type == REG_DWORD) {
                DWORD v = 0;
                std::memcpy(&v, data.data(), 4);
                result = static_cast<int>(static_cast<std::int32_t>(v));
            } else if (type == REG_SZ) {
                const char* text = reinterpret_cast<const char*>(data.data());
                char* end = nullptr;
                errno = 0;
                long v = std::strtol(text, &end, 10);
                if (end != text && errno == 0 && v >= INT32_MIN && v <= INT32_MAX) result = static_cast<int>(v);
            }
        }
    }
    RegCloseKey(key);
    return result;
}

bool WriteInt(const char* registryKey, const char* profileName, const char* section, const char* entry, int value) {
    if (!entry) return false;
    HKEY key = OpenSection(registryKey, profileName, section, true);
    if (!key) return false;
    DWORD v = static_cast<DWORD>(value);
    LONG rc = RegSetValueExA(key, entry, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

}  // namespace profile
