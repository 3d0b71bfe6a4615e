// The application framework's profile in the registry: the functions behind
// CWinApp::GetProfileString, WriteProfileString, GetProfileInt and
// WriteProfileInt when the application has a registry key.
//
// Values live under HKEY_CURRENT_USER\Software\<registryKey>\<profileName>\<section>,
// where registryKey is the application's registry-key text taken as a key
// path below "Software" (so "HKEY_CURRENT_USER\Software\Maker\Product" becomes
// HKEY_CURRENT_USER\Software\HKEY_CURRENT_USER\Software\Maker\Product, which
// is where the stored profiles are). Texts are REG_SZ, integers REG_DWORD.
// All texts are cp1251. Writes reach the disk at registry::Flush().
#pragma once

#include <string>

namespace profile {

// The framework's default profile name: the executable's file name without
// its extension, followed by ".INI" ("vellora.INI").
std::string DefaultProfileName();

// A missing value (or key) gives the default; a REG_DWORD value reads as its
// decimal text.
std::string GetString(const char* registryKey, const char* profileName, const char* section, const char* entry,
                      const char* defaultValue);
// value null deletes the entry; entry null deletes the whole section.
bool WriteString(const char* registryKey, const char* profileName, const char* section, const char* entry,
                 const char* value);
// A REG_SZ value is read as a decimal number; one that is not gives the default.
int GetInt(const char* registryKey, const char* profileName, const char* section, const char* entry, int defaultValue);
bool WriteInt(const char* registryKey, const char* profileName, const char* section, const char* entry, int value);

}  // namespace profile
