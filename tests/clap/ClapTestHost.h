#pragma once

// A bare CLAP host for the tests and the probe: no framework, only the binary interface as
// formats/ClapInterface.h declares it. It loads any .clap file, offers the host extensions a Linux
// host offers (parameters, state, GUI with timers and file-descriptor watches, thread check, log,
// latency) and records every call the plug-in makes into it, so that tests can check what a
// plug-in asked of its host and when.

#include "formats/ClapInterface.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace glimmerbox::claptest
{
// A loaded .clap file: dlopen, clap_entry, init on open and deinit with dlclose on close.
class Library
{
public:
    // Null, with the reason in `error`, when the file is not a loadable CLAP plug-in.
    static std::unique_ptr<Library> open (const std::string& path, std::string& error);
    ~Library();

    const clap_plugin_factory_t& factory() const noexcept { return *pluginFactory; }
    const clap_plugin_entry_t& entry() const noexcept { return *pluginEntry; }
    std::vector<const clap_plugin_descriptor_t*> descriptors() const;

private:
    Library() = default;
    void* handle = nullptr;
    const clap_plugin_entry_t* pluginEntry = nullptr;
    const clap_plugin_factory_t* pluginFactory = nullptr;
    bool initialised = false;
};

// Events a host hands to process() or flush(), in time order as added.
class InputEvents
{
public:
    InputEvents();
    void addValue (clap_id id, double value, uint32_t time = 0);
    void add (const clap_event_header_t& event);
    const clap_input_events_t* list() const noexcept { return &events; }
    void clear() { storage.clear(); }

private:
    clap_input_events_t events{};
    std::vector<std::vector<unsigned char>> storage;
};

// What a plug-in pushed to a host, each event copied.
class OutputEvents
{
public:
    OutputEvents();
    const clap_output_events_t* list() const noexcept { return &events; }

    struct Event
    {
        uint16_t type = 0;
        uint32_t time = 0;
        clap_id id = CLAP_INVALID_ID;
        double value = 0.0;
    };
    std::vector<Event> received;
    // The next pushes refused, as a host out of room would.
    int refuseNext = 0;

private:
    clap_output_events_t events{};
};

// The host object handed to create_plugin, with the calls the plug-in made into it.
class Host
{
public:
    Host();
    const clap_host_t* clap() const noexcept { return &host; }

    // Host extensions left out, to see how a plug-in copes with a host that lacks them.
    bool offerTimers = true, offerFds = true, offerThreadCheck = true;

    // What the plug-in asked for.
    int rescans = 0, valueRescans = 0, flushRequests = 0, callbackRequests = 0, restartRequests = 0;
    int processRequests = 0, dirtyMarks = 0, latencyChanges = 0;
    std::vector<std::string> log;
    std::map<clap_id, uint32_t> timers; // id, period
    std::map<int, uint32_t> fds;        // fd, flags
    std::thread::id mainThread = std::this_thread::get_id();
    std::thread::id audioThread{}; // set while the host is inside process()

private:
    static const void* extension (const clap_host_t*, const char* id);
    static Host& of (const clap_host_t* h) { return *static_cast<Host*> (h->host_data); }

    clap_host_t host{};
};

// One plug-in instance, created and initialised; destroyed (after deactivating) with this object.
class Instance
{
public:
    // Null, with the reason in `error`, if the factory would not create it or init failed.
    static std::unique_ptr<Instance> create (const Library& library, Host& host, const char* id, std::string& error);
    ~Instance();

    const clap_plugin_t& plugin() const noexcept { return *object; }
    template <typename Extension>
    const Extension* extension (const char* id) const
    {
        return static_cast<const Extension*> (object->get_extension (object, id));
    }

    bool activate (double sampleRate, uint32_t maxFrames);
    void deactivate();

    // One block of 32-bit audio through the main ports (the calling thread takes the audio
    // thread's role for it); starts processing before the first.
    clap_process_status process (std::vector<std::vector<float>>& inputs, std::vector<std::vector<float>>& outputs,
                                 const InputEvents& in, OutputEvents& out);
    // The same through every port, each with its channels (a host connects all the plug-in
    // declares).
    using Port = std::vector<std::vector<float>>;
    clap_process_status process (std::vector<Port>& inputPorts, std::vector<Port>& outputPorts, uint32_t frames,
                                 const InputEvents& in, OutputEvents& out);
    void flush (const InputEvents& in, OutputEvents& out);

    // State through the host's streams, read or written at most `piece` bytes a call.
    bool save (std::vector<unsigned char>& bytes, size_t piece = 1 << 20);
    bool load (const std::vector<unsigned char>& bytes, size_t piece = 1 << 20);

    // What the host does on its main thread when asked to call back.
    void runCallbacks();

private:
    explicit Instance (Host& owner) : host (owner) {}
    Host& host;
    const clap_plugin_t* object = nullptr;
    bool active = false, processing = false;
    int64_t steadyTime = 0;
};
} // namespace glimmerbox::claptest
