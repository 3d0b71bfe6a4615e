#include "platform/com/com.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

#include "platform/base/cp1251.h"
#include "platform/kernel/kernel.h"
#include "platform/registry/registry.h"

namespace {

struct GuidLess {
    bool operator()(const GUID& a, const GUID& b) const {
        return std::memcmp(&a, &b, sizeof(GUID)) < 0;
    }
};

struct ClassTable {
    std::mutex lock;
    std::map<GUID, com::ClassFactory, GuidLess> classes;
    com::ModuleLoader loader;
    int initCount = 0;
};

// Function-local so that classes registered from static constructors of
// other libraries find it ready.
ClassTable& Table() {
    static ClassTable table;
    return table;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads a string value of a key under HKEY_CLASSES_ROOT; none when missing.
std::optional<std::string> ReadClassesValue(const std::string& keyPath, const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
    std::vector<BYTE> data(2048);
    DWORD type = 0;
    DWORD size = static_cast<DWORD>(data.size());
    LONG rc = RegQueryValueExA(key, name, nullptr, &type, data.data(), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
    std::string value(reinterpret_cast<const char*>(data.data()), size);
    while (!value.empty() && value.back() == '\0') value.pop_back();
    return value;
}

int Utf8Decode(std::string_view s, std::size_t& i, char32_t& cp) {
    auto b = static_cast<unsigned char>(s[i]);
    int n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + static_cast<std::size_t>(n) > s.size()) return 0;
    cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k < n; ++k) {
        auto c = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
        if ((c >> 6) != 2) return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    i += static_cast<std::size_t>(n);
    return n;
}

void Utf8Append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

HRESULT CoInitialize(void*) {
    std::lock_guard<std::mutex> guard(Table().lock);
    return Table().initCount++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
    std::lock_guard<std::mutex> guard(Table().lock);
    if (Table().initCount > 0) --Table().initCount;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsctx, REFIID iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    if ((clsctx & CLSCTX_INPROC) == 0) return REGDB_E_CLASSNOTREG;

    com::ClassFactory factory;
    com::ModuleLoader loader;
    {
        std::lock_guard<std::mutex> guard(Table().lock);
        auto it = Table().classes.find(clsid);
        if (it != Table().classes.end()) factory = it->second;
        loader = Table().loader;
    }
    if (factory) return factory(iid, object);

    // A class registered in the registry: its module is a file on disk.
    const std::string key = "CLSID\\" + com::FormatGuid(clsid) + "\\InprocServer32";
    std::optional<std::string> module = ReadClassesValue(key, nullptr);
    if (!module || module->empty()) return REGDB_E_CLASSNOTREG;
    std::optional<std::string> host = kernel::ToHostPath(*module);
    if (!host) return CO_E_DLLNOTFOUND;
    if (!loader) return CO_E_ERRORINDLL;
    com::ModuleClass mc{clsid, *host, ReadClassesValue(key, "Element").value_or("")};
    return loader(mc, iid, object);
}

int MultiByteToWideChar(UINT codePage, DWORD, LPCSTR text, int size, LPWSTR out, int outSize) {
    if (!text) return 0;
    const bool withNul = size < 0;
    std::string_view in(text, withNul ? std::strlen(text) : static_cast<std::size_t>(size));
    std::u16string wide;
    if (codePage == CP_UTF8) {
        for (std::size_t i = 0; i < in.size();) {
            char32_t cp = 0;
            if (!Utf8Decode(in, i, cp)) {
                cp = 0xFFFD;
                ++i;
            }
            if (cp >= 0x10000) {
                wide += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
                wide += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
            } else {
                wide += static_cast<char16_t>(cp);
            }
        }
    } else {
        for (char c : in) wide += static_cast<char16_t>(cp1251::ToUnicode(static_cast<unsigned char>(c)));
    }
    if (withNul) wide += u'\0';
    const int needed = static_cast<int>(wide.size());
    if (outSize == 0) return needed;
    if (!out || outSize < needed) return 0;
    std::memcpy(out, wide.data(), wide.size() * sizeof(char16_t));
    return needed;
}

int WideCharToMultiByte(UINT codePage, DWORD, LPCWSTR text, int size, LPSTR out, int outSize, LPCSTR defaultChar,
                        BOOL* usedDefault) {
    if (!text) return 0;
    const bool withNul = size < 0;
    std::size_t n = 0;
    if (withNul) {
        while (text[n]) ++n;
    } else {
        n = static_cast<std::size_t>(size);
    }
    if (usedDefault) *usedDefault = FALSE;
    std::string bytes;
    for (std::size_t i = 0; i < n; ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        if (codePage == CP_UTF8) {
            Utf8Append(bytes, cp);
        } else {
            int b = cp1251::FromUnicode(cp);
            if (b < 0) {
                if (usedDefault) *usedDefault = TRUE;
                bytes += defaultChar ? *defaultChar : '?';
            } else {
                bytes += static_cast<char>(b);
            }
        }
    }
    if (withNul) bytes += '\0';
    const int needed = static_cast<int>(bytes.size());
    if (outSize == 0) return needed;
    if (!out || outSize < needed) return 0;
    std::memcpy(out, bytes.data(), bytes.size());
    return needed;
}

namespace com {

std::string FormatGuid(const GUID& g) {
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

std::optional<GUID> ParseGuid(std::string_view text) {
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}: 38 characters.
    if (text.size() != 38 || text.front() != '{' || text.back() != '}') return std::nullopt;
    std::string_view body = text.substr(1, 36);
    std::uint8_t bytes[16] = {};
    int nibble = 0;
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (body[i] != '-') return std::nullopt;
            continue;
        }
        int v = HexValue(body[i]);
        if (v < 0) return std::nullopt;
        bytes[nibble / 2] = static_cast<std::uint8_t>((bytes[nibble / 2] << 4) | v);
        ++nibble;
    }
    GUID g;
    g.Data1 = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) | bytes[3];
    g.Data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
    g.Data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
    for (int i = 0; i < 8; ++i) g.Data4[i] = bytes[8 + i];
    return g;
}

void RegisterClass(const CLSID& clsid, ClassFactory factory) {
    std::lock_guard<std::mutex> guard(Table().lock);
    Table().classes[clsid] = std::move(factory);
}

void UnregisterClass(const CLSID& clsid) {
    std::lock_guard<std::mutex> guard(Table().lock);
    Table().classes.erase(clsid);
}

void SetModuleLoader(ModuleLoader loader) {
    std::lock_guard<std::mutex> guard(Table().lock);
    Table().loader = std::move(loader);
}

bool IsInitialized() {
    std::lock_guard<std::mutex> guard(Table().lock);
    return Table().initCount > 0;
}

}  // namespace com
