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
// Roughly how long each sine is measured.
constexpr double measureSeconds = 0.25;
} // namespace

void LevelMeter::add (const float* samples, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
    {
        const double x = samples[i];
        peak = std::max (peak, std::abs (x));
        sumOfSquares += x * x;
    }
    count += std::max (0, numSamples);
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
    const double periods = std::max (1.0, std::floor (measureSeconds * sampleRate / framesPerPeriod));
    return { settleFrames, static_cast<int> (std::lround (periods * framesPerPeriod)) };
}

double rms (const float* samples, int numSamples)
{
    LevelMeter meter;
    meter.add (samples, numSamples);
    return meter.getRms();
}
} // namespace glimmerbox::render
