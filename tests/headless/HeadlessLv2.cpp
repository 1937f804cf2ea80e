// The plug-in through the LV2 binary interface, with the features hosts pass (URID map, options
// with the block length, bounded block length), its settings on its control ports, and its state
// through the state extension.

#include "HeadlessPlugin.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace headless
{
namespace
{
// Port indices as connect_port takes them; the four controls follow the four audio ports, so
// control i of `controls` is port dbEnable + i (ports 4 to 7), which load and setParameter rely
// on.
enum Port : uint32_t
{
    audioIn1,
    audioIn2,
    audioOut1,
    audioOut2,
    dbEnable,
    dbPhase1,
    dbPhase2,
    dbPhase3
};

// Hands out URIDs as 1-based positions in `uris`: the first URI gets 1, and a URI seen before gets
// its earlier number back, so 0 is never given out.
class UridMap
{
public:
    // Linear search that compares by content. For example, mapping A, then B, then A again returns
    // 1, 2, 1; a new URI is appended and gets the new size as its number.
    LV2_URID map (const char* uri)
    {
        const auto found = std::find (uris.begin(), uris.end(), uri);
        if (found != uris.end())
            return static_cast<LV2_URID> (found - uris.begin()) + 1;
        uris.emplace_back (uri);
        return static_cast<LV2_URID> (uris.size());
    }

    // The map's handle is this object's address, so the UridMap must stay where it is for as long
    // as the plug-in may call the callback.
    LV2_URID_Map feature{ this, [] (LV2_URID_Map_Handle self, const char* uri)
                          { return static_cast<UridMap*> (self)->map (uri); } };

private:
    // The URI at index i has URID i + 1.
    std::vector<std::string> uris;
};

// The stored properties, flattened into bytes: key, type, size, value for each.
struct StoredProperty
{
    // Key and type are URIDs from `urids`, except the host's own port-values entry, which uses
    // portValuesKey and type 0.
    uint32_t key = 0, type = 0;
    std::string value;
};

// Copies raw bytes in the machine's own byte order, so the flattened state is read back only
// through unflatten on the same kind of machine.
void appendBytes (std::vector<char>& out, const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*> (data);
    out.insert (out.end(), bytes, bytes + size);
}

// Each property becomes a 4-byte key, a 4-byte type, an 8-byte size and then the value. For
// example, a 4-byte value takes 20 bytes, and an empty list gives no bytes.
std::vector<char> flatten (const std::vector<StoredProperty>& properties)
{
    std::vector<char> out;
    for (const auto& p : properties)
    {
        const uint64_t size = p.value.size();
        appendBytes (out, &p.key, sizeof (p.key));
        appendBytes (out, &p.type, sizeof (p.type));
        appendBytes (out, &size, sizeof (size));
        appendBytes (out, p.value.data(), p.value.size());
    }
    return out;
}

std::vector<StoredProperty> unflatten (const std::vector<char>& bytes)
{
    std::vector<StoredProperty> properties;
    size_t at = 0;
    // The header is 16 bytes, and the offsets 0, 4 and 8 below follow the order flatten writes in.
    constexpr auto header = 2 * sizeof (uint32_t) + sizeof (uint64_t);
    // `at` only moves forward by amounts that were checked against what remains, so it never
    // passes bytes.size() and the subtraction cannot wrap.
    while (bytes.size() - at >= header)
    {
        StoredProperty p;
        uint64_t size = 0;
        std::memcpy (&p.key, bytes.data() + at, sizeof (p.key));
        std::memcpy (&p.type, bytes.data() + at + 4, sizeof (p.type));
        std::memcpy (&size, bytes.data() + at + 8, sizeof (size));
        at += header;
        // A value cut short ends the parse; this entry is dropped, the entries before it are kept,
        // and a trailing piece shorter than a header is ignored too.
        if (size > bytes.size() - at)
            break;
        p.value.assign (bytes.data() + at, static_cast<size_t> (size));
        at += static_cast<size_t> (size);
        properties.push_back (std::move (p));
    }
    return properties;
}

// Members are built in declaration order: `urids` before `options`, whose initialiser maps URIDs,
// and the features after the data they point at. Reordering them would use objects that are not
// yet built.
class Lv2Plugin final : public Plugin
{
public:
    // `handle` is non-null only once instantiate has succeeded, which also means `descriptor` is
    // set.
    ~Lv2Plugin() override
    {
        if (handle == nullptr)
            return;
        descriptor->deactivate (handle);
        descriptor->cleanup (handle);
    }

    // Steps in order: descriptor, instance, state interface, control ports, activate. Each failure
    // sets `error` and returns false, and the destructor cleans up whatever instance exists.
    bool load (void* library, const std::string& bundle, std::string& error)
    {
        using DescriptorFunction = const LV2_Descriptor* (*)(uint32_t);
        const auto getDescriptor = findFunction<DescriptorFunction> (library, "lv2_descriptor");
        // Only descriptor index 0 is used, that is, the library's first plug-in.
        descriptor = getDescriptor != nullptr ? getDescriptor (0) : nullptr;
        if (descriptor == nullptr)
        {
            error = "the library gives no LV2 descriptor";
            return false;
        }

        // LV2 requires the bundle path to end with a directory separator, and main strips trailing
        // slashes, so one is added here.
        const auto bundlePath = bundle.back() == '/' ? bundle : bundle + "/";
        handle = descriptor->instantiate (descriptor, sampleRate, bundlePath.c_str(), features.data());
        if (handle == nullptr)
        {
            error = "the plug-in refused to be instantiated";
            return false;
        }

        // extension_data is optional in the descriptor, so it is tested before it is called.
        state = static_cast<const LV2_State_Interface*> (
            descriptor->extension_data != nullptr ? descriptor->extension_data (LV2_STATE__interface) : nullptr);
        if (state == nullptr)
        {
            error = "the plug-in has no state interface";
            return false;
        }

        // The controls are connected once. The plug-in reads them through these pointers on each
        // run, so a later write to `controls` takes effect with the next run.
        for (uint32_t i = 0; i < controls.size(); ++i)
            descriptor->connect_port (handle, dbEnable + i, &controls[i]);
        descriptor->activate (handle);
        return true;
    }

    void process (const float* const* inputs, float* const* outputs) override
    {
        // The audio ports are reconnected on every call because the caller's buffers can differ
        // from one call to the next; connect_port takes a non-const pointer, hence the cast on the
        // inputs.
        descriptor->connect_port (handle, audioIn1, const_cast<float*> (inputs[0]));
        descriptor->connect_port (handle, audioIn2, const_cast<float*> (inputs[1]));
        descriptor->connect_port (handle, audioOut1, outputs[0]);
        descriptor->connect_port (handle, audioOut2, outputs[1]);
        descriptor->run (handle, blockSize);
    }

    // An LV2 plug-in takes its ports' values with the next run: one block of silence carries it.
    void setParameter (float value) override
    {
        // dbPhase2 - dbEnable is index 2. The normalised value is written to the port as it is,
        // without scaling.
        controls[dbPhase2 - dbEnable] = value;

        // The output of this block is discarded; it only exists so that run picks up the new port
        // value.
        std::vector<float> silence (blockSize), left (blockSize), right (blockSize);
        const float* inputs[] = { silence.data(), silence.data() };
        float* outputs[] = { left.data(), right.data() };
        process (inputs, outputs);
    }

    std::vector<char> saveState() override
    {
        std::vector<StoredProperty> stored;
        // Appends each property in the order the plug-in stores it; the flags argument is ignored.
        const auto store = [] (LV2_State_Handle target, uint32_t key, const void* value, size_t size, uint32_t type,
                               uint32_t) -> LV2_State_Status
        {
            static_cast<std::vector<StoredProperty>*> (target)->push_back (
                { key, type, std::string (static_cast<const char*> (value), size) });
            return LV2_STATE_SUCCESS;
        };
        // Any status other than success gives an empty vector, which callers treat as "no state".
        if (state->save (handle, store, &stored, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features.data()) !=
            LV2_STATE_SUCCESS)
            return {};

        // Like every LV2 host, the state keeps the control ports' values beside the plug-in's own
        // properties (under a key no URID has).
        stored.push_back (
            { portValuesKey, 0,
              std::string (reinterpret_cast<const char*> (controls.data()), controls.size() * sizeof (float)) });
        // The port values go last, after the plug-in's properties, and with type 0.
        return flatten (stored);
    }

    bool restoreState (const std::vector<char>& bytes) override
    {
        auto stored = unflatten (bytes);
        const auto retrieve = [] (LV2_State_Handle source, uint32_t key, size_t* size, uint32_t* type,
                                  uint32_t* flags) -> const void*
        {
            // The first entry with the key wins if a key appears twice. The returned pointer stays
            // valid while `stored` lives, which covers the restore call.
            for (const auto& p : *static_cast<std::vector<StoredProperty>*> (source))
            {
                if (p.key != key)
                    continue;
                *size = p.value.size();
                *type = p.type;
                *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
                return p.value.data();
            }
            return nullptr;
        };
        // Flags 0 is passed to restore.
        if (state->restore (handle, retrieve, &stored, 0, features.data()) != LV2_STATE_SUCCESS)
            return false;

        // As lilv restores: the port values after the plug-in's properties.
        for (const auto& p : stored)
            if (p.key == portValuesKey && p.value.size() == controls.size() * sizeof (float))
                std::memcpy (controls.data(), p.value.data(), p.value.size());
        // The restored control values reach the plug-in with its next run, not before this
        // returns.
        return true;
    }

private:
    // No URID can be 0, because UridMap starts at 1.
    static constexpr uint32_t portValuesKey = 0;

    UridMap urids;
    // Kept as a member because the option points at it, so it lives as long as the instance.
    const int32_t maxBlockLength = blockSize;
    // One option, the maximum block length as an Int, followed by the all-null entry that ends an
    // options array.
    const std::array<LV2_Options_Option, 2> options{ { { LV2_OPTIONS_INSTANCE, 0,
                                                         urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t),
                                                         urids.map (LV2_ATOM__Int), &maxBlockLength },
                                                       { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } } };
    const LV2_Feature mapFeature{ LV2_URID__map, &urids.feature };
    const LV2_Feature optionsFeature{ LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (options.data()) };
    // This feature carries no data; its presence alone tells the plug-in that blocks never exceed
    // the maximum.
    const LV2_Feature boundedBlockFeature{ LV2_BUF_SIZE__boundedBlockLength, nullptr };
    // A feature list ends with a null pointer.
    const std::array<const LV2_Feature*, 4> features{ &mapFeature, &optionsFeature, &boundedBlockFeature, nullptr };

    const LV2_Descriptor* descriptor = nullptr;
    LV2_Handle handle = nullptr;
    const LV2_State_Interface* state = nullptr;

    // The control ports at their defaults: Enable on, the gains at 0.
    std::array<float, 4> controls{ 1.0f, 0.0f, 0.0f, 0.0f };
};
} // namespace

// On failure the partly loaded instance is destroyed here, and only null and `error` reach the
// caller.
std::unique_ptr<Plugin> createLv2 (void* library, const std::string& bundle, std::string& error)
{
    auto plugin = std::make_unique<Lv2Plugin>();
    if (! plugin->load (library, bundle, error))
        return nullptr;
    return plugin;
}
} // namespace headless
