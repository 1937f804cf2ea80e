// The plug-in through the VST2 binary interface.

#include "HeadlessPlugin.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
namespace Vst2
{
#include <pluginterfaces/vst2.x/aeffectx.h>
}
#pragma GCC diagnostic pop

namespace headless
{
namespace
{
using Vst2::VstIntPtr;
// The third parameter. VST2 takes normalised values, so setParameter passes the value through
// unchanged.
constexpr int parameterIndex = 2;

// Answers only the version query, with 2400; every other host opcode gets 0.
VstIntPtr minimalHostCallback (Vst2::AEffect*, int opcode, int, VstIntPtr, void*, float)
{
    return opcode == Vst2::audioMasterVersion ? 2400 : 0;
}

class Vst2Plugin final : public Plugin
{
public:
    // effOpen comes first, then the sample rate (passed in `opt`) and the block size (passed in
    // `value`), and last effMainsChanged with 1, which switches processing on.
    explicit Vst2Plugin (Vst2::AEffect& e) : effect (e)
    {
        dispatch (Vst2::effOpen);
        dispatch (Vst2::effSetSampleRate, 0, 0, nullptr, static_cast<float> (sampleRate));
        dispatch (Vst2::effSetBlockSize, 0, blockSize);
        dispatch (Vst2::effMainsChanged, 0, 1);
    }

    // Mirrors the constructor: processing off, then close.
    ~Vst2Plugin() override
    {
        dispatch (Vst2::effMainsChanged, 0, 0);
        dispatch (Vst2::effClose);
    }

    void process (const float* const* inputs, float* const* outputs) override
    {
        effect.processReplacing (&effect, const_cast<float**> (inputs), const_cast<float**> (outputs), blockSize);
    }

    void setParameter (float value) override { effect.setParameter (&effect, parameterIndex, value); }

    std::vector<char> saveState() override
    {
        void* data = nullptr;
        // effGetChunk returns the size and points `data` at bytes the plug-in keeps, so they are
        // copied out at once.
        const auto size = dispatch (Vst2::effGetChunk, 0, 0, &data);
        if (size <= 0 || data == nullptr)
            return {};
        return { static_cast<const char*> (data), static_cast<const char*> (data) + size };
    }

    // The framework's wrapper answers effSetChunk with 0 whatever happened: the caller checks the
    // state that results.
    bool restoreState (const std::vector<char>& state) override
    {
        // The result is ignored, so this always reports success.
        dispatch (Vst2::effSetChunk, 0, static_cast<VstIntPtr> (state.size()), const_cast<char*> (state.data()));
        return true;
    }

private:
    // The default arguments fill whatever an opcode leaves unused.
    VstIntPtr dispatch (int opcode, int index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        return effect.dispatcher (&effect, opcode, index, value, ptr, opt);
    }

    // A reference to the effect; nothing in this class frees it.
    Vst2::AEffect& effect;
};
} // namespace

// Returns null, with `error` set, if the entry point is missing or gives no effect.
std::unique_ptr<Plugin> createVst2 (void* library, std::string& error)
{
    using EntryPoint = Vst2::AEffect* (*)(Vst2::audioMasterCallback);
    const auto entry = findFunction<EntryPoint> (library, "VSTPluginMain");
    if (entry == nullptr)
    {
        error = "the binary exports no VSTPluginMain";
        return nullptr;
    }

    auto* effect = entry (&minimalHostCallback);
    if (effect == nullptr)
    {
        error = "VSTPluginMain returned no effect";
        return nullptr;
    }
    return std::make_unique<Vst2Plugin> (*effect);
}
} // namespace headless
