// The audio path must not allocate. This executable replaces the global allocation functions and
// counts every call made while a counter is armed, from any thread.

#include "TestHelpers.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <new>

extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);
}

namespace
{
std::atomic<bool> armed{ false };
std::atomic<int> allocations{ 0 };

void noteAllocation() noexcept
{
    if (armed.load (std::memory_order_relaxed))
        allocations.fetch_add (1, std::memory_order_relaxed);
}

void* allocateOrThrow (std::size_t size)
{
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAlignedOrThrow (std::size_t size, std::align_val_t alignment)
{
    if (auto* p = std::aligned_alloc (static_cast<std::size_t> (alignment), size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

// C allocation, interposed over glibc's.
extern "C"
{
    void* malloc (size_t size) noexcept
    {
        noteAllocation();
        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size) noexcept
    {
        noteAllocation();
        return __libc_calloc (count, size);
    }

    void* realloc (void* pointer, size_t size) noexcept
    {
        noteAllocation();
        return __libc_realloc (pointer, size);
    }

    void* aligned_alloc (size_t alignment, size_t size) noexcept
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    void* memalign (size_t alignment, size_t size) noexcept
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, size_t alignment, size_t size) noexcept
    {
        noteAllocation();
        *result = __libc_memalign (alignment, size);
        return *result != nullptr ? 0 : ENOMEM;
    }

    void free (void* pointer) noexcept { __libc_free (pointer); }
}

// C++ allocation: every replaceable form goes through the functions above.
void* operator new (std::size_t size) { return allocateOrThrow (size); }
void* operator new[] (std::size_t size) { return allocateOrThrow (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return std::malloc (size == 0 ? 1 : size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return std::malloc (size == 0 ? 1 : size); }
void* operator new (std::size_t size, std::align_val_t a) { return allocateAlignedOrThrow (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAlignedOrThrow (size, a); }
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return std::aligned_alloc (static_cast<std::size_t> (a), size == 0 ? 1 : size);
}
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return std::aligned_alloc (static_cast<std::size_t> (a), size == 0 ? 1 : size);
}
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }

namespace
{
// Counts the allocations made while `body` runs.
template <typename Body>
int countAllocations (Body&& body)
{
    allocations = 0;
    armed = true;
    body();
    armed = false;
    return allocations.load();
}

// Keeps the optimiser from removing the deliberate allocations below.
void* volatile sink = nullptr;
} // namespace

using namespace glimmerbox_test;

// The counter has to see allocations for the real test to mean anything.
TEST (Allocation, CounterSeesEveryKindOfAllocation)
{
    EXPECT_EQ (countAllocations ([] {}), 0);
    EXPECT_EQ (countAllocations ([] { sink = ::operator new (64); }), 1);
    ::operator delete (sink);
    EXPECT_EQ (countAllocations ([] { sink = new int[16]; }), 1);
    delete[] static_cast<int*> (sink);
    EXPECT_EQ (countAllocations ([] { sink = ::operator new (64, std::align_val_t (64)); }), 1);
    ::operator delete (sink, std::align_val_t (64));
    EXPECT_EQ (countAllocations ([] { sink = ::operator new (64, std::nothrow); }), 1);
    ::operator delete (sink);
    EXPECT_EQ (countAllocations ([] { sink = std::malloc (10); }), 1);
    std::free (sink);
    EXPECT_EQ (countAllocations ([] { sink = std::calloc (4, 10); }), 1);
    std::free (sink);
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
    p.enableParam->setValueNotifyingHost (c.enabled ? 1.0f : 0.0f);
    if (c.numChannels == 1)
    {
        juce::AudioProcessor::BusesLayout mono;
        mono.inputBuses.add (juce::AudioChannelSet::mono());
        mono.outputBuses.add (juce::AudioChannelSet::mono());
        ASSERT_TRUE (p.setBusesLayout (mono));
    }
    if (c.prepared)
        p.prepareToPlay (48000.0, 512);

    for (const int n : { 1, 7, 512, 8192, 20000 })
    {
        juce::AudioBuffer<float> buffer (c.numChannels, n);
        for (int ch = 0; ch < c.numChannels; ++ch)
            for (int i = 0; i < n; ++i)
                buffer.setSample (ch, i, std::sin (0.01f * static_cast<float> (i + ch)));
        juce::MidiBuffer midi;

        const auto count = countAllocations (
            [&]
            {
                for (int repeat = 0; repeat < 3; ++repeat)
                    p.processBlock (buffer, midi);
            });
        EXPECT_EQ (count, 0) << "block of " << n;
    }
}

INSTANTIATE_TEST_SUITE_P (Allocation, ProcessBlockAllocation,
                          ::testing::Values (AllocationCase{ "StereoOn", 2, true, true },
                                             AllocationCase{ "StereoOff", 2, false, true },
                                             AllocationCase{ "MonoOn", 1, true, true },
                                             AllocationCase{ "MonoOff", 1, false, true },
                                             AllocationCase{ "StereoOnUnprepared", 2, true, false },
                                             AllocationCase{ "MonoOnUnprepared", 1, true, false }),
                          CaseName());
