/*
 * Trims and splits text, and reads and writes whole files as raw bytes, with the writer reading
 * the old content back first to compare.
 */
#include "tools/tocgen/text_files.h"

#include <fstream>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace tocgen {

std::string Trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return std::string(s.substr(b, e - b));
}

std::vector<std::string> Split(std::string_view s, char sep) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t p = s.find(sep, start);
        // A trailing separator leaves a last empty part: "a; b;" split at ';' gives "a", "b" and
        // "".
        parts.push_back(Trim(s.substr(start, p == std::string_view::npos ? std::string_view::npos : p - start)));
        if (p == std::string_view::npos) break;
        start = p + 1;
    }
    return parts;
}

bool ReadFile(const fs::path& p, std::string& out) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return true;
}

bool WriteIfChanged(const fs::path& p, const std::string& content) {
    std::string old;
    if (ReadFile(p, old) && old == content) return true;
    std::error_code ec;
    // The result is not checked here: if the folder is still missing, the open below fails and
    // flush reports it.
    fs::create_directories(p.parent_path(), ec);
    fs::path tmp = p;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << content;
        // Flushing brings out a late write error while the old file is still untouched.
        if (!out.flush()) return false;
    }
    fs::rename(tmp, p, ec);
    return !ec;
}

}  // namespace tocgen
