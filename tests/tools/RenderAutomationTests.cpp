#include "core/Parameters.h"
#include "dsp/ChainMath.h"
#include "tools/RenderSupport.h"

#include <cmath>

// --change acts as a host's automation: the plain value takes effect at the first block that starts
// at or after the frame, and the smoother behind the parameter then ramps to it. The ramp is
// measured in the audio alone: beside the render with the change (B), one stays at the old value (A)
// and one has the new value from the start (C). In a set-up where the parameter leaves no trace in
// the chain's state, B moves from A to C in proportion to the smoother's progress, so the ramp's
// length is where a line through its progress reaches the whole way. For a delay modulation (tape,
// glide, smear) that holds while the change of depth is small beside the tones' period. Parameters
// whose change lingers in a memory (echo time and feedback, reverb size and pre-delay, shimmer) or
// that move several smoothers at once (the macros) need other measures and are not in this table.
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512, inputFrames = 72000;
constexpr juce::int64 changeFrame = 24001, changeBlockStart = 24064; // the next multiple of 512

struct RampCase
{
    const char* parameter;
    const char* from;
    const char* to;
    std::vector<juce::String> settings; // on top of a chain with every stage off
    double rampSeconds;                 // the smoother's ramp length
};

void PrintTo (const RampCase& c, std::ostream* os) { *os << c.parameter; }

class Automation : public RenderTest, public testing::WithParamInterface<RampCase>
{
protected:
    Audio render (const char* name, const std::vector<juce::String>& extra)
    {
        std::vector<juce::String> args { "--block", juce::String (blockSize) };

        for (const auto& info : parameterTable())
            if (info.isSwitch())
                args.insert (args.end(), { "--set", juce::String (info.id) + "=0" });

        args.insert (args.end(), { "--set", "wall=0", "--set", "outTrim=0" });
        args.insert (args.end(), GetParam().settings.begin(), GetParam().settings.end());
        args.insert (args.end(), extra.begin(), extra.end());
        args.insert (args.end(), { "@in.wav", "@" + juce::String (name) });

        const auto result = run (args);
        EXPECT_EQ (result.exitCode, 0) << result.output;
        return read (file (name));
    }
};

/** The ramp's length in samples: how far b has moved from a towards c is judged over short
    windows from first on, and a line fitted to the windows between 15 % and 85 % of the way (each
    weighed by how far apart a and c are there, so that a modulation passing through zero counts
    little) reaches the whole way after this many samples. */
double measureRampLength (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b,
                          const juce::AudioBuffer<float>& c, int first)
{
    constexpr int window = 32;
    double sumWeight = 0.0, sumT = 0.0, sumR = 0.0, sumTT = 0.0, sumTR = 0.0;

    for (int start = first; start + window <= a.getNumSamples(); start += window)
    {
        double moved = 0.0, whole = 0.0;

        for (int channel = 0; channel < a.getNumChannels(); ++channel)
            for (int n = start; n < start + window; ++n)
            {
                const double toC = c.getSample (channel, n) - a.getSample (channel, n);
                moved += (b.getSample (channel, n) - a.getSample (channel, n)) * toC;
                whole += toC * toC;
            }

        const auto reached = whole > 1e-12 ? moved / whole : 0.0;

        if (reached < 0.15 || reached > 0.85)
            continue;

        const auto time = start - first + (window - 1) / 2.0;
        sumWeight += whole;
        sumT += whole * time;
        sumR += whole * reached;
        sumTT += whole * time * time;
        sumTR += whole * time * reached;
    }

    const auto slope = (sumWeight * sumTR - sumT * sumR) / (sumWeight * sumTT - sumT * sumT);
    return slope > 0.0 ? 1.0 / slope : -1.0;
}

TEST_P (Automation, RampsOverTheSmoothersLengthFromTheFirstBlockAtOrAfterTheFrame)
{
    const auto& c = GetParam();
    writeTones (file ("in.wav"), 2, sampleRate, inputFrames, 0.05f);
    const auto name = juce::String (c.parameter);

    const auto before = render ("before.wav", { "--set", name + "=" + c.from });
    const auto changed = render ("changed.wav", { "--set", name + "=" + c.from,
                                                  "--change", juce::String (changeFrame) + ":" + name + "=" + c.to });
    const auto after = render ("after.wav", { "--set", name + "=" + c.to });
    ASSERT_EQ (changed.samples.getNumSamples(), inputFrames);

    // Untouched until the block that starts at or after the frame, different from its first
    // samples on (within the 32 frames of the fuzz's oversampling filters, where the first steps of a
    // small change may stay below the output's rounding, for more or fewer frames as each set of SIMD
    // kernels rounds).
    int firstDifference = -1;
    for (int n = 0; n < inputFrames && firstDifference < 0; ++n)
        for (int channel = 0; channel < 2; ++channel)
            if (! chainmath::exactlyEqual (changed.samples.getSample (channel, n), before.samples.getSample (channel, n)))
                firstDifference = n;

    EXPECT_GE (firstDifference, changeBlockStart);
    EXPECT_LT (firstDifference, changeBlockStart + 32);

    const auto expectedLength = std::floor (sampleRate * c.rampSeconds);
    EXPECT_NEAR (measureRampLength (before.samples, changed.samples, after.samples, (int) changeBlockStart),
                 expectedLength, 0.02 * expectedLength);
}

INSTANTIATE_TEST_SUITE_P (
    Render, Automation,
    testing::Values (
        RampCase { "outTrim", "0", "-12", {}, 0.08 },
        RampCase { "width", "1", "0", {}, 0.06 },
        RampCase { "trem", "0", "1", { "--set", "tremOn=1" }, 0.05 },
        RampCase { "duck", "0", "2", { "--set", "wall=50" }, 0.05 },
        RampCase { "dlyMix", "0.25", "4", { "--set", "delayOn=1", "--set", "wall=50", "--set", "dlyTime=100" }, 0.08 },
        RampCase { "revMix", "0.25", "2", { "--set", "reverbOn=1", "--set", "wall=50" }, 0.08 },
        RampCase { "subLevel", "0", "100", { "--set", "subOn=1" }, 0.06 },
        RampCase { "tapeWow", "0", "20", { "--set", "tapeOn=1" }, 0.08 },
        RampCase { "tapeFlut", "0", "20", { "--set", "tapeOn=1" }, 0.08 },
        RampCase { "glide", "0", "0.02", { "--set", "glideOn=1", "--set", "wall=100" }, 0.15 },
        RampCase { "chDepth", "0.25", "0.3", { "--set", "smearOn=1", "--set", "wall=100" }, 0.08 },
        // A change of drive small enough to leave the fuzz filters as they were.
        RampCase { "satDrive", "1", "1.01", { "--set", "fuzzOn=1" }, 0.08 }));
} // namespace
