/*
 * Times nine small stages, each alone on the same input. A benchmark builds and prepares its stage
 * outside the timed loop, then hands runSmallStage a lambda that calls the stage on one run.
 * runSmallStage makes the input and owns the timed loop; the stage and its control lanes stay in
 * the benchmark function, captured by reference. Stages with an advance call get it once per run,
 * before process.
 */
#include "dsp/stages/DcBlocker.h"
#include "dsp/stages/Gate.h"
#include "dsp/stages/Glide.h"
#include "dsp/stages/Leveller.h"
#include "dsp/stages/Smear.h"
#include "dsp/stages/SubOctave.h"
#include "dsp/stages/Swell.h"
#include "dsp/stages/Tape.h"
#include "dsp/stages/Tremolo.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

// The small stages one at a time, per 512-frame block at 48 kHz, beside the whole chain in ChainBench.cpp.
namespace
{
constexpr double smallBenchRate = 48000.0;
constexpr int smallBenchBlock = 512;

StereoBlock::Lane steadyLane (float value)
{
    StereoBlock::Lane values;
    values.fill (value);
    return values;
}

/** A block of 512 stereo frames of decaying sines through `step (run)` in runs of a StereoBlock's capacity, as
    the chain runs its stages. Each iteration steps copies of the same runs, so the level stays the stage's own
    from one iteration to the next while its state runs on. */
template <typename Step>
void runSmallStage (benchmark::State& state, Step&& step)
{
    // Whole runs only: the capacity has to divide 512, or the frames left over are not timed. A
    // capacity of 32, for instance, would give 16 runs.
    std::vector<StereoBlock> runs (smallBenchBlock / StereoBlock::capacity);

    for (size_t r = 0; r < runs.size(); ++r)
    {
        runs[r].numFrames = StereoBlock::capacity;

        for (size_t n = 0; n < (size_t) StereoBlock::capacity; ++n)
            for (size_t c = 0; c < 2; ++c)
            {
                // Counts frames over the whole block, not within a run, so the sines and their
                // decay carry on across run borders. Channel 0 turns 0.06 radians a frame, about
                // 458 Hz at 48 kHz, and channel 1 turns 0.09, about 688 Hz.
                const auto i = (float) (r * (size_t) StereoBlock::capacity + n);
                runs[r][c][n] = 0.5f * std::exp (-0.002f * i) * std::sin (0.03f * i * (float) (c + 2));
            }
    }

    for (auto _ : state)
        for (auto run : runs)
        {
            step (run);
            benchmark::DoNotOptimize (run);
        }
}

void BM_Gate (benchmark::State& state)
{
    Gate gate;
    gate.prepare (smallBenchRate);
    gate.setThreshold (Gate::thresholdGain (-60.0f));
    runSmallStage (state, [&] (StereoBlock& run) { gate.process (run, run.peaks()); });
}

void BM_SubOctave (benchmark::State& state)
{
    SubOctave sub;
    sub.prepare (smallBenchRate);
    sub.setTone (0.5f);
    const auto level = steadyLane (0.5f);
    runSmallStage (state, [&] (StereoBlock& run) {
        StereoBlock::Lane out;
        sub.process (run, level, out);
        // The result lands in a lane that runSmallStage does not see; without this the compiler
        // could drop the work behind it.
        benchmark::DoNotOptimize (out);
    });
}

void BM_DcBlocker (benchmark::State& state)
{
    DcBlocker blocker;
    blocker.prepare (smallBenchRate);
    runSmallStage (state, [&] (StereoBlock& run) { blocker.process (run); });
}

void BM_Leveller (benchmark::State& state)
{
    Leveller leveller;
    leveller.prepare (smallBenchRate);
    runSmallStage (state, [&] (StereoBlock& run) { leveller.process (run); });
}

void BM_Tremolo (benchmark::State& state)
{
    Tremolo tremolo;
    tremolo.prepare (smallBenchRate);
    const auto depth = steadyLane (0.5f);
    runSmallStage (state, [&] (StereoBlock& run) {
        tremolo.advance (run.numFrames);
        tremolo.process (run, depth);
    });
}

void BM_Swell (benchmark::State& state)
{
    Swell swell;
    swell.prepare (smallBenchRate);
    swell.setEnabled (true);
    runSmallStage (state, [&] (StereoBlock& run) {
        // Takes the peaks while the run still holds its input, before process works on it.
        swell.advance (run.peaks(), run.numFrames);
        swell.process (run);
    });
}

void BM_Glide (benchmark::State& state)
{
    Glide glide;
    glide.prepare (smallBenchRate);
    const auto depth = steadyLane (300.0f);
    runSmallStage (state, [&] (StereoBlock& run) {
        glide.advance (run.numFrames);
        glide.process (run, depth);
    });
}

void BM_Smear (benchmark::State& state)
{
    Smear smear;
    smear.prepare (smallBenchRate);
    smear.setRate (0.6f);
    const auto depth = steadyLane (200.0f), mix = steadyLane (0.3f);
    runSmallStage (state, [&] (StereoBlock& run) { smear.process (run, depth, mix); });
}

void BM_Tape (benchmark::State& state)
{
    Tape tape;
    tape.prepare (smallBenchRate);
    // With 0 the stage is still called but switched off, which gives the cost of leaving it in the
    // chain.
    tape.setEnabled (state.range (0) != 0);
    const auto depth = steadyLane (0.5f);
    runSmallStage (state, [&] (StereoBlock& run) { tape.process (run, depth, depth); });
}
} // namespace

// With no Unit set, times are in nanoseconds per block of 512 frames, or 10.67 ms of audio: a
// stage at 10,667 ns takes 0.1 % of one core.
BENCHMARK (BM_Gate);
BENCHMARK (BM_SubOctave);
BENCHMARK (BM_DcBlocker);
BENCHMARK (BM_Leveller);
BENCHMARK (BM_Tremolo);
BENCHMARK (BM_Swell);
BENCHMARK (BM_Glide);
BENCHMARK (BM_Smear);
BENCHMARK (BM_Tape)->Arg (0)->Arg (1);
