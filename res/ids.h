// The main window's private messages, timers and the resource and control ids.
#pragma once

#include "platform/base/windef.h"
#include "platform/user/user.h"

inline constexpr UINT WM_TREE_SCROLL_REFRESH = WM_USER + 5;   // 1029
inline constexpr UINT WM_TREE_VSCROLL_PERCENT = WM_USER + 6;  // 1030: wParam 0..100
inline constexpr UINT WM_TREE_HSCROLL_PERCENT = WM_USER + 7;  // 1031: wParam 0..100
inline constexpr UINT WM_SHOW_ABOUT = WM_USER + 8;            // 1032
inline constexpr UINT WM_TEXT_SCROLL_PERCENT = WM_USER + 9;   // 1033: wParam 0..100

inline constexpr UINT_PTR TIMER_POSITION = 1;          // read-out, every 500 ms while a track plays
inline constexpr UINT_PTR TIMER_TRACK_END = 2;         // one-shot at the track's end
inline constexpr UINT_PTR TIMER_SCROLL_REFRESH = 5;    // 200 ms after a tree selection or edit start
inline constexpr UINT_PTR TIMER_SPIN_REPEAT = 6;       // held spin buttons: 500 ms, then 100 ms
inline constexpr UINT_PTR TIMER_SLEEP = 41;            // every 250 ms while the sleep timer is armed
inline constexpr UINT_PTR TIMER_READOUT_LENGTH = 42;   // the read-out asks a track's length, 300 ms after it is wanted
inline constexpr UINT_PTR TIMER_HIDE_TREE_BARS = 666;  // 30 ms after a scroll refresh
inline constexpr UINT_PTR TIMER_SHOW_WINDOW = 777;     // once, 100 ms after start-up

inline constexpr int IDD_PLAYER_DIALOG = 102;
inline constexpr int IDD_ABOUTBOX = 247;
inline constexpr int IDR_MAINFRAME = 128;  // icon
inline constexpr int IDR_BOOKMARK_MENU = 135;
inline constexpr int IDB_ABOUT = 136;
inline constexpr int IDB_TRACK = 140;
inline constexpr int IDB_CHAPTER_CLOSED = 141;
inline constexpr int IDB_CHAPTER_OPEN = 142;
inline constexpr int IDB_RECENT = 143;
inline constexpr int IDC_BOOK_TREE = 3500;
inline constexpr UINT ID_BOOKMARK_DELETE = 32771;
inline constexpr UINT ID_BOOKMARK_RENAME = 32772;
inline constexpr UINT ID_BOOKMARK_ADD = 32773;
inline constexpr UINT ID_SLEEP_OFF = 33101;  // the sleep timer's menu items: off, 15, 30, 45, 60 min, end of track
inline constexpr UINT ID_SPEED_FIRST = 33111;  // the speed's menu items: 0.75, 1, 1.25, 1.5, 1.75, 2x
inline constexpr UINT ID_HELP = 57670;
inline constexpr int TOC_RESOURCE_TYPE = 400;
inline constexpr int TOC_RESOURCE_ID = 299;
