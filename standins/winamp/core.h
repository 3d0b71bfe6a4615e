// The parts of the stand-in player that need no sound and no sockets: the
// command line, the settings file and the Windows view of the file it is
// asked to add.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace winamp {

// The file after "/ADD" (any case). The caller's command line leaves the
// file unquoted, so a path with blanks arrives as several arguments: they
// are joined again with single blanks. A pair of quotes around the whole
// path is removed. None without "/ADD" or without a file after it.
std::optional<std::string> AddedFile(const std::vector<std::string>& args);

// The host path of a file named on the command line (UTF-8). A Windows path
// ("D:\\Книги\\01.mp3") goes through the drive table: Z: is /, C: is
// $VELLORA_HOME/drive_c, others from $VELLORA_DRIVES ("D=/media/cdrom;E=/x");
// each component matches an existing entry ignoring case (Cyrillic too) and
// is kept as written when none does; ".." stops at the drive's folder.
// A host path is taken as it is (relative to the current folder). None for
// an unknown drive.
std::optional<std::string> ResolvePath(std::string_view path);

// "volume=" of the [Winamp] section (names ignore case), when it is a
// number 0..255.
std::optional<int> VolumeFromSettings(std::string_view text);

}  // namespace winamp
