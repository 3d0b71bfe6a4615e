#include "platform/mci/mci.h"

#include <mpg123.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/dshow/dshow.h"
#include "platform/kernel/kernel.h"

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

// The length in milliseconds, or none when the decoder cannot read it.
std::optional<long long> LengthMs(const std::string& hostPath) {
    static const bool ready = mpg123_init() == MPG123_OK;
    if (!ready) return std::nullopt;
    int err = MPG123_OK;
    mpg123_handle* h = mpg123_new(nullptr, &err);
    if (!h) return std::nullopt;
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    std::optional<long long> result;
    if (mpg123_open(h, hostPath.c_str()) == MPG123_OK && mpg123_scan(h) == MPG123_OK) {
        long rate = 0;
        int channels = 0, encoding = 0;
        off_t samples = mpg123_length(h);
        if (mpg123_getformat(h, &rate, &channels, &encoding) == MPG123_OK && rate > 0 && samples >= 0)
            result = static_cast<long long>(samples) * 1000 / rate;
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
