#include "dsp/stages/AmpCabinet.h"
#include "dsp/stages/Fuzz.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <vector>

namespace
{
constexpr double toneBenchRate = 48000.0;
constexpr int toneBenchBlock = 512;

/** A plucked chord with some noise, one second long, per channel. */
std::array<std::vector<float>, 2> toneBenchInput()
{
    std::array<std::vector<float>, 2> input;
    juce::Random random (11);

    for (int channel = 0; channel < 2; ++channel)
        for (int n = 0; n < (int) toneBenchRate; ++n)
            input[(size_t) channel].push_back (0.4f * std::exp (-3.0f * (float) (n % 12000) / 12000.0f)
                                                   * std::sin (0.0144f * (float) (n * (channel + 1)))
                                               + 0.01f * (random.nextFloat() - 0.5f));

    return input;
}

/** Per cent of one core at 48 kHz stereo, and the real-time factor, for blocks of 512, from the
    process time the benchmark loop took. */
class LoadMeter
{
public:
    explicit LoadMeter (benchmark::State& s) : state (s) {}

    ~LoadMeter()
    {
        const double cpuSeconds = (double) (std::clock() - start) / CLOCKS_PER_SEC;
        const double audioSeconds = (double) state.iterations() * toneBenchBlock / toneBenchRate;
        state.counters["core%"] = 100.0 * cpuSeconds / audioSeconds;
        state.counters["realtimeX"] = audioSeconds / cpuSeconds;
    }

private:
    benchmark::State& state;
    const std::clock_t start = std::clock();
};

/** A decaying response of the given length at the bench's rate, as a user's measured cabinet. */
CabinetRecording benchRecording (int taps)
{
    CabinetRecording recording { std::vector<float> ((size_t) taps), toneBenchRate };

    for (int n = 0; n < taps; ++n)
        recording.samples[(size_t) n] = std::exp (-(float) n / 200.0f) * std::cos (0.3f * (float) n);

    return recording;
}

/** Both channels in runs of the chain's length, as the chain hands them over; argument: the drive. */
void BM_Fuzz (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    const auto input = toneBenchInput();
    Fuzz fuzz;
    fuzz.prepare (toneBenchRate);
    StereoBlock::Lane drive;
    drive.fill ((float) state.range (0));
    int offset = 0;
    LoadMeter meter (state);

    for (auto _ : state)
    {
        fuzz.updateDriveFilters (Fuzz::driveRatio (drive[0]), 1.0f);
        fuzz.updateLowPass (0.5f);

        for (int start = offset; start < offset + toneBenchBlock; start += StereoBlock::capacity)
        {
            StereoBlock run;
            run.numFrames = StereoBlock::capacity;

            for (size_t c = 0; c < 2; ++c)
                std::copy_n (input[c].begin() + start, StereoBlock::capacity, run[c].begin());

            fuzz.process (run, drive);
            benchmark::DoNotOptimize (run);
        }

        offset = (offset + toneBenchBlock) % ((int) toneBenchRate - toneBenchBlock);
    }
}

/** Both channels in runs of the chain's length; argument: the cabinet length, 640 the synthesised speaker,
    1024 the longest recording. */
void BM_AmpCabinet (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    const auto input = toneBenchInput();
    const int taps = (int) state.range (0);
    AmpCabinet amp;

    if (taps != AmpCabinet::synthesisedTaps)
        amp.setRecording (benchRecording (taps));

    amp.prepare (toneBenchRate);
    amp.rebuildCabinet (1.15f);

    if ((int) amp.getImpulseResponse().size() != taps)
        state.SkipWithError ("the cabinet did not get the intended length");

    int offset = 0;
    LoadMeter meter (state);

    for (auto _ : state)
    {
        amp.updateLowShelf (0.5f);
        amp.updateShelves (2.0f, -1.0f);

        for (int start = offset; start < offset + toneBenchBlock; start += StereoBlock::capacity)
        {
            StereoBlock run;
            run.numFrames = StereoBlock::capacity;

            for (size_t c = 0; c < 2; ++c)
                std::copy_n (input[c].begin() + start, StereoBlock::capacity, run[c].begin());

            amp.process (run);
            benchmark::DoNotOptimize (run);
        }

        offset = (offset + toneBenchBlock) % ((int) toneBenchRate - toneBenchBlock);
    }
}
} // namespace

BENCHMARK (BM_Fuzz)->Arg (20)->Arg (96);
BENCHMARK (BM_AmpCabinet)->Arg (AmpCabinet::synthesisedTaps)->Arg (AmpCabinet::maxTaps);
