// Asks the running outside player one thing, for desktop tests:
//   vellora_winamp_client exists     1 when its window is there, else 0
//   vellora_winamp_client visible    1 when its window is shown, else 0
//   vellora_winamp_client position   its position in ms (-1: not playing)
// Exit status 2 when there is no window (except for "exists").
#include <cstdio>
#include <cstring>

#include "platform/foreign/foreign.h"
#include "playback/WinampApi.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s exists|visible|position\n", argv[0]);
        return 1;
    }
    foreign::SetReplyTimeout(1000);  // a test's question may wait for a busy player
    HWND window = foreign::FindWindowByClass(WINAMP_WINDOW_CLASS);
    if (std::strcmp(argv[1], "exists") == 0) {
        std::printf("%d\n", window ? 1 : 0);
        return 0;
    }
    if (!window) return 2;
    if (std::strcmp(argv[1], "visible") == 0) {
        std::printf("%d\n", foreign::IsVisible(window) ? 1 : 0);
    } else if (std::strcmp(argv[1], "position") == 0) {
        std::printf("%ld\n", static_cast<long>(foreign::Send(window, WM_USER, 0, WINAMP_USER_GET_POSITION)));
    } else {
        std::fprintf(stderr, "unknown question %s\n", argv[1]);
        return 1;
    }
    return 0;
}
