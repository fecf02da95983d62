// What every stage must do, whatever it is: a reset brings it back to the state prepare leaves, even
// after a burst of NaN and infinities has poisoned every memory and filter; and once the input is
// silent, the output settles to silence (no offset, no denormals) after the stage's tail.

#include "StageRuns.h"
#include "dsp/stages/AmpCabinet.h"
#include "dsp/stages/DcBlocker.h"
#include "dsp/stages/Delay.h"
#include "dsp/stages/Fuzz.h"
#include "dsp/stages/Gate.h"
#include "dsp/stages/Glide.h"
#include "dsp/stages/Leveller.h"
#include "dsp/stages/OutputStage.h"
#include "dsp/stages/Reverb.h"
#include "dsp/stages/Smear.h"
#include "dsp/stages/SubOctave.h"
#include "dsp/stages/Swell.h"
#include "dsp/stages/Tape.h"
#include "dsp/stages/Tremolo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>

namespace
{
constexpr double stageRate = 48000.0;
constexpr int stageBlock = 512;

/** One stage behind the common shape, with its block values set and its smoothed values held still. */
struct StageRig
{
    // All four act on the same stage object, so the order of calls matters: prepare first, then
    // beginBlock before the process calls that use its values.
    std::function<void()> prepare, reset, beginBlock;
    std::function<void (StereoBlock&)> process;
};

struct StageCase
{
    const char* name;
    // Builds a new stage on each call, so no test inherits memories or filter states from another.
    std::function<StageRig()> make;
    // Zero means that the first silent frame must already come out silent.
    double tailSeconds; // after which silence in must give silence out
};

void PrintTo (const StageCase& c, std::ostream* os) { *os << c.name; }

template <typename Stage>
StageRig rigFor (std::function<void (Stage&)> beginBlock, std::function<void (Stage&, StereoBlock&)> process)
{
    // Each closure holds its own share of the stage, which keeps it alive after this function
    // returns. A copy of the rig still drives the same stage, not a second one.
    auto stage = std::make_shared<Stage>();
    return { [stage] { stage->prepare (stageRate); },
             [stage] { stage->reset(); },
             [stage, beginBlock] { beginBlock (*stage); },
             [stage, process] (StereoBlock& block) { process (*stage, block); } };
}

// For stages without block values. `Stage` has to be named by the caller, as it cannot be deduced
// from a lambda passed for a std::function.
template <typename Stage>
StageRig rigFor (std::function<void (Stage&, StereoBlock&)> process)
{
    return rigFor<Stage> ([] (Stage&) {}, std::move (process));
}

/** A plucked chord on the left, its inversion a little later on the right. */
StereoFrame testInput (int n)
{
    // Depends on `n` alone, so two runs get identical input. The envelope starts again every 0.5
    // s, at frame 24000; the 20000 frames used by the tests end within the first pluck, at about
    // 0.08 of its level.
    const auto t = (float) n / (float) stageRate;
    const auto envelope = std::exp (-6.0f * std::fmod (t, 0.5f));
    return { { 0.6f * envelope * std::sin (2.0f * 3.14159265f * 196.0f * t),
               -0.5f * envelope * std::sin (2.0f * 3.14159265f * 247.0f * t + 0.3f) },
             2 };
}

/** Runs `frames` frames of `input (n)` in runs of a StereoBlock's capacity, the block values set once a
    block; returns the outputs. */
std::vector<StereoFrame> run (StageRig& rig, int frames, const std::function<StereoFrame (int)>& input)
{
    // Runs start at multiples of the capacity. If it did not divide the block, some block starts
    // would fall inside a run and their update would be skipped.
    static_assert (stageBlock % StereoBlock::capacity == 0);
    std::vector<StereoFrame> out;
    out.reserve ((size_t) frames);

    for (int start = 0; start < frames; start += StereoBlock::capacity)
    {
        // `start` is zero at the beginning of each call, so the block values are set again there,
        // also right after a reset.
        if (start % stageBlock == 0)
            rig.beginBlock();

        StereoBlock block;
        block.numFrames = std::min (StereoBlock::capacity, frames - start);

        for (int n = 0; n < block.numFrames; ++n)
            block.setFrame (n, input (start + n));

        rig.process (block);

        for (int n = 0; n < block.numFrames; ++n)
            out.push_back (block.frame (n));
    }

    return out;
}

using stagerun::steady;

StereoFrame silentFrame (int) { return { { 0.0f, 0.0f }, 2 }; }

// The right channel is one step ahead of the left: NaN with +inf, +inf with -inf, -inf with NaN.
// After three frames each channel has had all three values.
StereoFrame poison (int n)
{
    const float values[] { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity() };
    return { { values[n % 3], values[(n + 1) % 3] }, 2 };
}

class EveryStage : public testing::TestWithParam<StageCase>
{
protected:
    // A member, so that denormals are flushed from before the test body starts until the fixture
    // is destroyed.
    juce::ScopedNoDenormals noDenormals;
};

TEST_P (EveryStage, ResetAfterANonFiniteBurstGivesTheFreshOutputAgain)
{
    auto rig = GetParam().make();
    rig.prepare();
    const auto fresh = run (rig, 20000, testInput);

    // The output is dropped; what counts is the state these frames leave behind. Without them the
    // reset would only have to clear ordinary finite values.
    run (rig, 3000, poison);
    rig.reset();
    const auto again = run (rig, 20000, testInput);

    // Compared exactly, with no tolerance. A NaN that survived the reset fails as well, since NaN
    // equals nothing, not even itself.
    for (size_t n = 0; n < fresh.size(); ++n)
        for (size_t c = 0; c < 2; ++c)
            ASSERT_EQ (again[n][c], fresh[n][c]) << "frame " << n << " channel " << c;
}

TEST_P (EveryStage, SilenceInGivesSilenceOutAfterTheTail)
{
    auto rig = GetParam().make();
    rig.prepare();
    run (rig, 20000, testInput);
    // At 48 kHz a tail of 40 s is 1920000 frames, and a tail of zero runs no frames at all, so the
    // check below starts straight after the test input.
    run (rig, (int) (GetParam().tailSeconds * stageRate), silentFrame);

    for (const auto& frame : run (rig, 4096, silentFrame))
        for (size_t c = 0; c < 2; ++c)
        {
            // The limit is -140 dB relative to 1. A NaN fails too, because the comparison is then
            // false.
            ASSERT_LT (std::abs (frame[c]), 1.0e-7f);
            // Needed beside the limit above, which a value such as 1e-40 would pass. An exact zero
            // is allowed.
            ASSERT_NE (std::fpclassify (frame[c]), FP_SUBNORMAL);
        }
}

INSTANTIATE_TEST_SUITE_P (
    Stages, EveryStage,
    testing::Values (
        StageCase { "Gate", [] { return rigFor<Gate> ([] (Gate& s) { s.setThreshold (Gate::thresholdGain (-42.0f)); },
                                                      [] (Gate& s, StereoBlock& b) { s.process (b, b.peaks()); }); }, 1.0 },
        StageCase { "SubOctave", [] { return rigFor<SubOctave> ([] (SubOctave& s) { s.setTone (0.35f); },
                                                                [] (SubOctave& s, StereoBlock& b) {
        // This lane is dropped after the call; the tests judge only the frames left in the block.
        StereoBlock::Lane sub;
        s.process (b, steady (0.68f), sub);
                                      }); }, 1.0 },
        StageCase { "Fuzz", [] { return rigFor<Fuzz> ([] (Fuzz& s) { s.updateDriveFilters (0.9f, 1.0f); s.updateLowPass (0.5f); },
                                                      [] (Fuzz& s, StereoBlock& b) { s.process (b, steady (75.0f)); }); }, 1.0 },
        StageCase { "AmpCabinet", [] { return rigFor<AmpCabinet> ([] (AmpCabinet& s) { s.rebuildCabinet (1.15f); s.updateLowShelf (0.9f); s.updateShelves (6.0f, -2.0f); },
                                                                  [] (AmpCabinet& s, StereoBlock& b) { s.process (b); }); }, 1.0 },
        StageCase { "DcBlocker", [] { return rigFor<DcBlocker> ([] (DcBlocker& s, StereoBlock& b) { s.process (b); }); }, 1.0 },
        StageCase { "Leveller", [] { return rigFor<Leveller> ([] (Leveller& s, StereoBlock& b) { s.process (b); }); }, 1.0 },
        StageCase { "Tremolo", [] { return rigFor<Tremolo> ([] (Tremolo& s, StereoBlock& b) { s.advance (b.numFrames); s.process (b, steady (0.7f)); }); }, 0.0 },
        StageCase { "Swell", [] { return rigFor<Swell> ([] (Swell& s) { s.setEnabled (true); s.setTime (0.8f); },
                                                        [] (Swell& s, StereoBlock& b) { s.advance (b.peaks(), b.numFrames); s.process (b); }); }, 0.0 },
        StageCase { "Glide", [] { return rigFor<Glide> ([] (Glide& s, StereoBlock& b) { s.advance (b.numFrames); s.process (b, steady (400.0f)); }); }, 0.1 },
        StageCase { "Smear", [] { return rigFor<Smear> ([] (Smear& s) { s.setRate (0.7f); },
                                                        [] (Smear& s, StereoBlock& b) { s.process (b, steady (350.0f), steady (0.3f)); }); }, 0.2 },
        StageCase { "Delay", [] { return rigFor<Delay> ([] (Delay& s, StereoBlock& b) { s.process (b, steady (18000.0f), steady (0.6f), steady (0.4f)); }); }, 40.0 },
        StageCase { "Reverb", [] { return rigFor<Reverb> ([] (Reverb& s) { s.updateBlockCoefficients (1.3f, 2.0f, 6500.0f, false); },
                                                          [] (Reverb& s, StereoBlock& b) { s.process (b, steady (1.3f), steady (2000.0f), steady (0.6f), steady (1.0f), steady (0.3f)); }); }, 20.0 },
        StageCase { "OutputStage", [] { return rigFor<OutputStage> ([] (OutputStage& s) { s.flushShelfStates(); s.updateBlockCoefficients (1.5f, 2.0f); },
                                                                    [] (OutputStage& s, StereoBlock& b) {
        // The peaks are taken before `process` changes the block, so they are those of the stage's
        // input.
        s.advance (b.peaks(), b.numFrames);
        // A copy made before `process` works on `b` in place, so the dry argument still holds the
        // input.
        const auto dry = b;
        s.process (b, dry, steady (0.6f), steady (1.4f), steady (0.3f), steady (1.26f));
        // Called on the class and not on `s`, so it works from the block and the lane alone, after
        // `process` has written its result.
        OutputStage::finish (b, steady (1.3f));
                                        }); }, 2.0 },
        StageCase { "Tape", [] { return rigFor<Tape> ([] (Tape& s) { s.setEnabled (true); },
                                                      [] (Tape& s, StereoBlock& b) { s.process (b, steady (0.5f), steady (0.5f)); }); }, 0.1 }),
    [] (const testing::TestParamInfo<StageCase>& test) { return std::string (test.param.name); });
} // namespace
