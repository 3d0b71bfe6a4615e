// The COM subset: GUIDs, IUnknown, CoCreateInstance with a class registry,
// and the wide-character conversions that COM interfaces take.
//
// Classes come from two places:
//  - built-in classes, registered in-process with com::RegisterClass (the
//    filter-graph family registers its own; tests register fakes);
//  - classes registered in the registry under
//    HKEY_CLASSES_ROOT\CLSID\{...}\InprocServer32, whose default value is the
//    module's Windows path. Loading such a module is delegated to a module
//    loader (com::SetModuleLoader), which the filter-graph family installs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/windef.h"

struct GUID {
    std::uint32_t Data1 = 0;
    std::uint16_t Data2 = 0;
    std::uint16_t Data3 = 0;
    std::uint8_t Data4[8] = {};
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using LPVOID = void*;

constexpr bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i]) return false;
    return true;
}
inline bool IsEqualGUID(const GUID& a, const GUID& b) { return a == b; }

// Wide characters of COM interfaces are UTF-16 code units.
using WCHAR = char16_t;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
inline constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
inline constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u);
inline constexpr HRESULT CO_E_DLLNOTFOUND = static_cast<HRESULT>(0x8004013Fu);
inline constexpr HRESULT CO_E_ERRORINDLL = static_cast<HRESULT>(0x800401F9u);

// {00000000-0000-0000-C000-000000000046}
inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct IUnknown {
    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    virtual ~IUnknown() = default;
};

HRESULT CoInitialize(void* reserved);
void CoUninitialize();
// Creates an object of the class and asks it for iid. outer must be none
// (no aggregation). clsctx must include CLSCTX_INPROC_SERVER or
// CLSCTX_INPROC_HANDLER.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsctx, REFIID iid, void** object);

// Code page conversions between the system's cp1251 texts and UTF-16. Only
// CP_ACP (code page 1251) and CP_UTF8 are known. Sizes count characters,
// the terminator included when size is -1; a size of 0 for the output asks
// for the length needed. Returns 0 on failure or when the output is too small.
inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_UTF8 = 65001;
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int size, LPWSTR out, int outSize);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR text, int size, LPSTR out, int outSize, LPCSTR defaultChar,
                        BOOL* usedDefault);

namespace com {

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper-case hex.
std::string FormatGuid(const GUID& guid);
// Parses the braced form (hex digits in either case); none when malformed.
std::optional<GUID> ParseGuid(std::string_view text);

// Makes an object of a class and asks it for iid (the object's own
// reference is dropped, so the caller holds exactly one).
using ClassFactory = std::function<HRESULT(REFIID iid, void** object)>;
// Registers (or replaces) an in-process class. Classes registered here win
// over the registry.
void RegisterClass(const CLSID& clsid, ClassFactory factory);
void UnregisterClass(const CLSID& clsid);

// Loads a module found in the registry and makes the class's object.
// hostPath: the module's file on the host; values: the class key's named
// values under InprocServer32 are passed as "element" (the value "Element").
struct ModuleClass {
    CLSID clsid;
    std::string hostPath;  // UTF-8
    std::string element;   // value "Element" of InprocServer32, may be empty
};
using ModuleLoader = std::function<HRESULT(const ModuleClass& module, REFIID iid, void** object)>;
void SetModuleLoader(ModuleLoader loader);

// Whether CoInitialize has been called more often than CoUninitialize.
bool IsInitialized();

// Holds one reference on an interface; released at the end of scope.
template <class T>
class Ptr {
public:
    Ptr() = default;
    ~Ptr() { Reset(); }
    Ptr(const Ptr&) = delete;
    Ptr& operator=(const Ptr&) = delete;
    T** Out() {
        Reset();
        return &p_;
    }
    void** OutVoid() { return reinterpret_cast<void**>(Out()); }
    T* operator->() const { return p_; }
    T* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    void Reset() {
        if (p_) p_->Release();
        p_ = nullptr;
    }

private:
    T* p_ = nullptr;
};

}  // namespace com
