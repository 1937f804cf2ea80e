#include "OutputFormat.h"

namespace glimmerbox::render
{
WavDepth chooseWavDepth (int inputBitsPerSample, bool inputIsFloat)
{
    if (inputIsFloat)
        return { 32, true };

    if (inputBitsPerSample == 8 || inputBitsPerSample == 16 || inputBitsPerSample == 24)
        return { inputBitsPerSample, false };

    return { 24, false };
}
} // namespace glimmerbox::render
