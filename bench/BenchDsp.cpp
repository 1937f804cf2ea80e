// ns per stereo frame at 512-frame blocks: the kernel alone, the processor's 32-bit entry, and a
// plain copy of the buffers as the floor.

#include "BenchCommon.h"
#include "PluginProcessor.h"

using namespace glimmerbox_bench;

static void Kernel64 (benchmark::State& state) { kernelBenchmark (state); }
BENCHMARK (Kernel64);

static void ProcessorBlock32 (benchmark::State& state)
{
    GlimmerboxAudioProcessor processor;
    processor.phase1Param->setValueNotifyingHost (gain1);
    processor.phase2Param->setValueNotifyingHost (gain2);
    processor.phase3Param->setValueNotifyingHost (gain3);
    processor.enableParam->setValueNotifyingHost (1.0f);
    processor.prepareToPlay (48000.0, blockFrames);

    const auto sourceLeft = testSignal<float> (0), sourceRight = testSignal<float> (1);
    juce::AudioBuffer<float> buffer (2, blockFrames);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        buffer.copyFrom (0, 0, sourceLeft.data(), blockFrames);
        buffer.copyFrom (1, 0, sourceRight.data(), blockFrames);
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }
    reportPerFrame (state);
}
BENCHMARK (ProcessorBlock32);

static void CopyFloor32 (benchmark::State& state) { copyBenchmark<float> (state); }
BENCHMARK (CopyFloor32);

static void CopyFloor64 (benchmark::State& state) { copyBenchmark<double> (state); }
BENCHMARK (CopyFloor64);

BENCHMARK_MAIN();
