#include "platform/dshow/time_stretch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using dshow::detail::TimeStretch;

constexpr double kPi = 3.14159265358979323846;

// Interleaved 16-bit frames; channel c is made by sample(c, t).
template <typename F>
std::vector<int16_t> Make(int hz, int channels, double seconds, F sample) {
    const auto frames = static_cast<size_t>(seconds * hz);
    std::vector<int16_t> out(frames * static_cast<size_t>(channels));
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            out[i * static_cast<size_t>(channels) + static_cast<size_t>(c)] =
                static_cast<int16_t>(std::lround(sample(c, static_cast<double>(i) / hz)));
    return out;
}

// A voice of sorts: ten harmonics of a fundamental that glides between 110
// and 220 Hz, in syllables of 250 ms.
double Voice(int channel, double t) {
    const double phase = 2 * kPi * (165 * t - 55 / (2 * kPi * 0.7) * std::cos(2 * kPi * 0.7 * t));
    double v = 0;
    for (int h = 1; h <= 10; ++h) v += std::sin(h * phase + channel * 0.3 * h) / h;
    const double syllable = 0.55 + 0.45 * std::sin(2 * kPi * 4 * t);
    return 7000 * syllable * v;
}

// Everything out, with the input pushed in pieces of the given sizes
// (cycled; one piece when empty).
std::vector<int16_t> Stretch(TimeStretch& ts, const std::vector<int16_t>& in, std::vector<size_t> pieces = {}) {
    const auto c = static_cast<size_t>(ts.channels());
    const size_t frames = in.size() / c;
    if (pieces.empty()) pieces = {frames};
    std::vector<int16_t> out;
    auto pull = [&](size_t n) {
        const size_t at = out.size();
        out.resize(at + n * c);
        ts.Pull(out.data() + at, n);
    };
    size_t done = 0;
    for (size_t p = 0; done < frames; ++p) {
        const size_t n = std::min(pieces[p % pieces.size()], frames - done);
        ts.Push(in.data() + done * c, n);
        done += n;
        pull(ts.Ready());
    }
    pull(ts.Finish());
    return out;
}

std::vector<double> Channel(const std::vector<int16_t>& v, int channels, int c) {
    std::vector<double> out;
    for (size_t i = static_cast<size_t>(c); i < v.size(); i += static_cast<size_t>(channels)) out.push_back(v[i]);
    return out;
}

double Rms(const std::vector<double>& v) {
    double s = 0;
    for (double x : v) s += x * x;
    return v.empty() ? 0 : std::sqrt(s / static_cast<double>(v.size()));
}

double LargestJump(const std::vector<double>& v) {
    double j = 0;
    for (size_t i = 1; i < v.size(); ++i) j = std::max(j, std::fabs(v[i] - v[i - 1]));
    return j;
}

// Upward zero crossings per second.
double CrossingHz(const std::vector<double>& v, int hz) {
    int up = 0;
    for (size_t i = 1; i < v.size(); ++i) up += v[i - 1] < 0 && v[i] >= 0;
    return up * static_cast<double>(hz) / static_cast<double>(v.size());
}

struct Rate {
    double rate;
    int hz, channels;
};
const Rate kRates[] = {{0.75, 44100, 1}, {1.25, 44100, 1}, {1.5, 44100, 1}, {2.0, 44100, 1}, {4.0, 44100, 1},
                       {0.25, 44100, 1}, {0.75, 48000, 2}, {2.0, 48000, 2}, {1.5, 22050, 2}};

TEST(TimeStretch, ToneKeepsItsPitchLevelAndSmoothnessForTheInputsLengthOverTheRate) {
    for (const Rate& r : kRates) {
        SCOPED_TRACE(testing::Message() << r.rate << "x, " << r.hz << " Hz, " << r.channels << " channel(s)");
        // 440 Hz, and 660 Hz on a second channel.
        const auto in = Make(r.hz, r.channels, 3.0,
                             [](int c, double t) { return 12000 * std::sin(2 * kPi * (c ? 660 : 440) * t); });
        TimeStretch ts;
        ASSERT_TRUE(ts.Configure(r.hz, r.channels, r.rate));
        const auto out = Stretch(ts, in);
        const size_t inFrames = in.size() / static_cast<size_t>(r.channels);
        EXPECT_EQ(out.size() / static_cast<size_t>(r.channels),
                  static_cast<size_t>(std::llround(static_cast<double>(inFrames) / r.rate)));
        for (int c = 0; c < r.channels; ++c) {
            const auto a = Channel(in, r.channels, c), b = Channel(out, r.channels, c);
            // The last stride runs into the silence after the input.
            const std::vector<double> heard(b.begin(), b.end() - ts.strideFrames() * 2);
            EXPECT_NEAR(CrossingHz(heard, r.hz), c ? 660 : 440, (c ? 660 : 440) * 0.01) << "channel " << c;
            // Joins out of phase would show as dips of the level and as jumps.
            EXPECT_NEAR(Rms(heard), Rms(a), Rms(a) * 0.03) << "channel " << c;
            EXPECT_LE(LargestJump(b), LargestJump(a) * 1.05) << "channel " << c;
        }
    }
}

TEST(TimeStretch, SoundAtATimeOfTheInputIsHeardAtThatTimeOverTheRate) {
    // Silence with 150 ms of 1 kHz at 0.5, 1.3 and 2.1 s (at 4x a stride
    // reads 46 ms of every 160: a shorter sound could fall between).
    const double bursts[] = {0.5, 1.3, 2.1};
    for (const Rate& r : kRates) {
        SCOPED_TRACE(testing::Message() << r.rate << "x, " << r.hz << " Hz, " << r.channels << " channel(s)");
        const auto in = Make(r.hz, r.channels, 2.5, [&](int, double t) {
            for (double b : bursts)
                if (t >= b && t < b + 0.15) return 10000 * std::sin(2 * kPi * 1000 * (t - b));
            return 0.0;
        });
        TimeStretch ts;
        ASSERT_TRUE(ts.Configure(r.hz, r.channels, r.rate));
        const auto out = Channel(Stretch(ts, in, {4410, 1000, 17}), r.channels, 0);
        std::vector<double> onsets;
        double last = -1;
        for (size_t i = 0; i < out.size(); ++i) {
            if (std::fabs(out[i]) < 2000) continue;
            const double t = static_cast<double>(i) / r.hz;
            if (last < 0 || t > last + 0.1) onsets.push_back(t);
            last = t;
        }
        ASSERT_EQ(onsets.size(), 3u);
        // Within a stride or so: a stride plays its input at 1x, so below 1x
        // the start of a sound can come up to a stride's input early.
        const double within = 0.045 + 0.04 * std::max(0.0, 1 / r.rate - 1);
        for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(onsets[i], bursts[i] / r.rate, within) << "burst " << i;
    }
}

TEST(TimeStretch, HowTheInputIsCutIntoBuffersChangesNoSample) {
    for (const Rate& r : kRates) {
        SCOPED_TRACE(testing::Message() << r.rate << "x, " << r.hz << " Hz, " << r.channels << " channel(s)");
        const auto in = Make(r.hz, r.channels, 2.0, Voice);
        TimeStretch whole, cut;
        ASSERT_TRUE(whole.Configure(r.hz, r.channels, r.rate));
        ASSERT_TRUE(cut.Configure(r.hz, r.channels, r.rate));
        const auto a = Stretch(whole, in);
        const auto b = Stretch(cut, in, {1, 5000, 333, 44100, 2, 1764});
        ASSERT_EQ(a.size(), b.size());
        EXPECT_TRUE(a == b);
        // A second stream after the end of the first starts afresh.
        EXPECT_TRUE(Stretch(cut, in) == a);
    }
}

TEST(TimeStretch, CoarseSearchFindsWhatTheExhaustiveOneFindsOnAVoice) {
    struct Tally {
        int joins = 0, same = 0;
        double lost = 0;  // normalised correlation given up, summed over joins
    };
    for (const Rate& r : kRates) {
        SCOPED_TRACE(testing::Message() << r.rate << "x, " << r.hz << " Hz, " << r.channels << " channel(s)");
        // Two seconds out at least: some fifty joins.
        const auto in = Make(r.hz, r.channels, std::max(1.0, 2.0 * r.rate), Voice);
        TimeStretch ts;
        ASSERT_TRUE(ts.Configure(r.hz, r.channels, r.rate));
        Tally tally;
        ts.SetJoinWatch(
            [](const TimeStretch::Join& j, void* context) {
                auto* t = static_cast<Tally*>(context);
                ++t->joins;
                if (std::abs(j.chosen - j.best) <= 1) ++t->same;
                t->lost += j.bestNormalized - j.chosenNormalized;
            },
            &tally);
        const auto coarse = Stretch(ts, in);
        ASSERT_GT(tally.joins, 40);
        EXPECT_GE(tally.same, tally.joins * 9 / 10);
        EXPECT_LT(tally.lost / tally.joins, 0.01);
        // And sounds as smooth as the exhaustive search's.
        TimeStretch full;
        ASSERT_TRUE(full.Configure(r.hz, r.channels, r.rate));
        full.SetSearch(TimeStretch::Search::Exhaustive);
        const auto exhaustive = Stretch(full, in);
        ASSERT_EQ(coarse.size(), exhaustive.size());
        for (int c = 0; c < r.channels; ++c)
            EXPECT_LE(LargestJump(Channel(coarse, r.channels, c)),
                      LargestJump(Channel(exhaustive, r.channels, c)) * 1.1);
    }
}

TEST(TimeStretch, RefusesWhatItCannotTakeAndClampsTheRate) {
    TimeStretch ts;
    EXPECT_FALSE(ts.Configure(44100, 0, 2.0));
    EXPECT_FALSE(ts.Configure(44100, 9, 2.0));
    EXPECT_FALSE(ts.Configure(0, 1, 2.0));
    ASSERT_TRUE(ts.Configure(44100, 1, 10.0));
    EXPECT_EQ(ts.rate(), TimeStretch::kMaxRate);
    ASSERT_TRUE(ts.Configure(44100, 1, 0.0));
    EXPECT_EQ(ts.rate(), TimeStretch::kMinRate);
    // Nothing in, nothing out.
    EXPECT_EQ(ts.Ready(), 0u);
    EXPECT_EQ(ts.Finish(), 0u);
}

}  // namespace
