// Small text and file helpers shared by the book tools (tocgen, make-disc).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tocgen {

// The text without leading and trailing blanks and tabs.
std::string Trim(std::string_view s);

// The parts between separators, each trimmed; an empty text is one empty part.
std::vector<std::string> Split(std::string_view s, char sep);

// The whole file; false when it cannot be opened.
bool ReadFile(const std::filesystem::path& p, std::string& out);

// Writes through a temporary file and a rename, and leaves an identical file
// (and its time stamp) alone. Creates the folder when needed.
bool WriteIfChanged(const std::filesystem::path& p, const std::string& content);

}  // namespace tocgen
