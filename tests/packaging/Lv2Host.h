#pragma once

// A small LV2 host on lilv, the library of Debian's LV2 tools: it finds the plug-in in its bundle,
// instantiates it with the features it asks for, runs audio through it block by block and saves and
// restores its state through the plug-in's state interface.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lv2host
{
/** The URIs a host and the plug-in agree on, as numbers. */
class UridMap
{
public:
    UridMap();
    LV2_URID map (const char* uri);
    std::string unmap (LV2_URID) const;

    LV2_URID_Map mapFeature;

private:
    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> uris;
};

/** The world of LV2 data with one bundle loaded, and the plug-in it holds. */
class World
{
public:
    World (const std::string& bundleFolder, const std::string& pluginUri);
    ~World();

    const LilvPlugin* getPlugin() const noexcept { return plugin; }
    std::string getName() const;

    /** The parameters a host can set by message (the plug-in's writable properties). */
    std::vector<std::string> getParameterUris() const;

    /** The label the plug-in data gives a parameter. */
    std::string getLabel (const std::string& parameterUri) const;

    LilvWorld* world = nullptr;

private:
    const LilvPlugin* plugin = nullptr;
};

/** Where the host's transport stands, as LV2's time:Position object says it. */
struct TimePosition
{
    double beatsPerMinute = 120.0;
    double speed = 1.0; // 0 while the transport is stopped
    int64_t bar = 0;
    double beat = 0.0;
    int32_t beatUnit = 4;
    double beatsPerBar = 4.0;
    int64_t frame = 0;
};

/** One running instance, stereo in and out, with every control port at its default. */
class Instance
{
public:
    Instance (World&, double sampleRate, int maxBlockSize);
    ~Instance();

    bool isReady() const noexcept { return instance != nullptr; }

    /** Sets a control input port by its symbol before the next block. */
    bool setControl (const std::string& symbol, float value);

    /** Sends a parameter's plain value with the next block, as a patch:Set message. */
    void setParameter (const std::string& parameterUri, float value);

    /** Sends the transport's position with the next block only, as hosts send it when it changes. */
    void setPosition (const TimePosition& position) { pendingPosition = position; }

    void process (const float* left, const float* right, float* outLeft, float* outRight, int numSamples);

    /** The plug-in's state through its state interface: property URI to its value as text. */
    std::map<std::string, std::string> saveState();
    bool restoreState (const std::map<std::string, std::string>& properties);

private:
    /** The block's event sequence: the parameter messages and the position sent since the last block. */
    void writeInputEvents (std::vector<uint64_t>& buffer);
    void writePosition (LV2_Atom_Forge&, const TimePosition&);

    struct Port
    {
        enum class Kind
        {
            audioIn,
            audioOut,
            control,
            atomIn,
            atomOut,
            other
        } kind = Kind::other;
        std::string symbol;
        float value = 0.0f;
    };

    World& owner;
    UridMap urids;
    int32_t maxBlock;
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> featureStore;
    std::vector<const LV2_Feature*> features;
    std::vector<Port> ports;
    std::vector<std::vector<uint64_t>> atomBuffers; // 64-bit words keep the atoms aligned
    std::vector<std::pair<std::string, float>> pendingParameters;
    std::optional<TimePosition> pendingPosition;
    LilvInstance* instance = nullptr;
};
} // namespace lv2host
