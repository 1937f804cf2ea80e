// The audio path must not allocate. This executable replaces the global allocation functions
// (AllocationHooks.h) and counts every call made while a counter is armed, from any thread.

#include "AllocationHooks.h"
#include "TestHelpers.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

#include <malloc.h>

namespace
{
std::atomic<bool> armed{ false };
std::atomic<int> allocations{ 0 };
} // namespace

// Every thread's allocations count while the counter is armed.
void glimmerbox_allocation_hooks::allocationMade (void*) noexcept
{
    if (armed.load (std::memory_order_relaxed))
        allocations.fetch_add (1, std::memory_order_relaxed);
}

namespace
{
// Counts the allocations made while `body` runs.
template <typename Body>
int countAllocations (Body&& body)
{
    // Only calls made between arming and disarming count. Nesting is not supported: an inner call
    // would reset the outer total and disarm it early.
    allocations = 0;
    armed = true;
    body();
    armed = false;
    return allocations.load();
}

// Keeps the optimiser from removing the deliberate allocations below.
void* volatile sink = nullptr;

// Every replaced allocation function, each call once, with the matching release.
struct AllocationKind
{
    // The label streamed into the failure messages.
    const char* name;
    // This must make exactly one call to a replaced allocation function and leave the result in
    // sink.
    void (*allocate)();
    // This frees whatever allocate stored, using the deallocation function that matches it.
    void (*release)();
};

// This is the shared release for the C allocators; std::free on a null sink does nothing.
void freeSink() { std::free (sink); }

// Each entry must count exactly one allocation. realloc of nullptr acts like malloc, and
// aligned_alloc is given a size of 64, which is a multiple of its 64-byte alignment.
const AllocationKind allocationKinds[] = {
    { "malloc", [] { sink = std::malloc (10); }, freeSink },
    { "calloc", [] { sink = std::calloc (4, 10); }, freeSink },
    { "realloc", [] { sink = std::realloc (nullptr, 10); }, freeSink },
    { "aligned_alloc", [] { sink = std::aligned_alloc (64, 64); }, freeSink },
    { "memalign", [] { sink = memalign (64, 64); }, freeSink },
    { "posix_memalign",
      []
      {
          void* p = nullptr;
          // posix_memalign returns 0 on success, and only then is p stored. A failure leaves sink
          // null, so the non-null check below reports it.
          if (posix_memalign (&p, 64, 64) == 0)
              sink = p;
      },
      freeSink },
    { "new", [] { sink = ::operator new (64); }, [] { ::operator delete (sink); } },
    { "new[]", [] { sink = new int[16]; }, [] { delete[] static_cast<int*> (sink); } },
    { "new nothrow", [] { sink = ::operator new (64, std::nothrow); }, [] { ::operator delete (sink); } },
    { "new[] nothrow", [] { sink = ::operator new[] (64, std::nothrow); }, [] { ::operator delete[] (sink); } },
    { "aligned new", [] { sink = ::operator new (64, std::align_val_t (64)); },
      [] { ::operator delete (sink, std::align_val_t (64)); } },
    { "aligned new[]", [] { sink = ::operator new[] (64, std::align_val_t (64)); },
      [] { ::operator delete[] (sink, std::align_val_t (64)); } },
    { "aligned new nothrow", [] { sink = ::operator new (64, std::align_val_t (64), std::nothrow); },
      [] { ::operator delete (sink, std::align_val_t (64), std::nothrow); } },
};
} // namespace

using namespace glimmerbox_test;

// The counter has to see allocations for the real test to mean anything.
TEST (Allocation, CounterSeesEveryKindOfAllocation)
{
    // An empty body must count zero, which shows that the lambda wrapper and the counting adds no
    // allocation of its own.
    EXPECT_EQ (countAllocations ([] {}), 0);
    for (const auto& kind : allocationKinds)
    {
        // This expects exactly one, not at least one, so a kind that reaches the hook twice or
        // never fails under its own name.
        EXPECT_EQ (countAllocations (kind.allocate), 1) << kind.name;
        EXPECT_NE (sink, nullptr) << kind.name;
        kind.release();
        // Clearing sink stops the next kind's non-null check from passing on a stale pointer.
        sink = nullptr;
    }

    // At least one is expected here, because the library's internal allocation count for these
    // objects is not fixed.
    EXPECT_GE (countAllocations (
                   []
                   {
                       juce::String text ("a string long enough to need the heap");
                       sink = &text;
                   }),
               1);
    EXPECT_GE (countAllocations (
                   []
                   {
                       juce::AudioBuffer<float> buffer (2, 100);
                       sink = &buffer;
                   }),
               1);
}

// Each case sets the channel count, whether the enable parameter is on, and whether prepareToPlay
// runs before processing.
struct AllocationCase
{
    const char* name;
    int numChannels;
    bool enabled;
    bool prepared;
};

class ProcessBlockAllocation : public ::testing::TestWithParam<AllocationCase>
{
};

TEST_P (ProcessBlockAllocation, NoneForAnyBlockSize)
{
    const auto& c = GetParam();
    GlimmerboxAudioProcessor p;
    setGains (p, 0.3f, 0.5f, 0.7f);
    enableOf (p).setValueNotifyingHost (c.enabled ? 1.0f : 0.0f);
    // Only mono changes the layout; every other count keeps the processor's default. ASSERT_TRUE
    // ends the case if the mono layout is refused.
    if (c.numChannels == 1)
    {
        juce::AudioProcessor::BusesLayout mono;
        mono.inputBuses.add (juce::AudioChannelSet::mono());
        mono.outputBuses.add (juce::AudioChannelSet::mono());
        ASSERT_TRUE (p.setBusesLayout (mono));
    }
    // Unprepared cases call processBlock with no prepareToPlay, and they must still not allocate.
    if (c.prepared)
        p.prepareToPlay (48000.0, 512);

    // The sizes go below, equal to and far above the 512 given to prepareToPlay, so a block bigger
    // than prepared must not cause a resize.
    for (const int n : { 1, 7, 512, 8192, 20000 })
    {
        // The buffer and MIDI objects are built outside the armed window, so their own allocations
        // are not counted.
        juce::AudioBuffer<float> buffer (c.numChannels, n);
        for (int ch = 0; ch < c.numChannels; ++ch)
            for (int i = 0; i < n; ++i)
                buffer.setSample (ch, i, std::sin (0.01f * static_cast<float> (i + ch)));
        juce::MidiBuffer midi;

        const auto count = countAllocations (
            [&]
            {
                // Three passes at the same size also catch an allocation that only happens on a
                // later call.
                for (int repeat = 0; repeat < 3; ++repeat)
                    p.processBlock (buffer, midi);
            });
        EXPECT_EQ (count, 0) << "block of " << n;
    }
}

// The six cases are every prepared channel and enable combination, plus enabled stereo and mono
// with no preparation.
INSTANTIATE_TEST_SUITE_P (Allocation, ProcessBlockAllocation,
                          ::testing::Values (AllocationCase{ "StereoOn", 2, true, true },
                                             AllocationCase{ "StereoOff", 2, false, true },
                                             AllocationCase{ "MonoOn", 1, true, true },
                                             AllocationCase{ "MonoOff", 1, false, true },
                                             AllocationCase{ "StereoOnUnprepared", 2, true, false },
                                             AllocationCase{ "MonoOnUnprepared", 1, true, false }),
                          CaseName());
