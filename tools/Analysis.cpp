#include "Analysis.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace glimmerbox::render
{
namespace
{
constexpr double pi = 3.14159265358979323846;

// The FIR settles after three samples; skipping far more costs nothing.
constexpr int settleFrames = 128;
// Roughly how long each sine is measured, and at most how many frames, so that the measurement
// costs the same at the highest rates.
constexpr double measureSeconds = 0.25;
constexpr double maxMeasureFrames = 48000.0;
} // namespace

void LevelMeter::add (const float* samples, int numSamples)
{
    // The square of the largest float is far below the largest double, so a block's sum can only
    // be NaN or infinite if a sample is: such a block is measured again, sample by sample.
    double blockSum = 0.0;
    float blockPeak = 0.0f;
    int i = 0;
#if defined(__SSE2__)
    // Four samples at a time: peaks in float, squares summed in double in four running sums.
    const __m128 signBits = _mm_set1_ps (-0.0f);
    __m128 peaks = _mm_setzero_ps();
    __m128d sumsLow = _mm_setzero_pd(), sumsHigh = _mm_setzero_pd();
    for (; i + 4 <= numSamples; i += 4)
    {
        const __m128 x = _mm_loadu_ps (samples + i);
        peaks = _mm_max_ps (peaks, _mm_andnot_ps (signBits, x));
        const __m128d low = _mm_cvtps_pd (x);
        const __m128d high = _mm_cvtps_pd (_mm_movehl_ps (x, x));
        sumsLow = _mm_add_pd (sumsLow, _mm_mul_pd (low, low));
        sumsHigh = _mm_add_pd (sumsHigh, _mm_mul_pd (high, high));
    }
    alignas (16) double sums[4];
    alignas (16) float lanes[4];
    _mm_store_pd (sums, sumsLow);
    _mm_store_pd (sums + 2, sumsHigh);
    _mm_store_ps (lanes, peaks);
    for (int lane = 0; lane < 4; ++lane)
    {
        blockSum += sums[lane];
        blockPeak = std::max (blockPeak, lanes[lane]);
    }
#endif
    for (; i < numSamples; ++i)
    {
        blockSum += static_cast<double> (samples[i]) * static_cast<double> (samples[i]);
        blockPeak = std::max (blockPeak, std::abs (samples[i]));
    }

    if (! std::isfinite (blockSum))
    {
        addCarefully (samples, numSamples);
        return;
    }
    peak = std::max (peak, static_cast<double> (blockPeak));
    sumOfSquares += blockSum;
    count += std::max (0, numSamples);
}

void LevelMeter::addCarefully (const float* samples, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
    {
        const double x = samples[i];
        if (! std::isfinite (x))
        {
            if (firstNotFinite < 0)
                firstNotFinite = count + notFinite;
            ++notFinite;
            continue;
        }
        peak = std::max (peak, std::abs (x));
        sumOfSquares += x * x;
        ++count;
    }
}

double LevelMeter::getRms() const { return count > 0 ? std::sqrt (sumOfSquares / static_cast<double> (count)) : 0.0; }

double toDecibels (double linear)
{
    if (linear <= 0.0)
        return -std::numeric_limits<double>::infinity();
    return 20.0 * std::log10 (linear);
}

double predictedMagnitude (double frequency, double sampleRate, const BandGains& gains, bool enabled)
{
    if (! enabled)
        return 1.0;

    const double w = 2.0 * pi * frequency / sampleRate;
    const std::complex<double> zInverse = std::polar (1.0, -w);
    const std::complex<double> h = (1.0 + zInverse) * 0.5;
    const std::complex<double> t = 1.0 + 4.0 * (1.0 - h) * (gains.phase3 + gains.phase2 * h + gains.phase1 * h * h);
    return std::abs (t);
}

std::vector<double> measurementFrequencies (double sampleRate)
{
    std::vector<double> result;
    for (const double frequency : { 100.0, 1000.0, 5000.0, 10000.0, 15000.0, 20000.0 })
        if (frequency < sampleRate * 0.5)
            result.push_back (frequency);
    return result;
}

SineWindow sineMeasurementWindow (double frequency, double sampleRate)
{
    const double framesPerPeriod = sampleRate / frequency;
    const double frames = std::min (measureSeconds * sampleRate, maxMeasureFrames);
    const double periods = std::max (1.0, std::floor (frames / framesPerPeriod));
    return { settleFrames, static_cast<int> (std::lround (periods * framesPerPeriod)) };
}

double rms (const float* samples, int numSamples)
{
    LevelMeter meter;
    meter.add (samples, numSamples);
    return meter.getRms();
}
} // namespace glimmerbox::render
