/*
 * Plays the reference signal through the LV2 bundle and the VST3 module and compares the results
 * with each other and with a direct render of the processor. The LV2 side is told the transport
 * once, before its first block, while the VST3 side gets a context with every block. A second test
 * sends LV2 no position at all and expects the render without a tempo. Each helper loads its
 * plug-in anew, so nothing carries over between renders.
 */
#include "Lv2Host.h"
#include "ReferenceRender.h"
#include "Vst3Host.h"

#include <pluginterfaces/vst/ivstprocesscontext.h>

#include <gtest/gtest.h>

// The delay's tempo sync (on by default) through both plug-in formats: LV2 hosts send the transport's
// position when it changes, VST3 hosts with every block, and both must play the same echo.
namespace
{
constexpr const char* pluginUri = "urn:torvik-audio:vesper";

// The name becomes the suffix of the generated test's name, so it may hold only characters
// GoogleTest accepts there.
struct Transport
{
    const char* name;
    double beatsPerMinute;
    bool rolling;
};

class TempoSync : public testing::TestWithParam<Transport>
{
};

/** The test signal through the LV2 bundle, the position sent with the first block only. */
reference::StereoSignal throughLv2 (const std::optional<lv2host::TimePosition>& position)
{
    lv2host::World world (VESPER_LV2_BUNDLE, pluginUri);
    lv2host::Instance instance (world, reference::sampleRate, reference::blockSize);
    EXPECT_TRUE (instance.isReady());
    const reference::StereoSignal input;
    auto output = input;
    // EXPECT_TRUE records the failure but does not leave the function, and ASSERT_TRUE cannot be
    // used where a value is returned, so the untouched input goes back instead.
    if (! instance.isReady())
        return output;

    // Sent once, ahead of the loop: the later blocks carry no position, so the plug-in has to
    // remember this one.
    if (position.has_value())
        instance.setPosition (*position);
    for (int start = 0; start < reference::length; start += reference::blockSize)
        instance.process (input.left.data() + start, input.right.data() + start,
                          output.left.data() + start, output.right.data() + start, reference::blockSize);
    return output;
}

/** The test signal through the VST3 module, the tempo in every block's context. */
reference::StereoSignal throughVst3 (const Transport& transport)
{
    vst3host::Module module (VESPER_VST3_BUNDLE);
    vst3host::HostApplication host;
    vst3host::Instance instance (module, host);
    const reference::StereoSignal input;
    auto output = input;
    EXPECT_TRUE (instance.isReady() && instance.startProcessing (reference::sampleRate, reference::blockSize));
    if (! instance.isReady())
        return output;

    Steinberg::Vst::ProcessContext context {};
    context.sampleRate = reference::sampleRate;
    context.tempo = transport.beatsPerMinute;
    context.timeSigNumerator = context.timeSigDenominator = 4;
    // Tempo and time signature are marked valid whether or not the transport runs; only the
    // playing flag depends on it. A stopped host thus still states its 120 BPM.
    context.state = Steinberg::Vst::ProcessContext::kTempoValid | Steinberg::Vst::ProcessContext::kTimeSigValid
                    | (transport.rolling ? static_cast<Steinberg::uint32> (Steinberg::Vst::ProcessContext::kPlaying) : 0u);
    for (int start = 0; start < reference::length; start += reference::blockSize)
    {
        const float* in[] = { input.left.data() + start, input.right.data() + start };
        float* out[] = { output.left.data() + start, output.right.data() + start };
        EXPECT_TRUE (instance.process (const_cast<float* const*> (in), out, reference::blockSize, nullptr, &context));
        // A rolling transport moves on by 480 samples a block, while a stopped one keeps reporting
        // position 0.
        if (transport.rolling)
            context.projectTimeSamples += reference::blockSize;
    }
    return output;
}

TEST_P (TempoSync, TheLv2EchoFollowsTheLastPositionTheHostSentAsTheVst3DoesWithEveryBlock)
{
    const auto& transport = GetParam();
    lv2host::TimePosition position;
    position.beatsPerMinute = transport.beatsPerMinute;
    position.speed = transport.rolling ? 1.0 : 0.0;

    const auto lv2 = throughLv2 (position);
    const auto synced = reference::renderDirectly (reference::StereoSignal(), {}, transport.beatsPerMinute);
    const auto unsynced = reference::renderDirectly (reference::StereoSignal());
    const auto end = (size_t) reference::length;
    // Without this the comparisons below could pass on a plug-in that ignores the tempo, because
    // the synced and unsynced renders might be the same.
    ASSERT_GT (reference::largestDifference (synced.left, unsynced.left, 0, end), 0.01f) << "the tempo moves the echo";

    // Against the direct render a difference of one millionth is allowed; between the two formats,
    // further down, none is.
    EXPECT_LE (reference::largestDifference (lv2.left, synced.left, 0, end), 1.0e-6f);
    EXPECT_LE (reference::largestDifference (lv2.right, synced.right, 0, end), 1.0e-6f);

    const auto vst3 = throughVst3 (transport);
    EXPECT_EQ (reference::largestDifference (lv2.left, vst3.left, 0, end), 0.0f);
    EXPECT_EQ (reference::largestDifference (lv2.right, vst3.right, 0, end), 0.0f);
}

INSTANTIATE_TEST_SUITE_P (Transports, TempoSync,
                          testing::Values (Transport { "Rolling100Bpm", 100.0, true }, Transport { "Stopped120Bpm", 120.0, false }),
                          [] (const testing::TestParamInfo<Transport>& test) { return std::string (test.param.name); });

// An empty optional skips setPosition, so the expected output is the direct render that had no
// play head.
TEST (TempoSync, WithoutAPositionTheLv2EchoKeepsItsOwnTime)
{
    const auto lv2 = throughLv2 (std::nullopt);
    const auto unsynced = reference::renderDirectly (reference::StereoSignal());
    EXPECT_LE (reference::largestDifference (lv2.left, unsynced.left, 0, (size_t) reference::length), 1.0e-6f);
}
} // namespace
