// Loads the Windows VST3 module the way a host does, through the raw VST3 interfaces alone, and
// checks what a host sees: the entry points, the factory and its classes, a component with its
// controller, a processed block of audio and the state round trip. Runs under wine or Windows:
//     Vst3ModuleCheck.exe <path to Vesper.vst3 bundle>
// Prints one line per check; the exit code is the number of failed checks.
#include <windows.h>

#include "core/ParameterCount.h"
#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstmessage.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace Steinberg;

namespace
{
// Both counters are changed only by check(). main returns the failures as the exit code and prints
// both totals at the end.
int failedChecks = 0;
int passedChecks = 0;

// The flush puts each line out before the next call into the module, so if that call crashes the
// process, the last line printed shows how far it got.
void check (bool passed, const std::string& what)
{
    std::printf ("%s %s\n", passed ? "ok  " : "FAIL", what.c_str());
    std::fflush (stdout);
    // The conditional yields the counter itself, not a copy, so the increment lands on one of the
    // two globals.
    ++(passed ? passedChecks : failedChecks);
}

// The actual text is printed either way; the expected one is added only when they differ.
void checkText (const std::string& actual, const std::string& expected, const std::string& what)
{
    check (actual == expected, what + ": \"" + actual + "\"" + (actual == expected ? "" : ", expected \"" + expected + "\""));
}

// Makes the interface's 16-bit strings comparable with plain ones. The text must end in a zero; a
// unit of 128 or more becomes '?', so unexpected characters show up as a mismatch.
std::string narrow (const Vst::TChar* text)
{
    std::string result;
    for (; *text != 0; ++text)
        result += *text < 128 ? (char) *text : '?';
    return result;
}

// A class identifier in the byte order COM uses on Windows: the first word and the two halves of
// the second little-endian, then the manufacturer and plug-in codes in reading order.
std::array<unsigned char, 16> comClassId (uint32 word0, uint32 word1, const char* manufacturer, const char* plugin)
{
    std::array<unsigned char, 16> bytes {};
    // Lowest byte first: 0xABCDEF01 becomes 01 EF CD AB.
    for (int i = 0; i < 4; ++i)
        bytes[(size_t) i] = (unsigned char) (word0 >> (8 * i));
    // The upper half comes first, but each half is little-endian in itself: 0x9182FAEB becomes 82
    // 91 EB FA.
    bytes[4] = (unsigned char) (word1 >> 16);
    bytes[5] = (unsigned char) (word1 >> 24);
    bytes[6] = (unsigned char) word1;
    bytes[7] = (unsigned char) (word1 >> 8);
    // Exactly four characters of each code are copied, without the terminating zero, so both codes
    // must be at least that long.
    std::memcpy (bytes.data() + 8, manufacturer, 4);
    std::memcpy (bytes.data() + 12, plugin, 4);
    return bytes;
}

// Compares raw bytes, so it does not matter that a TUID holds plain chars and the expected
// identifier unsigned ones.
bool sameId (const TUID id, const std::array<unsigned char, 16>& expected)
{
    return std::memcmp (id, expected.data(), expected.size()) == 0;
}

// The host's side of a stored state: a growable block of bytes with a read and write position.
class MemoryStream : public IBStream
{
public:
    // Answers for the two interfaces this class implements. Any other request gets a null pointer
    // and kNoInterface, and the plug-in has to manage with the basic stream. No reference is
    // counted, as the stream's lifetime is that of the variable holding it.
    tresult PLUGIN_API queryInterface (const TUID iid, void** object) override
    {
        if (FUnknownPrivate::iidEqual (iid, IBStream::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
        {
            *object = static_cast<IBStream*> (this);
            return kResultOk;
        }
        *object = nullptr;
        return kNoInterface;
    }
    // Lives on the host's stack; the plug-in only borrows it.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    // A read near the end is cut short and still succeeds: with 20 bytes stored and the position
    // at 16, a request for 8 delivers 4. At the end, or beyond it after a seek, the count is 0, so
    // the caller has to look at numBytesRead to know what it got.
    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        const auto available = (int64) bytes.size() - position;
        const auto count = (int32) std::max<int64> (0, std::min<int64> (numBytes, available));
        std::memcpy (buffer, bytes.data() + position, (size_t) count);
        position += count;
        if (numBytesRead != nullptr)
            *numBytesRead = count;
        return kResultOk;
    }

    tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        // A negative count has to be stopped here, because the casts to size_t below would turn it
        // into a huge one.
        if (numBytes < 0)
            return kInvalidArgument;
        // Writing overwrites from the position on and grows the block only as far as needed: 4
        // bytes written at position 8 of a 10-byte block make it 12 bytes long. Bytes after the
        // written range are kept, so a plug-in can seek back and fill in a size field.
        if ((size_t) (position + numBytes) > bytes.size())
            bytes.resize ((size_t) (position + numBytes));
        std::memcpy (bytes.data() + position, buffer, (size_t) numBytes);
        position += numBytes;
        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;
        return kResultOk;
    }

    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
    {
        // A mode other than "set" or "current" counts from the end, where pos is normally zero or
        // negative.
        const auto base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position
                                                                      : (int64) bytes.size();
        // A target before the start is refused and the position stays where it was. One past the
        // end is allowed; a later write fills the gap with zeros, as resize does.
        if (base + pos < 0)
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

    // Needed before reading back what was just written, since writing leaves the position at the
    // end.
    void rewind() { position = 0; }

    std::vector<char> bytes;

private:
    int64 position = 0;
};

// The pointer returned carries a reference of its own, which the caller must release. A null
// object and an interface that is not offered both give null, so callers need just one test.
template <typename Interface>
Interface* queryFrom (FUnknown* object)
{
    void* result = nullptr;
    return object != nullptr && object->queryInterface (Interface::iid, &result) == kResultOk
               ? static_cast<Interface*> (result)
               : nullptr;
}

// One plug-in instance as a host holds it: component and controller, initialised and connected.
struct Instance
{
    // Stops at the first step that fails and leaves connected false. Pointers obtained up to then
    // stay in the members, where the destructor finds them. The factory must outlive this call
    // only, but its module must stay loaded as long as the instance lives.
    Instance (IPluginFactory& factory, const TUID componentId)
    {
        void* object = nullptr;
        if (factory.createInstance (componentId, Vst::IComponent::iid, &object) != kResultOk || object == nullptr)
            return;
        component = static_cast<Vst::IComponent*> (object);
        if (component->initialize (nullptr) != kResultOk)
            return;

        TUID controllerId;
        // The component itself names the class of its controller, so this follows the path of a
        // real host and does not rely on the order of classes in the factory.
        if (component->getControllerClassId (controllerId) != kResultOk
            || factory.createInstance (controllerId, Vst::IEditController::iid, &object) != kResultOk || object == nullptr)
            return;
        controller = static_cast<Vst::IEditController*> (object);
        if (controller->initialize (nullptr) != kResultOk)
            return;

        componentPoint = queryFrom<Vst::IConnectionPoint> (component);
        controllerPoint = queryFrom<Vst::IConnectionPoint> (controller);
        // Connecting goes both ways, as each side must know its peer. The chain stops at the first
        // refusal, and only when both calls succeed does the instance count as ready.
        connected = componentPoint != nullptr && controllerPoint != nullptr
                    && componentPoint->connect (controllerPoint) == kResultTrue
                    && controllerPoint->connect (componentPoint) == kResultTrue;
    }

    // Undoes the constructor in reverse: the link first, then the connection points, which hold
    // references of their own, then the controller and last the component. terminate comes before
    // release, as the object may be gone after its last reference.
    ~Instance()
    {
        if (connected)
        {
            componentPoint->disconnect (controllerPoint);
            controllerPoint->disconnect (componentPoint);
        }
        for (auto* point : { componentPoint, controllerPoint })
            if (point != nullptr)
                point->release();
        if (controller != nullptr)
        {
            controller->terminate();
            controller->release();
        }
        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }
    }

    // Connecting is the last step of the constructor, so true also means that the four pointers
    // below are set. The other members rely on this and do not test them.
    bool isReady() const { return connected; }

    MemoryStream state()
    {
        // Only the component is asked, since its state is what a host hands to both halves. The
        // stream is returned with its position at the end of what was written; restore() rewinds
        // it.
        MemoryStream stream;
        component->getState (&stream);
        return stream;
    }

    // What a host does when it reopens a project: the same bytes go to component and controller.
    void restore (MemoryStream& stream)
    {
        // setState leaves the position wherever it stopped reading, so the stream is rewound again
        // for the controller.
        stream.rewind();
        component->setState (&stream);
        stream.rewind();
        controller->setComponentState (&stream);
    }

    Vst::IComponent* component = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;
    bool connected = false;
};

void checkParameters (Instance& instance)
{
    auto& controller = *instance.controller;
    const auto bypassIndex = std::to_string (numParameters);
    // The count is one above numParameters because the bypass is added after the plug-in's own
    // parameters. Indices start at 0, so the bypass sits at index numParameters.
    check (controller.getParameterCount() == numParameters + 1,
           "the controller has " + std::to_string (numParameters + 1) + " parameters, found "
               + std::to_string (controller.getParameterCount()));
    // With a different count the bypass index would point at something else, and the checks below
    // would only add misleading failures.
    if (controller.getParameterCount() != numParameters + 1)
        return;

    Vst::ParameterInfo first {}, bypass {};
    controller.getParameterInfo (0, first);
    controller.getParameterInfo (numParameters, bypass);
    checkText (narrow (first.title), "Wall", "parameter 0's title");
    checkText (narrow (bypass.title), "Bypass", "parameter " + bypassIndex + "'s title");
    check ((bypass.flags & Vst::ParameterInfo::kIsBypass) != 0, "parameter " + bypassIndex + " is the bypass");
}

void checkAudio (Instance& instance)
{
    auto* processor = queryFrom<Vst::IAudioProcessor> (instance.component);
    check (processor != nullptr, "the component is an audio processor");
    if (processor == nullptr)
        return;

    constexpr int blockSize = 512;
    constexpr double sampleRate = 48000.0;
    Vst::SpeakerArrangement stereo = Vst::SpeakerArr::kStereo;
    // The order here is part of the VST3 contract: bus arrangement and processing setup are agreed
    // while the component is inactive, then it is activated, and only then does processing start.
    check (processor->setBusArrangements (&stereo, 1, &stereo, 1) == kResultTrue, "accepts stereo in and out");
    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, blockSize, sampleRate };
    check (processor->setupProcessing (setup) == kResultOk, "accepts 48 kHz with 512-sample blocks");
    instance.component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
    instance.component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
    check (instance.component->setActive (true) == kResultOk, "activates");
    processor->setProcessing (true);

    std::array<std::vector<float>, 2> input, output;
    for (auto* channels : { &input, &output })
        for (auto& channel : *channels)
            channel.assign (blockSize, 0.0f);
    // The bus structures take raw pointers into the vectors, so the vectors must not be resized
    // from here on.
    std::array<float*, 2> inputPointers { input[0].data(), input[1].data() };
    std::array<float*, 2> outputPointers { output[0].data(), output[1].data() };
    Vst::AudioBusBuffers inputBus {}, outputBus {};
    inputBus.numChannels = outputBus.numChannels = 2;
    inputBus.channelBuffers32 = inputPointers.data();
    outputBus.channelBuffers32 = outputPointers.data();

    // Parameter changes, events and the host's time information stay null: the plug-in has to
    // process with audio buffers alone.
    Vst::ProcessData data {};
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = blockSize;
    data.numInputs = data.numOutputs = 1;
    data.inputs = &inputBus;
    data.outputs = &outputBus;

    // Half a second of a 220 Hz tone at -12 dBFS.
    bool allProcessed = true, allFinite = true;
    double outputEnergy = 0.0;
    // 47 blocks of 512 are 24064 samples, just over half a second at 48 kHz. The sample counter
    // runs on across blocks, which keeps the sine free of jumps at their edges.
    for (int block = 0, sample = 0; block < 47; ++block)
    {
        for (int i = 0; i < blockSize; ++i, ++sample)
            input[0][(size_t) i] = input[1][(size_t) i] = 0.25f * (float) std::sin (2.0 * 3.14159265358979 * 220.0 * sample / sampleRate);
        // Once a block fails, the flag stays false and the short circuit makes no further process
        // calls.
        allProcessed = allProcessed && processor->process (data) == kResultTrue;
        for (auto& channel : output)
            for (auto value : channel)
            {
                allFinite = allFinite && std::isfinite (value);
                outputEnergy += (double) value * value;
            }
    }
    check (allProcessed, "processes 47 blocks");
    check (allFinite, "every output sample is finite");
    // The limit only tells sound from silence. The input itself has an energy of about 1500: a
    // mean square of 0.03125 over 2 times 24064 samples.
    check (outputEnergy > 1.0e-3, "a tone in gives sound out (energy " + std::to_string (outputEnergy) + ")");

    // Stopping mirrors the start: processing ends before the component is deactivated, and the
    // reference from queryFrom is given back last.
    processor->setProcessing (false);
    check (instance.component->setActive (false) == kResultOk, "deactivates");
    processor->release();
}

void checkStateRoundTrip (IPluginFactory& factory, const TUID componentId, Instance& first)
{
    // The first instance must still have its default values here, because this snapshot is what
    // the changed state is compared with.
    const auto defaults = first.state();

    // Move every parameter away from its default, the way a host's automation would.
    for (int32 i = 0; i < numParameters; ++i)
    {
        Vst::ParameterInfo info {};
        first.controller->getParameterInfo (i, info);
        // A two-state parameter is flipped; the others get spread-out values, 0.13 for index 0,
        // 0.26 for index 1 and, after wrapping, 0.04 for index 7. Neighbours thus differ, which
        // helps to reveal values stored under the wrong parameter.
        const auto value = info.stepCount == 1 ? 1.0 - info.defaultNormalizedValue : std::fmod (0.13 * (i + 1), 1.0);
        // The value is set on the controller but the state is read from the component, so the
        // checks below also need the change to travel between the two.
        first.controller->setParamNormalized (info.id, value);
    }
    auto saved = first.state();
    // The size is tested first, so that memcmp does not read past a state that is too short.
    check (saved.bytes.size() > 8 && std::memcmp (saved.bytes.data(), "VC2!", 4) == 0, "the state starts with the Vesper magic");
    // Without this, a plug-in that ignored the changes would pass the round trip with its
    // defaults.
    check (saved.bytes != defaults.bytes, "the state holds the changed parameters");

    // A new instance starts from its own defaults, so matching bytes can only come from the state
    // it is given.
    Instance second (factory, componentId);
    check (second.isReady(), "a second instance loads");
    if (! second.isReady())
        return;
    second.restore (saved);
    check (second.state().bytes == saved.bytes, "the second instance saves exactly the state it was given");

    // Restoring the first instance as well makes both controllers take their values from the same
    // bytes, instead of comparing restored values with the doubles set above.
    first.restore (saved);
    bool controllersAgree = true;
    // This loop runs one further than the one above and so includes the bypass. The small
    // tolerance allows for rounding in the conversion to and from normalised values.
    for (int32 i = 0; i <= numParameters; ++i)
    {
        Vst::ParameterInfo info {};
        first.controller->getParameterInfo (i, info);
        controllersAgree = controllersAgree
                           && std::abs (first.controller->getParamNormalized (info.id) - second.controller->getParamNormalized (info.id)) < 1.0e-6;
    }
    check (controllersAgree, "both controllers show the same parameter values");
}

void checkFactory (IPluginFactory& factory)
{
    PFactoryInfo info {};
    check (factory.getFactoryInfo (&info) == kResultOk, "getFactoryInfo answers");
    checkText (info.vendor, "Torvik Audio", "factory vendor");
    checkText (info.url, "", "factory URL");
    checkText (info.email, "", "factory e-mail");
    check (info.flags == PFactoryInfo::kUnicode, "factory flags are kUnicode, found " + std::to_string (info.flags));

    // JUCE 7's VST3 client declares two classes: the processor component and its controller.
    struct ExpectedClass
    {
        const char* category;
        uint32 word1;
    };
    // The position in this list is the class index in the factory. The two identifiers differ only
    // in their second word.
    const ExpectedClass expected[] = { { kVstAudioEffectClass, 0x9182FAEB }, { kVstComponentControllerClass, 0x1234ABCD } };
    check (factory.countClasses() == 2, "the factory has 2 classes, found " + std::to_string (factory.countClasses()));

    auto* factory2 = queryFrom<IPluginFactory2> (&factory);
    auto* factory3 = queryFrom<IPluginFactory3> (&factory);
    check (factory2 != nullptr && factory3 != nullptr, "the factory offers IPluginFactory2 and IPluginFactory3");
    if (factory2 == nullptr || factory3 == nullptr)
        return;

    // The second bound keeps the loop off classes that do not exist when the count check above has
    // failed, and the first keeps it within the expected list.
    for (int32 index = 0; index < 2 && index < factory.countClasses(); ++index)
    {
        const auto prefix = "class " + std::to_string (index) + " ";
        // The structure starts zeroed and the call's result is not tested: if nothing is filled
        // in, the text checks below fail on empty strings.
        PClassInfo2 classInfo {};
        factory2->getClassInfo2 (index, &classInfo);
        checkText (classInfo.category, expected[index].category, prefix + "category");
        checkText (classInfo.name, "Vesper", prefix + "name");
        checkText (classInfo.vendor, "Torvik Audio", prefix + "vendor");
        checkText (classInfo.version, "1.0.1", prefix + "version");
        checkText (classInfo.sdkVersion, "VST 3.7.2", prefix + "SDK version");
        checkText (classInfo.subCategories, "Fx", prefix + "sub-categories");
        check (classInfo.classFlags == 0, prefix + "flags are 0");
        check (classInfo.cardinality == PClassInfo::kManyInstances, prefix + "cardinality is kManyInstances");
        // For class 0 the sixteen bytes are 01 EF CD AB 82 91 EB FA followed by the letters
        // TrvkVspr. Hosts store this identifier in projects, so a change would keep them from
        // finding the plug-in again.
        check (sameId (classInfo.cid, comClassId (0xABCDEF01, expected[index].word1, "Trvk", "Vspr")), prefix + "identifier");

        PClassInfoW wide {};
        factory3->getClassInfoUnicode (index, &wide);
        checkText (narrow (wide.name), "Vesper", prefix + "Unicode name");
    }
    factory2->release();
    factory3->release();
}

std::wstring moduleFile (const char* bundle)
{
    std::wstring path;
    // Going through unsigned char keeps a byte of 128 or more from being sign-extended: 0xE9
    // becomes 0x00E9 and not 0xFFE9.
    for (const char* c = bundle; *c != 0; ++c)
        path += (wchar_t) (unsigned char) *c;
    // A VST3 bundle is a folder; the DLL to load lies inside it, in the subfolder for 64-bit
    // Windows.
    return path + L"\\Contents\\x86_64-win\\Vesper.vst3";
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: Vst3ModuleCheck <path to Vesper.vst3 bundle>\n");
        // A number well above the usual count of failures, so that wrong usage is not mistaken for
        // a failed check.
        return 100;
    }

    auto* module = LoadLibraryW (moduleFile (argv[1]).c_str());
    check (module != nullptr, "LoadLibrary loads the module");
    if (module == nullptr)
        return failedChecks;

    using EntryPoint = bool (PLUGIN_API*)();
    using FactoryEntry = IPluginFactory*(PLUGIN_API*) ();
    auto initDll = reinterpret_cast<EntryPoint> (reinterpret_cast<void*> (GetProcAddress (module, "InitDll")));
    auto exitDll = reinterpret_cast<EntryPoint> (reinterpret_cast<void*> (GetProcAddress (module, "ExitDll")));
    auto getPluginFactory = reinterpret_cast<FactoryEntry> (reinterpret_cast<void*> (GetProcAddress (module, "GetPluginFactory")));
    check (initDll != nullptr && exitDll != nullptr && getPluginFactory != nullptr, "exports InitDll, ExitDll and GetPluginFactory");
    // Nothing below can run without all three functions, so the checks end here with the failures
    // counted so far.
    if (initDll == nullptr || exitDll == nullptr || getPluginFactory == nullptr)
        return failedChecks;
    // Exports can also be looked up by number: MAKEINTRESOURCEA passes an ordinal where a name is
    // expected. Each ordinal must lead to the same address as the name.
    check (reinterpret_cast<void*> (GetProcAddress (module, MAKEINTRESOURCEA (1))) == reinterpret_cast<void*> (exitDll)
               && reinterpret_cast<void*> (GetProcAddress (module, MAKEINTRESOURCEA (2))) == reinterpret_cast<void*> (getPluginFactory)
               && reinterpret_cast<void*> (GetProcAddress (module, MAKEINTRESOURCEA (3))) == reinterpret_cast<void*> (initDll),
           "ordinals 1, 2 and 3 are ExitDll, GetPluginFactory and InitDll");

    // InitDll has to run before the factory is asked for, and ExitDll after the last object is
    // gone.
    check (initDll(), "InitDll returns true");
    if (auto* factory = getPluginFactory())
    {
        checkFactory (*factory);

        PClassInfo componentInfo {};
        // Class 0 is taken as the component, as checkFactory expects; its identifier is used to
        // create both instances.
        factory->getClassInfo (0, &componentInfo);
        {
            // The inner braces end the instance's life before the factory is released and the
            // module unloaded. Its destructor calls into the module's code, which must still be
            // there.
            Instance instance (*factory, componentInfo.cid);
            check (instance.isReady(), "creates, initialises and connects a component and its controller");
            if (instance.isReady())
            {
                checkParameters (instance);
                // Comes before the audio check because it needs an instance that still has its
                // defaults. The audio is then processed with the changed values restored from the
                // state.
                checkStateRoundTrip (*factory, componentInfo.cid, instance);
                checkAudio (instance);
            }
        }
        factory->release();
    }
    else
    {
        check (false, "GetPluginFactory returns a factory");
    }
    check (exitDll(), "ExitDll returns true");
    // Unloading comes last: from here on no function or object pointer from the module may be
    // used.
    FreeLibrary (module);

    std::printf ("VST3 module under a host: %d checks passed, %d failed\n", passedChecks, failedChecks);
    return failedChecks;
}
