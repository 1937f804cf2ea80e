#include "Analysis.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>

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
    // Eight running sums and peaks side by side, which the compiler turns into vector code. The
    // square of the largest float is far below the largest double, so a block's sum can only be
    // NaN or infinite if a sample is: such a block is measured again, sample by sample.
    constexpr int lanes = 8;
    double sums[lanes] = {};
    float peaks[lanes] = {};
    int i = 0;
    for (; i + lanes <= numSamples; i += lanes)
        for (int lane = 0; lane < lanes; ++lane)
        {
            const float x = samples[i + lane];
            const float magnitude = std::abs (x);
            peaks[lane] = peaks[lane] > magnitude ? peaks[lane] : magnitude;
            sums[lane] += static_cast<double> (x) * static_cast<double> (x);
        }
    double blockSum = 0.0;
    float blockPeak = 0.0f;
    for (; i < numSamples; ++i)
    {
        blockSum += static_cast<double> (samples[i]) * static_cast<double> (samples[i]);
        blockPeak = std::max (blockPeak, std::abs (samples[i]));
    }
    for (int lane = 0; lane < lanes; ++lane)
    {
        blockSum += sums[lane];
        blockPeak = std::max (blockPeak, peaks[lane]);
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
