// Playing speech faster or slower with its pitch kept: a WSOLA time
// stretch over interleaved 16-bit samples, and the element of the graph
// around it.
//
// The output is made in strides of 40 ms. Stride k is taken from the input
// near k * 40 ms * rate; its first 6 ms (0.15 of the stride) are crossfaded
// with what followed the previous stride in the input, and where the new
// stride starts is sought within 10 ms around its nominal place so that the
// two overlap in phase (10 ms holds a voice's period down to 100 Hz). The
// search is coarse-to-fine: a signal decimated to about 11 kHz (sums of
// neighbouring samples, which also low-pass it) is correlated over the whole
// search range, then the few best places are refined at the full rate. Only
// integer arithmetic; no allocation once the first buffers have been seen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/dshow/gst_loader.h"

namespace dshow::detail {

class TimeStretch {
public:
    enum class Search { CoarseToFine, Exhaustive };
    // What one join chose, for measuring the search (see SetJoinWatch).
    struct Join {
        int chosen;              // offset in the search range, in frames
        int best;                // what the exhaustive search picks
        double chosenScore;      // the weighted correlation at each
        double bestScore;
        double chosenNormalized; // the same, normalised to -1 .. 1
        double bestNormalized;
        double tailRms;          // of what the stride joins, mixed to one channel
    };
    using JoinWatch = void (*)(const Join&, void* context);

    static constexpr double kMinRate = 0.25, kMaxRate = 4.0;

    // Sets the stream's format and rate (clamped to kMinRate .. kMaxRate);
    // drops whatever was queued. False for a format it cannot take.
    bool Configure(int hz, int channels, double rate);
    // A new stream at the same format: the queued input is dropped.
    void Reset();
    void SetSearch(Search search) { search_ = search; }
    // Calls watch at every join with both the search's choice and the
    // exhaustive one (which it then computes too); none to stop.
    void SetJoinWatch(JoinWatch watch, void* context) {
        watch_ = watch;
        watchContext_ = context;
    }

    // Queues frames of input.
    void Push(const int16_t* frames, size_t count);
    // Frames of output the queued input makes now (whole strides).
    size_t Ready() const;
    // Writes up to count frames of output (no more than Ready()); returns
    // how many.
    size_t Pull(int16_t* out, size_t count);
    // At the end of the stream: what the rest of the input makes, so that
    // the whole output lasts the input's length divided by the rate (the
    // input is followed by silence up to there). Then Pull that many; the
    // next Push starts a new stream.
    size_t Finish();

    int channels() const { return channels_; }
    int hz() const { return hz_; }
    double rate() const { return rate_; }
    int strideFrames() const { return stride_; }
    int overlapFrames() const { return overlap_; }
    int searchFrames() const { return searchRange_; }

private:
    // Where stride k's search range starts, in input frames of the stream.
    int64_t SearchBase(uint64_t k) const;
    // The input frame one past what stride k reads.
    int64_t NeedEnd(uint64_t k) const;
    // Picks stride k's start (absolute input frame) and makes its S frames.
    void MakeStride(int16_t* out);
    int BestOffset(const int16_t* region);
    int ExhaustiveOffset(const int16_t* region) const;
    int CoarseToFineOffset(const int16_t* region);
    // Tells the join watch what the search chose and what was best.
    void ReportJoin(const int16_t* region, int chosen) const;
    // Sample j of the tail, its channels mixed to one.
    int32_t TailMean(int j) const;
    int64_t Score(const int16_t* region, int offset) const;
    void Compact();
    // Queues count frames (silence when frames is null).
    void Append(const int16_t* frames, size_t count);

    int hz_ = 0, channels_ = 0;
    double rate_ = 1.0;
    int stride_ = 0, overlap_ = 0, searchRange_ = 0, decimation_ = 1;
    Search search_ = Search::CoarseToFine;
    JoinWatch watch_ = nullptr;
    void* watchContext_ = nullptr;

    // Queued input: frames [queueStart_, queueStart_ + queued_) of the
    // stream, interleaved.
    std::vector<int16_t> queue_;
    int64_t queueStart_ = 0;
    size_t queued_ = 0;
    uint64_t strides_ = 0;        // strides made since the stream began
    int64_t inputFrames_ = 0;     // real input since the stream began
    int64_t outputFrames_ = 0;    // output pulled since the stream began
    int64_t finishLeft_ = -1;     // after Finish: frames still to be pulled
    size_t partialUsed_ = 0;      // frames of partial_ already pulled
    bool partialValid_ = false;

    std::vector<int16_t> tail_;        // what followed the last stride (overlap x channels)
    std::vector<int16_t> partial_;     // one stride, when Pull stops inside it
    std::vector<int32_t> fadeIn_;      // Q15 crossfade weights
    std::vector<int32_t> window_;      // Q15 weights of the join's correlation
    std::vector<int16_t> weighted_;    // the tail, mixed to one channel and weighted
    std::vector<int16_t> mixed_;       // the search region mixed to one channel
    std::vector<int32_t> coarseTail_, coarseRegion_;
    std::vector<int64_t> coarseScores_;
};

// Makes the graph's tempo element: S16LE in and out; a segment at another
// rate than 1.0 is played at that rate with the pitch kept, and passed on
// as a segment of rate 1.0 whose applied rate carries it (positions and
// durations stay in media time). At 1.0 buffers pass untouched.
GstElement* MakeTimeStretch();

}  // namespace dshow::detail
