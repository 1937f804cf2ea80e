// The plug-in through the VST3 binary interface: the module's factory, the processor component and
// its edit controller, connected to each other as a host connects them.

#include "HeadlessPlugin.h"

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/vstspeaker.h>

#include "Vst3Block.h"

#include <algorithm>
#include <cstring>

namespace headless
{
namespace
{
using namespace Steinberg;
// A position in the controller's parameter list; load turns it into the parameter's ID.
constexpr int32 parameterIndex = 2;

// The interface IDs as the SDK headers spell them (no FUID objects: they live in SDK sources).
FIDString idOf (const TUID& iid) { return reinterpret_cast<FIDString> (iid); }

// A successful queryInterface adds a reference, so the caller must release the result.
template <typename Interface>
Interface* queryInterface (FUnknown* object, const TUID& iid)
{
    void* result = nullptr;
    if (object == nullptr || object->queryInterface (iid, &result) != kResultOk)
        return nullptr;
    return static_cast<Interface*> (result);
}

// Sets the pointer to null after release, so a second call does nothing.
template <typename Interface>
void release (Interface*& object)
{
    if (object != nullptr)
        object->release();
    object = nullptr;
}

// A stream over a byte vector, owned by the caller (so reference counting does nothing).
class MemoryStream final : public IBStream
{
public:
    MemoryStream() = default;
    explicit MemoryStream (std::vector<char> initial) : bytes (std::move (initial)) {}

    // Only IBStream and FUnknown are answered; any other ID gets null and kNoInterface.
    tresult PLUGIN_API queryInterface (const TUID requested, void** object) override
    {
        if (std::memcmp (requested, IBStream_iid, sizeof (TUID)) == 0 ||
            std::memcmp (requested, FUnknown_iid, sizeof (TUID)) == 0)
        {
            *object = this;
            return kResultOk;
        }
        *object = nullptr;
        return kNoInterface;
    }
    // The reference count is fixed because the stream lives on the caller's stack and is never
    // freed through release.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        // Reads at most the bytes left and never less than 0. For example, with 10 bytes, position
        // 8 and 4 asked, 2 are read. A short read still returns kResultOk.
        const auto count = std::clamp<int64> (static_cast<int64> (bytes.size()) - position, 0, std::max (numBytes, 0));
        std::memcpy (buffer, bytes.data() + position, static_cast<size_t> (count));
        position += count;
        if (numBytesRead != nullptr)
            *numBytesRead = static_cast<int32> (count);
        return kResultOk;
    }

    tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        if (numBytes < 0)
            return kInvalidArgument;
        const auto end = static_cast<size_t> (position) + static_cast<size_t> (numBytes);
        // The vector grows as far as the write reaches. seek never goes past the end, so no gap is
        // left.
        bytes.resize (std::max (bytes.size(), end));
        std::memcpy (bytes.data() + position, buffer, static_cast<size_t> (numBytes));
        position = static_cast<int64> (end);
        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;
        return kResultOk;
    }

    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
    {
        // kIBSeekCur counts from the position, kIBSeekEnd from the size, and any other mode from
        // 0.
        const auto base = mode == kIBSeekCur ? position : mode == kIBSeekEnd ? static_cast<int64> (bytes.size()) : 0;
        // The position is kept within [0, size]; a target outside it changes nothing.
        if (base + pos < 0 || base + pos > static_cast<int64> (bytes.size()))
            return kInvalidArgument;
        position = base + pos;
        if (result != nullptr)
            *result = position;
        return kResultOk;
    }

    tresult PLUGIN_API tell (int64* pos) override
    {
        *pos = position;
        return kResultOk;
    }

    // Public so that saveState can take the written bytes.
    std::vector<char> bytes;

private:
    int64 position = 0;
};

class Vst3Plugin final : public Plugin
{
public:
    // Stops processing, deactivates, disconnects both directions, then terminates and releases in
    // reverse order of creation. Every step checks for null, so a load that failed halfway is torn
    // down too.
    ~Vst3Plugin() override
    {
        if (processor != nullptr)
            processor->setProcessing (false);
        if (component != nullptr)
            component->setActive (false);

        if (componentConnection != nullptr && controllerConnection != nullptr)
        {
            componentConnection->disconnect (controllerConnection);
            controllerConnection->disconnect (componentConnection);
        }
        release (componentConnection);
        release (controllerConnection);

        if (controller != nullptr)
            controller->terminate();
        release (controller);
        // `processor` holds its own reference from queryInterface, so it is released separately
        // from `component`.
        release (processor);
        if (component != nullptr)
            component->terminate();
        release (component);
        release (factory);
    }

    // Factory, audio effect class, component, processor interface, controller, the two-way
    // connection, then the parameter's ID, and finally processing starts. Each failure fills
    // `error`.
    bool load (void* library, std::string& error)
    {
        using GetFactory = IPluginFactory*(PLUGIN_API*)();
        const auto getFactory = findFunction<GetFactory> (library, "GetPluginFactory");
        factory = getFactory != nullptr ? getFactory() : nullptr;
        if (factory == nullptr)
            return fail (error, "the module gives no plug-in factory");

        TUID componentClass{};
        // Takes the first class in the audio effect category.
        if (! findAudioEffectClass (componentClass))
            return fail (error, "the factory names no audio effect class");

        component = create<Vst::IComponent> (componentClass, Vst::IComponent_iid);
        // initialize gets a null context, so the plug-in gets no host interfaces.
        if (component == nullptr || component->initialize (nullptr) != kResultOk)
            return fail (error, "the component could not be created");

        processor = queryInterface<Vst::IAudioProcessor> (component, Vst::IAudioProcessor_iid);
        if (processor == nullptr)
            return fail (error, "the component is no audio processor");

        TUID controllerClass{};
        if (component->getControllerClassId (controllerClass) != kResultOk)
            return fail (error, "the component names no edit controller");
        controller = create<Vst::IEditController> (controllerClass, Vst::IEditController_iid);
        if (controller == nullptr || controller->initialize (nullptr) != kResultOk)
            return fail (error, "the edit controller could not be created");

        // Connected in both directions so that each side can send messages to the other.
        componentConnection = queryInterface<Vst::IConnectionPoint> (component, Vst::IConnectionPoint_iid);
        controllerConnection = queryInterface<Vst::IConnectionPoint> (controller, Vst::IConnectionPoint_iid);
        if (componentConnection == nullptr || controllerConnection == nullptr ||
            componentConnection->connect (controllerConnection) != kResultOk ||
            controllerConnection->connect (componentConnection) != kResultOk)
            return fail (error, "the component and its controller could not be connected");

        Vst::ParameterInfo info{};
        if (controller->getParameterInfo (parameterIndex, info) != kResultOk)
            return fail (error, "the controller has no parameter " + std::to_string (parameterIndex));
        // The ID is what setParamNormalized takes, not the index.
        parameterId = info.id;

        return startProcessing (error);
    }

    void process (const float* const* inputs, float* const* outputs) override
    {
        // Two channels of blockSize frames, with the buffers passed as they are; only the outputs
        // are meant to be written.
        glimmerbox_vst3_test::Vst3Block block (2, const_cast<float**> (inputs), const_cast<float**> (outputs),
                                               blockSize);
        processor->process (block.data);
    }

    // Only the edit controller is told; no parameter change goes through process.
    void setParameter (float value) override { controller->setParamNormalized (parameterId, value); }

    std::vector<char> saveState() override
    {
        MemoryStream stream;
        // Saves the component's state only; the controller's own state is not asked for.
        if (component->getState (&stream) != kResultOk)
            return {};
        return stream.bytes;
    }

    // As a host restores a project: the component first, then the controller from the same bytes
    // (the framework's controller reads its values back from the processor and answers with the
    // SDK base class's kNotImplemented, so only the component's answer counts).
    bool restoreState (const std::vector<char>& state) override
    {
        // Two separate streams, each starting at position 0, because the component's reads move
        // its stream's position.
        MemoryStream forComponent (state), forController (state);
        if (component->setState (&forComponent) != kResultOk)
            return false;
        // The answer is ignored; only the component's answer decides the result.
        controller->setComponentState (&forController);
        return true;
    }

private:
    static bool fail (std::string& error, const std::string& message)
    {
        error = message;
        return false;
    }

    bool findAudioEffectClass (TUID& cid)
    {
        // Classes whose info cannot be read are skipped.
        for (int32 i = 0; i < factory->countClasses(); ++i)
        {
            PClassInfo info{};
            if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
            {
                std::memcpy (cid, info.cid, sizeof (TUID));
                return true;
            }
        }
        return false;
    }

    template <typename Interface>
    Interface* create (const TUID& cid, const TUID& iid)
    {
        void* object = nullptr;
        // The factory takes C string IDs, so each TUID is passed through idOf.
        if (factory->createInstance (idOf (cid), idOf (iid), &object) != kResultOk)
            return nullptr;
        return static_cast<Interface*> (object);
    }

    bool startProcessing (std::string& error)
    {
        Vst::SpeakerArrangement stereo[] = { Vst::SpeakerArr::kStereo };
        Vst::SpeakerArrangement stereoOut[] = { Vst::SpeakerArr::kStereo };
        // One stereo bus in and one stereo bus out.
        if (processor->setBusArrangements (stereo, 1, stereoOut, 1) != kResultOk)
            return fail (error, "the plug-in refused stereo in and out");

        // The results are ignored; only the bus arrangement above and the setup below can fail the
        // load.
        component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
        component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);

        // Realtime, 32-bit float samples, at most blockSize samples per block, at sampleRate.
        Vst::ProcessSetup setup{ Vst::kRealtime, Vst::kSample32, blockSize, sampleRate };
        if (processor->setupProcessing (setup) != kResultOk || component->setActive (true) != kResultOk)
            return fail (error, "the plug-in could not be set up for processing");
        // Called only after setActive(true) has succeeded; its result is ignored.
        processor->setProcessing (true);
        return true;
    }

    IPluginFactory* factory = nullptr;
    Vst::IComponent* component = nullptr;
    Vst::IAudioProcessor* processor = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IConnectionPoint* componentConnection = nullptr;
    Vst::IConnectionPoint* controllerConnection = nullptr;
    Vst::ParamID parameterId = 0;
};
} // namespace

// A module without ModuleEntry is accepted; only an entry that returns false fails.
std::unique_ptr<Plugin> createVst3 (void* library, std::string& error)
{
    // A Linux host hands the module its own handle before anything else.
    using ModuleEntry = bool (*) (void*);
    if (const auto entry = findFunction<ModuleEntry> (library, "ModuleEntry"); entry != nullptr && ! entry (library))
    {
        error = "ModuleEntry failed";
        return nullptr;
    }

    auto plugin = std::make_unique<Vst3Plugin>();
    if (! plugin->load (library, error))
        return nullptr;
    return plugin;
}

bool exitVst3Module (void* library)
{
    using ModuleExit = bool (*)();
    const auto exit = findFunction<ModuleExit> (library, "ModuleExit");
    // A module without ModuleExit counts as a success.
    return exit == nullptr || exit();
}
} // namespace headless
