// The per-user folders, read from the environment in one place for the
// player, the window IPC, the desktop host and the outside player's
// stand-in: the home, the drive letters, the runtime folder and the cache
// folder. Depends on nothing but the C library.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace home {

// The per-user folder, without a trailing slash; not created here:
//   $VELLORA_HOME when set and not empty;
//   else $XDG_CONFIG_HOME/vellora when that is an absolute path (a relative
//   one is ignored, as the XDG rules say);
//   else $HOME/.config/vellora, HOME from the password database when it is
//   unset or empty, /tmp when neither knows it.
std::string Dir();

struct Drive {
    char letter;            // 'A'..'Z'
    std::string root;       // host folder, no trailing slash ("/" for the root)
    bool fromEnvironment;   // named in VELLORA_DRIVES
};

// C: is Dir()/drive_c and Z: is /, then the entries of VELLORA_DRIVES, e.g.
// "D=/media/cdrom;E:=/mnt/books": a letter (either case), "=" or ":=", an
// absolute folder. Malformed entries are skipped; a later entry for a letter
// replaces an earlier one (also C: and Z:). Sorted by letter.
std::vector<Drive> Drives();
std::optional<std::string> DriveRoot(char letter);

// The folder for sockets and other per-session files: $XDG_RUNTIME_DIR when
// set, else Dir()/run, which is private to this user and this home.
std::string RuntimeDir();

// Without XDG_RUNTIME_DIR: creates Dir()/run (mode 0700), checks that it is
// a real folder (no link) of this user that nobody else may enter, and sets
// XDG_RUNTIME_DIR to it for this process and the programs it starts.
// Returns false, with the reason in *why, when the folder cannot be used;
// XDG_RUNTIME_DIR stays unset then.
bool EnsureRuntimeDir(std::string* why);

// The user's cache folder, without a trailing slash; not created here:
// $XDG_CACHE_HOME when it is an absolute path, else $HOME/.cache (an
// absolute HOME), else the password database's home + "/.cache"; empty when
// none of them is known.
std::string CacheDir();

// Creates every missing folder of path, each with mode 0700.
bool MakeDirs(const std::string& path);

// True for a real folder (not a link) of this user that nobody else may
// write to: what may hold files the player trusts on the next start.
bool IsPrivateDir(const std::string& path);

}  // namespace home
