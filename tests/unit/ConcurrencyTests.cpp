// A host may restore a saved state on its message thread while the audio thread is processing.
// Run under ThreadSanitizer too: parameter values are atomics, so no race may be reported.

#include "TestHelpers.h"

#include <atomic>
#include <cmath>
#include <thread>

using namespace glimmerbox_test;

namespace
{
juce::MemoryBlock chunkWith (bool enabled, float p1, float p2, float p3)
{
    GlimmerboxAudioProcessor source;
    enableOf (source).setValueNotifyingHost (enabled ? 1.0f : 0.0f);
    setGains (source, p1, p2, p3);
    juce::MemoryBlock chunk;
    source.getStateInformation (chunk);
    return chunk;
}
} // namespace

TEST (Concurrency, RestoringStateWhileProcessingKeepsAudioFinite)
{
    const juce::MemoryBlock chunks[] = { chunkWith (true, 1.0f, 0.0f, 1.0f), chunkWith (false, 0.25f, 0.5f, 0.75f),
                                         chunkWith (true, 0.0f, 1.0f, 0.001f) };
    constexpr int maxRestores = 200000;
    // The audio runs at least this many blocks, and on until the restores have overlapped it for a
    // while: a fixed count alone can end before the other thread gets going.
    constexpr int minBlocks = 4000, maxBlocks = 400000;
    constexpr int overlappingRestores = 100;

    GlimmerboxAudioProcessor p;
    p.prepareToPlay (48000.0, 256);

    std::atomic<bool> audioStarted{ false }, audioDone{ false };
    std::atomic<int> nonFinite{ 0 }, restoresSoFar{ 0 };

    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            for (int block = 0; block < minBlocks || (restoresSoFar.load() < overlappingRestores && block < maxBlocks);
                 ++block)
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 256; ++i)
                        buffer.setSample (ch, i, ((i + block + ch) % 3 == 0) ? 0.9f : -0.6f);

                p.processBlock (buffer, midi);
                audioStarted = true;

                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 256; ++i)
                        if (! std::isfinite (buffer.getSample (ch, i)))
                            ++nonFinite;
            }
            audioDone = true;
        });

    while (! audioStarted)
        std::this_thread::yield();

    // Restore for as long as the audio runs (and a few more times after).
    int restores = 0, restoresWhileProcessing = 0, last = 0;
    while (restores < maxRestores && (! audioDone || restores - restoresWhileProcessing < 3))
    {
        last = restores % 3;
        p.setStateInformation (chunks[last].getData(), (int)chunks[last].getSize());
        restoresSoFar = ++restores;
        if (! audioDone)
            ++restoresWhileProcessing;
    }

    audio.join();

    ASSERT_GT (restoresWhileProcessing, 10) << "the two threads hardly overlapped";
    EXPECT_EQ (nonFinite.load(), 0);

    juce::MemoryBlock finalState;
    p.getStateInformation (finalState);
    EXPECT_EQ (finalState, chunks[last]);
}
