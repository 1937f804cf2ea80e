// The built plug-in in each of its formats (VST2, VST3, LV2), loaded and driven through JUCE's hosting
// as a host of that format runs it: stereo, 512-frame blocks. Beside them in the same run: the
// kernel the plug-in runs (the widest vector level this CPU has) and the scalar kernel, as loops in
// this binary, and a copy of the same buffers; and each format switched off. The closing table sets
// VST3 and LV2 beside VST2.

#include "BenchCommon.h"
#include "PluginFormats.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>

using namespace glimmerbox_bench;
namespace hosting = glimmerbox::hosting;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockFrames = 512;
constexpr int stereo = 2;
constexpr double maxRatioToVst2 = 1.15;

struct Format
{
    const char* name;
    const char* path;
};

const Format formats[] = { { "VST2", GLIMMERBOX_PLUGIN_BINARY },
                           { "VST3", GLIMMERBOX_VST3_BUNDLE },
                           { "LV2", GLIMMERBOX_LV2_BUNDLE } };

// A gain as the plug-in stores it: on its 0.001 grid.
float storedGain (float gain) { return 0.001f * std::round (gain * 1000.0f); }

void processBlock (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    instance.processBlock (buffer, midi);
}

// Enable on (or off), gains 0.3 / 0.5 / 0.7. An LV2 plug-in hears of parameter changes with the next
// run(), so one block of silence hands them over (and leaves the enhancer's memory at rest). They are
// set after prepareToPlay, in which JUCE's LV2 host rebuilds the instance from its control ports,
// which do not hold values set since the last block yet.
bool setUp (juce::AudioPluginInstance& instance, bool enabled)
{
    const auto params = hosting::parametersInPluginOrder (instance);
    if (params.size() < hosting::numPluginParameters)
        return false;

    instance.setPlayConfigDetails (stereo, stereo, sampleRate, blockFrames);
    instance.prepareToPlay (sampleRate, blockFrames);

    params[0]->setValue (enabled ? 1.0f : 0.0f);
    params[1]->setValue (gain1);
    params[2]->setValue (gain2);
    params[3]->setValue (gain3);

    juce::AudioBuffer<float> silence (stereo, blockFrames);
    silence.clear();
    processBlock (instance, silence);
    return true;
}

// A figure is only worth printing if the format really enhances: an impulse on both channels has to
// come out as the scalar kernel's response, every sample of the block (switched off: the impulse).
bool processesLikeTheKernel (juce::AudioPluginInstance& instance, bool enabled)
{
    juce::AudioBuffer<float> buffer (stereo, blockFrames);
    buffer.clear();
    for (int ch = 0; ch < stereo; ++ch)
        buffer.setSample (ch, 0, 1.0f);
    processBlock (instance, buffer);

    std::vector<double> expected ((size_t)blockFrames, 0.0);
    expected[0] = 1.0;
    EnhancerState memory;
    if (enabled)
        enhanceBlock (expected.data(), nullptr, blockFrames, memory,
                      EnhancerGains{ storedGain (gain1), storedGain (gain2), storedGain (gain3) });

    bool enhanced = ! enabled;
    for (int ch = 0; ch < stereo; ++ch)
        for (int i = 0; i < blockFrames; ++i)
        {
            if (! std::equal_to<>() (buffer.getSample (ch, i), static_cast<float> (expected[(size_t)i])))
                return false;
            enhanced = enhanced || (i > 0 && ! std::equal_to<>() (expected[(size_t)i], 0.0));
        }
    return enhanced;
}

void formatBenchmark (benchmark::State& state, juce::AudioPluginInstance& instance)
{
    Buffers<float> b (stereo, blockFrames);
    juce::AudioBuffer<float> buffer (std::data ({ b.work[0].data(), b.work[1].data() }), stereo, blockFrames);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        b.load();
        instance.processBlock (buffer, midi);
        b.keep();
    }
    reportPerFrame (state, blockFrames);
}

// The plug-in's 32-bit path as loops in this binary: widen, then the kernel narrowing back.
void kernelPathBenchmark (benchmark::State& state, const EnhancerKernels& kernels)
{
    Buffers<float> b (stereo, blockFrames);
    std::vector<double> wide[stereo] = { std::vector<double> ((size_t)blockFrames),
                                         std::vector<double> ((size_t)blockFrames) };
    EnhancerState memory;
    const FixedGains gains{ { storedGain (gain1), storedGain (gain2), storedGain (gain3) } };
    for (auto _ : state)
    {
        b.load();
        for (int ch = 0; ch < stereo; ++ch)
            kernels.widen (b.work[ch].data(), wide[ch].data(), blockFrames);
        enhanceNarrowingWith (kernels, wide[0].data(), wide[1].data(), b.work[0].data(), b.work[1].data(), blockFrames,
                              memory, gains);
        b.keep();
    }
    reportPerFrame (state, blockFrames);
}

// The console output as usual, then the best repetition per path (the machine is shared: the
// least disturbed run) per stereo frame, and each format against VST2.
class FormatsReporter : public BestOfRepetitionsReporter
{
public:
    explicit FormatsReporter (std::vector<std::string> pathNames) :
        BestOfRepetitionsReporter (Clock::real), paths (std::move (pathNames))
    {
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf ("\nStereo, %d-frame blocks, best of the repetitions. x VST2: against the VST2 path "
                     "(target for VST3 and LV2: at most %.2f); switched off, against VST2 switched off\n",
                     blockFrames, maxRatioToVst2);
        std::printf ("%-28s %12s %8s\n", "path", "ns/frame", "x VST2");
        for (const auto& path : paths)
        {
            const auto time = bestTime (path);
            if (time < 0)
                continue;
            const bool off = path.find (", off>") != std::string::npos;
            const auto vst2 = bestTime (off ? "Format<VST2, off>" : "Format<VST2>");
            char ratio[32] = "";
            if (vst2 > 0)
                std::snprintf (ratio, sizeof ratio, "%.2f", time / vst2);
            std::printf ("%-28s %12.3f %8s\n", path.c_str(), time / blockFrames, ratio);
        }
    }

private:
    std::vector<std::string> paths;
};

// An LV2 host reads ~/.lv2 before its search path; a copy installed there must not stand in for the
// bundle under test.
bool useEmptyHome()
{
    char folder[] = "/tmp/glimmerbox-bench-home-XXXXXX";
    return mkdtemp (folder) != nullptr && setenv ("HOME", folder, 1) == 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (! useEmptyHome())
    {
        std::cerr << "cannot make an empty HOME folder\n";
        return 1;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
    std::vector<std::string> paths;

    // Each format on, and switched off: the second leaves only what the format's wrapper and the
    // hosting layer cost per block.
    for (const bool enabled : { true, false })
        for (const auto& format : formats)
        {
            auto loaded = hosting::loadPlugin (juce::File (format.path), sampleRate, blockFrames);
            if (loaded.instance == nullptr)
            {
                std::cerr << format.name << ": " << loaded.error << "\n";
                return 1;
            }
            if (! setUp (*loaded.instance, enabled) || ! processesLikeTheKernel (*loaded.instance, enabled))
            {
                std::cerr << format.name
                          << (enabled ? " does not enhance as the kernel does" : " switched off changes its input")
                          << ": its figure would be meaningless\n";
                return 1;
            }
            if (enabled)
                std::cout << "Hosting " << format.name << " from " << format.path << "\n";

            auto& instance = *loaded.instance;
            paths.push_back (std::string ("Format<") + format.name + (enabled ? ">" : ", off>"));
            benchmark::RegisterBenchmark (paths.back().c_str(),
                                          [&instance] (benchmark::State& state) { formatBenchmark (state, instance); });
            instances.push_back (std::move (loaded.instance));
        }

    const auto& kernels = bestEnhancerKernels();
    paths.push_back (std::string ("KernelPath32<") + kernels.name + ">");
    benchmark::RegisterBenchmark (paths.back().c_str(),
                                  [&kernels] (benchmark::State& state) { kernelPathBenchmark (state, kernels); });
    paths.push_back ("ScalarKernel64");
    benchmark::RegisterBenchmark (paths.back().c_str(),
                                  [] (benchmark::State& state) { scalarKernelBenchmark (state, stereo, blockFrames); });
    paths.push_back ("Copy32");
    benchmark::RegisterBenchmark (paths.back().c_str(),
                                  [] (benchmark::State& state) { copyBenchmark<float> (state, stereo, blockFrames); });

    // Repetitions of all paths interleaved in random order: load from other processes that comes
    // and goes then weighs on every path alike instead of on whichever ran at the time.
    std::vector<char*> args (argv, argv + argc);
    std::string defaults[] = { "--benchmark_repetitions=12", "--benchmark_min_time=0.1",
                               "--benchmark_enable_random_interleaving=true" };
    for (auto& option : defaults)
    {
        const auto name = option.substr (0, option.find ('='));
        if (std::none_of (args.begin(), args.end(), [&name] (char* a) { return std::strstr (a, name.c_str()) == a; }))
            args.push_back (option.data());
    }
    int count = static_cast<int> (args.size());
    benchmark::Initialize (&count, args.data());
    if (benchmark::ReportUnrecognizedArguments (count, args.data()))
        return 1;

    FormatsReporter reporter (paths);
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();

    for (auto& instance : instances)
        instance->releaseResources();
    instances.clear();
    return 0;
}
