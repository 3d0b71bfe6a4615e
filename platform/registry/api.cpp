// The Win32 registry calls over the store.
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>

#include "platform/registry/registry.h"
#include "platform/registry/regfile.h"
#include "platform/registry/store.h"

using registry::Canon;
using registry::Change;
using registry::Store;

namespace {

// Open keys: handle value -> full key path. Guarded by the store's mutex.
std::map<std::uintptr_t, std::string>& Handles() {
    static auto* handles = new std::map<std::uintptr_t, std::string>();
    return *handles;
}
std::uintptr_t g_nextHandle = 0x2000;

std::optional<std::string> PathOf(HKEY key) {
    if (key == HKEY_CURRENT_USER) return "HKEY_CURRENT_USER";
    if (key == HKEY_LOCAL_MACHINE) return "HKEY_LOCAL_MACHINE";
    if (key == HKEY_CLASSES_ROOT) return "HKEY_CLASSES_ROOT";
    auto it = Handles().find(reinterpret_cast<std::uintptr_t>(key));
    if (it == Handles().end()) return std::nullopt;
    return it->second;
}

bool Exists(const Store& s, const std::string& path) {
    return registry::IsHive(path) || s.view().keys.count(Canon(path)) > 0;
}

// The key behind a handle; ERROR_INVALID_HANDLE or ERROR_KEY_DELETED when there is none.
LONG KeyPath(Store& s, HKEY key, std::string& path) {
    auto p = PathOf(key);
    if (!p) return ERROR_INVALID_HANDLE;
    s.Refresh();
    if (!Exists(s, *p)) return ERROR_KEY_DELETED;
    path = *p;
    return ERROR_SUCCESS;
}

// Appends a subkey path ("a\\b"); empty components are skipped. Names that
// would not survive the file (line breaks) or exceed 255 characters fail.
bool Join(std::string& path, LPCSTR subKey) {
    if (!subKey) return true;
    std::string_view s(subKey);
    std::size_t i = 0;
    while (i <= s.size()) {
        std::size_t j = s.find('\\', i);
        if (j == std::string_view::npos) j = s.size();
        std::string_view c = s.substr(i, j - i);
        i = j + 1;
        if (c.empty()) continue;
        if (c.size() > 255 || c.find_first_of("\r\n") != std::string_view::npos) return false;
        path += "\\";
        path += c;
    }
    return true;
}

HKEY NewHandle(const std::string& path) {
    std::uintptr_t v = g_nextHandle;
    g_nextHandle += 4;
    Handles()[v] = path;
    return reinterpret_cast<HKEY>(v);
}

const registry::Value* FindValue(const Store& s, const std::string& path, LPCSTR name) {
    auto k = s.view().keys.find(Canon(path));
    if (k == s.view().keys.end()) return nullptr;
    auto v = k->second.values.find(Canon(name ? name : ""));
    return v == k->second.values.end() ? nullptr : &v->second;
}

LONG CopyData(const registry::Value& v, DWORD* type, BYTE* data, DWORD* dataSize) {
    if (type) *type = v.type;
    DWORD needed = v.type == REG_DWORD ? 4 : static_cast<DWORD>(v.text.size() + 1);
    if (!data) {
        if (dataSize) *dataSize = needed;
        return ERROR_SUCCESS;
    }
    if (!dataSize) return ERROR_INVALID_PARAMETER;
    if (*dataSize < needed) {
        *dataSize = needed;
        return ERROR_MORE_DATA;
    }
    if (v.type == REG_DWORD)
        std::memcpy(data, &v.number, 4);
    else
        std::memcpy(data, v.text.c_str(), needed);
    *dataSize = needed;
    return ERROR_SUCCESS;
}

LONG CopyName(const std::string& name, LPSTR out, DWORD* size) {
    if (!out || !size) return ERROR_INVALID_PARAMETER;
    if (name.size() + 1 > *size) {
        return ERROR_MORE_DATA;
    }
    std::memcpy(out, name.c_str(), name.size() + 1);
    *size = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

std::string LastName(const std::string& path) {
    std::size_t cut = path.rfind('\\');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM, HKEY* result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    Store& s = Store::Instance();
    std::lock_guard lock(s.mutex);
    std::string path;
    if (LONG rc = KeyPath(s, key, path); rc != ERROR_SUCCESS) return rc;
    if (!Join(path, subKey)) return ERROR_FILE_NOT_FOUND;
    if (!Exists(s, path)) return ERROR_FILE_NOT_FOUND;
    *result = NewHandle(path);
    return ERROR_SUCCESS;
}

LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM, void*, HKEY* result, DWORD* disposition) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    Store& s = Store::Instance();
    std::lock_guard lock(s.mutex);
    std::string path;
    if (LONG rc = KeyPath(s, key, path); rc != ERROR_SUCCESS) return rc;
    if (!Join(path, subKey)) return ERROR_INVALID_PARAMETER;
    bool existed = Exists(s, path);
    if (!existed) s.Record({Change::Kind::CreateKey, path, {}});
    if (disposition) *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    *result = NewHandle(path);
    return ERROR_SUCCESS;
}

LONG RegOpenKeyA(HKEY key, LPCSTR subKey, HKEY* result) { return RegOpenKeyExA(key, subKey, 0, KEY_ALL_ACCESS, result); }

LONG RegCreateKeyA(HKEY key, LPCSTR subKey, HKEY* result) {
    return RegCreateKeyExA(key, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, result, nullptr);
}

LONG RegCloseKey(HKEY key) {
    if (key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE || key == HKEY_CLASSES_ROOT) return ERROR_SUCCESS;
    Store& s = Store::Instance();
    std::lock_guard lock(s.mutex);
    return Handles().erase(reinterpret_cast<std::uintptr_t>(key)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG RegQueryValueExA(HKEY key, LPCSTR valueName, DWORD*, DWORD* type, BYTE* data, DWORD* dataSize) {
    Store& s = Store::Instance();
    std::lock_guard lock(s.mutex);
    std::string path;
    if (LONG rc = KeyPath(s, key, path); rc != ERROR_SUCCESS) return rc;
    const registry::Value* v = FindValue(s, path, valueName);
    if (!v) return ERROR_FILE_NOT_FOUND;
    return CopyData(*v, type, data, dataSize);
}

LONG RegQueryValueA(HKEY key, LPCSTR subKey, LPSTR data, LONG* size) {
    HKEY sub = nullptr;
    if (LONG rc = RegOpenKeyExA(key, subKey, 0, KEY_READ, &sub); rc != ERROR_SUCCESS) return rc;
    DWORD type = 0, bytes = size ? static_cast<DWORD>(*size) : 0;
    LONG rc = RegQueryValueExA(sub, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(data), &bytes);
    RegCloseKey(sub);
    if (rc == ERROR_FILE_NOT_FOUND) {
        // A key without a default value reads as the empty text.
        if (data && size && *size > 0) data[0] = '\0';
        if (size) *size = 1;
        return ERROR_SUCCESS;
    }
    if (size) *size = static_cast<LONG>(bytes);
    return rc;
}

LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD dataSize) {
    registry::Value v;
    v.name = valueName ? valueName : "";
    v.type = type;
    if (type == REG_SZ) {
        if (data) {
            const char* p = reinterpret_cast<const char*>(data);
            v.text.assign(p, strnlen(p, dataSize));
        }
    } else if (type == REG_DWORD) {
        if (!data || dataSize != 4) return ERROR_INVALID_PARAMETER;
        std::memcpy(&v.number, data, 4);
    } else {
        return ERROR_INVALID_PARAMETER;
    }
    Store& s = Store::Instance();
    std::lock_guard lock(s.mutex);
    std::string path;
    if (LONG rc = KeyPath(s, key, path); rc != ERROR_SUCCESS) return rc;
    s.Record({Change::Kind::SetValue, path, v});
    return ERROR_SUCCESS;
}

LONG RegSetValueA(HKEY key, LPCSTR subKey, DWORD type, LPCSTR data, DWORD) {
    if (type != REG_SZ || !data) return ERROR_INVALID_PARAMETER;
    HKEY sub = nullptr;
    if (LONG rc = RegCreateKeyA(key, subKey, &sub); rc != ERROR_SUCCESS) return rc;
    LONG rc = RegSetValueExA(sub, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(data),
                             static_cast<DWORD>(std::strlen(data) + 1));
    RegCloseKey(sub);
    return rc;
}

LONG RegDeleteValueA(HKEY key, LPCSTR valueName) {
    Store& s = Store::Instance();
    std::lock_guard lock(s.mutex);
    std::string path;
    if (LONG rc = KeyPath(s, key, path); rc != ERROR_SUCCESS) return rc;
    if (!FindValue(s, path, valueName)) return ERROR_FILE_NOT_FOUND;
    registry::Value v;
    v.name = valueName ? valueName : "";
    s.Record({Change::Kind::DeleteValue, path, v});
    return ERROR_SUCCESS;
}

LONG RegDeleteKeyA(HKEY key, LPCSTR subKey) {
    Store& s = Store::Instance();
    std::lock_guard lock(s.mutex);
    std::string path;
    if (LONG rc = KeyPath(s, key, path); rc != ERROR_SUCCESS) return rc;
    if (!subKey || !Join(path, subKey)) return ERROR_INVALID_PARAMETER;
    if (registry::IsHive(path)) return ERROR_ACCESS_DENIED;
    if (!Exists(s, path)) return ERROR_FILE_NOT_FOUND;
    std::string below = Canon(path) + "\\";
    auto next = s.view().keys.upper_bound(Canon(path));
    if (next != s.view().keys.end() && next->first.starts_with(below)) return ERROR_ACCESS_DENIED;
    s.Record({Change::Kind::DeleteKey, path, {}});
    return ERROR_SUCCESS;
}

LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, DWORD* nameSize, DWORD*, LPSTR className, DWORD* classSize,
                   void*) {
    Store& s = Store::Instance();
    std::lock_guard lock(s.mutex);
    std::string path;
    if (LONG rc = KeyPath(s, key, path); rc != ERROR_SUCCESS) return rc;
    std::string below = Canon(path) + "\\";
    DWORD i = 0;
    for (auto it = s.view().keys.lower_bound(below); it != s.view().keys.end() && it->first.starts_with(below); ++it) {
        if (it->first.find('\\', below.size()) != std::string::npos) continue;  // deeper
        if (i++ != index) continue;
        if (className && classSize && *classSize > 0) className[0] = '\0';
        if (classSize) *classSize = 0;
        return CopyName(LastName(it->second.path), name, nameSize);
    }
    return ERROR_NO_MORE_ITEMS;
}

LONG RegEnumValueA(HKEY key, DWORD index, LPSTR name, DWORD* nameSize, DWORD*, DWORD* type, BYTE* data,
                   DWORD* dataSize) {
    Store& s = Store::Instance();
    std::lock_guard lock(s.mutex);
    std::string path;
    if (LONG rc = KeyPath(s, key, path); rc != ERROR_SUCCESS) return rc;
    auto k = s.view().keys.find(Canon(path));
    if (k == s.view().keys.end() || index >= k->second.values.size()) return ERROR_NO_MORE_ITEMS;
    auto it = k->second.values.begin();
    std::advance(it, index);
    if (LONG rc = CopyName(it->second.name, name, nameSize); rc != ERROR_SUCCESS) return rc;
    return CopyData(it->second, type, data, dataSize);
}
