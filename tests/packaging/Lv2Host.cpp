/*
 * Loads one LV2 bundle through lilv, runs its plug-in in stereo blocks and moves its state in and
 * out as text. An Instance borrows its World's lilv data, so the World has to outlive it. The
 * constructor sets up features, ports and fixed buffers once; process() then connects the audio,
 * writes the queued events and runs the plug-in. One UridMap per instance serves the plug-in, the
 * event writer and the state callbacks, so a number means the same URI to all of them. Callers
 * check isReady() first, because process() and the state calls use the instance without a null
 * test.
 */
#include "Lv2Host.h"

#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>

#include <cmath>
#include <cstring>

namespace lv2host
{
namespace
{
// Frees a node at the end of its scope. It is only for nodes the caller owns: a borrowed one, such
// as the result of lilv_plugin_get_uri(), would be freed twice. Copying is deleted for the same
// reason.
struct Node
{
    explicit Node (LilvNode* n) : node (n) {}
    ~Node() { lilv_node_free (node); }
    Node (const Node&) = delete;
    Node& operator= (const Node&) = delete;

    LilvNode* node;
};

// The text is copied, so it outlives the node, and a null node becomes an empty string.
std::string asText (const LilvNode* node)
{
    return node != nullptr ? lilv_node_as_string (node) : std::string();
}

// 1024 words of 8 bytes give each atom port 8192 bytes, which must hold all of a block's events
// with their headers.
constexpr size_t atomCapacityWords = 1024;
constexpr size_t atomCapacity = atomCapacityWords * sizeof (uint64_t);
} // namespace

//==============================================================================
UridMap::UridMap()
{
    // The plug-in calls back through this pointer, so the map must stay at one address for as long
    // as the plug-in lives.
    mapFeature.handle = this;
    mapFeature.map = [] (LV2_URID_Map_Handle handle, const char* uri) { return static_cast<UridMap*> (handle)->map (uri); };
}

LV2_URID UridMap::map (const char* uri)
{
    // The next free number is offered, but emplace() keeps an existing entry, so a known URI
    // returns its old number. The first URI gets 1 and the second 2; 0 stays unused because LV2
    // reserves it for no URI.
    const auto [entry, isNew] = ids.emplace (uri, (LV2_URID) uris.size() + 1);
    if (isNew)
        uris.push_back (uri);
    return entry->second;
}

std::string UridMap::unmap (LV2_URID id) const
{
    // Numbers start at 1 and the list at 0: with three URIs, 3 reads uris[2], while 0 and 4 give
    // an empty string.
    return id >= 1 && id <= uris.size() ? uris[id - 1] : std::string();
}

//==============================================================================
World::World (const std::string& bundleFolder, const std::string& pluginUri)
{
    world = lilv_world_new();
    // lilv expects a bundle's URI to end in a slash, which the caller's folder path leaves out.
    Node bundle (lilv_new_file_uri (world, nullptr, (bundleFolder + "/").c_str()));
    lilv_world_load_bundle (world, bundle.node);

    Node uri (lilv_new_uri (world, pluginUri.c_str()));
    // Borrowed from the world and never freed separately. It stays null when the bundle has no
    // plug-in with this URI.
    plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri.node);

    // lilv reads a plug-in's own data on its first question about it; the world's queries need it now.
    if (plugin != nullptr)
        lilv_world_load_resource (world, lilv_plugin_get_uri (plugin));
}

World::~World()
{
    lilv_world_free (world);
}

std::string World::getName() const
{
    // This and getParameterUris() need a plug-in that was found, so test getPlugin() first.
    Node name (lilv_plugin_get_name (plugin));
    return asText (name.node);
}

std::vector<std::string> World::getParameterUris() const
{
    std::vector<std::string> uris;
    Node writable (lilv_new_uri (world, LV2_PATCH__writable));
    // The null object is a wildcard: the query returns every value of patch:writable on the
    // plug-in. No match leaves the list empty.
    if (auto* nodes = lilv_world_find_nodes (world, lilv_plugin_get_uri (plugin), writable.node, nullptr))
    {
        LILV_FOREACH (nodes, i, nodes)
        uris.push_back (asText (lilv_nodes_get (nodes, i)));
        lilv_nodes_free (nodes);
    }
    return uris;
}

std::string World::getLabel (const std::string& parameterUri) const
{
    Node subject (lilv_new_uri (world, parameterUri.c_str()));
    Node label (lilv_new_uri (world, LILV_NS_RDFS "label"));
    // A parameter without a label gives a null node and so an empty string.
    Node value (lilv_world_get (world, subject.node, label.node, nullptr));
    return asText (value.node);
}

//==============================================================================
Instance::Instance (World& w, double sampleRate, int maxBlockSize)
    : owner (w),
      maxBlock (maxBlockSize)
{
    auto* plugin = owner.getPlugin();
    if (plugin == nullptr)
        return;

    // The option holds a pointer to maxBlock, not its value, so both are members. The zeroed entry
    // ends the array.
    options = { { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t),
                  urids.map (LV2_ATOM__Int), &maxBlock },
                { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
    // boundedBlockLength carries no data; it is a promise that no block exceeds maxBlock, which
    // callers of process() have to keep.
    featureStore = { { LV2_URID__map, &urids.mapFeature },
                     { LV2_OPTIONS__options, options.data() },
                     { LV2_BUF_SIZE__boundedBlockLength, nullptr } };
    // These pointers lead into featureStore, which must not grow from here on. The list ends with
    // a null and is used again for saving and restoring state.
    for (auto& feature : featureStore)
        features.push_back (&feature);
    features.push_back (nullptr);

    Node audio (lilv_new_uri (owner.world, LV2_CORE__AudioPort)), control (lilv_new_uri (owner.world, LV2_CORE__ControlPort));
    Node atom (lilv_new_uri (owner.world, LV2_ATOM__AtomPort)), input (lilv_new_uri (owner.world, LV2_CORE__InputPort));

    const auto numPorts = lilv_plugin_get_num_ports (plugin);
    std::vector<float> defaults (numPorts);
    // Ports without a default come back as NaN, which becomes 0 below.
    lilv_plugin_get_port_ranges_float (plugin, nullptr, nullptr, defaults.data());

    // Sized once, before any address is handed out: growing either vector later would leave the
    // plug-in writing to freed memory.
    ports.resize (numPorts);
    atomBuffers.resize (numPorts);
    for (uint32_t i = 0; i < numPorts; ++i)
    {
        const auto* port = lilv_plugin_get_port_by_index (plugin, i);
        const auto isInput = lilv_port_is_a (plugin, port, input.node);
        auto& info = ports[i];
        info.symbol = asText (lilv_port_get_symbol (plugin, port));
        if (lilv_port_is_a (plugin, port, audio.node))
        {
            info.kind = isInput ? Port::Kind::audioIn : Port::Kind::audioOut;
        }
        else if (lilv_port_is_a (plugin, port, control.node))
        {
            // Output controls such as latency are included, so the plug-in has a place to write
            // them.
            info.kind = Port::Kind::control;
            info.value = std::isnan (defaults[i]) ? 0.0f : defaults[i];
        }
        else if (lilv_port_is_a (plugin, port, atom.node))
        {
            info.kind = isInput ? Port::Kind::atomIn : Port::Kind::atomOut;
            atomBuffers[i].resize (atomCapacityWords);
        }
    }

    instance = lilv_plugin_instantiate (plugin, sampleRate, features.data());
    if (instance == nullptr)
        return;

    // Control values and atom buffers keep their addresses, so one connection lasts. Audio ports
    // are left to process(), whose buffers change with each call.
    for (uint32_t i = 0; i < numPorts; ++i)
    {
        if (ports[i].kind == Port::Kind::control)
            lilv_instance_connect_port (instance, i, &ports[i].value);
        else if (! atomBuffers[i].empty())
            lilv_instance_connect_port (instance, i, atomBuffers[i].data());
    }
    lilv_instance_activate (instance);
}

Instance::~Instance()
{
    if (instance != nullptr)
    {
        // Matches the activation at the end of the constructor and must come before the instance
        // is freed.
        lilv_instance_deactivate (instance);
        lilv_instance_free (instance);
    }
}

bool Instance::setControl (const std::string& symbol, float value)
{
    for (auto& port : ports)
        if (port.kind == Port::Kind::control && port.symbol == symbol)
        {
            // The plug-in is connected to this very float, so its next run sees the new value. An
            // unknown symbol changes nothing and returns false.
            port.value = value;
            return true;
        }
    return false;
}

void Instance::setParameter (const std::string& parameterUri, float value)
{
    // Values are queued in call order, so when a parameter is set twice before a block, both
    // messages go out and the later one comes last.
    pendingParameters.emplace_back (parameterUri, value);
}

void Instance::writeInputEvents (std::vector<uint64_t>& buffer)
{
    LV2_Atom_Forge forge;
    lv2_atom_forge_init (&forge, &urids.mapFeature);
    lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (buffer.data()), atomCapacity);

    LV2_Atom_Forge_Frame sequence;
    // Written even when nothing is queued, because the empty sequence replaces the last block's
    // events, which would otherwise be delivered again.
    lv2_atom_forge_sequence_head (&forge, &sequence, 0);
    for (const auto& [uri, value] : pendingParameters)
    {
        LV2_Atom_Forge_Frame object;
        // All events are stamped at frame 0, so they apply from the start of the block and their
        // times never run backwards.
        lv2_atom_forge_frame_time (&forge, 0);
        lv2_atom_forge_object (&forge, &object, 0, urids.map (LV2_PATCH__Set));
        lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__property));
        lv2_atom_forge_urid (&forge, urids.map (uri.c_str()));
        lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__value));
        lv2_atom_forge_float (&forge, value);
        lv2_atom_forge_pop (&forge, &object);
    }
    if (pendingPosition.has_value())
        writePosition (forge, *pendingPosition);
    // Frames close in reverse order of opening, so the sequence is popped after the objects inside
    // it.
    lv2_atom_forge_pop (&forge, &sequence);
    // Emptying the queues makes each message go out once.
    pendingParameters.clear();
    pendingPosition.reset();
}

// Expects an open sequence in the forge. Each key is followed by its value, and the value's atom
// type matters to the reader: bar and frame are 64-bit integers, beat is a double, and speed,
// beats per bar and tempo are narrowed to float.
void Instance::writePosition (LV2_Atom_Forge& forge, const TimePosition& position)
{
    LV2_Atom_Forge_Frame object;
    lv2_atom_forge_frame_time (&forge, 0);
    lv2_atom_forge_object (&forge, &object, 0, urids.map (LV2_TIME__Position));
    lv2_atom_forge_key (&forge, urids.map (LV2_TIME__frame));
    lv2_atom_forge_long (&forge, position.frame);
    lv2_atom_forge_key (&forge, urids.map (LV2_TIME__speed));
    lv2_atom_forge_float (&forge, (float) position.speed);
    lv2_atom_forge_key (&forge, urids.map (LV2_TIME__bar));
    lv2_atom_forge_long (&forge, position.bar);
    lv2_atom_forge_key (&forge, urids.map (LV2_TIME__beat));
    lv2_atom_forge_double (&forge, position.beat);
    lv2_atom_forge_key (&forge, urids.map (LV2_TIME__beatUnit));
    lv2_atom_forge_int (&forge, position.beatUnit);
    lv2_atom_forge_key (&forge, urids.map (LV2_TIME__beatsPerBar));
    lv2_atom_forge_float (&forge, (float) position.beatsPerBar);
    lv2_atom_forge_key (&forge, urids.map (LV2_TIME__beatsPerMinute));
    lv2_atom_forge_float (&forge, (float) position.beatsPerMinute);
    lv2_atom_forge_pop (&forge, &object);
}

void Instance::process (const float* left, const float* right, float* outLeft, float* outRight, int numSamples)
{
    int audioIn = 0, audioOut = 0;
    for (uint32_t i = 0; i < ports.size(); ++i)
    {
        switch (ports[i].kind)
        {
            case Port::Kind::audioIn:
                // The first audio input in port order gets the left channel and any later one the
                // right; outputs follow the same rule. The cast is needed because LV2 connects
                // every port through a non-const pointer.
                lilv_instance_connect_port (instance, i, const_cast<float*> (audioIn++ == 0 ? left : right));
                break;
            case Port::Kind::audioOut:
                lilv_instance_connect_port (instance, i, audioOut++ == 0 ? outLeft : outRight);
                break;
            case Port::Kind::atomIn:
                writeInputEvents (atomBuffers[i]);
                break;
            case Port::Kind::atomOut:
            {
                // Before the run, the header tells the plug-in how much room it has: 8192 bytes
                // less the 8-byte header, 8184. The plug-in overwrites the header with its own
                // output, so it is reset for each block.
                auto* chunk = reinterpret_cast<LV2_Atom*> (atomBuffers[i].data());
                chunk->size = (uint32_t) (atomCapacity - sizeof (LV2_Atom));
                chunk->type = urids.map (LV2_ATOM__Chunk);
                break;
            }
            case Port::Kind::control:
            case Port::Kind::other:
                break;
        }
    }
    lilv_instance_run (instance, (uint32_t) numSamples);
}

namespace
{
// What the state callbacks reach through their handle: saving fills the values, restoring looks
// them up.
struct StateProperties
{
    UridMap& urids;
    std::map<std::string, std::string> values;
};
} // namespace

std::map<std::string, std::string> Instance::saveState()
{
    auto* interface = static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
    if (interface == nullptr)
        return {};

    StateProperties saved { urids, {} };
    // LV2 takes a plain function pointer, so the lambda captures nothing and gets its target from
    // the handle.
    auto store = [] (LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t type, uint32_t) -> LV2_State_Status {
        auto& target = *static_cast<StateProperties*> (handle);
        if (type != target.urids.map (LV2_ATOM__String))
            return LV2_STATE_ERR_BAD_TYPE;
        // The value is copied, since it need not outlast this call. Text stops at the first null
        // character within the given size, so "abc" stored as 4 bytes becomes 3 characters.
        target.values[target.urids.unmap (key)] = std::string (static_cast<const char*> (value), strnlen (static_cast<const char*> (value), size));
        return LV2_STATE_SUCCESS;
    };
    // A failed save gives the same empty map as a plug-in without the state interface.
    if (interface->save (lilv_instance_get_handle (instance), store, &saved, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features.data()) != LV2_STATE_SUCCESS)
        return {};
    return saved.values;
}

bool Instance::restoreState (const std::map<std::string, std::string>& properties)
{
    auto* interface = static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
    if (interface == nullptr)
        return false;

    StateProperties given { urids, properties };
    auto retrieve = [] (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) -> const void* {
        auto& source = *static_cast<StateProperties*> (handle);
        // A key that is not among the given properties returns null, which tells the plug-in that
        // the property is absent.
        const auto found = source.values.find (source.urids.unmap (key));
        if (found == source.values.end())
            return nullptr;
        *size = found->second.size() + 1;
        *type = source.urids.map (LV2_ATOM__String);
        *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
        // This points into the copy held by given, which lives until restore() has returned. The
        // reported size counts the closing null, so "abc" is 4 bytes.
        return found->second.c_str();
    };
    return interface->restore (lilv_instance_get_handle (instance), retrieve, &given, 0, features.data()) == LV2_STATE_SUCCESS;
}
} // namespace lv2host
