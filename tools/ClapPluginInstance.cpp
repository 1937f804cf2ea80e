/*
 * Loads one CLAP plug-in from a shared object and runs it as a JUCE AudioPluginInstance. loadClap
 * takes the file from a process-wide table of open files that is counted per user, reads the
 * factory's first descriptor, then creates and initialises the plug-in inside a Session. The
 * Session then queries the plug-in's extensions, and the processor's buses are built from the
 * audio ports it finds. The Session owns the clap_host table and the event lists the plug-in calls
 * back through. Requests the plug-in makes from any thread are stored in atomics and served on the
 * main thread by serveMainThreadRequests, which runs from a timer and from the lifecycle and state
 * calls. Host parameter writes wait in each Parameter until the next processed block carries them
 * as events, or until params flush delivers them while the plug-in is inactive.
 */
#include "ClapPluginInstance.h"

#include "formats/ClapInterface.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <functional>
#include <thread>
#include <unordered_map>
#include <utility>

// Instrumented builds keep a plug-in mapped after its last use. LeakSanitizer, checking at exit,
// faults on the thread-local blocks of libraries unloaded before (the plug-in's network library)
// and can name no library that is gone, so leaks it has to report inside them could be neither
// read nor suppressed. Other builds unload it, as hosts do.
#if defined(__SANITIZE_ADDRESS__)
#define GLIMMERBOX_KEEP_MAPPED_UNDER_ASAN RTLD_NODELETE
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GLIMMERBOX_KEEP_MAPPED_UNDER_ASAN RTLD_NODELETE
#endif
#endif
#ifndef GLIMMERBOX_KEEP_MAPPED_UNDER_ASAN
// Zero adds no flag to dlopen, so the last dlclose of a file unloads it; unloadsFilesAfterUse
// reports which of the two cases was built.
#define GLIMMERBOX_KEEP_MAPPED_UNDER_ASAN 0
#endif

#if ! defined(GLIMMERBOX_VERSION)
#error "The build passes the project's version (tools/CMakeLists.txt)"
#endif

namespace glimmerbox::hosting
{
namespace
{
// A null C string becomes an empty juce::String rather than being read.
juce::String textOf (const char* text) { return text != nullptr ? juce::String::fromUTF8 (text) : juce::String(); }

// A fixed-size name field, which a careless plug-in may fill to the end without a terminator.
juce::String textOf (const char* field, size_t capacity)
{
    // strnlen stops at `capacity`, so a field of 256 bytes with no terminator yields 256
    // characters and nothing past the field is read.
    return juce::String::fromUTF8 (field, static_cast<int> (strnlen (field, capacity)));
}

juce::String versionText (const clap_version& v)
{
    // A version of major 1, minor 2, revision 3 reads "1.2.3".
    return juce::String (v.major) + "." + juce::String (v.minor) + "." + juce::String (v.revision);
}

//==================================================================================================
// The files in use. A file is opened and its entry initialised by its first user, and deinitialised
// and closed after its last: never while an instance made from it lives, and init and deinit once
// each however many instances there are. The count is kept under one lock with the opening and
// closing, so a file let go on one thread while another opens it cannot be deinitialised under the
// newcomer.
struct OpenFile
{
    // The dlopen handle, closed only when `users` drops to zero.
    void* handle;
    // Recorded only after its init call succeeded, so every entry in the table is one that needs
    // deinit.
    const clap_plugin_entry* entry;
    // The number of live FileUse objects for this path; a new entry starts at 1 for the FileUse
    // returned with it.
    int users;
};

// Never destroyed: an instance may be let go after static destruction has begun.
std::mutex& openFilesLock()
{
    static auto* lock = new std::mutex();
    return *lock;
}

std::map<std::string, OpenFile>& openFiles()
{
    // Keyed by the resolved path, and never destroyed for the same reason as the lock.
    static auto* files = new std::map<std::string, OpenFile>();
    return *files;
}

// One per Session: acquiring it counts a user of the file and destroying it uncounts one, so the
// entry it hands out stays initialised and mapped for as long as it lives.
class FileUse
{
public:
    // The initialised entry of `file`; null, with `error` set, if it has none.
    static std::unique_ptr<FileUse> acquire (const juce::File& file, juce::String& error)
    {
        if (! file.existsAsFile())
        {
            error = "it is not a file";
            return nullptr;
        }

        // One entry per file, whichever link or relative path names it.
        char resolved[PATH_MAX];
        // If realpath fails, the full path as given becomes the key instead.
        const std::string path = realpath (file.getFullPathName().toRawUTF8(), resolved) != nullptr
                                     ? std::string (resolved)
                                     : file.getFullPathName().toStdString();

        // The lock is held across dlopen, the checks and init, so a second acquire of the same
        // path waits and then finds the finished entry instead of opening the file again.
        const std::lock_guard<std::mutex> lock (openFilesLock());
        auto& files = openFiles();
        if (const auto found = files.find (path); found != files.end())
        {
            // A file already open is shared: no second dlopen and no second init.
            ++found->second.users;
            return std::unique_ptr<FileUse> (new FileUse (path, found->second.entry));
        }

        // Clears any earlier error, so the dlerror read after a failed dlopen describes this call.
        dlerror();
        // RTLD_NOW resolves every symbol at load, so an unresolved one fails here instead of
        // during a later call; RTLD_LOCAL keeps the plug-in's symbols from being used to resolve
        // other objects.
        void* handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL | GLIMMERBOX_KEEP_MAPPED_UNDER_ASAN);
        if (handle == nullptr)
        {
            error = "the system cannot load it as a shared object (" + textOf (dlerror()) + ")";
            return nullptr;
        }

        // Every refusal after a successful dlopen closes the handle again; no table entry exists
        // yet, so nothing else refers to it.
        const auto refuse = [handle, &error] (const juce::String& why)
        {
            dlclose (handle);
            error = why;
            return std::unique_ptr<FileUse>();
        };

        const auto* clapEntry = static_cast<const clap_plugin_entry*> (dlsym (handle, "clap_entry"));
        if (clapEntry == nullptr)
            return refuse ("it exports no clap_entry, so it is not a CLAP plug-in");
        if (! clap_version_is_compatible (clapEntry->clap_version))
            return refuse ("it is built for CLAP " + versionText (clapEntry->clap_version) +
                           ", and this host loads CLAP 1.x only");
        if (clapEntry->init == nullptr || clapEntry->get_factory == nullptr)
            return refuse ("its clap_entry lacks init or get_factory");
        // A refused init leaves no entry, so deinit is never called for a file whose init failed.
        if (! clapEntry->init (path.c_str()))
            return refuse ("its clap_entry refused to initialise");

        files.emplace (path, OpenFile{ handle, clapEntry, 1 });
        return std::unique_ptr<FileUse> (new FileUse (path, clapEntry));
    }

    ~FileUse()
    {
        const std::lock_guard<std::mutex> lock (openFilesLock());
        auto& files = openFiles();
        const auto found = files.find (path);
        // Any user still left keeps the file open; only the last one goes on to deinitialise and
        // close it.
        if (found == files.end() || --found->second.users > 0)
            return;

        // deinit runs before dlclose because its code lives in the mapped file.
        if (found->second.entry->deinit != nullptr)
            found->second.entry->deinit();
        dlclose (found->second.handle);
        files.erase (found);
    }

    FileUse (const FileUse&) = delete;
    FileUse& operator= (const FileUse&) = delete;

    // Valid for as long as this FileUse lives.
    const clap_plugin_entry& entry() const { return *entryPoint; }

private:
    FileUse (std::string file, const clap_plugin_entry* entryOfFile) : path (std::move (file)), entryPoint (entryOfFile)
    {
    }

    std::string path;
    const clap_plugin_entry* entryPoint;
};

// One channel is mono and two stereo; any other count, zero included, becomes a discrete set of
// that many channels.
juce::AudioChannelSet channelSetOf (int channels)
{
    if (channels == 1)
        return juce::AudioChannelSet::mono();
    if (channels == 2)
        return juce::AudioChannelSet::stereo();
    return juce::AudioChannelSet::discreteChannels (channels);
}

// At most this many kept entries; the oldest goes first when a new one arrives.
constexpr size_t maxLogEntries = 256;
} // namespace

//==================================================================================================
// Everything one plug-in instance needs apart from the JUCE processor: the plug-in is created and
// initialised before the processor exists, since its ports make the processor's buses.
struct ClapPluginInstance::Session
{
    // Copies the descriptor's strings and features into the session and fills the host and
    // event-list tables. host_data and the list contexts point at this object, so a Session must
    // stay where it was built, which the deleted copy and the unique_ptr that holds it ensure.
    Session (std::unique_ptr<FileUse> use, const juce::File& pluginFile, const juce::String& nameOfHost,
             const clap_plugin_descriptor& descriptor, double rate, int block) :
        fileUse (std::move (use)),
        file (pluginFile), hostName (nameOfHost.toStdString()), hostVersion (GLIMMERBOX_VERSION),
        id (textOf (descriptor.id)), name (textOf (descriptor.name)), vendor (textOf (descriptor.vendor)),
        version (textOf (descriptor.version)), clapVersion (versionText (descriptor.clap_version)),
        loadSampleRate (rate), loadBlockSize (block)
    {
        // The features array ends at a null entry; a null array gives no features.
        for (auto* const* feature = descriptor.features; feature != nullptr && *feature != nullptr; ++feature)
            features.add (textOf (*feature));

        host.clap_version = CLAP_VERSION_INIT;
        host.host_data = this;
        // The host table points into hostName and hostVersion, which the session owns and never
        // changes, so the pointers stay valid while it lives.
        host.name = hostName.c_str();
        host.vendor = "";
        host.url = "";
        host.version = hostVersion.c_str();
        host.get_extension = &Session::getExtension;
        // Every prepareToPlay activates anew, which is the restart a plug-in asks for; and this host
        // never lets a plug-in sleep.
        host.request_restart = [] (const clap_host*) {};
        host.request_process = [] (const clap_host*) {};
        // Only a flag is set here; on_main_thread is called later on the main thread by
        // serveMainThreadRequests.
        host.request_callback = [] (const clap_host* h) { of (h).callbackRequested = true; };

        inList.ctx = this;
        // The input list exposes inEvents[0, inEventCount); takePendingWrites fills that range
        // before a process or flush call.
        inList.size = [] (const clap_input_events* list) { return of (list).inEventCount; };
        inList.get = [] (const clap_input_events* list, uint32_t index) -> const clap_event_header*
        {
            auto& s = of (list);
            // An index at or past the count yields null instead of a stale slot.
            return index < s.inEventCount ? &s.inEvents[index].header : nullptr;
        };
        outList.ctx = this;
        // Events the plug-in pushes are applied to the parameters at once by takeOutputEvent.
        outList.try_push = &Session::takeOutputEvent;
    }

    ~Session()
    {
        // This runs before any member is destroyed, so the plug-in goes while fileUse still holds
        // its file. It also runs when loadClap gives up after creation, including after a refused
        // init.
        if (plugin != nullptr && plugin->destroy != nullptr)
            plugin->destroy (plugin);
    }

    Session (const Session&) = delete;
    Session& operator= (const Session&) = delete;

    // The plug-in's extensions, each only if it has the calls this host makes.
    void queryExtensions()
    {
        // Without get_extension the plug-in has no extensions at all.
        const auto extension = [this] (const char* extensionId)
        { return plugin->get_extension != nullptr ? plugin->get_extension (plugin, extensionId) : nullptr; };

        // Each extension is set back to null when a call this host relies on is missing, so later
        // code tests only the pointer. Optional calls such as value_to_text, get_value and flush
        // are tested where they are used.
        params = static_cast<const clap_plugin_params*> (extension (CLAP_EXT_PARAMS));
        if (params != nullptr && (params->count == nullptr || params->get_info == nullptr))
            params = nullptr;
        state = static_cast<const clap_plugin_state*> (extension (CLAP_EXT_STATE));
        if (state != nullptr && (state->save == nullptr || state->load == nullptr))
            state = nullptr;
        latency = static_cast<const clap_plugin_latency*> (extension (CLAP_EXT_LATENCY));
        if (latency != nullptr && latency->get == nullptr)
            latency = nullptr;
        tail = static_cast<const clap_plugin_tail*> (extension (CLAP_EXT_TAIL));
        if (tail != nullptr && tail->get == nullptr)
            tail = nullptr;

        // Without the extension a plug-in has no audio ports.
        const auto* ports = static_cast<const clap_plugin_audio_ports*> (extension (CLAP_EXT_AUDIO_PORTS));
        // A missing or incomplete audio-ports extension leaves both port lists empty, so the
        // processor gets no buses.
        if (ports == nullptr || ports->count == nullptr || ports->get == nullptr)
            return;
        for (const bool isInput : { true, false })
        {
            // Inputs are read first, then outputs.
            const auto count = ports->count (plugin, isInput);
            for (uint32_t index = 0; index < count; ++index)
            {
                clap_audio_port_info info{};
                // A port whose details cannot be read is logged and left out of the list.
                if (! ports->get (plugin, index, isInput, &info))
                {
                    note ("audio-ports get failed for a port it counted");
                    continue;
                }
                (isInput ? inputs : outputs)
                    .push_back ({ textOf (info.name, CLAP_NAME_SIZE), static_cast<int> (info.channel_count) });
            }
        }
    }

    // mainThread is the thread that built the Session, which is the one that called loadClap.
    bool isMainThread() const noexcept { return std::this_thread::get_id() == mainThread; }
    // audioThread is set only while an AudioRole lives; the default id matches no running thread.
    bool isAudioThread() const noexcept { return audioThread.load() == std::this_thread::get_id(); }

    // Any thread. On the audio thread nothing is kept but a count: a list needs a lock and memory.
    void addLog (int severity, const char* text)
    {
        if (isAudioThread())
        {
            // The count keeps growing and is never reset; getLogEntries reports it as one summary
            // line.
            ++audioThreadLogs;
            // Raises the stored worst severity to at least `severity`. compare_exchange_weak
            // reloads `worst` when it fails, so with 1 stored a severity of 3 is stored, while a
            // later severity of 2 ends the loop at once.
            for (int worst = worstAudioThreadSeverity.load();
                 severity > worst && ! worstAudioThreadSeverity.compare_exchange_weak (worst, severity);)
            {
            }
            return;
        }

        // A null message is kept as an empty one.
        const auto message = textOf (text);
#if JUCE_DEBUG
        std::fprintf (stderr, "%s: CLAP log (%d): %s\n", hostName.c_str(), severity, message.toRawUTF8());
#endif
        const std::lock_guard<std::mutex> lock (logLock);
        // With 256 kept entries, the 257th replaces the oldest.
        if (logEntries.size() >= maxLogEntries)
            logEntries.erase (logEntries.begin());
        logEntries.push_back ({ severity, message });
    }

    // A call the plug-in made out of turn.
    void note (const char* what) { addLog (CLAP_LOG_PLUGIN_MISBEHAVING, what); }

    // Null for any id that has no Parameter, such as one whose get_info failed.
    Parameter* parameterWithId (clap_id parameterId) const noexcept
    {
        const auto found = parametersById.find (parameterId);
        return found != parametersById.end() ? found->second : nullptr;
    }

    //==============================================================================================
    // The host's side of the interface.
    static Session& of (const clap_host* h) { return *static_cast<Session*> (h->host_data); }
    static Session& of (const clap_input_events* list) { return *static_cast<Session*> (list->ctx); }
    static Session& of (const clap_output_events* list) { return *static_cast<Session*> (list->ctx); }

    static const void* getExtension (const clap_host* h, const char* extensionId);
    static bool takeOutputEvent (const clap_output_events* list, const clap_event_header* event);

    //==============================================================================================
    // Declared first, let go last: the file outlives the plug-in made from it.
    std::unique_ptr<FileUse> fileUse;
    juce::File file;
    // Reported as the description's lastInfoUpdateTime.
    juce::Time loadTime = juce::Time::getCurrentTime();
    std::string hostName, hostVersion;
    clap_host host{};
    const clap_plugin* plugin = nullptr;
    bool creating = false; // inside create_plugin, where the plug-in may not call the host

    juce::String id, name, vendor, version, clapVersion;
    juce::StringArray features;
    double loadSampleRate;
    int loadBlockSize;

    const clap_plugin_params* params = nullptr;
    const clap_plugin_state* state = nullptr;
    const clap_plugin_latency* latency = nullptr;
    const clap_plugin_tail* tail = nullptr;

    struct Port
    {
        juce::String name;
        int channels;
    };
    std::vector<Port> inputs, outputs;

    // Fixed when the Session is built.
    const std::thread::id mainThread = std::this_thread::get_id();
    std::atomic<std::thread::id> audioThread{ std::thread::id() };

    // Main thread, except `processing`, which the audio thread sets.
    bool active = false, activating = false;
    std::atomic<bool> processing{ false };
    // Set at activation and at least 1; processBlock slices longer blocks to this size.
    uint32_t maxFrames = 0;
    // Frames processed since load; only ever increased, so it keeps counting across reactivations.
    int64_t steadyTime = 0;

    // What the plug-in asked for, from whichever thread.
    std::atomic<bool> callbackRequested{ false }, flushRequested{ false }, valuesChanged{ false };
    // Counts each mark_dirty; getDirtyMarkCount reports it.
    std::atomic<int> dirtyMarks{ 0 };

    mutable std::mutex logLock;
    std::vector<LogEntry> logEntries;
    // A severity of -1 means no message has arrived on the audio thread yet.
    std::atomic<int> audioThreadLogs{ 0 }, worstAudioThreadSeverity{ -1 };

    std::unordered_map<clap_id, Parameter*> parametersById;
    // The most bytes a single state stream read or write moves; setStreamChunkBytes changes it and
    // never lets it fall below 1.
    size_t streamChunkBytes = 61;

    // Processing, sized once the parameters are known (events) or in prepareToPlay (audio).
    std::vector<clap_event_param_value> inEvents;
    uint32_t inEventCount = 0;
    clap_input_events inList{};
    clap_output_events outList{};
    // inputScratch holds every input channel back to back, maxFrames samples each; discardedOutput
    // is one channel shared by every output channel the host's buffer lacks.
    std::vector<float> inputScratch, discardedOutput;
    std::vector<float*> inputPointers, outputPointers;
    std::vector<int> inputChannelInBuffer, outputChannelInBuffer; // per port channel, in port order
    std::vector<clap_audio_buffer> inputBuffers, outputBuffers;
};

static_assert (std::atomic<std::thread::id>::is_always_lock_free, "the audio thread takes its role without a lock");

namespace
{
// Holds the audio-thread role for the thread that processes (or stops processing) meanwhile.
class AudioRole
{
public:
    // The previous holder is saved and restored, so a thread that takes the role while another
    // held it hands it back on exit instead of clearing it.
    explicit AudioRole (ClapPluginInstance::Session& s) :
        session (s), previous (s.audioThread.exchange (std::this_thread::get_id()))
    {
    }
    ~AudioRole() { session.audioThread.store (previous); }
    AudioRole (const AudioRole&) = delete;
    AudioRole& operator= (const AudioRole&) = delete;

private:
    ClapPluginInstance::Session& session;
    std::thread::id previous;
};

// The context of the save stream: bytes are appended to `bytes`, at most `chunk` per call.
struct StreamWriter
{
    juce::MemoryBlock& bytes;
    size_t chunk;
};

// The context of the load stream: `position` advances through `size` bytes, at most `chunk` per
// call.
struct StreamReader
{
    const char* bytes;
    size_t size, position, chunk;
};
} // namespace

//==================================================================================================
class ClapPluginInstance::Parameter final : public juce::HostedAudioProcessorParameter
{
public:
    // Copies the plug-in's details once; they are not read again later. `known` starts at the
    // default value, and the constructor then asks the plug-in for its current value.
    Parameter (Session& s, const clap_param_info& info) :
        session (&s), parameterId (info.id), cookie (info.cookie), flags (info.flags), minimum (info.min_value),
        maximum (info.max_value), defaultPlain (info.default_value), name (textOf (info.name, CLAP_NAME_SIZE)),
        known (info.default_value)
    {
        refreshFromPlugin();
    }

    float getValue() const override
    {
        // A value the host set but the plug-in has not taken yet is shown, so getValue right after
        // setValue returns what was set.
        if (pending.load (std::memory_order_acquire))
            return toNormalised (pendingPlain.load (std::memory_order_relaxed));
        // get_value is a main-thread call; elsewhere the last value heard from the plug-in.
        if (session != nullptr && session->isMainThread())
            refreshFromPlugin();
        return toNormalised (known.load());
    }

    void setValue (float newValue) override
    {
        // Writes to a read-only parameter are dropped without a trace.
        if ((flags & CLAP_PARAM_IS_READONLY) != 0)
            return;
        // The value is stored before the release store of the flag, so a thread that sees the flag
        // with acquire also sees the value; a later write before the plug-in takes it replaces the
        // earlier one.
        pendingPlain.store (toPlain (newValue), std::memory_order_relaxed);
        pending.store (true, std::memory_order_release);
    }

    float getDefaultValue() const override { return toNormalised (defaultPlain); }
    juce::String getName (int maximumStringLength) const override { return name.substring (0, maximumStringLength); }
    juce::String getLabel() const override { return {}; }

    juce::String getText (float normalisedValue, int maximumStringLength) const override
    {
        const auto plain = toPlain (normalisedValue);
        // value_to_text is asked only on the main thread; anywhere else, or if it fails, the plain
        // number is shown as text.
        if (canAskPlugin() && session->params->value_to_text != nullptr)
        {
            // The buffer starts zeroed and is read with a bound, so text missing a terminator
            // stays inside it.
            char text[CLAP_NAME_SIZE] = {};
            if (session->params->value_to_text (session->plugin, parameterId, plain, text, sizeof (text)))
                return textOf (text, sizeof (text)).substring (0, maximumStringLength);
        }
        return juce::String (plain).substring (0, maximumStringLength);
    }

    float getValueForText (const juce::String& text) const override
    {
        double plain = 0.0;
        if (canAskPlugin() && session->params->text_to_value != nullptr &&
            session->params->text_to_value (session->plugin, parameterId, text.toRawUTF8(), &plain))
            return toNormalised (plain);
        // Without the plug-in's parser the text is read as a plain number, and text that is not a
        // number reads as 0.0; for a range of -12 to 12, "0" gives 0.5.
        return toNormalised (text.getDoubleValue());
    }

    bool isDiscrete() const override { return isStepped(); }
    // Boolean means stepped with a range of exactly 1, such as 0 to 1.
    bool isBoolean() const override { return isStepped() && std::equal_to<>() (maximum - minimum, 1.0); }
    int getNumSteps() const override
    {
        const auto range = maximum - minimum;
        // A stepped range of 0 to 4 gives 5 steps. A range below 1, or one too large for an int,
        // gives JUCE's default step count.
        if (isStepped() && range >= 1.0 && range < static_cast<double> (std::numeric_limits<int>::max()))
            return static_cast<int> (std::lround (range)) + 1;
        return juce::AudioProcessor::getDefaultNumParameterSteps();
    }
    bool isAutomatable() const override { return (flags & CLAP_PARAM_IS_AUTOMATABLE) != 0; }
    // The CLAP id as a decimal string.
    juce::String getParameterID() const override { return juce::String (parameterId); }

    //==============================================================================================
    // The host's side.
    clap_id getId() const noexcept { return parameterId; }
    void* getCookie() const noexcept { return cookie; }

    // The value the host set since the plug-in last took one (audio thread, or main thread while
    // inactive).
    bool takePending (double& plain) noexcept
    {
        // The exchange clears the flag, so each written value reaches the plug-in once.
        if (! pending.exchange (false, std::memory_order_acq_rel))
            return false;
        plain = pendingPlain.load (std::memory_order_relaxed);
        return true;
    }
    bool hasPending() const noexcept { return pending.load (std::memory_order_acquire); }
    void dropPending() noexcept { pending.store (false, std::memory_order_release); }

    // A value or gesture the plug-in sent (any thread); the listeners hear of it on the main thread.
    void takeFromPlugin (double plain) noexcept
    {
        // Only `known` and a flag change here, which is safe on the audio thread; deliverNotices
        // tells the listeners later.
        known.store (plain);
        notices.fetch_or (valueNotice);
    }
    void takeGesture (bool begins) noexcept { notices.fetch_or (begins ? gestureBeginNotice : gestureEndNotice); }

    // Main thread: asks the plug-in; true if its value differs from the one known before.
    bool refreshFromPlugin() const
    {
        double plain = 0.0;
        if (! canAskPlugin() || session->params->get_value == nullptr ||
            ! session->params->get_value (session->plugin, parameterId, &plain))
            return false;
        // get_value failing, or no way to ask, counts as no change. Otherwise the new value is
        // stored and true is returned when it differs from the old one.
        return ! std::equal_to<>() (known.exchange (plain), plain);
    }
    void noteChangeFromPlugin() noexcept { notices.fetch_or (valueNotice); }

    // Main thread.
    void deliverNotices()
    {
        // Notices taken in one call come out in the order begin, value, end. Several values heard
        // in between collapse into one, carrying the latest known value.
        const auto due = notices.exchange (0);
        if ((due & gestureBeginNotice) != 0)
            beginChangeGesture();
        if ((due & valueNotice) != 0)
            sendValueChangedMessageToListeners (toNormalised (known.load()));
        if ((due & gestureEndNotice) != 0)
            endChangeGesture();
    }

    // The plug-in is about to go: nothing may call it any more.
    void detach() noexcept { session = nullptr; }

private:
    bool canAskPlugin() const noexcept
    {
        // Asks only on the main thread, and only while attached to a session whose params
        // extension was accepted.
        return session != nullptr && session->params != nullptr && session->isMainThread();
    }
    // A bypass parameter is treated as stepped even without the stepped flag.
    bool isStepped() const noexcept { return (flags & (CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_BYPASS)) != 0; }

    float toNormalised (double plain) const noexcept
    {
        const auto range = maximum - minimum;
        // A range that is zero, negative or NaN maps every value to 0.
        if (! (range > 0.0))
            return 0.0f;
        return static_cast<float> (std::clamp ((plain - minimum) / range, 0.0, 1.0));
    }

    // A stepped parameter takes whole numbers only: the nearest, so that the upper half of a
    // switch's travel is on.
    double toPlain (float normalised) const noexcept
    {
        // Normalised values are clamped to 0 to 1 first. For a stepped 0 to 1 parameter, 0.49
        // gives 0 and 0.5 rounds to 1.
        const auto plain = minimum + std::clamp (static_cast<double> (normalised), 0.0, 1.0) * (maximum - minimum);
        return isStepped() ? std::round (plain) : plain;
    }

    // Bits in `notices`, so several kinds can wait at once.
    static constexpr uint32_t valueNotice = 1, gestureBeginNotice = 2, gestureEndNotice = 4;

    Session* session;
    const clap_id parameterId;
    void* const cookie;
    const uint32_t flags;
    const double minimum, maximum, defaultPlain;
    const juce::String name;

    mutable std::atomic<double> known; // the plug-in's value, as last heard
    std::atomic<double> pendingPlain{ 0.0 };
    std::atomic<bool> pending{ false };
    std::atomic<uint32_t> notices{ 0 };
};

//==================================================================================================
const void* ClapPluginInstance::Session::getExtension (const clap_host* h, const char* extensionId)
{
    // These tables are static and shared by every session; each callback finds its own session
    // through host_data.
    static const clap_host_thread_check threadCheck{
        [] (const clap_host* caller) { return of (caller).isMainThread(); },
        [] (const clap_host* caller) { return of (caller).isAudioThread(); },
    };

    static const clap_host_params hostParams{
        [] (const clap_host* caller, uint32_t flags)
        {
            auto& s = of (caller);
            // Calls out of turn are logged but still acted on.
            if (! s.isMainThread())
                s.note ("params rescan called off the main thread");
            // Names, ranges and the list itself stay as they were loaded; values are read again.
            if ((flags & (CLAP_PARAM_RESCAN_VALUES | CLAP_PARAM_RESCAN_INFO | CLAP_PARAM_RESCAN_ALL)) != 0)
                s.valuesChanged = true;
        },
        [] (const clap_host* caller, clap_id, uint32_t)
        {
            // This host keeps no automation or modulation to clear.
            if (auto& s = of (caller); ! s.isMainThread())
                s.note ("params clear called off the main thread");
        },
        [] (const clap_host* caller)
        {
            auto& s = of (caller);
            if (s.isAudioThread())
                s.note ("params request_flush called on the audio thread");
            // Served on the main thread only while the plug-in is inactive; while it is active the
            // request waits, and the next block carries the writes instead.
            s.flushRequested = true;
        },
    };

    static const clap_host_state hostState{ [] (const clap_host* caller)
                                            {
                                                auto& s = of (caller);
                                                if (! s.isMainThread())
                                                    s.note ("state mark_dirty called off the main thread");
                                                // Counted from whichever thread calls.
                                                ++s.dirtyMarks;
                                            } };

    static const clap_host_log hostLog{ [] (const clap_host* caller, int32_t severity, const char* message)
                                        { of (caller).addLog (severity, message); } };

    // The latency is read after every activation, so a change needs no more than the check.
    static const clap_host_latency hostLatency{ [] (const clap_host* caller)
                                                {
                                                    // `activating` is true only around the activate call
                                                    // in prepareToPlay.
                                                    if (auto& s = of (caller); ! s.activating)
                                                        s.note ("latency changed called outside activate");
                                                } };

    if (h == nullptr || extensionId == nullptr)
        return nullptr;
    // The extension is still returned after the misuse is logged.
    if (of (h).creating)
        of (h).note ("host get_extension called inside create_plugin");

    const std::pair<const char*, const void*> extensions[] = {
        { CLAP_EXT_THREAD_CHECK, &threadCheck }, { CLAP_EXT_PARAMS, &hostParams },
        { CLAP_EXT_STATE, &hostState },          { CLAP_EXT_LOG, &hostLog },
        { CLAP_EXT_LATENCY, &hostLatency },
    };
    // Matched by string comparison; an unknown id gets null.
    for (const auto& [known, table] : extensions)
        if (std::strcmp (known, extensionId) == 0)
            return table;
    return nullptr;
}

// Applied as it arrives: no list to fill, so nothing to allocate on the audio thread and no
// event to turn away.
bool ClapPluginInstance::Session::takeOutputEvent (const clap_output_events* list, const clap_event_header* event)
{
    // Only a null event is refused; every other event is accepted, applied or not.
    if (event == nullptr)
        return false;
    // Events from other spaces are accepted and ignored.
    if (event->space_id != CLAP_CORE_EVENT_SPACE_ID)
        return true;

    auto& s = of (list);
    // The size is checked before the copy so that a short event is not read past its end; copying
    // also avoids assuming the event is aligned.
    if (event->type == CLAP_EVENT_PARAM_VALUE && event->size >= sizeof (clap_event_param_value))
    {
        clap_event_param_value value;
        std::memcpy (&value, event, sizeof (value));
        // Values for unknown parameter ids are ignored.
        if (auto* parameter = s.parameterWithId (value.param_id))
            parameter->takeFromPlugin (value.value);
    }
    else if ((event->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || event->type == CLAP_EVENT_PARAM_GESTURE_END) &&
             event->size >= sizeof (clap_event_param_gesture))
    {
        clap_event_param_gesture gesture;
        std::memcpy (&gesture, event, sizeof (gesture));
        if (auto* parameter = s.parameterWithId (gesture.param_id))
            parameter->takeGesture (event->type == CLAP_EVENT_PARAM_GESTURE_BEGIN);
    }
    return true;
}

//==================================================================================================
juce::AudioProcessor::BusesProperties ClapPluginInstance::busesOf (const Session& s)
{
    // Static and given the session, because the base class needs the buses before the session
    // member is set; unnamed ports get the name "Input" or "Output".
    BusesProperties buses;
    for (const auto& port : s.inputs)
        buses.addBus (true, port.name.isNotEmpty() ? port.name : juce::String ("Input"), channelSetOf (port.channels));
    for (const auto& port : s.outputs)
        buses.addBus (false, port.name.isNotEmpty() ? port.name : juce::String ("Output"),
                      channelSetOf (port.channels));
    return buses;
}

// The base class is built first, from the Session `loaded` still owns, and only then is that
// Session moved into the member.
ClapPluginInstance::ClapPluginInstance (std::unique_ptr<Session> loaded) :
    AudioPluginInstance (busesOf (*loaded)), session (std::move (loaded))
{
    auto& s = *session;
    if (s.params != nullptr)
    {
        const auto count = s.params->count (s.plugin);
        for (uint32_t index = 0; index < count; ++index)
        {
            clap_param_info info{};
            if (! s.params->get_info (s.plugin, index, &info))
            {
                s.note ("params get_info failed for a parameter it counted");
                continue;
            }
            // The processor owns each Parameter through addHostedParameter; the raw pointers in
            // `parameters` and parametersById stay valid as long as the processor does.
            auto parameter = std::make_unique<Parameter> (s, info);
            parameters.push_back (parameter.get());
            s.parametersById.emplace (info.id, parameter.get());
            // The first parameter flagged as bypass becomes the processor's bypass parameter.
            if ((info.flags & CLAP_PARAM_IS_BYPASS) != 0 && bypass == nullptr)
                bypass = parameter.get();
            addHostedParameter (std::move (parameter));
        }
    }
    // Sized only after every parameter exists, giving one event slot per parameter.
    s.inEvents.resize (parameters.size());

    // The rate and block size from load stand until prepareToPlay sets new ones.
    setRateAndBufferSizeDetails (s.loadSampleRate, s.loadBlockSize);
    // Serves requests the plug-in made during init and creation.
    serveMainThreadRequests();

    // The timer starts only when the processor is built on the message thread. Otherwise requests
    // are served only when a lifecycle or state call runs serveMainThreadRequests.
    if (const auto* messages = juce::MessageManager::getInstanceWithoutCreating();
        messages != nullptr && messages->isThisTheMessageThread())
        startTimerHz (30);
}

ClapPluginInstance::~ClapPluginInstance()
{
    // Stopped first, so no timer callback runs during teardown.
    stopTimer();
    // The plug-in is deactivated before the Session destroys it.
    if (session->active)
        deactivateNow();
    // The parameters outlive the session, because the base class destroys them after this body;
    // detached, they no longer call the plug-in.
    for (auto* parameter : parameters)
        parameter->detach();
    session.reset(); // the plug-in goes, then the file if this was its last instance
}

const juce::String ClapPluginInstance::getName() const { return session->name; }

void ClapPluginInstance::fillInPluginDescription (juce::PluginDescription& description) const
{
    const auto& s = *session;
    const auto channels = [] (const std::vector<Session::Port>& ports)
    {
        int total = 0;
        for (const auto& port : ports)
            total += port.channels;
        return total;
    };

    description.name = s.name;
    description.descriptiveName = s.name;
    description.pluginFormatName = "CLAP";
    description.category = s.features.joinIntoString (", ");
    description.manufacturerName = s.vendor;
    description.version = s.version;
    description.fileOrIdentifier = s.file.getFullPathName();
    description.lastFileModTime = s.file.getLastModificationTime();
    description.lastInfoUpdateTime = s.loadTime;
    // Both ids are the hash of the CLAP id string.
    description.uniqueId = description.deprecatedUid = s.id.hashCode();
    // True when the features include "instrument".
    description.isInstrument = s.features.contains ("instrument");
    // The channel counts are totals over all ports.
    description.numInputChannels = channels (s.inputs);
    description.numOutputChannels = channels (s.outputs);
    description.hasSharedContainer = false;
}

juce::String ClapPluginInstance::getClapId() const { return session->id; }
juce::String ClapPluginInstance::getClapVersion() const { return session->clapVersion; }

//==================================================================================================
void ClapPluginInstance::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    auto& s = *session;
    // Served before reactivating, so a flush request waiting while inactive is handled first.
    serveMainThreadRequests();
    // A plug-in must be deactivated before it can be activated again with new settings.
    if (s.active)
        deactivateNow();

    setRateAndBufferSizeDetails (sampleRate, maximumExpectedSamplesPerBlock);
    // A block size of 0 or less becomes 1, so maxFrames is never 0 and the slicing loop always
    // advances.
    const auto maxFrames = static_cast<uint32_t> (juce::jmax (1, maximumExpectedSamplesPerBlock));
    s.activating = true;
    // Activated with a minimum of 1 frame and the block size as the maximum.
    const bool activated = s.plugin->activate (s.plugin, sampleRate, 1, maxFrames);
    s.activating = false;
    // On refusal `active` stays false, and processBlock outputs silence until a later
    // prepareToPlay succeeds.
    if (! activated)
    {
        s.addLog (CLAP_LOG_ERROR, "the plug-in refused to activate; its output is silence");
        return;
    }
    s.active = true;
    s.maxFrames = maxFrames;

    // The plug-in reads its inputs from buffers of their own, so that it never needs to support
    // processing in place.
    const auto framesPerChannel = static_cast<size_t> (maxFrames);
    // Builds one port's buffers: each port's data32 points into the shared pointer array at its
    // first channel, so changing a pointer there later reaches the plug-in without rebuilding the
    // buffers.
    const auto layOut = [this, framesPerChannel] (bool isInput, const std::vector<Session::Port>& ports,
                                                  std::vector<clap_audio_buffer>& buffers,
                                                  std::vector<float*>& pointers, std::vector<int>& channelInBuffer)
    {
        size_t total = 0;
        for (const auto& port : ports)
            total += static_cast<size_t> (port.channels);
        // Output pointers stay null here; processSlice sets them before each call.
        pointers.assign (total, nullptr);
        channelInBuffer.assign (total, -1);
        buffers.assign (ports.size(), clap_audio_buffer{});
        if (isInput)
            session->inputScratch.assign (total * framesPerChannel, 0.0f);

        size_t next = 0;
        for (size_t port = 0; port < ports.size(); ++port)
        {
            buffers[port].data32 = pointers.data() + next;
            buffers[port].channel_count = static_cast<uint32_t> (ports[port].channels);
            for (int channel = 0; channel < ports[port].channels; ++channel, ++next)
            {
                // The host buffer channel for each port channel; processSlice checks it against
                // the buffer's channel count.
                channelInBuffer[next] = getChannelIndexInProcessBlockBuffer (isInput, static_cast<int> (port), channel);
                if (isInput)
                    pointers[next] = session->inputScratch.data() + next * framesPerChannel;
            }
        }
    };
    layOut (true, s.inputs, s.inputBuffers, s.inputPointers, s.inputChannelInBuffer);
    layOut (false, s.outputs, s.outputBuffers, s.outputPointers, s.outputChannelInBuffer);
    s.discardedOutput.assign (framesPerChannel, 0.0f);

    // The latency is read just after activation, the only time this host asks for it.
    setLatencySamples (s.latency != nullptr ? static_cast<int> (s.latency->get (s.plugin)) : 0);
}

void ClapPluginInstance::releaseResources()
{
    if (session->active)
        deactivateNow();
    // Serves requests made during deactivation, now that a flush can run.
    serveMainThreadRequests();
}

void ClapPluginInstance::deactivateNow()
{
    auto& s = *session;
    // processing is ended before deactivation, and only if it had started.
    if (s.processing)
    {
        // Takes the audio role on the calling thread, so stop_processing is seen as an
        // audio-thread call.
        const AudioRole role (s);
        s.plugin->stop_processing (s.plugin);
        s.processing = false;
    }
    s.plugin->deactivate (s.plugin);
    s.active = false;
}

void ClapPluginInstance::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    auto& s = *session;
    // The whole block runs with this thread as the audio thread.
    const AudioRole role (s);

    // Processing starts lazily with the first block after activation; if start_processing refuses,
    // the next block asks again.
    if (s.active && ! s.processing)
        s.processing = s.plugin->start_processing (s.plugin);
    // Inactive, or not started: the block is silence.
    if (! s.processing)
    {
        buffer.clear();
        return;
    }

    const int total = buffer.getNumSamples();
    if (total <= 0)
        return; // a block has one frame at least; what the host set waits for the next

    // The host's writes since the last block go with its first frame; longer blocks than the
    // plug-in was activated for go in slices.
    s.inEventCount = takePendingWrites();
    const auto maxFrames = static_cast<int> (s.maxFrames);
    // With 1000 frames and maxFrames 512, the slices are 512 frames from 0 and 488 frames from
    // 512.
    for (int start = 0; start < total; start += maxFrames)
    {
        processSlice (buffer, start, juce::jmin (maxFrames, total - start));
        s.inEventCount = 0;
    }

    // Channels of the host's buffer that no output port fills are silence.
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        if (std::find (s.outputChannelInBuffer.begin(), s.outputChannelInBuffer.end(), channel) ==
            s.outputChannelInBuffer.end())
            buffer.clear (channel, 0, total);
}

uint32_t ClapPluginInstance::takePendingWrites() noexcept
{
    auto& s = *session;
    uint32_t count = 0;
    // Each parameter adds at most one event, so the count never exceeds inEvents.size().
    for (auto* parameter : parameters)
    {
        double plain = 0.0;
        if (! parameter->takePending (plain))
            continue;
        auto& event = s.inEvents[count++];
        event = clap_event_param_value{};
        // Every event is placed at frame 0 of the block, with no flags.
        event.header = { sizeof (clap_event_param_value), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
        event.param_id = parameter->getId();
        event.cookie = parameter->getCookie();
        event.note_id = -1;
        // -1 addresses every note, port, channel and key.
        event.port_index = event.channel = event.key = -1;
        event.value = plain;
    }
    return count;
}

void ClapPluginInstance::processSlice (juce::AudioBuffer<float>& buffer, int start, int frames)
{
    auto& s = *session;
    const auto frameCount = static_cast<size_t> (frames);
    const auto inBuffer = [&buffer] (int channel) { return channel >= 0 && channel < buffer.getNumChannels(); };

    // Each input channel is copied in from the host buffer at `start`, or zeroed when the buffer
    // lacks that channel.
    for (size_t i = 0; i < s.inputPointers.size(); ++i)
    {
        if (const int channel = s.inputChannelInBuffer[i]; inBuffer (channel))
            std::copy_n (buffer.getReadPointer (channel, start), frameCount, s.inputPointers[i]);
        else
            std::fill_n (s.inputPointers[i], frameCount, 0.0f);
    }
    // Outputs are written straight into the host buffer at `start`; channels it lacks go to the
    // shared discard buffer.
    for (size_t i = 0; i < s.outputPointers.size(); ++i)
    {
        const int channel = s.outputChannelInBuffer[i];
        s.outputPointers[i] = inBuffer (channel) ? buffer.getWritePointer (channel, start) : s.discardedOutput.data();
    }

    clap_process process{};
    process.steady_time = s.steadyTime;
    process.frames_count = static_cast<uint32_t> (frames);
    process.transport = nullptr; // free-running: no transport, no tempo
    process.audio_inputs = s.inputBuffers.data();
    process.audio_outputs = s.outputBuffers.data();
    process.audio_inputs_count = static_cast<uint32_t> (s.inputBuffers.size());
    process.audio_outputs_count = static_cast<uint32_t> (s.outputBuffers.size());
    process.in_events = &s.inList;
    process.out_events = &s.outList;

    // Output events arrive through takeOutputEvent during this call.
    const auto status = s.plugin->process (s.plugin, &process);
    // Advanced by the frames handed over, whatever the status.
    s.steadyTime += frames;

    // A failed block's output is thrown away.
    if (status == CLAP_PROCESS_ERROR)
        for (auto* output : s.outputPointers)
            std::fill_n (output, frameCount, 0.0f);
}

//==================================================================================================
bool ClapPluginInstance::isBusesLayoutSupported (const BusesLayout& layout) const
{
    // The ports are as the plug-in declares them; this host configures none.
    const auto matches = [] (const juce::Array<juce::AudioChannelSet>& buses, const std::vector<Session::Port>& ports)
    {
        // A layout is supported only if it has the same number of buses as the plug-in has ports,
        // with the same channel count for each.
        if (buses.size() != static_cast<int> (ports.size()))
            return false;
        for (size_t i = 0; i < ports.size(); ++i)
            if (buses.getReference (static_cast<int> (i)).size() != ports[i].channels)
                return false;
        return true;
    };
    return matches (layout.inputBuses, session->inputs) && matches (layout.outputBuses, session->outputs);
}

double ClapPluginInstance::getTailLengthSeconds() const
{
    const auto rate = getSampleRate();
    // No tail extension, or no sample rate, gives no tail.
    if (session->tail == nullptr || rate <= 0.0)
        return 0.0;
    const auto samples = session->tail->get (session->plugin);
    // A tail at or above INT32_MAX samples is infinite; otherwise 48000 samples at 48 kHz gives 1
    // second.
    if (samples >= static_cast<uint32_t> (std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<double>::infinity();
    return static_cast<double> (samples) / rate;
}

juce::AudioProcessorParameter* ClapPluginInstance::getBypassParameter() const { return bypass; }

//==================================================================================================
void ClapPluginInstance::timerCallback() { serveMainThreadRequests(); }

void ClapPluginInstance::serveMainThreadRequests()
{
    auto& s = *session;
    // Off the main thread nothing is served; the requests wait for the next main-thread call.
    if (! s.isMainThread())
        return;

    // The flag is cleared before the call, so a request made inside on_main_thread waits for the
    // next round.
    if (s.callbackRequested.exchange (false) && s.plugin->on_main_thread != nullptr)
        s.plugin->on_main_thread (s.plugin);
    // A rescan re-reads every value and notes the ones that changed.
    if (s.valuesChanged.exchange (false))
        for (auto* parameter : parameters)
            if (parameter->refreshFromPlugin())
                parameter->noteChangeFromPlugin();
    // While active the flush request stays set, and the next block carries the writes.
    if (s.flushRequested && ! s.active)
        flushNow();
    // Listeners hear of values and gestures from the plug-in here, on the main thread.
    for (auto* parameter : parameters)
        parameter->deliverNotices();
}

void ClapPluginInstance::flushNow()
{
    auto& s = *session;
    // Cleared first, so a request made during the flush is kept for a later round.
    s.flushRequested = false;

    // The pending writes are taken, and so cleared, before the flush call is checked; without a
    // flush call they are not kept.
    const auto count = takePendingWrites();
    if (s.params == nullptr || s.params->flush == nullptr)
        return; // nowhere to send them
    s.inEventCount = count;
    // Uses the same event lists as process; values and gestures the plug-in sends back are applied
    // through takeOutputEvent.
    s.params->flush (s.plugin, &s.inList, &s.outList);
    s.inEventCount = 0;

    for (auto* parameter : parameters)
        parameter->deliverNotices();
}

void ClapPluginInstance::deliverParameterWrites()
{
    serveMainThreadRequests();
    // Flushes only while inactive on the main thread, and only if some write is waiting.
    if (! session->active && session->isMainThread() &&
        std::any_of (parameters.begin(), parameters.end(), [] (const Parameter* p) { return p->hasPending(); }))
        flushNow();
}

//==================================================================================================
void ClapPluginInstance::getStateInformation (juce::MemoryBlock& destData)
{
    auto saved = saveState();
    // With no state extension, or a failed save, the host gets an empty block.
    destData = saved ? std::move (*saved) : juce::MemoryBlock();
}

void ClapPluginInstance::setStateInformation (const void* data, int sizeInBytes)
{
    // A negative size is treated as 0.
    loadState (data, static_cast<size_t> (juce::jmax (0, sizeInBytes)));
}

std::optional<juce::MemoryBlock> ClapPluginInstance::saveState()
{
    auto& s = *session;
    // Writes waiting while inactive are flushed first, so the saved state includes them.
    deliverParameterWrites();
    if (s.state == nullptr)
        return std::nullopt;

    juce::MemoryBlock bytes;
    StreamWriter writer{ bytes, s.streamChunkBytes };
    const clap_ostream stream{ &writer,
                               [] (const clap_ostream* out, const void* buffer, uint64_t size) -> int64_t
                               {
                                   // A null buffer with bytes to write is an error.
                                   if (buffer == nullptr && size > 0)
                                       return -1;
                                   auto& w = *static_cast<StreamWriter*> (out->ctx);
                                   // Each write takes at most `chunk` bytes and reports how many
                                   // it took, so the plug-in must loop; with a chunk of 61, a
                                   // write of 100 bytes returns 61.
                                   const auto taken = static_cast<size_t> (std::min<uint64_t> (size, w.chunk));
                                   w.bytes.append (buffer, taken);
                                   return static_cast<int64_t> (taken);
                               } };
    // A failed save discards whatever bytes were written.
    if (! s.state->save (s.plugin, &stream))
        return std::nullopt;
    return bytes;
}

bool ClapPluginInstance::loadState (const void* data, size_t size)
{
    auto& s = *session;
    deliverParameterWrites();
    // A state supersedes what the host set before it; while active, writes the plug-in has not
    // taken yet would otherwise reach it with the next block and undo some of the state.
    for (auto* parameter : parameters)
        parameter->dropPending();
    if (s.state == nullptr)
        return false;

    // Null data reads as empty, so the first read reports the end of the stream.
    StreamReader reader{ static_cast<const char*> (data), data != nullptr ? size : 0, 0, s.streamChunkBytes };
    const clap_istream stream{
        &reader,
        [] (const clap_istream* in, void* buffer, uint64_t wanted) -> int64_t
        {
            if (buffer == nullptr && wanted > 0)
                return -1;
            auto& r = *static_cast<StreamReader*> (in->ctx);
            // Gives the least of what was asked, the chunk and what remains, so 0 marks the end:
            // 100 bytes read in chunks of 61 come back as 61, 39, then 0.
            const auto given = static_cast<size_t> (std::min<uint64_t> ({ wanted, r.chunk, r.size - r.position }));
            if (given > 0)
                std::memcpy (buffer, r.bytes + r.position, given);
            r.position += given;
            return static_cast<int64_t> (given);
        }
    };
    const bool loaded = s.state->load (s.plugin, &stream);

    // Values are re-read after loading, whether or not the load succeeded, and listeners are told
    // of any that changed.
    for (auto* parameter : parameters)
        if (parameter->refreshFromPlugin())
            parameter->noteChangeFromPlugin();
    serveMainThreadRequests();
    return loaded;
}

void ClapPluginInstance::setStreamChunkBytes (size_t bytes)
{
    // At least 1, so each stream call moves a byte whenever any remain.
    session->streamChunkBytes = juce::jmax<size_t> (1, bytes);
}

std::vector<ClapPluginInstance::LogEntry> ClapPluginInstance::getLogEntries() const
{
    auto& s = *session;
    std::vector<LogEntry> entries;
    {
        const std::lock_guard<std::mutex> lock (s.logLock);
        entries = s.logEntries;
    }
    // The audio-thread count never resets, so this summary line repeats with the running total on
    // every call.
    if (const int dropped = s.audioThreadLogs.load(); dropped > 0)
        entries.push_back ({ s.worstAudioThreadSeverity.load(),
                             juce::String (dropped) + " messages logged on the audio thread were not kept" });
    return entries;
}

int ClapPluginInstance::getDirtyMarkCount() const { return session->dirtyMarks.load(); }

//==================================================================================================
bool unloadsFilesAfterUse() noexcept { return GLIMMERBOX_KEEP_MAPPED_UNDER_ASAN == 0; }

LoadResult loadClap (const juce::File& file, double sampleRate, int blockSize, const juce::String& hostName)
{
    LoadResult result;
    result.format = PluginFormat::clap;
    result.identifier = file.getFullPathName();
    // Moves the result out; each path returns once, so it is moved only once.
    const auto fail = [&result] (const juce::String& why)
    {
        result.error = why;
        return std::move (result);
    };

    juce::String error;
    // On every failure below, `use` or the session holding it is destroyed, closing the file if no
    // one else uses it.
    auto use = FileUse::acquire (file, error);
    if (use == nullptr)
        return fail (error);

    const auto* factory = static_cast<const clap_plugin_factory*> (use->entry().get_factory (CLAP_PLUGIN_FACTORY_ID));
    if (factory == nullptr || factory->get_plugin_count == nullptr || factory->get_plugin_descriptor == nullptr ||
        factory->create_plugin == nullptr)
        return fail ("it offers no plug-in factory");
    if (factory->get_plugin_count (factory) == 0)
        return fail ("it holds no plug-in");

    // Ours holds one; a file of several is represented by its first.
    const auto* descriptor = factory->get_plugin_descriptor (factory, 0);
    // An empty id counts as none.
    if (descriptor == nullptr || descriptor->id == nullptr || *descriptor->id == 0)
        return fail ("its first plug-in has no descriptor or no ID");
    if (! clap_version_is_compatible (descriptor->clap_version))
        return fail ("its plug-in is built for CLAP " + versionText (descriptor->clap_version) +
                     ", and this host loads CLAP 1.x only");

    auto session = std::make_unique<ClapPluginInstance::Session> (std::move (use), file, hostName, *descriptor,
                                                                  sampleRate, blockSize);
    // Marks creation, so host calls the plug-in makes during create_plugin are logged.
    session->creating = true;
    session->plugin = factory->create_plugin (factory, &session->host, descriptor->id);
    session->creating = false;
    // No plug-in was made, so the session's destructor has nothing to destroy.
    if (session->plugin == nullptr)
        return fail ("the factory did not create the plug-in " + session->id);

    // Destroyed with the session if it does not start.
    const auto* plugin = session->plugin;
    // A plug-in missing any of these calls is still destroyed by the Session's destructor when
    // this function returns.
    if (plugin->init == nullptr || plugin->destroy == nullptr || plugin->activate == nullptr ||
        plugin->deactivate == nullptr || plugin->start_processing == nullptr || plugin->stop_processing == nullptr ||
        plugin->process == nullptr)
        return fail ("the plug-in lacks one of the calls every plug-in has");
    if (! plugin->init (plugin))
        return fail ("the plug-in refused to initialise");

    // Extensions are queried only after init succeeds.
    session->queryExtensions();
    // The constructor reads the parameters and builds the buses from the ports just queried.
    result.instance.reset (new ClapPluginInstance (std::move (session)));
    return result;
}
} // namespace glimmerbox::hosting
