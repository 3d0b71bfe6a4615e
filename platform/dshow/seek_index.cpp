#include "platform/dshow/seek_index.h"

namespace dshow::detail {

std::shared_ptr<const SeekIndex> SeekIndex::Cached(const std::string&) { return nullptr; }
std::shared_ptr<const SeekIndex> SeekIndex::Build(const std::string&) { return nullptr; }
bool SeekIndex::Seek(GstElement*, GstElement*, gint64) const { return false; }

}  // namespace dshow::detail
