// No format's processing path may allocate: the built VST2, VST3, LV2 and CLAP binaries, each
// loaded through its own hosting layer, process blocks while this executable counts every
// allocation the processing thread makes. The allocation functions of the whole process are replaced
// (AllocationHooks.h: the plug-in's libraries call these, not glibc's), so this stays an
// executable of its own.

#include "AllocationHooks.h"
#include "FormatCases.h"
#include "JuceEnvironment.h"
#include "PluginFormats.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

namespace
{
// Only the thread that arms the counter is counted: the plug-in's own message thread and the
// host's timers may allocate as they like.
thread_local bool armed = false;
std::atomic<int> allocations{ 0 };

// Where the allocations were made from (the first ones), to tell the plug-in's from the host's.
std::array<void*, 256> callers{};
} // namespace

void glimmerbox_allocation_hooks::allocationMade (void* caller) noexcept
{
    if (! armed)
        return;
    const int n = allocations.fetch_add (1, std::memory_order_relaxed);
    if (n < static_cast<int> (callers.size()))
        callers[static_cast<size_t> (n)] = caller;
}

namespace
{
using glimmerbox::hosting::PluginFormat;
namespace hosting = glimmerbox::hosting;

template <typename Body>
int countAllocations (Body&& body)
{
    allocations = 0;
    callers.fill (nullptr);
    armed = true;
    // The compiler takes malloc for the C library's, which reads none of this file's variables:
    // without the fences it may drop the arming (written and overwritten around the body) or read
    // the callers before the body's allocations wrote them.
    std::atomic_signal_fence (std::memory_order_seq_cst);
    body();
    std::atomic_signal_fence (std::memory_order_seq_cst);
    armed = false;
    return allocations.load();
}

// The hosting layer compiled into this executable allocates now and then (the framework's VST3
// host, on its first block); only the plug-in's allocations count, wherever else they are made.
bool madeByTheHost (void* caller)
{
    static const void* const executable = []
    {
        Dl_info info{};
        return dladdr (reinterpret_cast<void*> (&madeByTheHost), &info) != 0 ? info.dli_fbase : nullptr;
    }();
    Dl_info info{};
    return dladdr (caller, &info) != 0 && info.dli_fbase == executable;
}

struct PluginAllocations
{
    int count = 0;
    std::string where; // "from <library> +0x1234 (symbol)" for each
};

// The allocations counted last that were not the host's own (those past the recorded ones count
// as the plug-in's).
PluginAllocations pluginAllocations (int total)
{
    PluginAllocations result;
    std::ostringstream text;
    for (int i = 0; i < total; ++i)
    {
        if (i >= static_cast<int> (callers.size()))
        {
            result.count += total - i;
            text << "\n  " << (total - i) << " more not recorded";
            break;
        }
        auto* caller = callers[static_cast<size_t> (i)];
        if (madeByTheHost (caller))
            continue;
        ++result.count;
        Dl_info info{};
        if (dladdr (caller, &info) != 0 && info.dli_fname != nullptr)
            text << "\n  from " << info.dli_fname << " +0x" << std::hex
                 << (static_cast<char*> (caller) - static_cast<char*> (info.dli_fbase)) << std::dec
                 << (info.dli_sname != nullptr ? std::string (" (") + info.dli_sname + ")" : std::string());
        else
            text << "\n  from " << caller;
    }
    result.where = text.str();
    return result;
}

void* volatile sink = nullptr;

TEST (FormatAllocation, CounterSeesThisThreadsAllocationsAndWhoMadeThem)
{
    EXPECT_EQ (countAllocations ([] {}), 0);
    EXPECT_EQ (countAllocations ([] { sink = ::operator new (8); }), 1);
    ::operator delete (sink);
    EXPECT_EQ (countAllocations ([] { sink = std::malloc (8); }), 1);
    std::free (sink);

    // Made here, it is the host's; made in a library (here the C library's copy of a string), it
    // counts.
    EXPECT_EQ (pluginAllocations (countAllocations ([] { sink = ::operator new (8); })).count, 0);
    ::operator delete (sink);
    const auto inLibrary = pluginAllocations (countAllocations ([] { sink = strdup ("a copy"); }));
    EXPECT_EQ (inLibrary.count, 1);
    EXPECT_NE (inLibrary.where.find ("libc"), std::string::npos) << inLibrary.where;
    std::free (sink);

    // Another thread allocating while this one is armed is not counted.
    std::atomic<int> step{ 0 };
    std::thread other (
        [&step]
        {
            while (step.load() != 1)
                std::this_thread::yield();
            sink = std::malloc (8);
            step = 2;
        });
    EXPECT_EQ (countAllocations (
                   [&step]
                   {
                       step = 1;
                       while (step.load() != 2)
                           std::this_thread::yield();
                   }),
               0);
    other.join();
    std::free (sink);
}

using glimmerbox_host::FormatCase;
using glimmerbox_host::formats;

struct ProcessCase
{
    const char* name;
    int numChannels; // 1: the mono layout
    bool enabled;
    bool changeParameters; // a host change of every parameter before each block
};

const ProcessCase processCases[] = {
    { "StereoOn", 2, true, false },       { "StereoOff", 2, false, false },   { "MonoOn", 1, true, false },
    { "StereoAutomated", 2, true, true }, { "MonoAutomated", 1, true, true },
};

class FormatAllocation : public ::testing::TestWithParam<std::tuple<FormatCase, ProcessCase>>
{
};

// Several rounds of preparing, processing and releasing: the first block after preparing counts too.
TEST_P (FormatAllocation, NoneWhileProcessing)
{
    const auto& [format, c] = GetParam();
    auto loaded = hosting::loadPlugin (juce::File (format.path), 48000.0, 512);
    ASSERT_NE (loaded.instance, nullptr) << loaded.error;
    auto& plugin = *loaded.instance;

    if (c.numChannels == 1)
    {
        juce::AudioProcessor::BusesLayout mono;
        mono.inputBuses.add (juce::AudioChannelSet::mono());
        mono.outputBuses.add (juce::AudioChannelSet::mono());
        if (! plugin.setBusesLayout (mono))
            GTEST_SKIP() << hosting::formatName (format.format) << " has no mono layout";
    }

    const auto parameters = hosting::parametersInPluginOrder (plugin);
    ASSERT_GE (parameters.size(), 4u);
    parameters[0]->setValue (c.enabled ? 1.0f : 0.0f);
    parameters[1]->setValue (0.3f);
    hosting::exchangeParameterEvents (plugin, 48000.0, 512);

    juce::MidiBuffer midi;
    for (int round = 0; round < 4; ++round)
    {
        plugin.prepareToPlay (48000.0, 512);
        for (const int n : { 512, 1, 7, 512, 300 })
        {
            juce::AudioBuffer<float> buffer (c.numChannels, n);
            for (int channel = 0; channel < c.numChannels; ++channel)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (channel, i, std::sin (0.01f * static_cast<float> (i + channel)));
            // Off the 0.001 steps and between the switch's positions: the plug-in stores other
            // values than these and tells the host so, from the audio thread too.
            if (c.changeParameters)
            {
                parameters[0]->setValue (n % 2 == 0 ? 0.509f : 0.85f);
                for (size_t p = 1; p < 4; ++p)
                    parameters[p]->setValue (static_cast<float> (round * 7 + n % 13 + static_cast<int> (p)) / 100.0f +
                                             0.00037f);
            }

            const int total = countAllocations ([&] { plugin.processBlock (buffer, midi); });
            const auto made = pluginAllocations (total);
            EXPECT_EQ (made.count, 0) << "round " << round << ", block of " << n << made.where;
            // The CLAP host is our own, compiled into this executable: it may not allocate either.
            if (format.format == PluginFormat::clap)
            {
                EXPECT_EQ (total, 0) << "round " << round << ", block of " << n;
            }
        }
        plugin.releaseResources();
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, FormatAllocation,
                          ::testing::Combine (::testing::ValuesIn (formats), ::testing::ValuesIn (processCases)),
                          [] (const auto& testInfo)
                          {
                              return hosting::formatName (std::get<0> (testInfo.param).format).toStdString() + "_" +
                                     std::get<1> (testInfo.param).name;
                          });

} // namespace

int main (int argc, char** argv)
{
    unsetenv ("DISPLAY");
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new glimmerbox_host::JuceEnvironment());
    return RUN_ALL_TESTS();
}
