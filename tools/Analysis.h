#pragma once

// Level measurement and the enhancer's predicted response: the numbers glimmerbox-render prints.

#include <cstdint>
#include <vector>

namespace glimmerbox::render
{
// Peak and RMS of a stream of samples, fed block by block, over its finite samples: NaN and
// infinity are counted apart (they have no level), with the position of the first.
class LevelMeter
{
public:
    void add (const float* samples, int numSamples);

    double getPeak() const { return peak; }
    double getRms() const;
    // Finite samples measured.
    std::int64_t getNumSamples() const { return count; }
    std::int64_t getNumNotFinite() const { return notFinite; }
    // The index in the stream of the first NaN or infinity; -1 if there is none.
    std::int64_t getFirstNotFinite() const { return firstNotFinite; }

private:
    void addCarefully (const float* samples, int numSamples);

    double peak = 0.0;
    double sumOfSquares = 0.0;
    std::int64_t count = 0;
    std::int64_t notFinite = 0;
    std::int64_t firstNotFinite = -1;
};

// 20·log10 of a linear level; minus infinity for 0.
double toDecibels (double linear);

struct BandGains
{
    double phase1 = 0.0;
    double phase2 = 0.0;
    double phase3 = 0.0;
};

// |T(e^jw)| at w = 2π·frequency/sampleRate, where H(z) = (1 + z^-1)/2 and
// T(z) = 1 + 4·(1 − H)·(P3 + P2·H + P1·H²). Switched off, the plug-in passes audio unchanged (1).
double predictedMagnitude (double frequency, double sampleRate, const BandGains& gains, bool enabled);

// Frequencies whose response is measured: 100 Hz, 1, 5, 10, 15 and 20 kHz, those below Nyquist.
std::vector<double> measurementFrequencies (double sampleRate);

// Where to measure a steady sine: after the filter has settled, over a whole number of periods
// (to within a sample) so that the RMS of a sine comes out exact.
struct SineWindow
{
    int start = 0;
    int length = 0;

    int end() const { return start + length; }
};

SineWindow sineMeasurementWindow (double frequency, double sampleRate);

double rms (const float* samples, int numSamples);
} // namespace glimmerbox::render
