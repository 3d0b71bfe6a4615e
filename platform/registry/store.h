// Internal to the registry: the store behind the Reg* calls.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/registry/regfile.h"

namespace registry {

// One change of this process, replayed over the file's content at each save.
struct Change {
    enum class Kind { CreateKey, SetValue, DeleteValue, DeleteKey };
    Kind kind = Kind::CreateKey;
    std::string path;  // full key path
    Value value;       // SetValue: the value; DeleteValue: its name
};

// Identity of the file last read: a save by another copy changes it.
struct FileStamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    timespec mtime{};
    bool operator==(const FileStamp& o) const {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

class Store {
public:
    static Store& Instance();
    std::mutex mutex;  // held by every caller around each use

    // Re-reads the file when it changed on disk; call before reading view().
    void Refresh();
    const Tree& view() const { return view_; }
    // Refreshes, applies the change to the view and keeps it for the next save.
    void Record(Change change);
    bool Save();
    void Reset();
    // The exit handler's save: only in the process that made the changes, so
    // that a forked child which exits does not save its parent's changes.
    bool SaveAtExit();

private:
    std::string FilePath() const;
    // True when the folder watch saw nothing that touches the file since the
    // last look; false when it saw something or cannot tell.
    bool UnchangedSinceLastLook();
    // Watches home for changes of the file, once per process and home.
    void Watch(const std::string& home, const std::string& file);
    void DropWatch();
    static void Apply(Tree& tree, const Change& change);
    void Report(const std::string& text);
    Tree ParseOrSetAside(const std::string& file, const std::string& text, bool locked);

    Tree view_;
    std::vector<Change> pending_;
    bool loaded_ = false;
    bool current_ = false;  // the view holds the file as last stamped
    FileStamp stamp_;
    std::string lastReport_;  // the last failure said on stderr
    pid_t writer_ = 0;  // the process that recorded the pending changes
    int watchFd_ = -1;          // inotify on the folder, or -1
    std::string watchedHome_;   // the folder it watches
    bool watchUnavailable_ = false;  // inotify refused: stat on every read
};

}  // namespace registry
