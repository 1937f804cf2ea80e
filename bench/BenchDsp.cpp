// The kernels alone and the processor's entries, per frame, mono and stereo, at several block sizes:
// the scalar kernel and every vector level this CPU has, beside a plain copy of the same buffers.

#include "BenchCommon.h"
#include "PluginProcessor.h"

#include <iostream>

using namespace glimmerbox_bench;

namespace
{
// The processor as a host drives it: enable on, the benchmark's gains, the layout and block size.
template <typename Sample>
void processorBenchmark (benchmark::State& state, int channels, int frames)
{
    GlimmerboxAudioProcessor processor;
    using glimmerbox::Parameter;
    processor.parameter (Parameter::phase1).setValueNotifyingHost (gain1);
    processor.parameter (Parameter::phase2).setValueNotifyingHost (gain2);
    processor.parameter (Parameter::phase3).setValueNotifyingHost (gain3);
    processor.parameter (Parameter::enable).setValueNotifyingHost (1.0f);
    processor.setPlayConfigDetails (channels, channels, 48000.0, frames);
    processor.prepareToPlay (48000.0, frames);

    Buffers<Sample> b (channels, frames);
    Sample* pointers[] = { b.work[0].data(), channels > 1 ? b.work[1].data() : nullptr };
    juce::AudioBuffer<Sample> buffer (pointers, channels, frames);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        b.load();
        processor.processBlock (buffer, midi);
        b.keep();
    }
    reportPerFrame (state, frames);
}
} // namespace

int main (int argc, char** argv)
{
    addCopyAndScalarPaths();

    for (const auto level : { SimdLevel::sse2, SimdLevel::avx2, SimdLevel::avx512 })
    {
        const auto& kernels = enhancerKernelsFor (level);
        if (! cpuSupports (level))
        {
            std::cout << "Skipping the " << kernels.name << " kernel: this CPU lacks it\n";
            continue;
        }
        add (std::string ("VectorKernel64<") + kernels.name + ">", "Copy64", "ScalarKernel64",
             [&kernels] (benchmark::State& state, int channels, int frames)
             { vectorKernelBenchmark (state, kernels, channels, frames); });
    }

    add ("Processor32", "Copy32", "ScalarPath32", processorBenchmark<float>);
    add ("Processor64", "Copy64", "ScalarKernel64", processorBenchmark<double>);

    std::cout << "The processor runs the " << bestEnhancerKernels().name << " kernel\n";
    return runBenchmarks (argc, argv);
}
