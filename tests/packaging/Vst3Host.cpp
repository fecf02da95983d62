/*
 * A small VST3 host for the tests: it loads a module, creates the component and its controller,
 * connects them and runs audio, parameter changes and state through them. Module has to outlive
 * every Instance made from it, since the plug-in's code lives in the loaded library. An Instance
 * is built first, then started, then given blocks; its destructor undoes these steps in reverse.
 * The stream and parameter classes are the host's side of the exchange, handed to the plug-in as
 * interface pointers.
 */
#include "Vst3Host.h"

#include <pluginterfaces/vst/vstspeaker.h>

#include <algorithm>
#include <cstring>
#include <dlfcn.h>

// The interface identifiers this host asks for; the SDK leaves their definition to one file of the host.
namespace Steinberg::Vst
{
DEF_CLASS_IID (IComponent)
DEF_CLASS_IID (IAudioProcessor)
DEF_CLASS_IID (IEditController)
DEF_CLASS_IID (IConnectionPoint)
DEF_CLASS_IID (IHostApplication)
DEF_CLASS_IID (IParamValueQueue)
DEF_CLASS_IID (IParameterChanges)
} // namespace Steinberg::Vst

namespace vst3host
{
using namespace Steinberg;

namespace
{
// Answers for the one given interface and for FUnknown, and refuses the rest with a null object. A
// successful query hands the caller a reference of its own, hence the addRef.
template <typename Interface>
tresult answerQuery (Interface* self, const TUID iid, void** object)
{
    if (FUnknownPrivate::iidEqual (iid, Interface::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
    {
        self->addRef();
        *object = self;
        return kResultOk;
    }
    *object = nullptr;
    return kNoInterface;
}

// The query has already added a reference for the caller, so owned() takes it over without adding
// another. A null object or a refused query gives an empty pointer.
template <typename Interface>
IPtr<Interface> queryFrom (FUnknown* object)
{
    void* result = nullptr;
    if (object == nullptr || object->queryInterface (Interface::iid, &result) != kResultOk)
        return {};
    return owned (static_cast<Interface*> (result));
}
} // namespace

// Reads up to the terminating zero, which the text must have. Values below 0x80 stay one byte,
// those below 0x800 take two and the rest three: 0xE9 becomes 0xC3 0xA9.
std::string toUtf8 (const Vst::TChar* text)
{
    std::string result;
    for (; *text != 0; ++text)
    {
        const auto c = (uint32) *text;
        if (c < 0x80)
            result += (char) c;
        else if (c < 0x800)
            result += { (char) (0xc0 | (c >> 6)), (char) (0x80 | (c & 0x3f)) };
        else
            result += { (char) (0xe0 | (c >> 12)), (char) (0x80 | ((c >> 6) & 0x3f)), (char) (0x80 | (c & 0x3f)) };
    }
    return result;
}

// For example, "/tmp/Vesper.vst3" gives "/tmp/Vesper.vst3/Contents/x86_64-linux/Vesper.so". The
// path must not end in a slash, or the name comes out empty. With no slash at all, npos + 1 wraps
// to 0 and the whole string is the name.
std::string moduleFileInBundle (const std::string& bundle)
{
    const auto name = bundle.substr (bundle.find_last_of ('/') + 1);
    return bundle + "/Contents/x86_64-linux/" + name.substr (0, name.rfind (".vst3")) + ".so";
}

//==============================================================================
Module::Module (const std::string& bundle)
{
    // RTLD_NOW makes an unresolved function symbol fail here rather than at its first call, and
    // RTLD_LOCAL keeps the module's symbols from resolving those of libraries loaded later.
    library = dlopen (moduleFileInBundle (bundle).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return;

    using EntryFunction = bool (*) (void*);
    using FactoryFunction = IPluginFactory* (*) ();
    auto entry = reinterpret_cast<EntryFunction> (dlsym (library, "ModuleEntry"));
    auto getFactory = reinterpret_cast<FactoryFunction> (dlsym (library, "GetPluginFactory"));
    // On this path entered stays false, so the destructor closes the library without calling
    // ModuleExit, and the factory stays null.
    if (entry == nullptr || getFactory == nullptr || ! entry (library))
        return;

    entered = true;
    factory = owned (getFactory());
}

Module::~Module()
{
    // The factory must go first: releasing it runs code in the library, which has to be still
    // entered and still loaded.
    factory = nullptr;
    if (entered)
        if (auto exit = reinterpret_cast<bool (*)()> (dlsym (library, "ModuleExit")))
            exit();
    if (library != nullptr)
        dlclose (library);
}

bool Module::exports (const char* symbol) const
{
    return library != nullptr && dlsym (library, symbol) != nullptr;
}

//==============================================================================
tresult PLUGIN_API HostApplication::getName (Vst::String128 name)
{
    const char text[] = "Vesper Test Host";
    // The array's end lies past its terminating zero, so 17 characters are copied, well within the
    // 128 of the destination.
    std::copy (std::begin (text), std::end (text), name);
    return kResultOk;
}

// This host makes no objects for a plug-in, so every request is refused and the pointer cleared.
tresult PLUGIN_API HostApplication::createInstance (TUID, TUID, void** object)
{
    *object = nullptr;
    return kNotImplemented;
}

tresult PLUGIN_API HostApplication::queryInterface (const TUID queried, void** object)
{
    return answerQuery<Vst::IHostApplication> (this, queried, object);
}

//==============================================================================
tresult PLUGIN_API MemoryStream::read (void* buffer, int32 numBytes, int32* numBytesRead)
{
    // A negative request counts as 0 and a long one is cut to what is left: with 10 bytes and
    // position 8, asking for 5 reads 2. A short read is still kResultOk, so the caller has to look
    // at the count.
    const auto count = (size_t) std::clamp<int64> (numBytes, 0, (int64) (bytes.size() - position));
    std::copy_n (bytes.data() + position, count, static_cast<char*> (buffer));
    position += count;
    if (numBytesRead != nullptr)
        *numBytesRead = (int32) count;
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::write (void* buffer, int32 numBytes, int32* numBytesWritten)
{
    if (numBytes < 0)
        return kInvalidArgument;
    // Writing overwrites from the position and grows the buffer only where it runs past the end: 4
    // bytes at position 8 of 10 leave 12.
    bytes.resize (std::max (bytes.size(), position + (size_t) numBytes));
    std::copy_n (static_cast<const char*> (buffer), numBytes, bytes.data() + position);
    position += (size_t) numBytes;
    if (numBytesWritten != nullptr)
        *numBytesWritten = numBytes;
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::seek (int64 pos, int32 mode, int64* result)
{
    const auto base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? (int64) position
                                                                  : (int64) bytes.size();
    // Keeping the position between 0 and the size is what lets read() subtract the two unsigned
    // values without wrapping. A refused seek leaves the position as it was.
    if (base + pos < 0 || base + pos > (int64) bytes.size())
        return kResultFalse;
    position = (size_t) (base + pos);
    if (result != nullptr)
        *result = (int64) position;
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::tell (int64* pos)
{
    *pos = (int64) position;
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::queryInterface (const TUID queried, void** object)
{
    return answerQuery<IBStream> (this, queried, object);
}

//==============================================================================
tresult PLUGIN_API ValueQueue::getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& value)
{
    if (index < 0 || index >= (int32) points.size())
        return kResultFalse;
    sampleOffset = points[(size_t) index].first;
    value = points[(size_t) index].second;
    return kResultOk;
}

// Points are kept in the order they are added and not sorted by offset, so the caller adds them in
// time order.
tresult PLUGIN_API ValueQueue::addPoint (int32 sampleOffset, Vst::ParamValue value, int32& index)
{
    index = (int32) points.size();
    points.emplace_back (sampleOffset, value);
    return kResultOk;
}

tresult PLUGIN_API ValueQueue::queryInterface (const TUID queried, void** object)
{
    return answerQuery<Vst::IParamValueQueue> (this, queried, object);
}

// Adds a new queue with a single point at sample 0. An id set twice gets two queues, as no
// existing one is looked up.
void ParameterChanges::set (Vst::ParamID id, double normalisedValue)
{
    int32 index = 0;
    addParameterData (id, index)->addPoint (0, normalisedValue, index);
}

Vst::IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData (int32 index)
{
    return index >= 0 && index < (int32) queues.size() ? queues[(size_t) index].get() : nullptr;
}

Vst::IParamValueQueue* PLUGIN_API ParameterChanges::addParameterData (const Vst::ParamID& id, int32& index)
{
    index = (int32) queues.size();
    // Each queue has its own allocation, so pointers handed out earlier stay valid when the vector
    // grows. They belong to this object and die with it.
    queues.push_back (std::make_unique<ValueQueue> (id));
    return queues.back().get();
}

tresult PLUGIN_API ParameterChanges::queryInterface (const TUID queried, void** object)
{
    return answerQuery<Vst::IParameterChanges> (this, queried, object);
}

//==============================================================================
Instance::Instance (const Module& module, HostApplication& host)
{
    auto* factory = module.getFactory();
    if (factory == nullptr)
        return;

    for (int32 i = 0; i < factory->countClasses(); ++i)
    {
        // The search does not stop at a match: if the factory lists several audio effect classes,
        // the last one is used.
        PClassInfo info {};
        if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
            component = module.create<Vst::IComponent> (info.cid);
    }
    // A component that failed to initialize is dropped here, so that the destructor does not call
    // terminate() on it. The controller is treated the same way below.
    if (component == nullptr || component->initialize (&host) != kResultOk)
    {
        component = nullptr;
        return;
    }

    TUID controllerId {};
    if (component->getControllerClassId (controllerId) != kResultOk)
        return;
    controller = module.create<Vst::IEditController> (controllerId);
    if (controller == nullptr || controller->initialize (&host) != kResultOk)
    {
        controller = nullptr;
        return;
    }

    componentPoint = queryFrom<Vst::IConnectionPoint> (component);
    controllerPoint = queryFrom<Vst::IConnectionPoint> (controller);
    if (componentPoint != nullptr && controllerPoint != nullptr)
    {
        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);
    }

    // The controller starts from the component's current state, so both sides agree on the
    // parameter values. The processor is fetched last and stays null after any of the early
    // returns above.
    MemoryStream state (getState());
    controller->setComponentState (&state);
    processor = queryFrom<Vst::IAudioProcessor> (component);
}

Instance::~Instance()
{
    // Processing stops before the two halves are disconnected, and both are terminated only after
    // that. The null checks cover a constructor that gave up part of the way.
    stopProcessing();
    if (componentPoint != nullptr && controllerPoint != nullptr)
    {
        componentPoint->disconnect (controllerPoint);
        controllerPoint->disconnect (componentPoint);
    }
    processor = nullptr;
    if (controller != nullptr)
        controller->terminate();
    if (component != nullptr)
        component->terminate();
}

void Instance::stopProcessing()
{
    // The flag makes a repeated call do nothing, and it keeps the destructor away from a processor
    // that is null because setup never finished.
    if (! processing)
        return;

    processor->setProcessing (false);
    component->setActive (false);
    processing = false;
}

bool Instance::startProcessing (double sampleRate, int blockSize)
{
    Vst::SpeakerArrangement stereoIn = Vst::SpeakerArr::kStereo, stereoOut = Vst::SpeakerArr::kStereo;
    if (processor->setBusArrangements (&stereoIn, 1, &stereoOut, 1) != kResultOk)
        return false;

    // A host activates the buses it feeds and reads; the wrapper ignores inactive ones.
    if (component->activateBus (Vst::kAudio, Vst::kInput, 0, true) != kResultOk
        || component->activateBus (Vst::kAudio, Vst::kOutput, 0, true) != kResultOk)
        return false;

    // Setup comes before setActive because VST3 allows setupProcessing only while the component is
    // inactive. The block size given here is the largest that process() may later pass.
    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, blockSize, sampleRate };
    if (processor->setupProcessing (setup) != kResultOk || component->setActive (true) != kResultOk)
        return false;

    // Set only once the component is active, so a start that failed earlier leaves
    // stopProcessing() with nothing to undo.
    processing = true;
    processor->setProcessing (true);
    return true;
}

bool Instance::process (float* const* input, float* const* output, int numSamples, ParameterChanges* changes,
                        Vst::ProcessContext* context)
{
    // Both buses are stereo, so input and output must each point to two channels holding at least
    // numSamples samples.
    Vst::AudioBusBuffers inputBus, outputBus;
    inputBus.numChannels = outputBus.numChannels = 2;
    inputBus.channelBuffers32 = const_cast<float**> (input);
    outputBus.channelBuffers32 = const_cast<float**> (output);

    Vst::ProcessData data;
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = numSamples;
    data.numInputs = data.numOutputs = 1;
    data.inputs = &inputBus;
    data.outputs = &outputBus;
    data.inputParameterChanges = changes;
    data.processContext = context;
    return processor->process (data) == kResultOk;
}

bool Instance::flushParameters (ParameterChanges& changes)
{
    // ProcessData starts out with no samples and no buses, so this call delivers the parameter
    // changes without any audio.
    Vst::ProcessData data;
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.inputParameterChanges = &changes;
    return processor->process (data) == kResultOk;
}

std::vector<char> Instance::getState() const
{
    MemoryStream stream;
    // A failed getState gives an empty vector, which the caller cannot tell from a state of no
    // bytes.
    return component->getState (&stream) == kResultOk ? stream.getBytes() : std::vector<char>();
}

bool Instance::setState (const std::vector<char>& state)
{
    // As a host does, the controller learns the new state from the same bytes; what it answers is
    // its own affair (the SDK's base class answers "not implemented").
    MemoryStream componentStream (state), controllerStream (state);
    // If the component refuses the state, the controller is not told, so it does not show values
    // the component never took. Each has its own stream, because reading moves the position.
    if (component->setState (&componentStream) != kResultOk)
        return false;
    controller->setComponentState (&controllerStream);
    return true;
}
} // namespace vst3host
