#include "dsp/AmpCabinet.h"
#include "dsp/Fuzz.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>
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

/** Points the cabinet at an empty temporary home, or at one holding a cab.wav of the given length, for as
    long as it lives. */
class ToneBenchHome
{
public:
    explicit ToneBenchHome (int cabinetTaps)
    {
        for (auto* name : { "HOME", "XDG_CONFIG_HOME" })
            if (const char* value = std::getenv (name))
                saved.emplace_back (name, value);

        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        ::setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);

        if (cabinetTaps > 0)
            writeCabinet (cabinetTaps);
    }

    ~ToneBenchHome()
    {
        home.deleteRecursively();
        ::unsetenv ("HOME");
        ::unsetenv ("XDG_CONFIG_HOME");

        for (const auto& [name, value] : saved)
            ::setenv (name.c_str(), value.c_str(), 1);
    }

private:
    static void writeCabinet (int taps)
    {
        const auto file = AmpCabinet::getCabinetFile();
        file.getParentDirectory().createDirectory();
        juce::AudioBuffer<float> buffer (1, taps);

        for (int n = 0; n < taps; ++n)
            buffer.setSample (0, n, std::exp (-(float) n / 200.0f) * std::cos (0.3f * (float) n));

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (file.createOutputStream().release(), toneBenchRate, 1, 32, {}, 0));
        writer->writeFromAudioSampleBuffer (buffer, 0, taps);
    }

    juce::File home { juce::File::createTempFile ("tone-bench-home") };
    std::vector<std::pair<std::string, std::string>> saved;
};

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
    1024 the longest file. */
void BM_AmpCabinet (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    const auto input = toneBenchInput();
    const int taps = (int) state.range (0);
    ToneBenchHome home (taps == AmpCabinet::synthesisedTaps ? 0 : taps);
    AmpCabinet amp;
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
