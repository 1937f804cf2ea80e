#pragma once

// The built-in test signal rendered when no input file is given, and the steady sines used to
// measure the plug-in's response. Deterministic: the same samples on every run and machine.

#include <vector>

namespace glimmerbox::render
{
struct TestSignal
{
    double sampleRate = 0.0;
    std::vector<std::vector<float>> channels; // equal lengths

    int getNumChannels() const { return static_cast<int> (channels.size()); }
    int getNumFrames() const { return channels.empty() ? 0 : static_cast<int> (channels[0].size()); }
};

constexpr double testSignalSampleRate = 48000.0;

// About 6.5 s of 48 kHz stereo at modest levels (peaks at -12 dBFS, leaving room for the
// enhancer's boost of up to 14 dB near Nyquist): a lone impulse, a logarithmic sine sweep from
// 20 Hz to 20 kHz and three white-noise bursts at rising levels, different in the two channels,
// with short silences in between.
TestSignal makeTestSignal();

// One line saying what makeTestSignal() contains.
const char* describeTestSignal();

// numFrames samples of a sine of the given peak amplitude, starting at phase 0.
std::vector<float> makeSine (double frequency, double sampleRate, float amplitude, int numFrames);
} // namespace glimmerbox::render
