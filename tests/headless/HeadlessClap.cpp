// The plug-in through the CLAP binary interface, by a host that offers none of its services.

#include "HeadlessPlugin.h"

#include "formats/ClapInterface.h"

#include <algorithm>

namespace headless
{
namespace
{
// The id of the one parameter this host sets; setParameter sends every value to it.
constexpr clap_id parameterId = 2;

const clap_plugin_entry_t* entryOf (void* library)
{
    // Looks up the exported clap_entry symbol in the loaded library; the result is null if the
    // symbol is absent.
    return static_cast<const clap_plugin_entry_t*> (::dlsym (library, "clap_entry"));
}

class ClapPlugin final : public Plugin
{
public:
    // The host object the plug-in keeps a pointer to lives as long as this object does.
    ClapPlugin()
    {
        host.clap_version = CLAP_VERSION_INIT;
        host.host_data = this;
        host.name = "glimmerbox-headless-probe";
        host.vendor = "";
        host.url = "";
        host.version = "1";
        // Returning null for every extension gives the plug-in no host services.
        host.get_extension = [] (const clap_host_t*, const char*) -> const void* { return nullptr; };
        // The chained assignment gives all three request callbacks the same no-op.
        host.request_restart = host.request_process = host.request_callback = [] (const clap_host_t*) {};
    }

    ~ClapPlugin() override
    {
        // The flags record which steps of start succeeded, so only those are undone, in reverse
        // order.
        if (plugin == nullptr)
            return;
        if (processing)
            plugin->stop_processing (plugin);
        if (active)
            plugin->deactivate (plugin);
        plugin->destroy (plugin);
    }

    bool start (const clap_plugin_factory_t& factory, const char* id, std::string& error)
    {
        plugin = factory.create_plugin (&factory, &host, id);
        if (plugin == nullptr)
        {
            error = "the CLAP factory made no plug-in";
            return false;
        }
        if (! plugin->init (plugin))
        {
            // After a failed init the plug-in is destroyed and the pointer cleared, so the
            // destructor does nothing more.
            plugin->destroy (plugin);
            plugin = nullptr;
            error = "the CLAP plug-in did not initialise";
            return false;
        }
        params = static_cast<const clap_plugin_params_t*> (plugin->get_extension (plugin, CLAP_EXT_PARAMS));
        state = static_cast<const clap_plugin_state_t*> (plugin->get_extension (plugin, CLAP_EXT_STATE));
        // Activates with a minimum of 1 frame and a maximum of blockSize frames per block.
        active = plugin->activate (plugin, sampleRate, 1, static_cast<uint32_t> (blockSize));
        // start_processing is only tried after activation has succeeded.
        processing = active && plugin->start_processing (plugin);
        if (params == nullptr || state == nullptr || ! processing)
        {
            error = "the CLAP plug-in lacks parameters or state, or would not start";
            return false;
        }
        return true;
    }

    void process (const float* const* inputs, float* const* outputs) override
    {
        // Passes the caller's two channel pointers as one stereo port with no latency and no
        // constant-channel mask. The const_cast is needed because CLAP's buffer type holds
        // non-const pointers.
        clap_audio_buffer_t in{ const_cast<float**> (inputs), nullptr, 2, 0, 0 };
        clap_audio_buffer_t out{ const_cast<float**> (outputs), nullptr, 2, 0, 0 };
        clap_process_t block{};
        // A steady_time of -1 tells the plug-in that no sample clock is available.
        block.steady_time = -1;
        block.frames_count = blockSize;
        block.audio_inputs = &in;
        block.audio_outputs = &out;
        block.audio_inputs_count = block.audio_outputs_count = 1;
        // The block carries no input events, and any output events are thrown away.
        block.in_events = &noEvents;
        block.out_events = &ignoredEvents;
        plugin->process (plugin, &block);
    }

    // Through flush, between blocks, as a host that is not processing does. The range is 0 to 1, so
    // the normalised value is the value.
    void setParameter (float value) override
    {
        clap_event_param_value_t event{};
        event.header = { sizeof (event), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
        event.param_id = parameterId;
        // The value -1 in note_id, port_index, channel and key marks them as unspecified, so the
        // value is not tied to one note.
        event.note_id = -1;
        event.port_index = event.channel = event.key = -1;
        event.value = value;
        // A one-event list: its size is always 1, and get ignores the index and returns the header
        // of the event reached through ctx, which lives on the stack until flush returns.
        const clap_input_events_t one{ &event, [] (const clap_input_events_t*) -> uint32_t { return 1; },
                                       [] (const clap_input_events_t* list, uint32_t) -> const clap_event_header_t*
                                       { return &static_cast<const clap_event_param_value_t*> (list->ctx)->header; } };
        // Processing is stopped around flush so that flush is called while the plug-in is not
        // processing; it is restarted afterwards.
        plugin->stop_processing (plugin);
        params->flush (plugin, &one, &ignoredEvents);
        plugin->start_processing (plugin);
    }

    std::vector<char> saveState() override
    {
        std::vector<char> saved;
        clap_ostream_t stream{ &saved,
                               [] (const clap_ostream_t* s, const void* data, uint64_t size) -> int64_t
                               {
                                   // Appends each chunk to saved and reports every byte as
                                   // written.
                                   auto& bytes = *static_cast<std::vector<char>*> (s->ctx);
                                   const auto* from = static_cast<const char*> (data);
                                   bytes.insert (bytes.end(), from, from + size);
                                   return static_cast<int64_t> (size);
                               } };
        // A failed save returns an empty vector, even if some bytes were already written.
        return state->save (plugin, &stream) ? saved : std::vector<char>();
    }

    bool restoreState (const std::vector<char>& saved) override
    {
        struct Reading
        {
            const std::vector<char>& bytes;
            size_t position = 0;
        } reading{ saved };
        clap_istream_t stream{ &reading,
                               [] (const clap_istream_t* s, void* data, uint64_t size) -> int64_t
                               {
                                   auto& r = *static_cast<Reading*> (s->ctx);
                                   // Copies at most what remains and returns 0 once the end is
                                   // reached. For example, with 10 bytes, position 8 and a request
                                   // of 4, only 2 bytes are copied.
                                   const auto n = std::min<uint64_t> (size, r.bytes.size() - r.position);
                                   std::memcpy (data, r.bytes.data() + r.position, n);
                                   r.position += n;
                                   return static_cast<int64_t> (n);
                               } };
        return state->load (plugin, &stream);
    }

private:
    clap_host_t host{};
    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_state_t* state = nullptr;
    bool active = false, processing = false;

    // An empty input list: size is 0 and get returns null.
    const clap_input_events_t noEvents{ nullptr, [] (const clap_input_events_t*) -> uint32_t { return 0; },
                                        [] (const clap_input_events_t*, uint32_t) -> const clap_event_header_t*
                                        { return nullptr; } };
    // Accepts every event the plug-in pushes by returning true, and keeps none of them.
    const clap_output_events_t ignoredEvents{ nullptr, [] (const clap_output_events_t*, const clap_event_header_t*)
                                              { return true; } };
};
} // namespace

std::unique_ptr<Plugin> createClap (void* library, const std::string& path, std::string& error)
{
    const auto* entry = entryOf (library);
    if (entry == nullptr || ! entry->init (path.c_str()))
    {
        error = "no CLAP entry, or it refused to start";
        return nullptr;
    }
    // Only the plug-in factory is asked for, and only its first descriptor, index 0, is used.
    const auto* factory = static_cast<const clap_plugin_factory_t*> (entry->get_factory (CLAP_PLUGIN_FACTORY_ID));
    const auto* descriptor = factory != nullptr ? factory->get_plugin_descriptor (factory, 0) : nullptr;
    if (descriptor == nullptr)
    {
        error = "the CLAP factory describes no plug-in";
        return nullptr;
    }
    auto plugin = std::make_unique<ClapPlugin>();
    // On failure start has set the error, and the unique_ptr's destructor undoes whatever start
    // had done.
    if (! plugin->start (*factory, descriptor->id, error))
        return nullptr;
    return plugin;
}

bool exitClap (void* library)
{
    const auto* entry = entryOf (library);
    if (entry == nullptr)
        return false;
    // Only the entry is de-initialised; false means the library exports no clap_entry.
    entry->deinit();
    return true;
}
} // namespace headless
