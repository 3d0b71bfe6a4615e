// What the graph learns about a file once and keeps across graphs: the
// byte offset and time of its frames, so that a seek in a freshly built
// pipeline does not have to search the file again.
#pragma once

#include <gst/gst.h>

#include <memory>
#include <string>
#include <vector>

namespace dshow::detail {

class SeekIndex {
public:
    // The index of a file already scanned in this process (same size and
    // modification time), else none.
    static std::shared_ptr<const SeekIndex> Cached(const std::string& hostPath);
    // Scans the file's frames (or returns the cached index); none when the
    // file cannot be read.
    static std::shared_ptr<const SeekIndex> Build(const std::string& hostPath);

    // Sends an accurate flushing seek to target (ns) that the parser can
    // serve from this index. False when the seek was not sent.
    bool Seek(GstElement* pipeline, GstElement* parser, gint64 targetNs) const;

    gint64 durationNs = -1;
    // Where the sound starts: after a leading ID3v2 tag, which the graph's
    // id3demux takes off, so the parser counts its bytes from here.
    guint64 dataStart = 0;

    struct Entry {
        guint64 offset;  // byte offset of the frame's header
        gint64 timeNs;   // start time of the frame
    };
    std::vector<Entry> entries;
};

}  // namespace dshow::detail
