// What the outside player answers to: its window class, the WM_USER codes
// (in lParam) and WM_COMMAND ids it understands, and the command line that
// adds a file to its running instance.
#pragma once

#include "platform/base/windef.h"

inline constexpr const char* WINAMP_WINDOW_CLASS = "Winamp v1.x";

// SendMessage(window, WM_USER, wParam, code)
inline constexpr LPARAM WINAMP_USER_CLEAR_PLAYLIST = 101;    // empty the playlist
inline constexpr LPARAM WINAMP_USER_PLAYLIST_LENGTH = 124;   // reply: number of entries
inline constexpr LPARAM WINAMP_USER_GET_POSITION = 105;      // reply: ms played, -1 when not playing
inline constexpr LPARAM WINAMP_USER_JUMP_TO_TIME = 106;      // wParam: ms
inline constexpr LPARAM WINAMP_USER_SET_VOLUME = 122;        // wParam: 0..255

// SendMessage(window, WM_COMMAND, id, 0)
inline constexpr WPARAM WINAMP_COMMAND_PLAY = 40045;
inline constexpr WPARAM WINAMP_COMMAND_STOP = 40047;
inline constexpr WPARAM WINAMP_COMMAND_CLOSE = 40001;

// The executable (quoted), then the file's full path (not quoted).
inline constexpr const char* WINAMP_ADD_COMMAND_LINE = "\"%s\" /ADD %s";

// The settings file beside the executable.
inline constexpr const char* WINAMP_SETTINGS_FILE = "winamp.ini";
