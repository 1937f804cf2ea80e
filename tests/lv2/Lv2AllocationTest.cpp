// The LV2 build's run() must not allocate: a bare host at the LV2 binary interface counts every
// allocation its own (audio) thread makes inside run(), from the first block on, while the
// control ports change, for blocks of many lengths, with in-place, separate and crossed buffers,
// and right after a state restore. Allocations of the plug-in's other threads are not counted.
//
//   glimmerbox_lv2_allocation_test BUNDLE_LIBRARY BUNDLE_FOLDER

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include "AllocationHooks.h"
#include "UridMap.h"

#include <dlfcn.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{
// Thread-local, so only the thread that calls run() ever turns counting on; allocations made by
// the plug-in's other threads see their own false copy and are not counted.
thread_local bool counting = false;
thread_local int allocations = 0;
} // namespace

// Only the C library's functions are replaced (AllocationHooks.h): every C++ allocation, the
// plug-in's included, ends in one of them.
void glimmerbox_allocation_hooks::allocationMade (void*) noexcept
{
    // Called for every allocation in the process; only the allocations of the thread whose flag is
    // set add to that thread's count.
    if (counting)
        ++allocations;
}

namespace
{
// Sizes every audio buffer and is announced to the plug-in as its largest block, so no run() below
// may be given more frames.
constexpr int maxBlock = 4096;

int failures = 0;

// Records a failure but does not stop, so every check prints its line and the verdict comes at the
// end.
void expectNoAllocation (const char* what, int counted)
{
    std::printf ("%-58s %d allocation(s)\n", what, counted);
    if (counted != 0)
        ++failures;
}
} // namespace

int main (int argc, char** argv)
{
    // Exit status 2 marks a test that could not run, which keeps it apart from 1, an allocation
    // found.
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: %s LIBRARY BUNDLE\n", argv[0]);
        return 2;
    }

    // RTLD_NOW resolves every symbol at load, so a library with unresolved symbols fails here
    // rather than inside a counted run().
    void* library = dlopen (argv[1], RTLD_NOW | RTLD_LOCAL);
    const auto entry = library != nullptr
                           ? reinterpret_cast<const LV2_Descriptor* (*)(uint32_t)> (dlsym (library, "lv2_descriptor"))
                           : nullptr;
    const LV2_Descriptor* descriptor = entry != nullptr ? entry (0) : nullptr;
    if (descriptor == nullptr)
    {
        std::fprintf (stderr, "no LV2 plug-in in %s: %s\n", argv[1], dlerror());
        return 2;
    }

    glimmerbox_lv2_test::UridMap urids;
    const int32_t blockLength = maxBlock;
    // Announces a largest block of maxBlock frames; the entry of zeros ends the list.
    const LV2_Options_Option options[] = { { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength),
                                             sizeof (int32_t), urids.map (LV2_ATOM__Int), &blockLength },
                                           { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
    const LV2_Feature mapFeature{ LV2_URID__map, &urids.feature };
    const LV2_Feature optionsFeature{ LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (options) };
    // Promises the plug-in that no block will exceed that largest length.
    const LV2_Feature boundedFeature{ LV2_BUF_SIZE__boundedBlockLength, nullptr };
    const LV2_Feature* features[] = { &mapFeature, &optionsFeature, &boundedFeature, nullptr };

    LV2_Handle plugin = descriptor->instantiate (descriptor, 48000.0, argv[2], features);
    const auto* state = static_cast<const LV2_State_Interface*> (descriptor->extension_data (LV2_STATE__interface));
    if (plugin == nullptr || state == nullptr)
    {
        std::fprintf (stderr, "the plug-in did not instantiate\n");
        return 2;
    }

    // Ports 4 to 7: Enable first, then the three gains, all 0 at the start.
    std::array<float, 4> controls{ 1.0f, 0.0f, 0.0f, 0.0f };
    std::vector<float> a (maxBlock, 0.25f), b (maxBlock, -0.25f), c (maxBlock), d (maxBlock);
    // Connected once: the plug-in reads the array's storage, so later assignments to it take
    // effect at the next run() without reconnecting.
    for (uint32_t i = 0; i < 4; ++i)
        descriptor->connect_port (plugin, 4 + i, &controls[i]);

    const auto connect = [&] (float* in1, float* in2, float* out1, float* out2)
    {
        descriptor->connect_port (plugin, 0, in1);
        descriptor->connect_port (plugin, 1, in2);
        descriptor->connect_port (plugin, 2, out1);
        descriptor->connect_port (plugin, 3, out2);
    };
    // Turns counting on only around run(), then returns the count and resets it, so each call
    // reports its own block alone.
    const auto run = [&] (uint32_t frames)
    {
        counting = true;
        descriptor->run (plugin, frames);
        counting = false;
        const int counted = allocations;
        allocations = 0;
        return counted;
    };

    connect (a.data(), b.data(), c.data(), d.data());
    descriptor->activate (plugin);
    expectNoAllocation ("first block after activate", run (512));

    controls = { 1.0f, 0.3f, 0.5f, 0.7f };
    expectNoAllocation ("block after the gains changed", run (512));
    controls[0] = 0.0f;
    expectNoAllocation ("block after Enable went off", run (512));
    controls[0] = 1.0f;

    int counted = 0;
    for (const uint32_t frames : { 1u, 7u, 64u, 333u, 4096u })
        counted += run (frames);
    expectNoAllocation ("blocks of 1, 7, 64, 333 and 4096 frames", counted);

    // Outputs alias the inputs: a reads and writes port 0's buffer, b port 1's.
    connect (a.data(), b.data(), a.data(), b.data());
    expectNoAllocation ("in place", run (4096));
    connect (a.data(), b.data(), b.data(), a.data());
    expectNoAllocation ("crossed buffers (each output the other input)", run (4096));
    // Separate buffers again for every block that follows.
    connect (a.data(), b.data(), c.data(), d.data());

    // A host's restore runs on another thread; the block after it must not allocate either.
    std::map<uint32_t, std::pair<uint32_t, std::string>> saved;
    // Copies each property into the map under its key, so restore can hand back the same bytes and
    // type.
    state->save (
        plugin,
        [] (LV2_State_Handle target, uint32_t key, const void* value, size_t size, uint32_t type, uint32_t)
        {
            (*static_cast<decltype (saved)*> (target))[key] = { type,
                                                                std::string (static_cast<const char*> (value), size) };
            return LV2_STATE_SUCCESS;
        },
        &saved, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features);
    // Moves the controls away from the saved values and runs an uncounted block, so the restore
    // has real work to do.
    controls = { 1.0f, 0.9f, 0.9f, 0.9f };
    run (64);
    // Runs while counting is off: only the block after it is checked.
    state->restore (
        plugin,
        [] (LV2_State_Handle source, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) -> const void*
        {
            const auto& properties = *static_cast<decltype (saved)*> (source);
            const auto found = properties.find (key);
            if (found == properties.end())
                return nullptr;
            *size = found->second.second.size();
            *type = found->second.first;
            *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
            // Points into the map's string, which stays alive for the whole restore call.
            return found->second.second.data();
        },
        &saved, 0, features);
    expectNoAllocation ("first block after a state restore", run (512));

    // A second activation must not allocate either.
    descriptor->deactivate (plugin);
    descriptor->activate (plugin);
    expectNoAllocation ("first block after deactivate and activate", run (512));

    descriptor->deactivate (plugin);
    // Cleanup comes before dlclose, because the descriptor's functions live in the library.
    descriptor->cleanup (plugin);
    dlclose (library);
    std::printf (failures == 0 ? "PASS: run() never allocated\n" : "FAIL: run() allocated\n");
    return failures == 0 ? 0 : 1;
}
