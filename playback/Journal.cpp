/*
 * Keeps the latest playing place in a file of two fixed-size slots written in turn, so a write cut
 * short leaves the other slot untouched. A record becomes escaped text under a head with sequence
 * number, checksum and length; reading checks both slots and takes the intact one with the higher
 * sequence. Writer hands records to a thread of its own through one pending place guarded by a
 * mutex. Open must come before Post, and Close writes out what is pending before it ends the
 * thread.
 */
#include "playback/Journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace journal {

namespace {

constexpr std::string_view kMagic = "VJ1 ";
constexpr std::size_t kMaxText = 600;  // per text field, well inside a slot

// Entry i is the result of shifting byte i out bit by bit, low bit first, so that Crc32 needs one
// lookup per byte. For i = 128 seven shifts give 1, and the eighth gives 0xEDB88320.
std::array<std::uint32_t, 256> MakeCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

// These words are stored in the file: changing one makes DecodeSlot reject the records already
// written with it.
const char* StateName(State s) {
    switch (s) {
        case State::Playing: return "playing";
        case State::Paused: return "paused";
        case State::Stopped: return "stopped";
        case State::Closed: return "closed";
    }
    return "stopped";
}

std::optional<State> StateFrom(std::string_view name) {
    // Compares with StateName's own words, so both directions share one spelling. A new state must
    // be added to this list as well, or its records are not read back.
    for (State s : {State::Playing, State::Paused, State::Stopped, State::Closed})
        if (name == StateName(s)) return s;
    return std::nullopt;
}

// Keeps each field on one line, since the newline ends a line of the body. The cut comes before
// the escaping, so 600 backslashes still take 1200 bytes in the slot. An equals sign needs no
// escape: DecodeSlot splits at the first one.
void AppendEscaped(std::string& out, std::string_view text) {
    if (text.size() > kMaxText) text = text.substr(0, kMaxText);
    for (char c : text) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\0') out += "\\0";
        else out += c;
    }
}

std::optional<std::string> Unescaped(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // A backslash at the very end has nothing to escape, so the text is refused, as is an
        // unknown escape.
        if (++i == text.size()) return std::nullopt;
        if (text[i] == '\\') out += '\\';
        else if (text[i] == 'n') out += '\n';
        else if (text[i] == '0') out += '\0';
        else return std::nullopt;
    }
    return out;
}

// A whole decimal number of the given text, or nothing.
template <typename T>
std::optional<T> Number(std::string_view text, int base = 10) {
    // Twenty characters are enough for 64 bits: the lowest signed value has 19 digits and a sign.
    if (text.empty() || text.size() > 20) return std::nullopt;
    std::string s(text);
    char* end = nullptr;
    errno = 0;
    long long v = base == 16 ? static_cast<long long>(std::strtoull(s.c_str(), &end, 16))
                             : std::strtoll(s.c_str(), &end, 10);
    // The parse must reach the end of the text, so "12x" gives nothing. The cast below narrows
    // silently, so callers check the range or the digit count themselves.
    if (errno != 0 || end != s.c_str() + s.size()) return std::nullopt;
    return static_cast<T>(v);
}

std::string Body(const Record& r) {
    std::string body;
    body += "when=" + std::to_string(r.whenMs) + "\n";
    body += std::string("state=") + StateName(r.state) + "\n";
    body += "position=" + std::to_string(r.position) + "\n";
    body += "path=";
    AppendEscaped(body, r.trackPath);
    body += "\nchapter=";
    AppendEscaped(body, r.chapter);
    body += "\ntrack=";
    AppendEscaped(body, r.track);
    body += "\n";
    return body;
}

}  // namespace

std::uint32_t Crc32(std::string_view bytes) {
    static const std::array<std::uint32_t, 256> table = MakeCrcTable();
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::string EncodeSlot(const Record& record) {
    const std::string body = Body(record);
    // The longest head has 4 + 20 + 1 + 8 + 1 + 20 + 1 = 55 characters and the closing zero, so it
    // fits.
    char head[80];
    std::snprintf(head, sizeof head, "VJ1 %llu %08x %zu\n", static_cast<unsigned long long>(record.sequence),
                  static_cast<unsigned>(Crc32(body)), body.size());
    std::string slot = head + body;
    // The zero padding makes each write cover its whole slot, leaving no remains of a longer older
    // record. Head and body must fit in kSlotSize, because resize would cut off the rest.
    slot.resize(kSlotSize, '\0');
    return slot;
}

std::optional<Record> DecodeSlot(std::string_view slot) {
    if (slot.size() < kMagic.size() || slot.substr(0, kMagic.size()) != kMagic) return std::nullopt;
    std::size_t eol = slot.find('\n');
    if (eol == std::string_view::npos) return std::nullopt;
    std::string_view head = slot.substr(kMagic.size(), eol - kMagic.size());
    std::size_t a = head.find(' ');
    std::size_t b = a == std::string_view::npos ? a : head.find(' ', a + 1);
    if (b == std::string_view::npos) return std::nullopt;
    auto sequence = Number<std::uint64_t>(head.substr(0, a));
    auto crc = Number<std::uint32_t>(head.substr(a + 1, b - a - 1), 16);
    auto length = Number<std::size_t>(head.substr(b + 1));
    if (!sequence || !crc || !length || head.substr(a + 1, b - a - 1).size() != 8) return std::nullopt;
    // The newline lies inside the slot, so the subtraction cannot wrap below zero.
    if (*length > slot.size() - eol - 1) return std::nullopt;
    std::string_view body = slot.substr(eol + 1, *length);
    if (Crc32(body) != *crc) return std::nullopt;

    Record r;
    r.sequence = *sequence;
    bool seen[6] = {};
    while (!body.empty()) {
        std::size_t end = body.find('\n');
        if (end == std::string_view::npos) return std::nullopt;
        std::string_view line = body.substr(0, end);
        body.remove_prefix(end + 1);
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) return std::nullopt;
        std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "when") {
            auto v = Number<std::int64_t>(value);
            if (!v) return std::nullopt;
            r.whenMs = *v;
            seen[0] = true;
        } else if (key == "state") {
            auto v = StateFrom(value);
            if (!v) return std::nullopt;
            r.state = *v;
            seen[1] = true;
        } else if (key == "position") {
            // Read as 64 bits first, so that a value too large for the field is refused instead of
            // wrapped.
            auto v = Number<std::int64_t>(value);
            if (!v || *v < 0 || *v > INT32_MAX) return std::nullopt;
            r.position = static_cast<std::int32_t>(*v);
            seen[2] = true;
        } else {
            // Unescaping comes before the key is looked at, so a bad escape refuses the record
            // even under an unknown key.
            auto text = Unescaped(value);
            if (!text) return std::nullopt;
            if (key == "path") r.trackPath = *text, seen[3] = true;
            else if (key == "chapter") r.chapter = *text, seen[4] = true;
            else if (key == "track") r.track = *text, seen[5] = true;
            // Keys of a later version are skipped.
        }
    }
    // All six keys must have appeared, in whatever order; a missing one would otherwise pass as
    // the field's default.
    for (bool s : seen)
        if (!s) return std::nullopt;
    return r;
}

// Replaces each byte outside the kept set, slashes and dots included, so the code cannot lead out
// of homeDir: "AB 1/2" gives "journal-AB_1_2".
std::string PathFor(const std::string& homeDir, std::string_view bookCode) {
    std::string name = "journal-";
    for (char c : bookCode) {
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        name += keep ? c : '_';
    }
    return homeDir + "/" + name;
}

namespace {

// Reads up to two slots; nothing when the file is missing.
std::optional<std::string> ReadSlots(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string bytes(2 * kSlotSize, '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // The file may hold less than two slots; only the bytes really read are handed on.
    bytes.resize(got);
    return bytes;
}

std::optional<Record> Newest(const std::string& bytes) {
    std::optional<Record> best;
    for (std::size_t offset = 0; offset < bytes.size(); offset += kSlotSize) {
        auto r = DecodeSlot(std::string_view(bytes).substr(offset, kSlotSize));
        if (r && (!best || r->sequence > best->sequence)) best = r;
    }
    return best;
}

}  // namespace

std::optional<Record> Read(const std::string& path) {
    auto bytes = ReadSlots(path);
    if (!bytes) return std::nullopt;
    auto best = Newest(*bytes);
    // Reached only when the file could be opened, so a missing journal is passed over silently.
    if (!best) std::fprintf(stderr, "journal: %s: no intact record, ignored\n", path.c_str());
    return best;
}

Writer::~Writer() { Close(); }

bool Writer::Open(const std::string& path) {
    // Ends an earlier thread first, so the fields below can be set without the lock.
    Close();
    if (auto bytes = ReadSlots(path)) {
        // Continue after the newest record, writing over the other slot.
        for (std::size_t offset = 0; offset < bytes->size(); offset += kSlotSize) {
            auto r = DecodeSlot(std::string_view(*bytes).substr(offset, kSlotSize));
            // With sequences 7 and 8 in slots 0 and 1, and a lower sequence_ before, the next
            // record becomes 9 in slot 0, over the older one.
            if (r && r->sequence >= sequence_) {
                sequence_ = r->sequence;
                nextSlot_ = offset == 0 ? 1 : 0;
            }
        }
    }
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) return false;
    quit_ = false;
    thread_ = std::thread([this] { Run(); });
    return true;
}

void Writer::Post(Record record, bool durable) {
    if (fd_ < 0) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A record still waiting is replaced, as only the latest place matters. Its durable
        // request is kept, so a later ordinary record cannot cancel the sync.
        pending_ = std::move(record);
        pendingDurable_ = pendingDurable_ || durable;
    }
    wake_.notify_one();
}

void Writer::Flush() {
    if (fd_ < 0) return;
    std::unique_lock<std::mutex> lock(mutex_);
    // An empty pending_ is not enough: Run takes the record out before writing it, and busy_
    // covers that time.
    done_.wait(lock, [this] { return !pending_ && !busy_; });
}

void Writer::Close() {
    if (fd_ < 0) return;
    Flush();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex, so the wake-up cannot fall between Run's test of quit_ and its
        // sleep.
        quit_ = true;
    }
    wake_.notify_one();
    // The thread writes through fd_, so it must have ended before the descriptor is closed.
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
    fd_ = -1;
}

Counts Writer::counts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return counts_;
}

void Writer::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return quit_ || pending_; });
        if (!pending_) return;  // quit with nothing left
        Record r = std::move(*pending_);
        bool durable = pendingDurable_;
        pending_.reset();
        pendingDurable_ = false;
        // Set under the same lock that emptied pending_, so Flush never sees both clear while a
        // record is in hand.
        busy_ = true;
        r.sequence = ++sequence_;
        const int slot = nextSlot_;
        nextSlot_ = 1 - nextSlot_;
        // The disk work runs unlocked, so Post and counts do not wait for it.
        lock.unlock();

        const std::string bytes = EncodeSlot(r);
        const off_t offset = static_cast<off_t>(slot) * static_cast<off_t>(kSlotSize);
        std::size_t done = 0;
        bool ok = true;
        while (done < bytes.size()) {
            // A short write goes on from the bytes already done, at a matching offset within the
            // slot.
            ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, offset + static_cast<off_t>(done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ok = false;
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        bool synced = ok && durable && ::fdatasync(fd_) == 0;

        lock.lock();
        if (ok) ++counts_.writes;
        if (synced) ++counts_.syncs;
        // Cleared after a failed write too, or Flush and Close would wait forever.
        busy_ = false;
        done_.notify_all();
    }
}

}  // namespace journal
