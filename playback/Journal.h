// The position journal: a small file per book beside the registry file that
// keeps where the listener is while the player runs, so that a crash, a
// kill or a power cut loses at most a second of the place. The registry file
// itself is written only when the window closes.
//
// The file holds two slots of kSlotSize bytes; each write goes to the slot
// not holding the newest record, so a write torn by a crash damages only
// that slot and the other still holds the previous record. A slot is
//   "VJ1 <sequence> <crc32 of the body, 8 hex digits> <body length>\n<body>"
// padded with NULs, the body "key=value" lines (texts in cp1251, "\\" and
// line feeds escaped). The newest slot that checks out wins.
//
// Writes happen on a thread of the journal's own, so the GUI thread never
// waits for the disk: it hands over the newest record (a newer one replaces
// one not written yet) and goes on.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace journal {

inline constexpr std::size_t kSlotSize = 2048;

enum class State { Playing, Paused, Stopped, Closed };

struct Record {
    std::uint64_t sequence = 0;
    std::int64_t whenMs = 0;  // wall clock, milliseconds since the epoch
    State state = State::Stopped;
    std::int32_t position = 0;  // frames of 40 ms, book time
    std::string trackPath;      // relative to the disc root, cp1251
    std::string chapter;        // chapter caption, cp1251
    std::string track;          // track caption, cp1251

    bool operator==(const Record&) const = default;
};

// One slot's bytes (exactly kSlotSize); texts too long for a slot are cut.
std::string EncodeSlot(const Record& record);
// The record of one slot, or nothing when it is torn, garbled or foreign.
std::optional<Record> DecodeSlot(std::string_view slot);

std::uint32_t Crc32(std::string_view bytes);

// The journal file of a book in the per-user folder: "journal-<code>", the
// catalogue code kept to letters, digits, '-' and '_'.
std::string PathFor(const std::string& homeDir, std::string_view bookCode);

// The newest intact record of a journal file. A missing file gives nothing
// quietly; a file without an intact record gives nothing and one line on
// stderr.
std::optional<Record> Read(const std::string& path);

// Counters of the writer, for benchmarks and tests.
struct Counts {
    std::uint64_t writes = 0;
    std::uint64_t syncs = 0;
};

class Writer {
public:
    Writer() = default;
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Opens (creating, mode 0600) the file and starts the thread; the next
    // sequence follows the newest in the file. False when it cannot open.
    bool Open(const std::string& path);
    bool IsOpen() const { return fd_ >= 0; }
    // Hands over a record; durable asks for it to reach the disk (fdatasync),
    // not only the page cache. Never waits for the disk.
    void Post(Record record, bool durable);
    // Waits until everything handed over is written.
    void Flush();
    // Flushes, stops the thread and closes the file.
    void Close();
    Counts counts() const;

private:
    void Run();

    int fd_ = -1;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::optional<Record> pending_;
    bool pendingDurable_ = false;
    bool busy_ = false;
    bool quit_ = false;
    std::uint64_t sequence_ = 0;
    int nextSlot_ = 0;
    Counts counts_;
};

}  // namespace journal
