/*
 * Builds a fixed test signal and steady sines as float sample vectors. makeTestSignal fills two
 * zeroed channels of equal length: an impulse is set at 0.1 s, then addSweep and addNoiseBursts
 * add their segments into the same buffers. Each segment is shaped at both ends by fadeGain. The
 * noise comes from the raw mt19937 output with a seed that goes up by one per channel, so the two
 * channels differ but every run gives the same samples.
 */
#include "TestSignal.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace glimmerbox::render
{
namespace
{
constexpr double pi = 3.14159265358979323846;

// At 48000 Hz the impulse lands on frame 4800, well before the sweep starts at frame 24000, so the
// two never overlap.
constexpr double impulseTime = 0.1;
constexpr float impulseLevel = 0.25f;

constexpr double sweepStart = 0.5;
constexpr double sweepLength = 4.0;
constexpr double sweepLowHz = 20.0;
constexpr double sweepHighHz = 20000.0;
constexpr float sweepLevel = 0.2f;

// The bursts start 0.25 s after the sweep ends at 4.5 s. The last one ends at 6.0 s, which leaves
// 0.5 s of silence before totalLength.
constexpr double burstStart = 4.75;
constexpr double burstLength = 0.25;
constexpr double burstSpacing = 0.5;
constexpr float burstLevels[] = { 0.05f, 0.1f, 0.2f };

constexpr double totalLength = 6.5;
constexpr double fadeLength = 0.005;

// Rounds to the nearest frame at testSignalSampleRate. For example, 0.005 s gives 240 frames and
// 6.5 s gives 312000.
int toFrame (double seconds) { return static_cast<int> (std::lround (seconds * testSignalSampleRate)); }

// Raised-cosine fade in and out over the first and last fadeFrames of a segment.
double fadeGain (int index, int length, int fadeFrames)
{
    // Counts the distance from the nearer end of the segment. With 240 fade frames, index 0 gets
    // about 0.00001, index 239 gets about 0.99999, and indices 240 and beyond get 1. The +0.5
    // keeps the first and last samples above exactly zero.
    const int fromEdge = std::min (index, length - 1 - index);
    if (fromEdge >= fadeFrames)
        return 1.0;
    return 0.5 - 0.5 * std::cos (pi * (fromEdge + 0.5) / fadeFrames);
}

void addSweep (std::vector<float>& channel)
{
    const int start = toFrame (sweepStart);
    const int length = toFrame (sweepLength);
    // The sweep fades over 480 frames, twice as long as the 240 frames used for the bursts.
    const int fadeFrames = toFrame (fadeLength * 2.0);
    const double logRatio = std::log (sweepHighHz / sweepLowHz);

    for (int i = 0; i < length; ++i)
    {
        const double t = i / testSignalSampleRate;
        // Exponential sweep phase. Its rate of change is sweepLowHz·exp(t·logRatio/sweepLength),
        // which is 20 Hz at t = 0 and 20 kHz at t = sweepLength.
        const double phase =
            2.0 * pi * sweepLowHz * sweepLength / logRatio * (std::exp (t * logRatio / sweepLength) - 1.0);
        const double sample = sweepLevel * fadeGain (i, length, fadeFrames) * std::sin (phase);
        channel[static_cast<std::size_t> (start + i)] += static_cast<float> (sample);
    }
}

void addNoiseBursts (std::vector<float>& channel, std::mt19937& random)
{
    const int length = toFrame (burstLength);
    const int fadeFrames = toFrame (fadeLength);
    int burstIndex = 0;

    for (const float level : burstLevels)
    {
        const int start = toFrame (burstStart + burstSpacing * burstIndex++);
        for (int i = 0; i < length; ++i)
        {
            // mt19937's output sequence is fixed by the standard, unlike the distributions.
            const double uniform = static_cast<double> (random()) / 4294967296.0 * 2.0 - 1.0;
            const double sample = level * fadeGain (i, length, fadeFrames) * uniform;
            channel[static_cast<std::size_t> (start + i)] += static_cast<float> (sample);
        }
    }
}
} // namespace

TestSignal makeTestSignal()
{
    TestSignal signal;
    signal.sampleRate = testSignalSampleRate;
    // 312000 zero frames per channel. The sweep and bursts add into these zeros, so their
    // positions must stay inside this length.
    signal.channels.assign (2, std::vector<float> (static_cast<std::size_t> (toFrame (totalLength)), 0.0f));

    std::uint_fast32_t seed = 20240611;
    for (auto& channel : signal.channels)
    {
        channel[static_cast<std::size_t> (toFrame (impulseTime))] = impulseLevel;
        addSweep (channel);
        // A fresh generator per channel, seeded one apart, gives the left and right channels
        // different but repeatable noise.
        std::mt19937 random (seed++);
        addNoiseBursts (channel, random);
    }

    return signal;
}

const char* describeTestSignal()
{
    // These figures are written out by hand and are not derived from the constants above.
    return "built-in test signal: 6.5 s, 48000 Hz, stereo, 32-bit float (impulse at 0.1 s, "
           "20 Hz..20 kHz log sweep at -14 dBFS from 0.5 s, noise bursts at -26/-20/-14 dBFS peak from 4.75 s)";
}

std::vector<float> makeSine (double frequency, double sampleRate, float amplitude, int numFrames)
{
    // A negative frame count yields an empty vector instead of a huge allocation.
    std::vector<float> samples (static_cast<std::size_t> (std::max (0, numFrames)));
    const double step = 2.0 * pi * frequency / sampleRate;

    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float> (amplitude * std::sin (step * static_cast<double> (i)));

    return samples;
}
} // namespace glimmerbox::render
