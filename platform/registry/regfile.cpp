#include "platform/registry/regfile.h"

#include <cstdio>

#include "platform/base/cp1251.h"

namespace registry {

namespace {
constexpr std::string_view kHives[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"};

void AppendEscaped(std::string& out, std::string_view s) {
    out += '"';
    for (char c : s) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    out += '"';
}

// Reads a quoted text at s[i] (which is '"'); advances i past the closing quote.
bool ReadQuoted(std::string_view s, std::size_t& i, std::string& out, std::string& error) {
    ++i;
    out.clear();
    while (i < s.size()) {
        char c = s[i++];
        if (c == '"') return true;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (i >= s.size()) break;
        char e = s[i++];
        switch (e) {
        case '\\': out += '\\'; break;
        case '"': out += '"'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        default: error = std::string("unknown escape \\") + e; return false;
        }
    }
    error = "unterminated quoted text";
    return false;
}

bool OnlyBlanks(std::string_view s) { return s.find_first_not_of(" \t") == std::string_view::npos; }
}  // namespace

bool PathOrder::operator()(const std::string& a, const std::string& b) const {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x == y) continue;
        if (x == '\\') return true;
        if (y == '\\') return false;
        return x < y;
    }
    return a.size() < b.size();
}

std::string Canon(std::string_view s) { return cp1251::ToUpper(s); }

std::string_view HiveName(std::string_view name) {
    for (auto h : kHives)
        if (cp1251::EqualsIgnoreCase(h, name)) return h;
    return {};
}

bool IsHive(std::string_view path) { return !HiveName(path).empty(); }

Key& EnsureKey(Tree& tree, const std::string& path) {
    std::size_t cut = path.find('\\');
    Key* last = nullptr;
    while (true) {
        std::string prefix = cut == std::string::npos ? path : path.substr(0, cut);
        if (!IsHive(prefix) || cut == std::string::npos) {
            auto [it, added] = tree.keys.try_emplace(Canon(prefix));
            if (added) it->second.path = prefix;
            last = &it->second;
        }
        if (cut == std::string::npos) break;
        cut = path.find('\\', cut + 1);
    }
    return *last;
}

bool Parse(std::string_view utf8, Tree& out, std::string& error) {
    Tree tree;
    std::size_t pos = 0, lineNo = 0;
    bool header = false;
    Key* current = nullptr;
    if (utf8.starts_with("\xEF\xBB\xBF")) pos = 3;
    auto fail = [&](const std::string& what) {
        error = "line " + std::to_string(lineNo) + ": " + what;
        return false;
    };
    while (pos < utf8.size()) {
        std::size_t end = utf8.find('\n', pos);
        if (end == std::string_view::npos) end = utf8.size();
        std::string_view raw = utf8.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        std::string line = cp1251::Utf8ToCp1251(raw);
        std::string_view s(line);
        if (OnlyBlanks(s)) continue;
        if (!header) {
            if (s != "REGEDIT4") return fail("the file does not start with REGEDIT4");
            header = true;
            continue;
        }
        if (s[0] == ';') continue;
        if (s[0] == '[') {
            std::size_t close = s.rfind(']');
            if (close == std::string_view::npos || !OnlyBlanks(s.substr(close + 1))) return fail("expected ] at the end");
            std::string path(s.substr(1, close - 1));
            std::string_view hive = HiveName(path.substr(0, path.find('\\')));
            if (hive.empty()) return fail("unknown hive in [" + path + "]");
            std::size_t slash = path.find('\\');
            std::string full(hive);
            if (slash != std::string::npos) {
                std::string rest = path.substr(slash + 1);
                if (rest.empty() || rest.find("\\\\") != std::string::npos || rest.back() == '\\' || rest[0] == '\\')
                    return fail("empty key name in [" + path + "]");
                full += "\\" + rest;
            }
            current = &EnsureKey(tree, full);
            continue;
        }
        if (!current) return fail("a value before the first [key]");
        std::size_t i = 0;
        std::string name;
        if (s[0] == '@') {
            i = 1;
        } else if (s[0] == '"') {
            std::string why;
            if (!ReadQuoted(s, i, name, why)) return fail(why);
        } else {
            return fail("expected \"name\"= or @=");
        }
        if (i >= s.size() || s[i] != '=') return fail("expected = after the value's name");
        ++i;
        Value v;
        v.name = name;
        std::string_view rest = s.substr(i);
        if (!rest.empty() && rest[0] == '"') {
            std::size_t j = 0;
            std::string why;
            if (!ReadQuoted(rest, j, v.text, why)) return fail(why);
            if (!OnlyBlanks(rest.substr(j))) return fail("text after the closing quote");
            v.type = REG_SZ;
        } else if (rest.starts_with("dword:")) {
            std::string_view hex = rest.substr(6);
            while (!hex.empty() && (hex.back() == ' ' || hex.back() == '\t')) hex.remove_suffix(1);
            if (hex.empty() || hex.size() > 8) return fail("dword: needs 1 to 8 hex digits");
            DWORD n = 0;
            for (char c : hex) {
                int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
                if (d < 0) return fail("dword: needs 1 to 8 hex digits");
                n = n * 16 + static_cast<DWORD>(d);
            }
            v.type = REG_DWORD;
            v.number = n;
        } else {
            return fail("unsupported value (only \"text\" and dword:)");
        }
        auto [it, added] = current->values.try_emplace(Canon(name), v);
        if (!added) {
            v.name = it->second.name;
            it->second = v;
        }
    }
    if (!header && lineNo > 0 && !OnlyBlanks(utf8.substr(utf8.starts_with("\xEF\xBB\xBF") ? 3 : 0)))
        return fail("the file does not start with REGEDIT4");
    out = std::move(tree);
    return true;
}

std::string Serialize(const Tree& tree) {
    std::string out = "REGEDIT4\n";
    for (const auto& [canon, key] : tree.keys) {
        out += "\n[" + key.path + "]\n";
        for (const auto& [vcanon, v] : key.values) {
            if (v.name.empty())
                out += "@";
            else
                AppendEscaped(out, v.name);
            out += '=';
            if (v.type == REG_DWORD) {
                char hex[16];
                std::snprintf(hex, sizeof hex, "dword:%08x", static_cast<unsigned>(v.number));
                out += hex;
            } else {
                AppendEscaped(out, v.text);
            }
            out += '\n';
        }
    }
    return cp1251::Cp1251ToUtf8(out);
}

}  // namespace registry
