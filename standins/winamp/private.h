// Messages of the stand-in player beyond the ones the system sends, used by
// its own second instance (hand-over of an /ADD file) and by tests.
#pragma once

#include "platform/base/windef.h"

// WM_USER with these lParam codes.
inline constexpr LPARAM WINAMP_PRIVATE_ADD_FILE = 9000;    // data: UTF-8 host path; reply 1
inline constexpr LPARAM WINAMP_PRIVATE_GET_VOLUME = 9001;  // reply: level 0..255
