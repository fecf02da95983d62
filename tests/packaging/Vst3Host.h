#pragma once

// A small VST3 host written against the SDK interfaces alone, so the tests see the module exactly as
// a host application does: through the exported entry points and the factory.

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/base/smartpointer.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace vst3host
{
using Steinberg::IPtr;

std::string toUtf8 (const Steinberg::Vst::TChar* text);

/** The module file inside a VST3 bundle on this platform. */
std::string moduleFileInBundle (const std::string& bundle);

/** A loaded module: the shared library opened, ModuleEntry called, the factory taken. */
class Module
{
public:
    explicit Module (const std::string& bundle);
    ~Module();

    bool isLoaded() const noexcept { return factory != nullptr; }
    bool exports (const char* symbol) const;
    Steinberg::IPluginFactory* getFactory() const noexcept { return factory.get(); }

    template <typename Interface>
    IPtr<Interface> create (const Steinberg::TUID classId) const
    {
        void* object = nullptr;
        if (factory == nullptr || factory->createInstance (classId, Interface::iid, &object) != Steinberg::kResultOk)
            return {};
        return Steinberg::owned (static_cast<Interface*> (object));
    }

private:
    void* library = nullptr;
    bool entered = false;
    IPtr<Steinberg::IPluginFactory> factory;
};

/** Reference counting shared by the host-side objects; they live on the test's stack or heap. */
#define VESPER_TEST_REFCOUNT                                                 \
    Steinberg::uint32 PLUGIN_API addRef() override { return ++references; }  \
    Steinberg::uint32 PLUGIN_API release() override { return --references; } \
    std::atomic<Steinberg::uint32> references { 1 };

class HostApplication final : public Steinberg::Vst::IHostApplication
{
public:
    Steinberg::tresult PLUGIN_API getName (Steinberg::Vst::String128 name) override;
    Steinberg::tresult PLUGIN_API createInstance (Steinberg::TUID, Steinberg::TUID, void** object) override;
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queried, void** object) override;
    VESPER_TEST_REFCOUNT
};

class MemoryStream final : public Steinberg::IBStream
{
public:
    MemoryStream() = default;
    explicit MemoryStream (std::vector<char> content) : bytes (std::move (content)) {}

    const std::vector<char>& getBytes() const noexcept { return bytes; }

    Steinberg::tresult PLUGIN_API read (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override;
    Steinberg::tresult PLUGIN_API write (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesWritten) override;
    Steinberg::tresult PLUGIN_API seek (Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override;
    Steinberg::tresult PLUGIN_API tell (Steinberg::int64* pos) override;
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queried, void** object) override;
    VESPER_TEST_REFCOUNT

private:
    std::vector<char> bytes;
    size_t position = 0;
};

class ValueQueue final : public Steinberg::Vst::IParamValueQueue
{
public:
    explicit ValueQueue (Steinberg::Vst::ParamID id) : parameter (id) {}

    Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return parameter; }
    Steinberg::int32 PLUGIN_API getPointCount() override { return (Steinberg::int32) points.size(); }
    Steinberg::tresult PLUGIN_API getPoint (Steinberg::int32 index, Steinberg::int32& sampleOffset, Steinberg::Vst::ParamValue& value) override;
    Steinberg::tresult PLUGIN_API addPoint (Steinberg::int32 sampleOffset, Steinberg::Vst::ParamValue value, Steinberg::int32& index) override;
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queried, void** object) override;
    VESPER_TEST_REFCOUNT

private:
    Steinberg::Vst::ParamID parameter;
    std::vector<std::pair<Steinberg::int32, Steinberg::Vst::ParamValue>> points;
};

/** The parameter changes a host hands to one process call. */
class ParameterChanges final : public Steinberg::Vst::IParameterChanges
{
public:
    /** Sets the parameter at the start of the block. */
    void set (Steinberg::Vst::ParamID id, double normalisedValue);

    Steinberg::int32 PLUGIN_API getParameterCount() override { return (Steinberg::int32) queues.size(); }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData (Steinberg::int32 index) override;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData (const Steinberg::Vst::ParamID& id, Steinberg::int32& index) override;
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queried, void** object) override;
    VESPER_TEST_REFCOUNT

private:
    std::vector<std::unique_ptr<ValueQueue>> queues;
};

#undef VESPER_TEST_REFCOUNT

/** One plug-in instance as a host sets it up: component and controller created, initialised and
    connected, the controller given the component's state. */
struct Instance
{
    Instance (const Module&, HostApplication&);
    ~Instance();

    bool isReady() const noexcept { return component != nullptr && controller != nullptr && processor != nullptr; }

    /** Prepares for processing stereo at the rate and block size given, and starts processing. */
    bool startProcessing (double sampleRate, int blockSize);

    /** Stops processing and deactivates, as a host does before it sets the plug-in up anew. */
    void stopProcessing();

    /** Processes one stereo block; the input and output channels must hold numSamples each. The
        context, where given, is the host's transport for the block. */
    bool process (float* const* input, float* const* output, int numSamples, ParameterChanges* changes = nullptr,
                  Steinberg::Vst::ProcessContext* context = nullptr);

    /** A process call without audio buffers, as hosts flush parameter changes while stopped. */
    bool flushParameters (ParameterChanges& changes);

    std::vector<char> getState() const;
    bool setState (const std::vector<char>& state);

    IPtr<Steinberg::Vst::IComponent> component;
    IPtr<Steinberg::Vst::IEditController> controller;
    IPtr<Steinberg::Vst::IAudioProcessor> processor;

private:
    IPtr<Steinberg::Vst::IConnectionPoint> componentPoint, controllerPoint;
    bool processing = false;
};
} // namespace vst3host
