// The registry's data and its file: a REGEDIT4-style UTF-8 text.
//
//   REGEDIT4
//
//   [HKEY_CURRENT_USER\Software\Quillon]
//   @="default value"
//   "Name"="text with \\ and \" escaped"
//   "Count"=dword:0000000a
//
// In memory, texts are cp1251. Texts and names also escape a line feed as \n
// and a carriage return as \r so that every value stays on its line.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "platform/base/windef.h"

namespace registry {

struct Value {
    std::string name;  // as first written; "" is the key's default value
    DWORD type = REG_SZ;
    std::string text;  // REG_SZ
    DWORD number = 0;  // REG_DWORD
    bool operator==(const Value&) const = default;
};

// Orders key paths component by component (the separator sorts first), so
// that a key is followed by its subkeys in the file.
struct PathOrder {
    bool operator()(const std::string& a, const std::string& b) const;
};

struct Key {
    std::string path;                     // full path as first written, from the hive's name on
    std::map<std::string, Value> values;  // by upper-cased name
    bool operator==(const Key&) const = default;
};

struct Tree {
    // By upper-cased full path. A hive itself has an entry only while it
    // holds values; a key's ancestors always have entries.
    std::map<std::string, Key, PathOrder> keys;
    bool operator==(const Tree&) const = default;
};

// The upper-cased form of a name or path, by which keys and values match.
std::string Canon(std::string_view s);
// The canonical name of a hive ("HKEY_CURRENT_USER"), or empty.
std::string_view HiveName(std::string_view name);
// Adds the key and all its ancestors below the hive; returns the key.
Key& EnsureKey(Tree& tree, const std::string& path);
bool IsHive(std::string_view path);

// Parses the file's text. On failure returns false with error
// "line N: what is wrong" and leaves out untouched.
bool Parse(std::string_view utf8, Tree& out, std::string& error);
std::string Serialize(const Tree& tree);

}  // namespace registry
