#pragma once

// Which WAV sample format an output file gets, given what the input held.

namespace glimmerbox::render
{
struct WavDepth
{
    int bitsPerSample = 24;
    bool isFloat = false;
};

// Floating-point input stays 32-bit float; 8-, 16- and 24-bit integer input keeps its depth;
// any other depth (20-bit FLAC, 32-bit integer...) becomes 24-bit integer.
WavDepth chooseWavDepth (int inputBitsPerSample, bool inputIsFloat);
} // namespace glimmerbox::render
