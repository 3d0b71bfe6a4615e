// The multimedia command-string subset: the length of a sound file.
//
//   status "<file>" length   -> the length in milliseconds, as decimal text
//
// The device is named by the file's Windows path itself (no open or close
// is needed). The file must be MPEG audio (checked as the graph checks it);
// its length is measured exactly by scanning every frame (libmpg123), so a
// VBR file without a header frame is as exact as any other. Every other
// command answers an error.
#pragma once

#include "platform/base/windef.h"

using MCIERROR = DWORD;

inline constexpr MCIERROR MCIERR_BASE = 256;
inline constexpr MCIERROR MCIERR_UNRECOGNIZED_KEYWORD = MCIERR_BASE + 3;
inline constexpr MCIERROR MCIERR_UNRECOGNIZED_COMMAND = MCIERR_BASE + 5;
inline constexpr MCIERROR MCIERR_INVALID_DEVICE_NAME = MCIERR_BASE + 7;
inline constexpr MCIERROR MCIERR_PARAM_OVERFLOW = MCIERR_BASE + 12;
inline constexpr MCIERROR MCIERR_MISSING_PARAMETER = MCIERR_BASE + 17;
inline constexpr MCIERROR MCIERR_FILE_NOT_FOUND = MCIERR_BASE + 19;
inline constexpr MCIERROR MCIERR_INVALID_FILE = MCIERR_BASE + 40;

// reply receives the answer (cp1251, NUL-terminated, at most replySize
// bytes); it may be none when no answer is wanted. callback is not used.
MCIERROR mciSendStringA(LPCSTR command, LPSTR reply, UINT replySize, HWND callback);
