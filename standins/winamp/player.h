// Sound of the stand-in player: one pipeline of its own for the current
// entry (file, MPEG audio parser, the mpg123 decoder named, conversion,
// volume, sink), so no decoder is picked by rank or name.
#pragma once

#include <cstdint>
#include <string>

typedef struct _GstElement GstElement;

namespace winamp {

class Player {
public:
    Player();
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Starts the file from its beginning; false when nothing can play it.
    bool Start(const std::string& path);
    void Stop();
    bool Playing() const { return pipeline_ != nullptr; }
    // Milliseconds played, -1 when not playing (0 while the start is still
    // on its way).
    std::int64_t PositionMs();
    // Accurate jump while playing.
    bool Seek(std::int64_t ms);
    // 0..255.
    void SetVolume(int level);
    int Volume() const { return level_; }
    // Handles what the pipeline reported; true when the entry has ended
    // (its end or an error), after which the player is stopped.
    bool Ended();
    // A descriptor that becomes readable when the pipeline has something to
    // report (then call Ended); -1 when not playing.
    int EventFd() const { return eventFd_; }

private:
    bool WaitUntilStarted();

    GstElement* pipeline_ = nullptr;
    GstElement* volume_ = nullptr;
    int eventFd_ = -1;
    int level_ = 255;
};

}  // namespace winamp
