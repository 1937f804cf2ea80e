/*
 * Loads a CLAP plug-in binary, drives one instance through the calls a host makes, and answers the
 * plug-in's calls into the host by counting them on a Host. Library::open maps the file, checks
 * and initialises its entry and fetches the factory; Instance::create asks that factory for a
 * plug-in bound to a Host, whose clap_host_t points back at it so each static callback finds its
 * counters. An Instance goes through activate, process, flush, save and load; its destructor
 * stops, deactivates and destroys it. Event lists and state streams hand CLAP a context pointer to
 * the object holding their data.
 */
#include "ClapTestHost.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

// Instrumented builds keep a plug-in mapped after its last use. LeakSanitizer, checking at exit,
// faults on the thread-local blocks of libraries unloaded before (the plug-in's network library)
// and can name no library that is gone, so leaks it has to report inside them could be neither
// read nor suppressed. Other builds unload it, as hosts do.
#if defined(__SANITIZE_ADDRESS__)
#define GLIMMERBOX_KEEP_MAPPED_UNDER_ASAN RTLD_NODELETE
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Sanitizer builds OR this flag into dlopen, so dlclose leaves the library mapped.
#define GLIMMERBOX_KEEP_MAPPED_UNDER_ASAN RTLD_NODELETE
#endif
#endif
#ifndef GLIMMERBOX_KEEP_MAPPED_UNDER_ASAN
// Zero elsewhere, so the OR in Library::open changes nothing and dlclose unloads.
#define GLIMMERBOX_KEEP_MAPPED_UNDER_ASAN 0
#endif

namespace glimmerbox::claptest
{
//==============================================================================
std::unique_ptr<Library> Library::open (const std::string& path, std::string& error)
{
    // Built before any check so every early return below destroys it: the destructor calls deinit
    // only once initialised is set and dlclose only for a handle, undoing exactly the steps
    // already taken.
    std::unique_ptr<Library> library (new Library());
    // RTLD_NOW resolves every symbol at load, so an unresolved one fails here rather than
    // mid-test; RTLD_LOCAL keeps the plug-in's symbols from serving later loads.
    library->handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL | GLIMMERBOX_KEEP_MAPPED_UNDER_ASAN);
    if (library->handle == nullptr)
    {
        // dlerror can return null, hence the fallback text.
        const char* reason = dlerror();
        error = "cannot load " + path + ": " + (reason != nullptr ? reason : "unknown reason");
        return nullptr;
    }

    library->pluginEntry = static_cast<const clap_plugin_entry_t*> (dlsym (library->handle, "clap_entry"));
    if (library->pluginEntry == nullptr)
    {
        error = path + " has no clap_entry";
        return nullptr;
    }
    const auto& entry = *library->pluginEntry;
    // A version that clap_version_is_compatible rejects is refused before any entry function is
    // called.
    if (! clap_version_is_compatible (entry.clap_version))
    {
        error = path + " follows CLAP " + std::to_string (entry.clap_version.major) + "." +
                std::to_string (entry.clap_version.minor) + ", not 1.x";
        return nullptr;
    }
    if (entry.init == nullptr || entry.get_factory == nullptr || entry.deinit == nullptr)
    {
        error = path + ": clap_entry lacks a function";
        return nullptr;
    }
    // init receives the plug-in's own path; every failure after it still reaches deinit through
    // the destructor, because initialised is set next.
    if (! entry.init (path.c_str()))
    {
        error = path + ": init failed";
        return nullptr;
    }
    library->initialised = true;

    // All three factory functions are checked here, so factory() and descriptors() can call them
    // without further tests.
    library->pluginFactory = static_cast<const clap_plugin_factory_t*> (entry.get_factory (CLAP_PLUGIN_FACTORY_ID));
    if (library->pluginFactory == nullptr || library->pluginFactory->get_plugin_count == nullptr ||
        library->pluginFactory->get_plugin_descriptor == nullptr || library->pluginFactory->create_plugin == nullptr)
    {
        error = path + " has no complete plug-in factory";
        return nullptr;
    }
    // A factory ID no plug-in can know must give null; a plug-in that answers any ID with its
    // factory fails the load.
    if (entry.get_factory ("clap.no-such-factory") != nullptr)
    {
        error = path + " answers a factory ID it cannot know";
        return nullptr;
    }
    return library;
}

Library::~Library()
{
    // deinit pairs only with a successful init, and runs before dlclose so its code is still
    // mapped.
    if (initialised)
        pluginEntry->deinit();
    if (handle != nullptr)
        dlclose (handle);
}

std::vector<const clap_plugin_descriptor_t*> Library::descriptors() const
{
    std::vector<const clap_plugin_descriptor_t*> all;
    // One entry per index from 0 to count-1, kept as the factory returns it, null included.
    const uint32_t count = pluginFactory->get_plugin_count (pluginFactory);
    for (uint32_t i = 0; i < count; ++i)
        all.push_back (pluginFactory->get_plugin_descriptor (pluginFactory, i));
    return all;
}

//==============================================================================
InputEvents::InputEvents()
{
    // ctx points at this object, so the list is valid only while it stays at this address; size
    // and get read storage through it, so events added later are seen by the next call.
    events.ctx = this;
    events.size = [] (const clap_input_events_t* list) -> uint32_t
    { return static_cast<uint32_t> (static_cast<const InputEvents*> (list->ctx)->storage.size()); };
    events.get = [] (const clap_input_events_t* list, uint32_t index) -> const clap_event_header_t*
    {
        const auto& stored = static_cast<const InputEvents*> (list->ctx)->storage;
        // An index past the end yields null instead of reading outside storage: a list of 3 events
        // answers index 3 with null.
        return index < stored.size() ? reinterpret_cast<const clap_event_header_t*> (stored[index].data()) : nullptr;
    };
}

void InputEvents::addValue (clap_id id, double value, uint32_t time)
{
    clap_event_param_value_t event{};
    // The header's size tells a reader how much to copy; flags stay 0.
    event.header = { sizeof (event), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
    event.param_id = id;
    event.cookie = nullptr;
    // -1 in note_id, port_index, channel and key is CLAP's wildcard, so the value applies to the
    // parameter as a whole rather than to one note.
    event.note_id = -1;
    event.port_index = -1;
    event.channel = -1;
    event.key = -1;
    event.value = value;
    add (event.header);
}

void InputEvents::add (const clap_event_header_t& event)
{
    // Copies event.size bytes from the header's address, so the header must begin a complete event
    // of that size.
    const auto* bytes = reinterpret_cast<const unsigned char*> (&event);
    // Kept 8-byte aligned, as a host's own event list keeps its events.
    std::vector<unsigned char> copy (bytes, bytes + event.size);
    storage.push_back (std::move (copy));
}

OutputEvents::OutputEvents()
{
    events.ctx = this;
    events.try_push = [] (const clap_output_events_t* list, const clap_event_header_t* event)
    {
        auto& self = *static_cast<OutputEvents*> (list->ctx);
        // While refuseNext is positive each push fails and decrements it: with 2, the first two
        // pushes return false and the third is recorded.
        if (self.refuseNext > 0)
        {
            --self.refuseNext;
            return false;
        }
        // Every accepted event is recorded with its type and time; id and value keep their
        // defaults unless the type is read below.
        Event copy;
        copy.type = event->type;
        copy.time = event->time;
        // The size test keeps memcpy from reading past an event shorter than the struct its type
        // names.
        if (event->type == CLAP_EVENT_PARAM_VALUE && event->size >= sizeof (clap_event_param_value_t))
        {
            clap_event_param_value_t value;
            // memcpy reads the fields without relying on how the plug-in's event is aligned.
            std::memcpy (&value, event, sizeof (value));
            copy.id = value.param_id;
            copy.value = value.value;
        }
        else if ((event->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || event->type == CLAP_EVENT_PARAM_GESTURE_END) &&
                 event->size >= sizeof (clap_event_param_gesture_t))
        {
            clap_event_param_gesture_t gesture;
            std::memcpy (&gesture, event, sizeof (gesture));
            copy.id = gesture.param_id;
        }
        self.received.push_back (copy);
        return true;
    };
}

//==============================================================================
namespace
{
const clap_host_params_t hostParams{ [] (const clap_host_t* h, uint32_t flags)
                                     {
                                         // host_data holds the Host set in its constructor; every
                                         // callback in this namespace finds its counters through
                                         // it.
                                         auto& host = *static_cast<Host*> (h->host_data);
                                         ++host.rescans;
                                         // Every rescan counts in rescans; only one whose flags
                                         // include CLAP_PARAM_RESCAN_VALUES also counts in
                                         // valueRescans.
                                         if (flags & CLAP_PARAM_RESCAN_VALUES)
                                             ++host.valueRescans;
                                     },
                                     [] (const clap_host_t*, clap_id, uint32_t) {},
                                     [] (const clap_host_t* h)
                                     { ++static_cast<Host*> (h->host_data)->flushRequests; } };

const clap_host_state_t hostState{ [] (const clap_host_t* h) { ++static_cast<Host*> (h->host_data)->dirtyMarks; } };

const clap_host_latency_t hostLatency{ [] (const clap_host_t* h)
                                       { ++static_cast<Host*> (h->host_data)->latencyChanges; } };

const clap_host_log_t hostLog{ [] (const clap_host_t* h, int32_t severity, const char* message)
                               {
                                   // Each message is stored as severity, colon, text: severity 2
                                   // with text ok gives "2: ok"; a null message is stored as
                                   // (null).
                                   static_cast<Host*> (h->host_data)
                                       ->log.push_back (std::to_string (severity) + ": " +
                                                        (message != nullptr ? message : "(null)"));
                               } };

// Each check compares the caller with the thread the Host records for that role; audioThread is
// empty outside process and deactivate, so is_audio_thread is then false on every thread.
const clap_host_thread_check_t hostThreadCheck{
    [] (const clap_host_t* h) { return std::this_thread::get_id() == static_cast<Host*> (h->host_data)->mainThread; },
    [] (const clap_host_t* h) { return std::this_thread::get_id() == static_cast<Host*> (h->host_data)->audioThread; }
};

const clap_host_timer_support_t hostTimers{ [] (const clap_host_t* h, uint32_t period, clap_id* id)
                                            {
                                                auto& host = *static_cast<Host*> (h->host_data);
                                                // A null id pointer has nowhere to take the new id,
                                                // so registration fails.
                                                if (id == nullptr)
                                                    return false;
                                                // Hosts raise very short periods; the plug-in must cope.
                                                *id = static_cast<clap_id> (host.timers.size() + 1000);
                                                // Ids start at the number of timers plus 1000 and
                                                // move up to the first free one: with 1000 and 1002
                                                // registered the search starts at 1002 and settles
                                                // on 1003.
                                                while (host.timers.count (*id) != 0)
                                                    ++*id;
                                                // The period is stored raised to at least 10 ms: a
                                                // request for 1 is kept as 10, one for 50 as 50.
                                                host.timers[*id] = std::max<uint32_t> (period, 10);
                                                return true;
                                            },
                                            [] (const clap_host_t* h, clap_id id)
                                            { return static_cast<Host*> (h->host_data)->timers.erase (id) == 1; } };

const clap_host_posix_fd_support_t hostFds{ [] (const clap_host_t* h, int fd, uint32_t flags)
                                            {
                                                auto& fds = static_cast<Host*> (h->host_data)->fds;
                                                // Registration fails for a negative fd or one
                                                // already registered, since emplace leaves an
                                                // existing entry and reports false.
                                                return fd >= 0 && fds.emplace (fd, flags).second;
                                            },
                                            [] (const clap_host_t* h, int fd, uint32_t flags)
                                            {
                                                auto& fds = static_cast<Host*> (h->host_data)->fds;
                                                const auto found = fds.find (fd);
                                                // Only a registered fd can be modified; its flags
                                                // are replaced.
                                                if (found == fds.end())
                                                    return false;
                                                found->second = flags;
                                                return true;
                                            },
                                            [] (const clap_host_t* h, int fd)
                                            { return static_cast<Host*> (h->host_data)->fds.erase (fd) == 1; } };

// A host's window extension, for a plug-in that asks: nothing to resize or show here.
const clap_host_gui_t hostGui{ [] (const clap_host_t*) {},
                               [] (const clap_host_t*, uint32_t, uint32_t) { return false; },
                               [] (const clap_host_t*) { return false; }, [] (const clap_host_t*) { return false; },
                               [] (const clap_host_t*, bool) {} };
} // namespace

Host::Host()
{
    host.clap_version = CLAP_VERSION_INIT;
    // host_data is this Host, so it must stay at its address while a plug-in holds its
    // clap_host_t.
    host.host_data = this;
    host.name = "glimmerbox-clap-test-host";
    host.vendor = "";
    host.url = "";
    host.version = "1.0";
    host.get_extension = extension;
    // These requests are only counted; runCallbacks is what answers request_callback.
    host.request_restart = [] (const clap_host_t* h) { ++of (h).restartRequests; };
    host.request_process = [] (const clap_host_t* h) { ++of (h).processRequests; };
    host.request_callback = [] (const clap_host_t* h) { ++of (h).callbackRequests; };
}

const void* Host::extension (const clap_host_t* h, const char* id)
{
    auto& self = of (h);
    if (id == nullptr)
        return nullptr;
    // Timers, descriptors and the GUI are the main thread's alone.
    if (std::strcmp (id, CLAP_EXT_PARAMS) == 0)
        return &hostParams;
    if (std::strcmp (id, CLAP_EXT_STATE) == 0)
        return &hostState;
    if (std::strcmp (id, CLAP_EXT_LATENCY) == 0)
        return &hostLatency;
    if (std::strcmp (id, CLAP_EXT_LOG) == 0)
        return &hostLog;
    if (std::strcmp (id, CLAP_EXT_GUI) == 0)
        return &hostGui;
    // These three are withheld while their flag is cleared; the other extensions are always
    // offered.
    if (std::strcmp (id, CLAP_EXT_THREAD_CHECK) == 0)
        return self.offerThreadCheck ? &hostThreadCheck : nullptr;
    if (std::strcmp (id, CLAP_EXT_TIMER_SUPPORT) == 0)
        return self.offerTimers ? &hostTimers : nullptr;
    if (std::strcmp (id, CLAP_EXT_POSIX_FD_SUPPORT) == 0)
        return self.offerFds ? &hostFds : nullptr;
    return nullptr;
}

//==============================================================================
std::unique_ptr<Instance> Instance::create (const Library& library, Host& host, const char* id, std::string& error)
{
    const auto& factory = library.factory();
    // Made before create_plugin so every failure path below returns through its destructor, which
    // skips everything while object is null.
    std::unique_ptr<Instance> instance (new Instance (host));
    // The plug-in receives the Host's clap_host_t, so the Host must outlive the Instance.
    instance->object = factory.create_plugin (&factory, host.clap(), id);
    if (instance->object == nullptr)
    {
        error = std::string ("the factory made no plug-in of ID ") + id;
        return nullptr;
    }
    const auto& p = *instance->object;
    if (p.init == nullptr || p.destroy == nullptr || p.activate == nullptr || p.deactivate == nullptr ||
        p.start_processing == nullptr || p.stop_processing == nullptr || p.reset == nullptr || p.process == nullptr ||
        p.get_extension == nullptr || p.on_main_thread == nullptr)
    {
        error = std::string ("plug-in ") + id + " lacks a function";
        instance->object = nullptr; // never initialised: not destroyed either
        return nullptr;
    }
    // A plug-in whose init fails was still created, so it is destroyed here before object is
    // cleared.
    if (! p.init (&p))
    {
        error = std::string ("plug-in ") + id + ": init failed";
        p.destroy (&p);
        instance->object = nullptr;
        return nullptr;
    }
    return instance;
}

Instance::~Instance()
{
    if (object == nullptr)
        return;
    // Processing is stopped and the plug-in deactivated before destroy.
    deactivate();
    object->destroy (object);
}

bool Instance::activate (double sampleRate, uint32_t maxFrames)
{
    // Minimum frames 1 and maximum the caller's, so any block from 1 to maxFrames is allowed;
    // active records whether the plug-in accepted.
    active = object->activate (object, sampleRate, 1, maxFrames);
    return active;
}

void Instance::deactivate()
{
    // stop_processing runs with the caller registered as audio thread, so the plug-in's thread
    // check sees the role it expects; the role is cleared again afterwards.
    if (processing)
    {
        host.audioThread = std::this_thread::get_id();
        object->stop_processing (object);
        host.audioThread = {};
        processing = false;
    }
    // deactivate is called only after a successful activate, so a second call to this method does
    // nothing.
    if (active)
        object->deactivate (object);
    active = false;
}

clap_process_status Instance::process (std::vector<std::vector<float>>& inputs,
                                       std::vector<std::vector<float>>& outputs, const InputEvents& in,
                                       OutputEvents& out)
{
    // The caller's channels are swapped into one input and one output port, so no samples are
    // copied, and swapped back after the block.
    std::vector<Port> inputPorts (1), outputPorts (1);
    inputPorts[0].swap (inputs);
    outputPorts[0].swap (outputs);
    // The block length is the first input channel's length: two channels of 256 samples give 256
    // frames, and no input channel gives 0.
    const auto frames = static_cast<uint32_t> (inputPorts[0].empty() ? 0 : inputPorts[0].front().size());
    const auto status = process (inputPorts, outputPorts, frames, in, out);
    inputs.swap (inputPorts[0]);
    outputs.swap (outputPorts[0]);
    return status;
}

clap_process_status Instance::process (std::vector<Port>& inputPorts, std::vector<Port>& outputPorts, uint32_t frames,
                                       const InputEvents& in, OutputEvents& out)
{
    // The calling thread is the audio thread for the whole block, start_processing included.
    host.audioThread = std::this_thread::get_id();
    // start_processing is tried before each block while not processing; if it fails, this block
    // returns CLAP_PROCESS_ERROR and the next call tries again.
    if (! processing)
        processing = object->start_processing (object);

    const auto buffersOf = [] (std::vector<Port>& ports, std::vector<std::vector<float*>>& pointers)
    {
        std::vector<clap_audio_buffer_t> buffers;
        // pointers keeps each port's channel-pointer array alive outside the lambda, because the
        // clap_audio_buffer_t built below stores only its address.
        pointers.resize (ports.size());
        for (size_t i = 0; i < ports.size(); ++i)
        {
            for (auto& channel : ports[i])
                pointers[i].push_back (channel.data());
            // 32-bit data only, with channel_count from the port's channels, zero latency and no
            // constant mask.
            buffers.push_back ({ pointers[i].data(), nullptr, static_cast<uint32_t> (ports[i].size()), 0, 0 });
        }
        return buffers;
    };
    std::vector<std::vector<float*>> inputPointers, outputPointers;
    auto inputs = buffersOf (inputPorts, inputPointers);
    auto outputs = buffersOf (outputPorts, outputPointers);

    clap_process_t block{};
    // steady_time counts frames since the first block: after blocks of 256 and 128 frames the next
    // starts at 384.
    block.steady_time = steadyTime;
    block.frames_count = frames;
    block.transport = nullptr;
    block.audio_inputs = inputs.data();
    block.audio_outputs = outputs.data();
    block.audio_inputs_count = static_cast<uint32_t> (inputs.size());
    block.audio_outputs_count = static_cast<uint32_t> (outputs.size());
    block.in_events = in.list();
    block.out_events = out.list();
    // Without processing started, the plug-in's process is not called; steadyTime still advances
    // by the block length.
    const auto status = processing ? object->process (object, &block) : CLAP_PROCESS_ERROR;
    steadyTime += frames;
    host.audioThread = {};
    return status;
}

void Instance::flush (const InputEvents& in, OutputEvents& out)
{
    // Flush happens only for a plug-in offering the params extension; otherwise the events are not
    // delivered and out stays unchanged.
    if (const auto* params = extension<clap_plugin_params_t> (CLAP_EXT_PARAMS))
        params->flush (object, in.list(), out.list());
}

namespace
{
// Context for the state stream callbacks: written is set when saving, read and position when
// loading, and piece caps each transfer.
struct Stream
{
    std::vector<unsigned char>* written = nullptr;
    const std::vector<unsigned char>* read = nullptr;
    size_t position = 0;
    size_t piece = 0;
};
} // namespace

bool Instance::save (std::vector<unsigned char>& bytes, size_t piece)
{
    const auto* state = extension<clap_plugin_state_t> (CLAP_EXT_STATE);
    if (state == nullptr)
        return false;
    // Cleared first, so bytes holds only what this save wrote, even when save fails.
    bytes.clear();
    Stream stream{ &bytes, nullptr, 0, piece };
    clap_ostream_t out{ &stream,
                        [] (const clap_ostream_t* s, const void* buffer, uint64_t size) -> int64_t
                        {
                            auto& st = *static_cast<Stream*> (s->ctx);
                            // At most piece bytes are taken a call, so the plug-in must loop on
                            // short writes: with piece 3 a 10-byte write returns 3.
                            const auto n = std::min<uint64_t> (size, st.piece);
                            const auto* from = static_cast<const unsigned char*> (buffer);
                            st.written->insert (st.written->end(), from, from + n);
                            return static_cast<int64_t> (n);
                        } };
    return state->save (object, &out);
}

bool Instance::load (const std::vector<unsigned char>& bytes, size_t piece)
{
    const auto* state = extension<clap_plugin_state_t> (CLAP_EXT_STATE);
    if (state == nullptr)
        return false;
    Stream stream{ nullptr, &bytes, 0, piece };
    clap_istream_t in{ &stream,
                       [] (const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t
                       {
                           auto& st = *static_cast<Stream*> (s->ctx);
                           // Reads the smallest of the request, piece and bytes left: with 10
                           // bytes, position 8 and piece 4, a 16-byte read gives 2, and the next
                           // gives 0, marking the end.
                           const auto n = std::min<uint64_t> ({ size, st.piece, st.read->size() - st.position });
                           std::memcpy (buffer, st.read->data() + st.position, n);
                           st.position += n;
                           return static_cast<int64_t> (n);
                       } };
    return state->load (object, &in);
}

void Instance::runCallbacks()
{
    // The count is reset before on_main_thread, so a request made during the callback waits for
    // the next run; several requests before a run give one call.
    if (host.callbackRequests > 0)
    {
        host.callbackRequests = 0;
        object->on_main_thread (object);
    }
}
} // namespace glimmerbox::claptest
