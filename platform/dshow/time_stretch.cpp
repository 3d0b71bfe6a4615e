// The time stretch (see time_stretch.h) and the element around it.
#include "platform/dshow/time_stretch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace dshow::detail {

namespace {

// Changes the speed of 16-bit sound without changing its pitch, and wraps that in a GStreamer
// element. Output is made in strides of fixed length; each is read from the input near where the
// rate puts it, at the offset that best matches the tail left by the stride before, and crossfaded
// with that tail. Input goes in by Push, Ready tells how much can be taken, Pull takes it, and
// Finish pads the input so that the rest comes out. The element configures the core from caps and
// segment, feeds it buffers, and stamps the output by counting samples.
constexpr double kStrideSeconds = 0.040;
constexpr double kOverlapShare = 0.15;
constexpr double kSearchSeconds = 0.010;
// The coarse search runs at about this rate, which keeps a voice's
// fundamental and first formants.
constexpr int kCoarseHz = 11025;
// Places of the coarse search refined at the full rate.
constexpr int kCandidates = 3;

}  // namespace

// Settles the sizes in frames and empties the stream. At 48 kHz a stride is 1920 frames, the
// overlap 288, the search range 480 and the decimation 4. A refused format returns before anything
// is changed, so the earlier setup stays in force.
bool TimeStretch::Configure(int hz, int channels, double rate) {
    if (hz < 4000 || hz > 384000 || channels < 1 || channels > 8) return false;
    hz_ = hz;
    channels_ = channels;
    rate_ = std::clamp(rate, kMinRate, kMaxRate);
    stride_ = static_cast<int>(std::lround(hz * kStrideSeconds));
    overlap_ = std::max(2, static_cast<int>(std::lround(stride_ * kOverlapShare)));
    // Made even, so that half of it, which SearchBase subtracts, is a whole number of frames.
    searchRange_ = static_cast<int>(std::lround(hz * kSearchSeconds)) & ~1;
    decimation_ = std::max(1, hz / kCoarseHz);
    const size_t c = static_cast<size_t>(channels);
    tail_.assign(static_cast<size_t>(overlap_) * c, 0);
    partial_.assign(static_cast<size_t>(stride_) * c, 0);
    fadeIn_.resize(static_cast<size_t>(overlap_));
    window_.resize(static_cast<size_t>(overlap_));
    // 64 bits because the window's products outgrow 32: with an overlap of 288 the middle one is
    // about 288 * 288 * 32767, or 2.7 billion.
    const int64_t o = overlap_;
    for (int64_t j = 0; j < o; ++j) {
        // Both at the middle of sample j: the fade rises linearly, the
        // correlation weighs most where both sides of the fade are heard.
        fadeIn_[static_cast<size_t>(j)] = static_cast<int32_t>((2 * j + 1) * 32768 / (2 * o));
        // This is fade times (1 - fade) in 15-bit fixed point, so it peaks at a quarter, about
        // 8191. A weighted tail sample therefore fits in 16 bits.
        window_[static_cast<size_t>(j)] = static_cast<int32_t>((2 * j + 1) * (2 * o - 2 * j - 1) * 32767 / (4 * o * o));
    }
    weighted_.resize(static_cast<size_t>(overlap_));
    mixed_.resize(static_cast<size_t>(searchRange_ + overlap_));
    coarseTail_.resize(static_cast<size_t>(overlap_ / decimation_));
    coarseRegion_.resize(static_cast<size_t>((searchRange_ + overlap_) / decimation_));
    coarseScores_.resize(static_cast<size_t>(searchRange_ / decimation_ + 1));
    // Room for a second of input at 4x and what a stride reads beyond it;
    // longer buffers grow the queue once.
    const size_t room = (static_cast<size_t>(hz) * 4 + static_cast<size_t>(stride_ + overlap_ + searchRange_) * 2) * c;
    if (queue_.size() < room) queue_.resize(room);
    Reset();
    return true;
}

// Starts a new stream with the same setup. The buffers keep their old contents: with strides_ at 0
// the next stride is copied without reading the tail. finishLeft_ at -1 means that Finish has not
// been called.
void TimeStretch::Reset() {
    queueStart_ = 0;
    queued_ = 0;
    strides_ = 0;
    inputFrames_ = 0;
    outputFrames_ = 0;
    finishLeft_ = -1;
    partialValid_ = false;
    partialUsed_ = 0;
}

// The first input frame, counted from the stream's start, where stride k may begin. It is worked
// out from k and not from the offset chosen last, so the choices don't add up to a drift. At 48
// kHz and 1.5x, stride 1 is due at 2880 and its search starts at 2640.
int64_t TimeStretch::SearchBase(uint64_t k) const {
    if (k == 0) return 0;
    const auto nominal = static_cast<int64_t>(std::floor(static_cast<double>(k) * stride_ * rate_));
    return std::max<int64_t>(0, nominal - searchRange_ / 2);
}

// The input frame up to which stride k may read: the furthest offset, the stride, and the overlap
// after it that becomes the next tail. In the same example stride 0 needs 2208 frames and stride 1
// needs 2640 + 480 + 1920 + 288 = 5328.
int64_t TimeStretch::NeedEnd(uint64_t k) const {
    if (k == 0) return stride_ + overlap_;
    return SearchBase(k) + searchRange_ + stride_ + overlap_;
}

void TimeStretch::Compact() {
    // Nothing before the next stride's search range is read again.
    const int64_t keepFrom = SearchBase(strides_);
    // The next search may start beyond the queue's end, so no more than the queue holds is
    // dropped; Append skips the remainder.
    const int64_t drop = std::min<int64_t>(keepFrom - queueStart_, static_cast<int64_t>(queued_));
    if (drop <= 0) return;
    const size_t c = static_cast<size_t>(channels_);
    queued_ -= static_cast<size_t>(drop);
    if (queued_ > 0)
        std::memmove(queue_.data(), queue_.data() + static_cast<size_t>(drop) * c, queued_ * c * sizeof(int16_t));
    queueStart_ += drop;
}

// Counts the input as well as queueing it, since Ready and Finish derive the output's length from
// inputFrames_. Does nothing while no channels are set.
void TimeStretch::Push(const int16_t* frames, size_t count) {
    if (channels_ == 0 || count == 0) return;
    if (finishLeft_ >= 0) Reset();  // a stream after a finished one
    inputFrames_ += static_cast<int64_t>(count);
    Append(frames, count);
}

// Queues frames, or silence when frames is null. It leaves inputFrames_ alone, so the silence
// added by Finish does not lengthen the output.
void TimeStretch::Append(const int16_t* frames, size_t count) {
    const size_t c = static_cast<size_t>(channels_);
    Compact();
    // At a high rate the next stride can start beyond what is queued: the
    // input up to there is skipped.
    if (queued_ == 0) {
        // At 48 kHz and 1.5x, stride 0 may be made from just 2208 frames. Stride 1 reads from
        // 2640, so the queue empties and the next 432 frames are passed over. If fewer arrive,
        // queueStart_ moves by those and the following call skips on.
        const int64_t skip = std::min<int64_t>(SearchBase(strides_) - queueStart_, static_cast<int64_t>(count));
        if (skip > 0) {
            if (frames) frames += static_cast<size_t>(skip) * c;
            count -= static_cast<size_t>(skip);
            queueStart_ += skip;
        }
    }
    const size_t need = (queued_ + count) * c;
    // Grows by half as much again to make repeated growth rare. The write pointer is taken
    // afterwards because a resize can move the storage.
    if (need > queue_.size()) queue_.resize(need + need / 2);
    int16_t* to = queue_.data() + queued_ * c;
    if (frames)
        std::memcpy(to, frames, count * c * sizeof(int16_t));
    else
        std::memset(to, 0, count * c * sizeof(int16_t));
    queued_ += count;
}

// The frames Pull can hand out now: what is left of a partly used stride, and the whole strides
// the queue can feed, held to the stream's length.
size_t TimeStretch::Ready() const {
    if (channels_ == 0) return 0;
    size_t frames = partialValid_ ? static_cast<size_t>(stride_) - partialUsed_ : 0;
    const int64_t end = queueStart_ + static_cast<int64_t>(queued_);
    // Goes on from the next stride to make. With 5328 frames queued at 48 kHz and 1.5x, strides 0
    // and 1 fit, which gives 3840 frames; the limit below cuts that to 5328 / 1.5 = 3552.
    for (uint64_t k = strides_; NeedEnd(k) <= end; ++k) frames += static_cast<size_t>(stride_);
    if (finishLeft_ >= 0) return std::min(frames, static_cast<size_t>(finishLeft_));
    // Never more than the input lasts at the rate: above 1x a stride reads
    // less input than it stands for, and the stream may end within it.
    const auto lasts = static_cast<int64_t>(std::floor(static_cast<double>(inputFrames_) / rate_)) - outputFrames_;
    return std::min(frames, static_cast<size_t>(std::max<int64_t>(0, lasts)));
}

// Writes up to count frames and returns how many. Taking the last frame after Finish resets the
// stream, so the next Push starts a new one.
size_t TimeStretch::Pull(int16_t* out, size_t count) {
    const size_t c = static_cast<size_t>(channels_);
    count = std::min(count, Ready());
    const size_t pulled = count;
    while (count > 0) {
        if (partialValid_) {
            const size_t n = std::min(count, static_cast<size_t>(stride_) - partialUsed_);
            std::memcpy(out, partial_.data() + partialUsed_ * c, n * c * sizeof(int16_t));
            out += n * c;
            count -= n;
            partialUsed_ += n;
            if (partialUsed_ == static_cast<size_t>(stride_)) partialValid_ = false;
        } else if (count >= static_cast<size_t>(stride_)) {
            // A whole stride is wanted, so it is made straight in the caller's buffer and saves a
            // copy.
            MakeStride(out);
            out += static_cast<size_t>(stride_) * c;
            count -= static_cast<size_t>(stride_);
        } else {
            // Less than a stride is wanted: it is made aside and the next turn of the loop copies
            // from it. Pulling 3552 frames takes stride 0 directly and 1632 frames of stride 1,
            // and leaves 288 for a later call.
            MakeStride(partial_.data());
            partialValid_ = true;
            partialUsed_ = 0;
        }
    }
    outputFrames_ += static_cast<int64_t>(pulled);
    if (finishLeft_ >= 0) {
        finishLeft_ -= static_cast<int64_t>(pulled);
        if (finishLeft_ <= 0) Reset();
    }
    return pulled;
}

// Ends the input and returns what can still be pulled. A second call changes nothing and just
// reports what is left. With nothing left the stream is reset at once.
size_t TimeStretch::Finish() {
    if (channels_ == 0 || finishLeft_ >= 0) return Ready();
    // The whole output should last the input divided by the rate. For 6000 frames at 1.5x that is
    // 4000; if 3840 were pulled, 160 are left.
    const auto wanted = static_cast<int64_t>(std::llround(static_cast<double>(inputFrames_) / rate_));
    const int64_t left = wanted - outputFrames_;
    if (left <= 0 || inputFrames_ == 0) {
        Reset();
        return 0;
    }
    // Silence after the input, as far as the strides that make the rest
    // read.
    const int64_t inPartial = partialValid_ ? stride_ - static_cast<int64_t>(partialUsed_) : 0;
    // Rounded up to whole strides, after what the partial one covers. The 160 frames left need one
    // stride, number 2, which reads up to 8208, so 2208 frames of silence follow the 6000. Ready
    // then cuts the stride to finishLeft_.
    const int64_t strides = std::max<int64_t>(0, (left - inPartial + stride_ - 1) / stride_);
    if (strides > 0) {
        const int64_t end = NeedEnd(strides_ + static_cast<uint64_t>(strides) - 1);
        const int64_t have = queueStart_ + static_cast<int64_t>(queued_);
        if (end > have) Append(nullptr, static_cast<size_t>(end - have));
    }
    finishLeft_ = left;
    return Ready();
}

// Correlates the weighted tail with the region at offset. The sum needs 64 bits, as a few loud
// products already fill 32. It reads weighted_, so BestOffset must have filled that for the
// current tail.
int64_t TimeStretch::Score(const int16_t* region, int offset) const {
    int64_t sum = 0;
    const int16_t* r = region + offset;
    const int16_t* w = weighted_.data();
    for (int j = 0; j < overlap_; ++j) sum += static_cast<int32_t>(w[j]) * r[j];
    return sum;
}

int32_t TimeStretch::TailMean(int j) const {
    int32_t s = 0;
    for (int ch = 0; ch < channels_; ++ch) s += tail_[static_cast<size_t>(j * channels_ + ch)];
    return s / channels_;
}

// Finds how far into the search range the next stride should start, from 0 to searchRange_. The
// frames must reach searchRange_ + overlap_ past the pointer, which NeedEnd has made sure of.
int TimeStretch::BestOffset(const int16_t* frames) {
    const int c = channels_;
    const int regionLength = searchRange_ + overlap_;
    // One channel to search in: the stride's own for mono, else their mean.
    const int16_t* region = frames;
    if (c > 1) {
        for (int i = 0; i < regionLength; ++i) {
            int32_t s = 0;
            for (int ch = 0; ch < c; ++ch) s += frames[i * c + ch];
            mixed_[static_cast<size_t>(i)] = static_cast<int16_t>(s / c);
        }
        region = mixed_.data();
    }
    for (int j = 0; j < overlap_; ++j)
        weighted_[static_cast<size_t>(j)] = static_cast<int16_t>(TailMean(j) * window_[static_cast<size_t>(j)] >> 15);

    // Below 22050 Hz the decimation is 1 and a coarse pass would save nothing. At 48 kHz the full
    // search takes 481 offsets of 288 products, about 138,500; the coarse one takes 121 of 72, and
    // then at most 27 offsets at full length.
    const int chosen = search_ == Search::Exhaustive || decimation_ == 1 ? ExhaustiveOffset(region)
                                                                        : CoarseToFineOffset(region);
    if (watch_) ReportJoin(region, chosen);
    return chosen;
}

int TimeStretch::ExhaustiveOffset(const int16_t* region) const {
    int best = 0;
    int64_t bestScore = INT64_MIN;
    for (int d = 0; d <= searchRange_; ++d) {
        const int64_t s = Score(region, d);
        // Strictly greater, so equal scores keep the earliest offset; silence gives 0.
        if (s > bestScore) {
            bestScore = s;
            best = d;
        }
    }
    return best;
}

// Searches sums of dec neighbouring samples first, then refines the best places with the full
// samples. The sums are not divided, because only their order counts. Samples beyond the last
// whole group are left to the refinement.
int TimeStretch::CoarseToFineOffset(const int16_t* region) {
    const int dec = decimation_;
    const int tailLength = overlap_ / dec;
    const int coarseLength = (searchRange_ + overlap_) / dec;
    for (int i = 0; i < tailLength; ++i) {
        int32_t s = 0;
        for (int m = 0; m < dec; ++m) s += weighted_[static_cast<size_t>(i * dec + m)];
        coarseTail_[static_cast<size_t>(i)] = s;
    }
    for (int i = 0; i < coarseLength; ++i) {
        int32_t s = 0;
        for (int m = 0; m < dec; ++m) s += region[i * dec + m];
        coarseRegion_[static_cast<size_t>(i)] = s;
    }
    // The last coarse offset plus the coarse tail stays within coarseRegion_, since two lengths
    // rounded down separately don't exceed their sum rounded down.
    const int offsets = searchRange_ / dec + 1;
    for (int i = 0; i < offsets; ++i) {
        int64_t s = 0;
        const int32_t* r = coarseRegion_.data() + i;
        const int32_t* t = coarseTail_.data();
        for (int j = 0; j < tailLength; ++j) s += static_cast<int64_t>(t[j]) * r[j];
        coarseScores_[static_cast<size_t>(i)] = s;
    }
    // The best few peaks of the coarse correlation ...
    int peaks[kCandidates];
    int64_t peakScores[kCandidates];
    int found = 0;
    for (int i = 0; i < offsets; ++i) {
        const int64_t s = coarseScores_[static_cast<size_t>(i)];
        // A peak may equal the place before it but must beat the one after, so a flat run gives
        // one peak, its last place. The last of the highest scores passes this test, so at least
        // one peak is found.
        if ((i > 0 && coarseScores_[static_cast<size_t>(i - 1)] > s) ||
            (i + 1 < offsets && coarseScores_[static_cast<size_t>(i + 1)] >= s))
            continue;
        if (found < kCandidates) {
            ++found;
        } else if (s <= peakScores[kCandidates - 1]) {
            continue;
        }
        // The new peak takes the last slot, pushing out the lowest once three are held, and moves
        // up until the scores fall from first to last. That order is what makes the comparison
        // with the last slot enough.
        peaks[found - 1] = i;
        peakScores[found - 1] = s;
        for (int a = found - 1; a > 0 && peakScores[a] > peakScores[a - 1]; --a) {
            std::swap(peaks[a], peaks[a - 1]);
            std::swap(peakScores[a], peakScores[a - 1]);
        }
    }
    // ... each refined at the full rate over the coarse step either side.
    int chosen = 0;
    int64_t bestScore = INT64_MIN;
    for (int p = 0; p < found; ++p) {
        // Peak 30 at a decimation of 4 stands for offset 120, so 116 to 124 are tried. The limits
        // keep the reads within the region.
        const int from = std::max(0, peaks[p] * dec - dec), to = std::min(searchRange_, peaks[p] * dec + dec);
        for (int d = from; d <= to; ++d) {
            const int64_t s = Score(region, d);
            if (s > bestScore) {
                bestScore = s;
                chosen = d;
            }
        }
    }
    return chosen;
}

// Tells the watcher how the chosen offset compares with the best of a full search. That search is
// run again here, so a watched stream costs more. It relies on weighted_ as BestOffset left it.
void TimeStretch::ReportJoin(const int16_t* region, int chosen) const {
    const int best = ExhaustiveOffset(region);
    double tailSquares = 0;
    for (int j = 0; j < overlap_; ++j) {
        const int32_t m = TailMean(j);
        tailSquares += static_cast<double>(m) * m;
    }
    // The score divided by the strength of both sides, which lies between -1 and 1 whatever the
    // loudness. Silence on either side gives 0 instead of a division by zero.
    auto normalized = [&](int d) {
        double tw = 0, rr = 0;
        for (int j = 0; j < overlap_; ++j) {
            tw += static_cast<double>(weighted_[static_cast<size_t>(j)]) * weighted_[static_cast<size_t>(j)];
            rr += static_cast<double>(region[d + j]) * region[d + j];
        }
        return tw > 0 && rr > 0 ? static_cast<double>(Score(region, d)) / std::sqrt(tw * rr) : 0.0;
    };
    watch_(Join{chosen, best, static_cast<double>(Score(region, chosen)), static_cast<double>(Score(region, best)),
                normalized(chosen), normalized(best), std::sqrt(tailSquares / overlap_)},
           watchContext_);
}

// Writes one stride to out and keeps the tail for the next. The caller must know that the queue
// reaches NeedEnd(strides_), as nothing is checked here; Pull knows it from Ready.
void TimeStretch::MakeStride(int16_t* out) {
    const size_t c = static_cast<size_t>(channels_);
    const size_t s = static_cast<size_t>(stride_), o = static_cast<size_t>(overlap_);
    int64_t start = 0;
    if (strides_ > 0) {
        const int64_t base = SearchBase(strides_);
        start = base + BestOffset(queue_.data() + static_cast<size_t>(base - queueStart_) * c);
    }
    const int16_t* in = queue_.data() + static_cast<size_t>(start - queueStart_) * c;
    if (strides_ == 0) {
        std::memcpy(out, in, o * c * sizeof(int16_t));
    } else {
        for (size_t j = 0; j < o; ++j) {
            const int32_t f = fadeIn_[j];
            for (size_t ch = 0; ch < c; ++ch) {
                const size_t i = j * c + ch;
                // The two weights add up to 32768, so the result stays within 16 bits and the sum
                // within 32. Adding 16384 rounds to nearest before the shift.
                out[i] = static_cast<int16_t>((tail_[i] * (32768 - f) + in[i] * f + 16384) >> 15);
            }
        }
    }
    std::memcpy(out + o * c, in + o * c, (s - o) * c * sizeof(int16_t));
    // The tail is the input that would have followed this stride. Fading from it into the next
    // stride makes the join continue the sound already heard.
    std::memcpy(tail_.data(), in + s * c, o * c * sizeof(int16_t));
    ++strides_;
}

}  // namespace dshow::detail

// ---- the element ---------------------------------------------------------------
//
// A segment of rate r (the rate of the seek that made it) is played at r:
// the output is timed as heard, and the segment passed on has rate 1 and
// the applied rate r, so that the sink still reports positions in media
// time. The output's times count its own samples from where the segment's
// first buffer fell, so they join without gaps whatever the buffers are.

namespace dshow::detail {
namespace {

// The parent instance must come first, because GObject casts the same pointer to both types.
// GObject allocates this as plain memory and runs no C++ constructors, so the core is a pointer
// made in StretchInit and deleted in StretchFinalize.
struct StretchElement {
    GstElement parent;
    GstPad* sinkpad;
    GstPad* srcpad;
    TimeStretch* core;
    GstSegment segment;      // the input's, while stretching
    gboolean stretching;     // a segment at another rate than 1.0 runs
    gboolean configured;     // caps the core takes have come
    gint hz, channels;
    GstClockTime origin;     // the output time of the first sample made
    guint64 made;            // samples made since then
    gboolean discont;
};

struct StretchElementClass {
    GstElementClass parent_class;
};

// Set once by StretchClassInit; the state change and finalize functions call the parent's versions
// through it.
GstElementClass* g_stretchParent = nullptr;

GType StretchType();
#define VL_TIME_STRETCH(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), StretchType(), StretchElement))

GstStaticPadTemplate kStretchSink = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("audio/x-raw, format=(string)S16LE, layout=(string)interleaved, rate=(int)[4000, 384000], "
                    "channels=(int)[1, 8]"));
GstStaticPadTemplate kStretchSrc = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("audio/x-raw, format=(string)S16LE, layout=(string)interleaved, rate=(int)[4000, 384000], "
                    "channels=(int)[1, 8]"));

// Forgets the queued input and the output clock. The next buffer that is stretched sets the origin
// anew, and the next one pushed is marked as a discontinuity.
void StartAgain(StretchElement* self) {
    self->core->Reset();
    self->origin = GST_CLOCK_TIME_NONE;
    self->made = 0;
    self->discont = TRUE;
}

// Pushes what the queued input makes now.
GstFlowReturn PushReady(StretchElement* self) {
    const size_t frames = self->core->Ready();
    if (frames == 0) return GST_FLOW_OK;
    const gsize bytes = frames * static_cast<gsize>(self->channels) * sizeof(int16_t);
    GstBuffer* out = gst_buffer_new_allocate(nullptr, bytes, nullptr);
    GstMapInfo map;
    if (!out || !gst_buffer_map(out, &map, GST_MAP_WRITE)) {
        if (out) gst_buffer_unref(out);
        return GST_FLOW_ERROR;
    }
    self->core->Pull(reinterpret_cast<int16_t*>(map.data), frames);
    gst_buffer_unmap(out, &map);
    const auto hz = static_cast<guint64>(self->hz);
    // Both ends are scaled from the total count, so rounding doesn't add up. Buffers of 1000
    // frames at 48 kHz last 20833333, 20833333 and 20833334 ns, and each starts where the one
    // before ends.
    const GstClockTime from = self->origin + gst_util_uint64_scale(self->made, GST_SECOND, hz);
    self->made += frames;
    GST_BUFFER_PTS(out) = from;
    GST_BUFFER_DURATION(out) = self->origin + gst_util_uint64_scale(self->made, GST_SECOND, hz) - from;
    if (self->discont) {
        GST_BUFFER_FLAG_SET(out, GST_BUFFER_FLAG_DISCONT);
        self->discont = FALSE;
    }
    return gst_pad_push(self->srcpad, out);
}

// The end of the input (end of stream, or a new segment): the rest of it.
GstFlowReturn FinishInput(StretchElement* self) {
    // Without an origin no buffer has been stretched since the last start, so there is nothing to
    // finish.
    if (!self->stretching || !self->configured || self->origin == GST_CLOCK_TIME_NONE) return GST_FLOW_OK;
    self->core->Finish();
    GstFlowReturn ret = PushReady(self);
    StartAgain(self);
    return ret;
}

// Sets the core up for new caps. Returns false for caps that are not a single S16LE format with a
// rate and channels the core takes.
bool LearnStretchCaps(StretchElement* self, GstCaps* caps) {
    if (!caps || gst_caps_get_size(caps) != 1) return false;
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    gint hz = 0, channels = 0;
    const char* format = gst_structure_get_string(s, "format");
    if (!format || std::strcmp(format, "S16LE") != 0 || !gst_structure_get_int(s, "rate", &hz) ||
        !gst_structure_get_int(s, "channels", &channels))
        return false;
    // Must come before the new format is stored: the rest of the old input is pushed with the old
    // channels and rate, and before the caps event goes downstream.
    FinishInput(self);
    if (!self->core->Configure(hz, channels, self->stretching ? self->segment.rate : 1.0)) return false;
    self->hz = hz;
    self->channels = channels;
    self->configured = TRUE;
    StartAgain(self);
    return true;
}

// Handles the events that end or restart the stretched stream. An event passed to a push or to the
// default handler is given away; on the other paths it is released here.
gboolean StretchEvent(GstPad* pad, GstObject* parent, GstEvent* event) {
    StretchElement* self = VL_TIME_STRETCH(parent);
    switch (GST_EVENT_TYPE(event)) {
        case GST_EVENT_CAPS: {
            GstCaps* caps = nullptr;
            gst_event_parse_caps(event, &caps);
            if (!LearnStretchCaps(self, caps)) {
                gst_event_unref(event);
                return FALSE;
            }
            // The output has the input's format (the default handler passes
            // caps on only for elements that proxy them).
            return gst_pad_push_event(self->srcpad, event);
        }
        case GST_EVENT_SEGMENT: {
            // The rest belongs to the old segment, so it goes out while that is still the one
            // downstream and before the core gets another rate.
            FinishInput(self);
            GstSegment in;
            gst_event_copy_segment(event, &in);
            self->stretching = in.format == GST_FORMAT_TIME && in.rate > 0 && in.rate != 1.0;
            // At normal speed, backwards or in another format the event goes on unchanged, and
            // StretchChain passes the buffers through.
            if (!self->stretching) break;
            self->segment = in;
            if (self->configured) self->core->Configure(self->hz, self->channels, in.rate);
            StartAgain(self);
            GstSegment out = in;
            // Turns an input time into the time it is heard, measured from the segment's start.
            // From 10 s at 1.5x, a stop of 40 s becomes 10 + 30 / 1.5 = 30 s. Unset times and
            // those before the start are kept.
            auto heard = [&in](guint64 t) -> guint64 {
                if (t == GST_CLOCK_TIME_NONE || t < in.start) return t;
                return in.start + static_cast<guint64>(static_cast<double>(t - in.start) / in.rate);
            };
            out.rate = 1.0;
            out.applied_rate = in.applied_rate * in.rate;
            out.stop = heard(in.stop);
            out.position = heard(in.position);
            if (in.duration != GST_CLOCK_TIME_NONE) out.duration = heard(in.start + in.duration) - in.start;
            GstEvent* passed = gst_event_new_segment(&out);
            // A new event gets its own sequence number; copying the old one lets the application
            // and the sink still match the segment to its seek.
            gst_event_set_seqnum(passed, gst_event_get_seqnum(event));
            gst_event_unref(event);
            return gst_pad_push_event(self->srcpad, passed);
        }
        // A flush drops what is queued instead of finishing it, since it belongs to the place left
        // behind.
        case GST_EVENT_FLUSH_STOP: StartAgain(self); break;
        // The rest has to be pushed before the default handler sends the end of stream on, as no
        // data is accepted after it.
        case GST_EVENT_EOS: FinishInput(self); break;
        default: break;
    }
    return gst_pad_event_default(pad, parent, event);
}

GstFlowReturn StretchChain(GstPad*, GstObject* parent, GstBuffer* buffer) {
    StretchElement* self = VL_TIME_STRETCH(parent);
    if (!self->stretching || !self->configured) return gst_pad_push(self->srcpad, buffer);
    // Only the first buffer's time is used. In a segment from 10 s at 1.5x, a buffer at 13 s gives
    // an origin of 12 s. One without a time, or from before the segment, counts as its start.
    if (self->origin == GST_CLOCK_TIME_NONE) {
        const GstSegment& seg = self->segment;
        GstClockTime pts = GST_BUFFER_PTS(buffer);
        if (pts == GST_CLOCK_TIME_NONE || pts < seg.start) pts = seg.start;
        self->origin = seg.start + static_cast<GstClockTime>(static_cast<double>(pts - seg.start) / seg.rate);
    }
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        gst_buffer_unref(buffer);
        return GST_FLOW_ERROR;
    }
    const gsize frameBytes = static_cast<gsize>(self->channels) * sizeof(int16_t);
    self->core->Push(reinterpret_cast<const int16_t*>(map.data), map.size / frameBytes);
    gst_buffer_unmap(buffer, &map);
    // The chain function owns the buffer. The core has copied the samples, so it can be released
    // before the output is pushed.
    gst_buffer_unref(buffer);
    return PushReady(self);
}

GstStateChangeReturn StretchChangeState(GstElement* element, GstStateChange transition) {
    // The parent goes first: on the way down to READY it deactivates the pads, which waits for the
    // streaming thread to leave, so the core is not reset in the middle of a Push.
    GstStateChangeReturn ret = g_stretchParent->change_state(element, transition);
    if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) {
        StretchElement* self = VL_TIME_STRETCH(element);
        self->stretching = FALSE;
        StartAgain(self);
    }
    return ret;
}

void StretchFinalize(GObject* object) {
    StretchElement* self = VL_TIME_STRETCH(object);
    delete self->core;
    self->core = nullptr;
    reinterpret_cast<GObjectClass*>(g_stretchParent)->finalize(object);
}

void StretchInit(GTypeInstance* instance, gpointer klassPointer) {
    auto* self = reinterpret_cast<StretchElement*>(instance);
    auto* klass = static_cast<GstElementClass*>(klassPointer);
    // The pad templates are looked up on the class, so StretchClassInit must have added them under
    // these names.
    self->sinkpad = gst_pad_new_from_template(gst_element_class_get_pad_template(klass, "sink"), "sink");
    self->srcpad = gst_pad_new_from_template(gst_element_class_get_pad_template(klass, "src"), "src");
    gst_pad_set_chain_function(self->sinkpad, StretchChain);
    gst_pad_set_event_function(self->sinkpad, StretchEvent);
    gst_element_add_pad(GST_ELEMENT(self), self->sinkpad);
    gst_element_add_pad(GST_ELEMENT(self), self->srcpad);
    // Needed before StartAgain, which resets the core.
    self->core = new TimeStretch();
    self->stretching = FALSE;
    self->configured = FALSE;
    self->hz = self->channels = 0;
    StartAgain(self);
}

void StretchClassInit(gpointer klass, gpointer) {
    g_stretchParent = static_cast<GstElementClass*>(g_type_class_peek_parent(klass));
    auto* element = static_cast<GstElementClass*>(klass);
    static_cast<GObjectClass*>(klass)->finalize = StretchFinalize;
    element->change_state = StretchChangeState;
    gst_element_class_add_static_pad_template(element, &kStretchSink);
    gst_element_class_add_static_pad_template(element, &kStretchSrc);
    gst_element_class_set_static_metadata(element, "Time stretch", "Filter/Effect/Audio",
                                          "Plays speech at another rate with its pitch kept", "Vellora");
}

GType StretchType() {
    // A function's static is initialised once even with several threads, so the type name is
    // registered a single time.
    static const GType type = g_type_register_static_simple(
        GST_TYPE_ELEMENT, "VlTimeStretch", sizeof(StretchElementClass), StretchClassInit, sizeof(StretchElement),
        StretchInit, static_cast<GTypeFlags>(0));
    return type;
}

}  // namespace

// The element is created from its type and needs no plugin or factory. It comes with a floating
// reference, which the bin it is added to takes over.
GstElement* MakeTimeStretch() {
    return GST_ELEMENT(g_object_new_with_properties(StretchType(), 0, nullptr, nullptr));
}

}  // namespace dshow::detail
