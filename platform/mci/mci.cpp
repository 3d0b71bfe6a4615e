#include "platform/mci/mci.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/dshow/dshow.h"
#include "platform/kernel/kernel.h"
#include "platform/mci/mpg123_loader.h"

namespace {

// Splits a command string into words; a double-quoted word may hold blanks.
// A host file name may hold quotes too: a quoted word ends at the last quote
// that a blank or the end follows (the one file name of a status command).
std::vector<std::string> Words(const char* text) {
    std::vector<std::string> words;
    const char* p = text;
    while (*p) {
        while (*p == ' ' || *p == '\t') ++p;
        if (!*p) break;
        std::string w;
        if (*p == '"') {
            ++p;
            const char* end = nullptr;
            for (const char* q = p; *q; ++q)
                if (*q == '"' && (q[1] == '\0' || q[1] == ' ' || q[1] == '\t')) end = q;
            if (!end) end = p + std::strlen(p);
            w.assign(p, end);
            p = *end ? end + 1 : end;
        } else {
            while (*p && *p != ' ' && *p != '\t') w += *p++;
        }
        words.push_back(w);
    }
    return words;
}

bool Is(const std::string& word, const char* keyword) {
    if (word.size() != std::strlen(keyword)) return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(word[i])) != keyword[i]) return false;
    return true;
}

// The file as libmpg123 reads it: through a 128 KB buffer. Its own reader
// asks the kernel for every frame header and body separately (a hundred
// bytes a call, a quarter of a million calls for an hour of speech).
class BufferedFile {
public:
    explicit BufferedFile(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~BufferedFile() {
        if (fd_ >= 0) close(fd_);
    }
    BufferedFile(const BufferedFile&) = delete;
    BufferedFile& operator=(const BufferedFile&) = delete;
    bool ok() const { return fd_ >= 0; }

    static mpg123_ssize_t Read(void* self, void* out, size_t n) { return static_cast<BufferedFile*>(self)->Read(out, n); }
    static off_t Seek(void* self, off_t offset, int whence) {
        return static_cast<BufferedFile*>(self)->Seek(offset, whence);
    }

private:
    mpg123_ssize_t Read(void* out, size_t n) {
        auto* to = static_cast<unsigned char*>(out);
        size_t done = 0;
        while (done < n) {
            if (pos_ == end_) {
                ssize_t got = read(fd_, buffer_.data(), buffer_.size());
                if (got < 0 && errno == EINTR) continue;
                if (got < 0) return done > 0 ? static_cast<mpg123_ssize_t>(done) : -1;
                if (got == 0) break;
                pos_ = 0;
                end_ = static_cast<size_t>(got);
            }
            size_t take = std::min(n - done, end_ - pos_);
            std::memcpy(to + done, buffer_.data() + pos_, take);
            pos_ += take;
            done += take;
        }
        return static_cast<mpg123_ssize_t>(done);
    }
    off_t Seek(off_t offset, int whence) {
        // The kernel's offset is the end of what is buffered.
        if (whence == SEEK_CUR) offset -= static_cast<off_t>(end_ - pos_);
        off_t at = lseek(fd_, offset, whence);
        pos_ = end_ = 0;
        return at;
    }

    int fd_;
    std::vector<unsigned char> buffer_ = std::vector<unsigned char>(128 * 1024);
    size_t pos_ = 0, end_ = 0;
};

// Hands the frame offsets libmpg123 learned while scanning to the graph,
// which would otherwise read the same frames again for its first seek.
void KeepFrameOffsets(mpg123_handle* h, const std::string& hostPath, long rate) {
    off_t* offsets = nullptr;
    off_t step = 0;
    size_t fill = 0;
    off_t frames = mpg123_framelength(h);
    int spf = mpg123_spf(h);
    if (mpg123_index(h, &offsets, &step, &fill) != MPG123_OK || !offsets || fill == 0 || step <= 0 || frames <= 0 ||
        spf <= 0)
        return;
    dshow::KeepFrameOffsets(hostPath, std::vector<long long>(offsets, offsets + fill), step, spf, rate, frames);
}

// The length in milliseconds, or none when the decoder cannot read it.
std::optional<long long> LengthMs(const std::string& hostPath) {
    // The library is opened here, the first time a length is asked.
    static const bool ready = [] {
        if (!sound_libs::Mpg123Api::Load()) {
            std::fprintf(stderr, "mci: libmpg123 cannot be opened: %s\n", sound_libs::Mpg123Api::Failure().c_str());
            return false;
        }
        return mpg123_init() == MPG123_OK;
    }();
    if (!ready) return std::nullopt;
    BufferedFile file(hostPath);
    if (!file.ok()) return std::nullopt;
    int err = MPG123_OK;
    mpg123_handle* h = mpg123_new(nullptr, &err);
    if (!h) return std::nullopt;
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    // An entry every 32 frames for an hour (the index halves itself when full).
    mpg123_param(h, MPG123_INDEX_SIZE, 8192, 0);
    std::optional<long long> result;
    if (mpg123_replace_reader_handle(h, BufferedFile::Read, BufferedFile::Seek, nullptr) == MPG123_OK &&
        mpg123_open_handle(h, &file) == MPG123_OK && mpg123_scan(h) == MPG123_OK) {
        long rate = 0;
        int channels = 0, encoding = 0;
        off_t samples = mpg123_length(h);
        if (mpg123_getformat(h, &rate, &channels, &encoding) == MPG123_OK && rate > 0 && samples >= 0) {
            result = static_cast<long long>(samples) * 1000 / rate;
            KeepFrameOffsets(h, hostPath, rate);
        }
        mpg123_close(h);
    }
    mpg123_delete(h);
    return result;
}

MCIERROR Reply(const std::string& text, LPSTR reply, UINT size) {
    if (!reply || size == 0) return 0;
    if (text.size() + 1 > size) return MCIERR_PARAM_OVERFLOW;
    std::memcpy(reply, text.c_str(), text.size() + 1);
    return 0;
}

}  // namespace

MCIERROR mciSendStringA(LPCSTR command, LPSTR reply, UINT replySize, HWND) {
    if (reply && replySize > 0) reply[0] = '\0';
    if (!command) return MCIERR_MISSING_PARAMETER;
    std::vector<std::string> words = Words(command);
    if (words.empty()) return MCIERR_UNRECOGNIZED_COMMAND;
    if (!Is(words[0], "status")) return MCIERR_UNRECOGNIZED_COMMAND;
    if (words.size() < 3) return MCIERR_MISSING_PARAMETER;
    if (words.size() > 3 || !Is(words[2], "length")) return MCIERR_UNRECOGNIZED_KEYWORD;

    std::optional<std::string> host = kernel::ToHostPath(words[1]);
    if (!host) return MCIERR_INVALID_DEVICE_NAME;
    switch (dshow::CheckMp3File(*host)) {
        case dshow::FileCheck::Missing: return MCIERR_FILE_NOT_FOUND;
        case dshow::FileCheck::Empty:
        case dshow::FileCheck::NotMp3: return MCIERR_INVALID_FILE;
        case dshow::FileCheck::Mp3: break;
    }
    std::optional<long long> ms = LengthMs(*host);
    if (!ms) return MCIERR_INVALID_FILE;
    return Reply(std::to_string(*ms), reply, replySize);
}
