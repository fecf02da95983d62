#include "Lv2Host.h"
#include "ReferenceRender.h"
#include "Vst3Host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

// Hosts that break the rules, through the built modules as hosts load them: whatever a careless host
// or a damaged project hands over, the host process goes on, the output is finite and the plug-in's
// state is as before.
namespace
{
using namespace Steinberg;

constexpr double sampleRate = 48000.0;
constexpr int announcedBlock = 256;
constexpr float nonFiniteValues[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                      -std::numeric_limits<float>::infinity() };

std::vector<char> bytesOf (const juce::MemoryBlock& block)
{
    const auto* data = static_cast<const char*> (block.getData());
    return { data, data + block.getSize() };
}

bool allFinite (const std::vector<float>& samples)
{
    return std::all_of (samples.begin(), samples.end(), [] (float s) { return std::isfinite (s); });
}

/** Stereo output of a given length, filled with NaN so that a frame the plug-in never writes shows. */
struct Output
{
    explicit Output (size_t length)
        : left (length, std::numeric_limits<float>::quiet_NaN()),
          right (length, std::numeric_limits<float>::quiet_NaN())
    {
    }

    std::vector<float> left, right;
};

const reference::StereoSignal& signal()
{
    static const reference::StereoSignal pluck;
    return pluck;
}

//==============================================================================
class Vst3HostDoors : public testing::Test
{
protected:
    /** Runs frames [start, start + length) of the signal through one process call. */
    static bool processRun (vst3host::Instance& instance, Output& output, size_t start, int length,
                            vst3host::ParameterChanges* changes = nullptr)
    {
        const float* in[] = { signal().left.data() + start, signal().right.data() + start };
        float* out[] = { output.left.data() + start, output.right.data() + start };
        return instance.process (const_cast<float* const*> (in), out, length, changes);
    }

    static Vst::ParamID parameterId (vst3host::Instance& instance, int index)
    {
        Vst::ParameterInfo info {};
        instance.controller->getParameterInfo (index, info);
        return info.id;
    }

    vst3host::Module module { VESPER_VST3_BUNDLE };
    vst3host::HostApplication host;
};

/** A saved component state with the 64-bit size before its "JUCEPrivateData" mark replaced. */
std::vector<char> withPrivateDataSize (std::vector<char> chunk, uint64_t size)
{
    const auto sizeField = chunk.size() - std::strlen ("JUCEPrivateData") - sizeof (uint64_t);
    for (size_t i = 0; i < sizeof (uint64_t); ++i)
        chunk[sizeField + i] = (char) (uint8_t) (size >> (8 * i));
    return chunk;
}

// A project chunk whose trailer claims any size: nothing outside the block is read. The processor's
// own block inside still applies; a chunk whose body is not a state changes nothing.
TEST_F (Vst3HostDoors, APrivateDataSizeThatDoesNotFitIsNoTrailer)
{
    ASSERT_TRUE (module.isLoaded());
    const auto changed = reference::changedProcessorState();
    vst3host::Instance saver (module, host);
    ASSERT_TRUE (saver.setState (bytesOf (changed)));
    const auto chunk = saver.getState();

    std::vector<char> notAState (chunk.size(), 'x');
    std::copy (chunk.end() - 40, chunk.end(), notAState.end() - 40);

    const auto length = (uint64_t) chunk.size();
    for (const auto claimed : { uint64_t { 0 }, uint64_t { 1 }, length, length + 1, uint64_t { 1 } << 63,
                                std::numeric_limits<uint64_t>::max() })
    {
        SCOPED_TRACE (claimed);
        vst3host::Instance instance (module, host);
        ASSERT_TRUE (instance.isReady());
        const auto before = instance.getState();

        instance.setState (withPrivateDataSize (notAState, claimed));
        EXPECT_EQ (instance.getState(), before);

        instance.setState (withPrivateDataSize (chunk, claimed));
        const auto after = instance.getState();
        ASSERT_GE (after.size(), changed.getSize());
        EXPECT_EQ (std::memcmp (after.data(), changed.getData(), changed.getSize()), 0) << "the settings inside apply";
    }
}

/** A component state whose JUCE section holds the given private data: the processor's block, a zero,
    the data, its size and the mark, as the wrapper writes them. */
std::vector<char> withPrivateData (const juce::MemoryBlock& state, const std::string& privateData)
{
    juce::MemoryOutputStream out;
    out.write (state.getData(), state.getSize());
    out.writeInt64 (0);
    out.write (privateData.data(), privateData.size());
    out.writeInt64 ((juce::int64) privateData.size());
    out << "JUCEPrivateData";
    return bytesOf (out.getMemoryBlock());
}

// A private section that fits but claims more than it holds, or nests without end, is read no
// further than it goes: no endless loop, no allocation of what it claims, no exhausted stack.
TEST_F (Vst3HostDoors, APrivateSectionIsReadNoFurtherThanItGoes)
{
    ASSERT_TRUE (module.isLoaded());
    const auto changed = reference::changedProcessorState();
    const std::string mostAnIntHolds ("\x04\xff\xff\xff\x7f", 5);
    const std::string tree ("JUCEPrivateData\0", 16), noProperties (1, '\0'), noChildren (1, '\0');
    std::string deepTree, deepArray;
    for (int level = 0; level < 200000; ++level)
    {
        deepTree += std::string ("a\0\0\x01\x01", 5);         // a child, no properties, one child
        deepArray += std::string ("\x01\x05\x07\x01\x01", 5); // a value of 5 bytes: an array of one
    }

    for (const auto& privateData : { tree + mostAnIntHolds,
                                     tree + noProperties + mostAnIntHolds,
                                     tree + std::string ("\x01\x01"
                                                         "b\0",
                                                         4)
                                         + mostAnIntHolds + "\x08",
                                     tree + std::string ("\x01\x01"
                                                         "b\0",
                                                         4)
                                         + deepArray,
                                     deepTree })
    {
        SCOPED_TRACE (privateData.size());
        vst3host::Instance instance (module, host);
        ASSERT_TRUE (instance.isReady());
        instance.setState (withPrivateData (changed, privateData + noChildren));
        const auto after = instance.getState();
        ASSERT_GE (after.size(), changed.getSize());
        EXPECT_EQ (std::memcmp (after.data(), changed.getData(), changed.getSize()), 0) << "the settings inside apply";
    }
}

// A block longer than announced comes out whole, as the same frames in blocks of the announced size.
TEST_F (Vst3HostDoors, BlocksLongerThanAnnouncedAreProcessedWhole)
{
    ASSERT_TRUE (module.isLoaded());
    for (const int length : { announcedBlock + 1, 2 * announcedBlock, 16 * announcedBlock })
    {
        SCOPED_TRACE (length);
        vst3host::Instance careless (module, host), careful (module, host);
        ASSERT_TRUE (careless.startProcessing (sampleRate, announcedBlock));
        ASSERT_TRUE (careful.startProcessing (sampleRate, announcedBlock));

        Output long_ ((size_t) length), announced ((size_t) length);
        ASSERT_TRUE (processRun (careless, long_, 0, length));
        for (int start = 0; start < length; start += announcedBlock)
            ASSERT_TRUE (processRun (careful, announced, (size_t) start, std::min (announcedBlock, length - start)));

        EXPECT_TRUE (allFinite (long_.left) && allFinite (long_.right));
        EXPECT_EQ (long_.left, announced.left);
        EXPECT_EQ (long_.right, announced.right);
    }
}

// A block of no frames, and a call with no buffers at all, which hosts use to flush parameter
// changes, keep working.
TEST_F (Vst3HostDoors, EmptyBlocksAndParameterFlushesKeepWorking)
{
    ASSERT_TRUE (module.isLoaded());
    vst3host::Instance instance (module, host);
    ASSERT_TRUE (instance.startProcessing (sampleRate, announcedBlock));
    const auto before = instance.getState();

    Output output ((size_t) announcedBlock);
    EXPECT_TRUE (processRun (instance, output, 0, 0));
    EXPECT_EQ (instance.getState(), before);

    vst3host::ParameterChanges changes;
    changes.set (parameterId (instance, 2), 0.25);
    EXPECT_TRUE (instance.flushParameters (changes));
    EXPECT_NE (instance.getState(), before) << "the flushed change applies";

    EXPECT_TRUE (processRun (instance, output, 0, announcedBlock));
    EXPECT_TRUE (allFinite (output.left) && allFinite (output.right));
}

// A value that is not finite, for every parameter, by either door a host has: the output and the
// state stay exactly those of an instance that was sent nothing.
TEST_F (Vst3HostDoors, NonFiniteParameterValuesChangeNothing)
{
    ASSERT_TRUE (module.isLoaded());
    for (const auto value : nonFiniteValues)
        for (const bool throughTheController : { false, true })
        {
            SCOPED_TRACE (testing::Message() << value << (throughTheController ? " through the controller" : " in a block"));
            vst3host::Instance sent (module, host), untouched (module, host);
            ASSERT_TRUE (sent.startProcessing (sampleRate, announcedBlock));
            ASSERT_TRUE (untouched.startProcessing (sampleRate, announcedBlock));
            const auto numParameters = sent.controller->getParameterCount();
            Output sentOutput ((size_t) (numParameters * announcedBlock)), untouchedOutput (sentOutput.left.size());

            for (int i = 0; i < numParameters; ++i)
            {
                const auto id = parameterId (sent, i);
                const auto start = (size_t) (i * announcedBlock);
                vst3host::ParameterChanges changes;
                if (throughTheController)
                    sent.controller->setParamNormalized (id, value);
                else
                    changes.set (id, value);

                ASSERT_TRUE (processRun (sent, sentOutput, start, announcedBlock, &changes));
                ASSERT_TRUE (processRun (untouched, untouchedOutput, start, announcedBlock));
                EXPECT_EQ (sent.controller->getParamNormalized (id), untouched.controller->getParamNormalized (id)) << i;
            }

            EXPECT_TRUE (allFinite (sentOutput.left) && allFinite (sentOutput.right));
            EXPECT_EQ (sentOutput.left, untouchedOutput.left);
            EXPECT_EQ (sentOutput.right, untouchedOutput.right);
            EXPECT_EQ (sent.getState(), untouched.getState());
        }
}

// A rate that is not a positive number is refused by setupProcessing; one the engine is not built
// for is taken, and the engine then leaves the audio as it came. Either way the instance starts
// normally at a real rate afterwards.
TEST_F (Vst3HostDoors, RatesNoProcessorCanUseAreRefused)
{
    ASSERT_TRUE (module.isLoaded());
    struct Case
    {
        double rate;
        bool accepted;
    };
    for (const auto& [rate, accepted] : { Case { 0.0, false }, Case { -1.0, false }, Case { std::nan (""), false },
                                          Case { std::numeric_limits<double>::infinity(), false }, Case { 1.0e9, true } })
    {
        SCOPED_TRACE (rate);
        vst3host::Instance instance (module, host);
        ASSERT_TRUE (instance.isReady());
        const auto before = instance.getState();
        EXPECT_EQ (instance.startProcessing (rate, announcedBlock), accepted);

        Output output ((size_t) announcedBlock);
        if (accepted)
        {
            ASSERT_TRUE (processRun (instance, output, 0, announcedBlock));
            EXPECT_TRUE (allFinite (output.left) && allFinite (output.right));
        }
        EXPECT_EQ (instance.getState(), before);

        instance.stopProcessing();
        vst3host::Instance fresh (module, host);
        Output again ((size_t) announcedBlock), expected ((size_t) announcedBlock);
        ASSERT_TRUE (instance.startProcessing (sampleRate, announcedBlock));
        ASSERT_TRUE (fresh.startProcessing (sampleRate, announcedBlock));
        ASSERT_TRUE (processRun (instance, again, 0, announcedBlock));
        ASSERT_TRUE (processRun (fresh, expected, 0, announcedBlock));
        EXPECT_EQ (again.left, expected.left);
    }
}

//==============================================================================
constexpr const char* pluginUri = "urn:torvik-audio:vesper";
const std::string stateKey = std::string (pluginUri) + ":StateString";

class Lv2HostDoors : public testing::Test
{
protected:
    static void processRun (lv2host::Instance& instance, Output& output, size_t start, int length)
    {
        instance.process (signal().left.data() + start, signal().right.data() + start, output.left.data() + start,
                          output.right.data() + start, length);
    }

    lv2host::World world { VESPER_LV2_BUNDLE, pluginUri };
};

// A saved state whose byte count does not match its text is refused before anything is allocated.
TEST_F (Lv2HostDoors, StateTextsWhoseCountIsWrongAreRefused)
{
    ASSERT_NE (world.getPlugin(), nullptr);
    lv2host::Instance saver (world, sampleRate, announcedBlock);
    ASSERT_TRUE (saver.isReady());
    const auto changed = reference::changedProcessorState();
    const auto text = changed.toBase64Encoding().toStdString();
    const auto characters = text.substr (text.find ('.') + 1);

    for (const auto& damaged : { std::string ("-1.VMjLg"), "18446744073709551615." + characters,
                                 std::to_string (changed.getSize() + 1) + "." + characters,
                                 std::to_string (changed.getSize()) + "." + characters.substr (1), std::string ("."),
                                 std::string ("0x10.") + characters })
    {
        SCOPED_TRACE (damaged.substr (0, 40));
        lv2host::Instance instance (world, sampleRate, announcedBlock);
        ASSERT_TRUE (instance.isReady());
        const auto before = instance.saveState();
        EXPECT_FALSE (instance.restoreState ({ { stateKey, damaged } }));
        EXPECT_EQ (instance.saveState(), before);
    }

    lv2host::Instance instance (world, sampleRate, announcedBlock);
    EXPECT_TRUE (instance.restoreState ({ { stateKey, text } })) << "the well-formed text still loads";
    EXPECT_EQ (instance.saveState().at (stateKey), text);
}

// A patch:Set of a value that is not finite, for every parameter: the output and the state stay
// exactly those of an instance that was sent nothing.
TEST_F (Lv2HostDoors, NonFiniteParameterValuesChangeNothing)
{
    ASSERT_NE (world.getPlugin(), nullptr);
    const auto parameters = world.getParameterUris();
    ASSERT_EQ (parameters.size(), 45u);

    for (const auto value : nonFiniteValues)
    {
        SCOPED_TRACE (value);
        lv2host::Instance sent (world, sampleRate, announcedBlock), untouched (world, sampleRate, announcedBlock);
        ASSERT_TRUE (sent.isReady() && untouched.isReady());
        Output sentOutput (parameters.size() * announcedBlock), untouchedOutput (sentOutput.left.size());

        for (size_t i = 0; i < parameters.size(); ++i)
        {
            sent.setParameter (parameters[i], value);
            processRun (sent, sentOutput, i * announcedBlock, announcedBlock);
            processRun (untouched, untouchedOutput, i * announcedBlock, announcedBlock);
        }

        EXPECT_TRUE (allFinite (sentOutput.left) && allFinite (sentOutput.right));
        EXPECT_EQ (sentOutput.left, untouchedOutput.left);
        EXPECT_EQ (sentOutput.right, untouchedOutput.right);
        EXPECT_EQ (sent.saveState(), untouched.saveState());
    }
}

// A rate or block length that is no number a processor can use gives no instance; a positive rate
// the engine is not built for gives one that leaves the audio as it came.
TEST_F (Lv2HostDoors, RatesAndBlockLengthsNoProcessorCanUseGiveNoInstance)
{
    ASSERT_NE (world.getPlugin(), nullptr);
    struct Case
    {
        double rate;
        int maxBlock;
        bool instantiated;
    };
    for (const auto& [rate, maxBlock, instantiated] :
         { Case { 0.0, announcedBlock, false }, Case { -1.0, announcedBlock, false }, Case { std::nan (""), announcedBlock, false },
           Case { std::numeric_limits<double>::infinity(), announcedBlock, false }, Case { sampleRate, 0, false },
           Case { sampleRate, -1, false }, Case { 1.0e9, announcedBlock, true } })
    {
        SCOPED_TRACE (testing::Message() << rate << " Hz, " << maxBlock << " frames");
        lv2host::Instance instance (world, rate, maxBlock);
        ASSERT_EQ (instance.isReady(), instantiated);
        if (! instantiated)
            continue;

        Output output ((size_t) announcedBlock);
        processRun (instance, output, 0, announcedBlock);
        EXPECT_TRUE (allFinite (output.left) && allFinite (output.right));
    }
}
} // namespace
