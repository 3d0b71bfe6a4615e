// What the graph learns about a file once and keeps across graphs: the
// byte offset and time of its frames, so that a seek in a freshly built
// pipeline does not have to search the file again.
#pragma once

#include "platform/dshow/gst_loader.h"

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
    // file cannot be read. A kept index that did not serve (see Seek) is
    // replaced by the own scan when ownScan is set.
    static std::shared_ptr<const SeekIndex> Build(const std::string& hostPath, bool ownScan = false);
    // Keeps an index learned by another reader of the file.
    static void Keep(const std::string& hostPath, std::shared_ptr<SeekIndex> index);

    // Sends an accurate flushing seek to target (ns), at rate, that the parser can
    // serve from this index. False when the seek was not sent; also when
    // the index was kept from another reader and a frame it names is not
    // where it says.
    bool Seek(GstElement* pipeline, GstElement* parser, gint64 targetNs, double rate = 1.0) const;

    gint64 durationNs = -1;
    // Learned by another reader (checked frame by frame before use), and
    // the file it describes.
    bool kept = false;
    std::string path;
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
