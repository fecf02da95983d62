/*
 * Loads the built plug-in module and compares what it shows a host with constants kept here and
 * with a VesperProcessor run directly in the test. Identity comes first: entry points, bundle
 * description, factory data and class identifiers, the last two built on the expectedClasses
 * table. The later tests create vst3host::Instance objects and move parameters, state and audio
 * through them. Module and host belong to the fixture, while instances are locals of a test, so
 * each instance is gone before the module closes. State blocks and signals come from the reference
 * helpers, which give both sides the same input.
 */
#include "ReferenceRender.h"
#include "Vst3Host.h"

#include "core/VesperProcessor.h"
#include "support/HostileXml.h"
#include "support/ProcessorHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

// The built VST3 module, loaded and driven through the VST3 interfaces as a host application does.
namespace
{
using namespace Steinberg;

// JUCE 8 adds the compatibility class and ships a newer SDK; the module built here uses the JUCE of
// this build.
#if JUCE_MAJOR_VERSION >= 8
constexpr int expectedClassCount = 3;
constexpr const char* expectedSdkVersion = "VST 3.7.12";
#else
// Loops over expectedClasses run to this count, so with 2 the last row of the table is never read.
constexpr int expectedClassCount = 2;
constexpr const char* expectedSdkVersion = "VST 3.7.2";
#endif

// The parameter is a reference to five characters, four plus the terminator, so a code of another
// length does not compile. The first character lands in the top byte: "Vspr" gives 0x56737072.
constexpr uint32_t fourCharacterCode (const char (&code)[5])
{
    // The step through uint8_t keeps a negative char from being sign-extended, which would set all
    // the bits above its own byte.
    return ((uint32_t) (uint8_t) code[0] << 24) | ((uint32_t) (uint8_t) code[1] << 16)
           | ((uint32_t) (uint8_t) code[2] << 8) | (uint32_t) (uint8_t) code[3];
}

/** A class identifier from its two words, the manufacturer code "Trvk" and the plug-in code "Vspr". */
std::vector<uint8_t> classIdentifier (uint32_t word0, uint32_t word1)
{
    const uint32_t words[] = { word0, word1, fourCharacterCode ("Trvk"), fourCharacterCode ("Vspr") };
    std::vector<uint8_t> bytes;
    // Counts the shift down from the top byte: 0xABCDEF01 over four bytes gives AB CD EF 01.
    auto bigEndian = [&bytes] (uint32_t word, int numBytes) {
        for (int i = numBytes - 1; i >= 0; --i)
            bytes.push_back ((uint8_t) (word >> (8 * i)));
    };
    // Counts the shift up from the lowest byte: 0xABCDEF01 over four bytes gives 01 EF CD AB.
    auto littleEndian = [&bytes] (uint32_t word, int numBytes) {
        for (int i = 0; i < numBytes; ++i)
            bytes.push_back ((uint8_t) (word >> (8 * i)));
    };
#if COM_COMPATIBLE
    // The Windows GUID layout: a 32-bit and two 16-bit fields little-endian, then bytes in order.
    littleEndian (words[0], 4);
    // The second word is two separate 16-bit fields here, each swapped on its own: 0x9182FAEB
    // gives 82 91 EB FA, not EB FA 82 91.
    littleEndian (words[1] >> 16, 2);
    littleEndian (words[1] & 0xffff, 2);
#else
    // Nothing calls this lambda in the plain layout, and a build that warns of unused variables
    // would complain.
    juce::ignoreUnused (littleEndian);
    bigEndian (words[0], 4);
    bigEndian (words[1], 4);
#endif
    // The last eight bytes are the same in both layouts, 54 72 76 6B 56 73 70 72, and bring the
    // total to the 16 that bytesOf returns.
    bigEndian (words[2], 4);
    bigEndian (words[3], 4);
    return bytes;
}

// As a parameter the TUID is only a pointer, so its length of 16 has to be written out. The result
// compares byte by byte with classIdentifier.
std::vector<uint8_t> bytesOf (const TUID id) { return { id, id + 16 }; }

/** The bundle under test: this build's, or the one VESPER_VST3_BUNDLE names (an unpacked package's). */
std::string bundlePath()
{
    // The quoted name is looked up in the environment at run time, and the bare one below is the
    // path compiled in, used when the variable is unset. Both the fixture and the bundle test ask
    // here, so they look at the same bundle.
    const auto* other = std::getenv ("VESPER_VST3_BUNDLE");
    return other != nullptr ? other : VESPER_VST3_BUNDLE;
}

// What sets one class of the module apart. Only two identifier words are kept, as the manufacturer
// and plug-in codes that follow are the same for each class.
struct ExpectedClass
{
    const char* category;
    // In the factory's form, one string with "|" between entries. The module description holds a
    // list instead, which its test joins to match.
    const char* subCategories;
    uint32_t word0, word1;
};

// The order counts: row i is compared with class i of the factory and with entry i of the
// description, so a module that lists its classes in another order fails.
const ExpectedClass expectedClasses[] = {
    { "Audio Module Class", "Fx", 0xABCDEF01, 0x9182FAEB },
    { "Component Controller Class", "Fx", 0xABCDEF01, 0x1234ABCD },
    { "Plugin Compatibility Class", "", 0xABCDEF01, 0xC0DEF00D },
};

/** A class identifier as the module description writes it: its four words in hexadecimal. */
juce::String identifierText (const ExpectedClass& expected)
{
    juce::String text;
    // The hexadecimal text has no leading zeros of its own, so each word is padded to eight
    // digits. The controller's row gives ABCDEF011234ABCD5472766B56737072. Unlike the bytes of
    // classIdentifier, this text does not depend on COM_COMPATIBLE.
    for (const auto word : { expected.word0, expected.word1, fourCharacterCode ("Trvk"), fourCharacterCode ("Vspr") })
        text << juce::String::toHexString ((juce::int64) word).paddedLeft ('0', 8).toUpperCase();
    return text;
}

// GoogleTest builds a new fixture for each test, so each one opens the module afresh. A failed
// load only shows in isLoaded(), which the tests therefore assert before they touch the factory.
class Vst3Module : public testing::Test
{
protected:
    vst3host::Module module { bundlePath() };
    // Handed by reference to each Instance, so it has to outlive them. Being declared after the
    // module, it is also destroyed before it.
    vst3host::HostApplication host;
};

TEST_F (Vst3Module, ExportsTheLinuxEntryPoints)
{
    ASSERT_TRUE (module.isLoaded()) << bundlePath();
    for (auto* symbol : { "ModuleEntry", "ModuleExit", "GetPluginFactory" })
        EXPECT_TRUE (module.exports (symbol)) << symbol;
    // The Windows entry points have no place in a Linux module.
    for (auto* symbol : { "InitDll", "ExitDll" })
        EXPECT_FALSE (module.exports (symbol)) << symbol;
}

// Needs no fixture, as it only looks at files in the bundle and never loads the module.
TEST (Vst3Bundle, HoldsTheModuleAndTheModuleDescriptionOfItsJuce)
{
    const juce::File bundle (bundlePath());
    EXPECT_TRUE (bundle.getChildFile ("Contents/x86_64-linux/Vesper.so").existsAsFile());

    // JUCE 8 describes the classes in a file beside the module, so hosts need not load it to list
    // them; JUCE 7 writes none, which hosts accept.
    const auto description = bundle.getChildFile ("Contents/Resources/moduleinfo.json");
#if JUCE_MAJOR_VERSION >= 8
    // A missing or unreadable description parses to a void value whose properties are void as
    // well, so the checks below fail without a crash.
    const auto info = juce::JSON::parse (description);
    EXPECT_EQ (info["Name"].toString(), "Vesper");
    EXPECT_EQ (info["Version"].toString(), "1.0.1");
    EXPECT_EQ (info["Factory Info"]["Vendor"].toString(), "Torvik Audio");
    EXPECT_EQ (info["Factory Info"]["URL"].toString(), "");
    EXPECT_EQ (info["Factory Info"]["E-Mail"].toString(), "");
    EXPECT_TRUE ((bool) info["Factory Info"]["Flags"]["Unicode"]);
    // No older classes are replaced.
    EXPECT_TRUE (info["Compatibility"].isVoid());

    // Null when "Classes" is not a list. This and the count are asserted, since the loop
    // dereferences the pointer and indexes by the expected count.
    const auto* classes = info["Classes"].getArray();
    ASSERT_NE (classes, nullptr);
    ASSERT_EQ (classes->size(), expectedClassCount);
    for (int i = 0; i < expectedClassCount; ++i)
    {
        const auto& expected = expectedClasses[i];
        const auto& described = (*classes)[i];
        SCOPED_TRACE (expected.category);
        EXPECT_EQ (described["CID"].toString(), identifierText (expected));
        EXPECT_EQ (described["Category"].toString(), expected.category);
        EXPECT_EQ (described["Name"].toString(), "Vesper");
        EXPECT_EQ (described["Vendor"].toString(), "Torvik Audio");
        EXPECT_EQ (described["Version"].toString(), "1.0.1");
        EXPECT_EQ (described["SDKVersion"].toString(), expectedSdkVersion);
        EXPECT_EQ ((int) described["Class Flags"], 0);
        EXPECT_EQ ((juce::int64) described["Cardinality"], 0x7FFFFFFF);

        // Rebuilds the factory's form: a list of "Fx" and "Delay" would give "Fx|Delay". A class
        // without the list leaves the text empty.
        juce::StringArray subCategories;
        if (const auto* listed = described["Sub Categories"].getArray())
            for (const auto& entry : *listed)
                subCategories.add (entry.toString());
        EXPECT_EQ (subCategories.joinIntoString ("|"), expected.subCategories);
    }
#else
    // A description left in the bundle by a JUCE 8 build would fail here.
    EXPECT_FALSE (description.exists());
#endif
}

TEST_F (Vst3Module, FactoryNamesTheVendor)
{
    ASSERT_TRUE (module.isLoaded());
    PFactoryInfo info {};
    ASSERT_EQ (module.getFactory()->getFactoryInfo (&info), kResultOk);
    EXPECT_STREQ (info.vendor, "Torvik Audio");
    EXPECT_STREQ (info.url, "");
    EXPECT_STREQ (info.email, "");
    EXPECT_EQ (info.flags, PFactoryInfo::kUnicode);
    // The constant above comes from the SDK headers, so the plain number also pins the value
    // should the headers change.
    EXPECT_EQ (info.flags, 16);
}

TEST_F (Vst3Module, ClassesCarryTheStoredIdentifiers)
{
    ASSERT_TRUE (module.isLoaded());
    const auto& expected = expectedClasses;

    auto* factory = module.getFactory();
    ASSERT_EQ (factory->countClasses(), expectedClassCount);

    void* object = nullptr;
    ASSERT_EQ (factory->queryInterface (IPluginFactory2::iid, &object), kResultOk);
    // queryInterface has already added a reference for the caller. owned takes that one over
    // without adding another, so it is released once when the test ends.
    const auto factory2 = owned (static_cast<IPluginFactory2*> (object));

    for (int i = 0; i < expectedClassCount; ++i)
    {
        SCOPED_TRACE (expected[i].category);
        PClassInfo2 info {};
        ASSERT_EQ (factory2->getClassInfo2 (i, &info), kResultOk);
        EXPECT_STREQ (info.category, expected[i].category);
        EXPECT_STREQ (info.subCategories, expected[i].subCategories);
        EXPECT_STREQ (info.name, "Vesper");
        EXPECT_STREQ (info.vendor, "Torvik Audio");
        EXPECT_STREQ (info.version, "1.0.1");
        EXPECT_STREQ (info.sdkVersion, expectedSdkVersion);
        EXPECT_EQ (info.cardinality, PClassInfo::kManyInstances);
        EXPECT_EQ (info.cardinality, 0x7FFFFFFF);
        EXPECT_EQ (info.classFlags, 0u);
        EXPECT_EQ (bytesOf (info.cid), classIdentifier (expected[i].word0, expected[i].word1));
    }
}

TEST_F (Vst3Module, ComponentNamesItsControllerAndOffersEveryParameterWithBypass)
{
    ASSERT_TRUE (module.isLoaded());
    vst3host::Instance instance (module, host);
    ASSERT_TRUE (instance.isReady());

    TUID controllerId {};
    ASSERT_EQ (instance.component->getControllerClassId (controllerId), kResultOk);
    // These are the words of the controller's row in expectedClasses; a host uses this answer to
    // find the class to create.
    EXPECT_EQ (bytesOf (controllerId), classIdentifier (0xABCDEF01, 0x1234ABCD));

    VesperProcessor reference;
    const auto& parameters = reference.getParameters();
    // The one extra parameter is the bypass, which the plug-in wrapper adds to those of the
    // processor.
    ASSERT_EQ (instance.controller->getParameterCount(), numParameters + 1);

    for (int i = 0; i <= numParameters; ++i)
    {
        Vst::ParameterInfo info {};
        ASSERT_EQ (instance.controller->getParameterInfo (i, info), kResultOk);
        const auto title = vst3host::toUtf8 (info.title);
        // The bypass comes last, at index numParameters. The audio test relies on that place to
        // find its identifier.
        if (i == numParameters)
        {
            EXPECT_EQ (title, "Bypass");
            EXPECT_EQ (info.flags, Vst::ParameterInfo::kCanAutomate | Vst::ParameterInfo::kIsBypass);
            EXPECT_EQ (info.stepCount, 1);
            // The processor's own list ends before this index, so the comparisons below must be
            // skipped.
            continue;
        }

        SCOPED_TRACE (title);
        auto* parameter = parameters[i];
        EXPECT_EQ (title, parameter->getName (128).toStdString());
        EXPECT_EQ (info.flags, Vst::ParameterInfo::kCanAutomate);
        EXPECT_NEAR (info.defaultNormalizedValue, parameter->getDefaultValue(), 1.0e-6);
        EXPECT_NEAR (instance.controller->getParamNormalized (info.id), parameter->getDefaultValue(), 1.0e-6);
        // JUCE counts the values a parameter can take and VST3 the steps between them, so a switch
        // with 2 values has a stepCount of 1.
        if (parameter->getNumSteps() == 2)
        {
            EXPECT_EQ (info.stepCount, 1) << "switches show as toggles";
        }
    }
}

// Turns a position in the controller's list into the identifier that parameter changes and value
// queries need. Callers pass 0 to numParameters, the last being the bypass.
Vst::ParamID parameterId (vst3host::Instance& instance, int index)
{
    Vst::ParameterInfo info {};
    instance.controller->getParameterInfo (index, info);
    return info.id;
}

// The size is compared first, so memcmp never reads past the end of bytes shorter than the prefix.
bool startsWith (const std::vector<char>& bytes, const juce::MemoryBlock& prefix)
{
    return bytes.size() >= prefix.getSize() && std::memcmp (bytes.data(), prefix.getData(), prefix.getSize()) == 0;
}

TEST_F (Vst3Module, ComponentStateCarriesTheStateBlockAndRestoresAnotherInstance)
{
    ASSERT_TRUE (module.isLoaded());
    vst3host::Instance first (module, host), second (module, host);
    ASSERT_TRUE (first.isReady() && second.isReady());

    const auto processorState = reference::changedProcessorState();
    ASSERT_TRUE (first.setState ({ static_cast<const char*> (processorState.getData()),
                                   static_cast<const char*> (processorState.getData()) + processorState.getSize() }));

    // The processor's block, then the wrapper's private data, which ends in its own marker.
    const auto state = first.getState();
    ASSERT_TRUE (startsWith (state, processorState));
    EXPECT_EQ (std::memcmp (state.data(), "VC2!", 4), 0);
    const std::string marker = "JUCEPrivateData";
    // Strictly greater, as private data must stand before the marker. It also makes stepping back
    // from the end by the marker's length valid on the next line.
    ASSERT_GT (state.size(), processorState.getSize() + marker.size());
    EXPECT_EQ (std::string (state.end() - (long) marker.size(), state.end()), marker);

    ASSERT_TRUE (second.setState (state));
    EXPECT_EQ (second.getState(), state);

    // Gets the same block without the module in between, so a value the wrapper lost or altered
    // shows up as a difference from this processor.
    VesperProcessor reference;
    reference.setStateInformation (processorState.getData(), (int) processorState.getSize());
    for (int i = 0; i < numParameters; ++i)
        EXPECT_NEAR (second.controller->getParamNormalized (parameterId (second, i)),
                     reference.getParameters()[i]->getValue(), 1.0e-6)
            << reference.getParameters()[i]->getName (100);
}

// Joins the module fixture with the parameter source, so each hostile case runs against a freshly
// opened module.
class Vst3HostileState : public Vst3Module, public testing::WithParamInterface<testsupport::HostileXml>
{};

// A project whose stored plug-in state holds hostile XML, restored by the host: nothing changes.
TEST_P (Vst3HostileState, ARestoreChangesNothing)
{
    ASSERT_TRUE (module.isLoaded());
    vst3host::Instance instance (module, host);
    ASSERT_TRUE (instance.isReady());
    const auto before = instance.getState();
    const auto block = testsupport::stateBlockAround (GetParam().text);

    // The result is left unasserted: the module may refuse the block or accept and ignore it, and
    // only the state afterwards decides.
    instance.setState ({ static_cast<const char*> (block.getData()), static_cast<const char*> (block.getData()) + block.getSize() });

    EXPECT_EQ (instance.getState(), before);
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P (Cases, Vst3HostileState, testing::ValuesIn (testsupport::hostileXml()),
                          [] (const auto& test) { return std::string (test.param.name); });

// A host that automates every parameter, saves the project and reopens it twice must save the
// very bytes it saved first: the skewed parameters used to creep by a float step or two each time.
TEST_F (Vst3Module, AutomatedValuesSurviveSavingAndReopeningUnchanged)
{
    ASSERT_TRUE (module.isLoaded());
    vst3host::Instance session (module, host);
    ASSERT_TRUE (session.isReady());
    ASSERT_TRUE (session.startProcessing (reference::sampleRate, reference::blockSize));

    std::vector<float> silence ((size_t) reference::blockSize), left ((size_t) reference::blockSize), right ((size_t) reference::blockSize);
    const float* in[] = { silence.data(), silence.data() };
    float* out[] = { left.data(), right.data() };
    // The fixed seed repeats the same values on every run, so a failing round can be reproduced.
    juce::Random random (4711);

    for (int round = 0; round < 20; ++round)
    {
        vst3host::ParameterChanges changes;
        // nextDouble gives values from 0 up to but not including 1, within the normalised range.
        // The loop stops short of the bypass.
        for (int i = 0; i < numParameters; ++i)
            changes.set (parameterId (session, i), random.nextDouble());
        ASSERT_TRUE (session.process (const_cast<float* const*> (in), out, reference::blockSize, &changes));

        const auto saved = session.getState();
        vst3host::Instance reopened (module, host);
        ASSERT_TRUE (reopened.isReady());
        ASSERT_TRUE (reopened.setState (saved));
        const auto savedAgain = reopened.getState();
        ASSERT_EQ (savedAgain, saved) << "round " << round;

        // A second reopening catches a drift that appears only when an already restored state is
        // saved again. It is compared with the first save, so small steps cannot add up unnoticed.
        vst3host::Instance reopenedAgain (module, host);
        ASSERT_TRUE (reopenedAgain.setState (savedAgain));
        ASSERT_EQ (reopenedAgain.getState(), saved) << "round " << round;
    }
}

TEST_F (Vst3Module, ProcessesAudioAsTheProcessorDoesAndBypassPassesItThrough)
{
    ASSERT_TRUE (module.isLoaded());
    vst3host::Instance instance (module, host);
    ASSERT_TRUE (instance.isReady());
    const auto settings = reference::changedProcessorState();
    ASSERT_TRUE (instance.setState ({ static_cast<const char*> (settings.getData()),
                                      static_cast<const char*> (settings.getData()) + settings.getSize() }));
    ASSERT_TRUE (instance.startProcessing (reference::sampleRate, reference::blockSize));

    const reference::StereoSignal input;
    // Filled with NaN, so a block the plug-in never writes cannot pass for processed audio.
    auto output = input;
    std::fill (output.left.begin(), output.left.end(), std::numeric_limits<float>::quiet_NaN());
    std::fill (output.right.begin(), output.right.end(), std::numeric_limits<float>::quiet_NaN());
    const auto bypassId = parameterId (instance, numParameters);
    // Has to be a multiple of the block size, or no block starts here and the bypass is never
    // switched. The length must likewise be a whole number of blocks, or the last one would run
    // past the signals.
    const auto halfway = (size_t) reference::length / 2;

    for (int start = 0; start < reference::length; start += reference::blockSize)
    {
        // The pointers move through the full signals, so the module writes each block straight to
        // its place in the output.
        const float* in[] = { input.left.data() + start, input.right.data() + start };
        float* out[] = { output.left.data() + start, output.right.data() + start };

        vst3host::ParameterChanges changes;
        if ((size_t) start == halfway)
            changes.set (bypassId, 1.0);
        ASSERT_TRUE (instance.process (const_cast<float* const*> (in), out, reference::blockSize, &changes));
    }

    const auto direct = reference::renderDirectly (input, settings);
    // Without this a module that merely passed its input through could match the direct rendering
    // and succeed.
    ASSERT_GT (reference::largestDifference (direct.left, input.left, 0, halfway), 0.01f) << "the settings change the sound";
    EXPECT_LE (reference::largestDifference (output.left, direct.left, 0, halfway), 1.0e-6f);
    EXPECT_LE (reference::largestDifference (output.right, direct.right, 0, halfway), 1.0e-6f);

    // A tolerance of zero: from the first sample of the block that carries the change, the output
    // equals the input, which leaves no room for a fade or a delay.
    EXPECT_EQ (reference::largestDifference (output.left, input.left, halfway, (size_t) reference::length), 0.0f);
    EXPECT_EQ (reference::largestDifference (output.right, input.right, halfway, (size_t) reference::length), 0.0f);

    // The host's bypass change reaches the saved state and the controller.
    vst3host::Instance restored (module, host);
    // This instance never receives the parameter change itself, so the bypass can only reach its
    // controller through the saved state.
    ASSERT_TRUE (restored.setState (instance.getState()));
    EXPECT_EQ (restored.controller->getParamNormalized (bypassId), 1.0);
}
} // namespace
