/*
 * Checks GUID text conversion, class activation through CoCreateInstance, and text conversion
 * between code page 1251, UTF-16 and UTF-8. Activation is tried along two routes: a factory
 * registered in code for a class id, and a loader callback that is handed a class description read
 * from the registry. Both routes end in the same factory, whose objects count themselves in a
 * static, so the count shows a leaked reference. The activation tests take their factory or loader
 * away again once they are done with it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "platform/com/com.h"
#include "platform/kernel/kernel.h"
#include "platform/registry/registry.h"

namespace {

TEST(Guid, ParsesAndFormatsTheBracedForm) {
    // The accepted rows show that lower-case input comes back in upper case. The refused rows each
    // break one rule: braces, digit count (one short, one over), dash, hex digit, and finally no
    // text at all.
    struct {
        const char* text;
        bool valid;
        const char* formatted;
    } cases[] = {
        {"{0DEAF945-B6DA-4E29-9A39-54F9F87B757A}", true, "{0DEAF945-B6DA-4E29-9A39-54F9F87B757A}"},
        {"{e436ebb3-524f-11ce-9f53-0020af0ba770}", true, "{E436EBB3-524F-11CE-9F53-0020AF0BA770}"},
        {"{00000000-0000-0000-C000-000000000046}", true, "{00000000-0000-0000-C000-000000000046}"},
        {"0DEAF945-B6DA-4E29-9A39-54F9F87B757A", false, ""},
        {"{0DEAF945-B6DA-4E29-9A39-54F9F87B757}", false, ""},
        {"{0DEAF945-B6DA-4E29-9A39-54F9F87B757AB}", false, ""},
        {"{0DEAF945+B6DA-4E29-9A39-54F9F87B757A}", false, ""},
        {"{0DEAF94G-B6DA-4E29-9A39-54F9F87B757A}", false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        std::optional<GUID> g = com::ParseGuid(c.text);
        ASSERT_EQ(g.has_value(), c.valid) << c.text;
        if (g) {
            EXPECT_EQ(com::FormatGuid(*g), c.formatted);
        }
    }
    GUID unknown = *com::ParseGuid("{00000000-0000-0000-C000-000000000046}");
    EXPECT_EQ(unknown, IID_IUnknown);
}

// A counted object that answers IUnknown only.
struct Thing : IUnknown {
    static inline std::atomic<int> alive{0};
    // Starts at 1, the creator's own reference, which MakeThing has to give back.
    std::atomic<ULONG> refs{1};
    Thing() { ++alive; }
    ~Thing() override { --alive; }
    HRESULT QueryInterface(REFIID iid, void** out) override {
        *out = nullptr;
        if (!(iid == IID_IUnknown)) return E_NOINTERFACE;
        *out = this;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override {
        // The count is kept in a local because refs no longer exists after the delete.
        ULONG left = --refs;
        if (!left) delete this;
        return left;
    }
};

HRESULT MakeThing(REFIID iid, void** out) {
    auto* t = new Thing;
    HRESULT hr = t->QueryInterface(iid, out);
    // Drops the creator's reference. On success the count went 1, 2 and is now 1, the caller's;
    // after a refused interface it goes 1 to 0 and the object is deleted here.
    t->Release();
    return hr;
}

const CLSID kThing = *com::ParseGuid("{11111111-2222-3333-4444-555555555555}");

TEST(CoCreateInstance, RegisteredClassesAndRefusals) {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    com::RegisterClass(kThing, MakeThing);
    void* p = nullptr;
    ASSERT_EQ(CoCreateInstance(kThing, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p), S_OK);
    EXPECT_EQ(Thing::alive, 1);
    static_cast<IUnknown*>(p)->Release();
    EXPECT_EQ(Thing::alive, 0) << "the caller holds the only reference";

    // Used both as a class nobody registered and as an interface Thing does not answer.
    const GUID other = *com::ParseGuid("{99999999-2222-3333-4444-555555555555}");
    struct {
        const char* what;
        CLSID clsid;
        // The aggregation row only needs a non-null pointer here. It does not point to a real
        // object, so the call must be refused before anything is called through it.
        IUnknown* outer;
        DWORD ctx;
        IID iid;
        HRESULT expected;
    } refusals[] = {
        {"aggregation", kThing, reinterpret_cast<IUnknown*>(&p), CLSCTX_INPROC_SERVER, IID_IUnknown,
         CLASS_E_NOAGGREGATION},
        {"context", kThing, nullptr, 0x4, IID_IUnknown, REGDB_E_CLASSNOTREG},
        {"interface", kThing, nullptr, CLSCTX_INPROC_SERVER, other, E_NOINTERFACE},
        {"unknown class", other, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, REGDB_E_CLASSNOTREG},
    };
    for (const auto& r : refusals) {
        // A non-null start value, so the null check below proves that the failing call itself
        // cleared the pointer.
        p = reinterpret_cast<void*>(1);
        EXPECT_EQ(CoCreateInstance(r.clsid, r.outer, r.ctx, r.iid, &p), r.expected) << r.what;
        EXPECT_EQ(p, nullptr) << r.what;
    }
    EXPECT_EQ(Thing::alive, 0);
    com::UnregisterClass(kThing);
    EXPECT_EQ(CoCreateInstance(kThing, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p), REGDB_E_CLASSNOTREG);
}

TEST(CoCreateInstance, ClassesInTheRegistryGoToTheModuleLoader) {
    const CLSID clsid = *com::ParseGuid("{0DEAF945-B6DA-4E29-9A39-54F9F87B757A}");
    com::ModuleClass seen;
    com::SetModuleLoader([&](const com::ModuleClass& mc, REFIID iid, void** out) {
        seen = mc;
        return MakeThing(iid, out);
    });
    void* p = nullptr;
    // A loader alone is not enough: without a registry entry the class stays unknown.
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p), REGDB_E_CLASSNOTREG);

    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "CLSID\\{0DEAF945-B6DA-4E29-9A39-54F9F87B757A}\\InprocServer32", 0,
                              nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const char module[] = "Z:\\tmp\\orvoaudio.ax";
    const char element[] = "orvoaudio";
    // sizeof counts the terminating zero, which belongs to REG_SZ data. The null name sets the
    // key's default value.
    RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(module), sizeof module);
    RegSetValueExA(key, "Element", 0, REG_SZ, reinterpret_cast<const BYTE*>(element), sizeof element);
    RegCloseKey(key);

    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p), S_OK);
    static_cast<IUnknown*>(p)->Release();
    EXPECT_EQ(seen.clsid, clsid);
    EXPECT_EQ(seen.hostPath, "/tmp/orvoaudio.ax");
    EXPECT_EQ(seen.element, "orvoaudio");
    // The loader refers to the local variable seen, so it must go before that does.
    com::SetModuleLoader(nullptr);
}

TEST(WideText, Cp1251AndUtf8RoundTrip) {
    const char cp[] = "D:\\\xC3\xEB\xE0\xE2\xE0 1\\01.mp3";  // "Глава 1" in cp1251
    WCHAR wide[64];
    int n = MultiByteToWideChar(CP_ACP, 0, cp, -1, wide, 64);
    // Code page 1251 has one byte per character, so the count equals the array size, 18 with the
    // terminating zero that a length of -1 includes.
    ASSERT_EQ(n, static_cast<int>(sizeof cp));
    EXPECT_EQ(wide[3], u'Г');
    char back[64];
    ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, wide, -1, back, 64, nullptr, nullptr), n);
    EXPECT_STREQ(back, cp);
    char utf8[64];
    n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8, 64, nullptr, nullptr);
    EXPECT_STREQ(utf8, "D:\\Глава 1\\01.mp3");
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, cp, -1, wide, 3), 0) << "too small";
}

}  // namespace
