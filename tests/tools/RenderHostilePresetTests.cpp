/*
 * Each hostile text is framed as a state block and given to the renderer as its preset, beside an
 * ordinary stereo input, so that only the preset gives cause for refusal.
 */
#include "RenderSupport.h"

#include "support/HostileXml.h"
#include "support/ProcessorHelpers.h"

// A preset file of hostile XML is refused by the renderer with its cause, and nothing is written.
namespace
{
class RenderHostilePreset : public RenderTest, public testing::WithParamInterface<testsupport::HostileXml>
{};

TEST_P (RenderHostilePreset, IsRefusedAndWritesNothing)
{
    writeInput (file ("in.wav"), 2, 48000.0, 4800);
    const auto block = testsupport::stateBlockAround (GetParam().text);
    ASSERT_TRUE (file ("hostile.vesper").replaceWithData (block.getData(), block.getSize()));

    const auto result = run ({ "--preset", "@hostile.vesper", "@in.wav", "@out.wav" });

    EXPECT_FALSE (result.timedOut);
    EXPECT_EQ (result.exitCode, 1) << result.output;
    // The case carries no expected cause, so either refusal passes.
    EXPECT_TRUE (result.output.contains ("is not a Vesper state block") || result.output.contains ("larger than"))
        << result.output;
    EXPECT_FALSE (file ("out.wav").exists());
}

// These names become part of the test names, so googletest needs them unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P (Cases, RenderHostilePreset, testing::ValuesIn (testsupport::hostileXml()),
                          [] (const auto& test) { return std::string (test.param.name); });
} // namespace
