/*
 * Drives one processor block by block until the requested length of audio has passed. For each
 * block the main loop draws a size, has PlayedSignal fill the buffer, then either restores a
 * factory state or lets ParameterWalk move the parameters, and finally times processBlock and
 * scans its output. After a restore the walk has to take over the new values before it steps
 * again. Block sizes, signal, restores and walk all derive from the one seed, so the same
 * arguments repeat the same input.
 */
#include "core/VesperProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <cmath>
#include <iostream>

// A long run of the whole processor the way a session treats it: every parameter automated by a
// seeded random walk, block sizes from 1 to 4096 samples, a saved state restored every few
// seconds, over a played signal with pauses. Prints the peak, the number of non-finite samples
// and the real-time factor; exits with 1 if any sample was not finite.
//
// Usage: VesperSoak [--seconds N (600)] [--seed N (1)] [--restore-every N seconds (3)]
namespace
{
constexpr double soakSampleRate = 48000.0;
constexpr int soakMaxBlock = 4096;

struct SoakOptions
{
    double seconds = 600.0;
    int seed = 1;
    double restoreEverySeconds = 3.0;
};

SoakOptions parseOptions (int argc, char** argv)
{
    // Arguments are read in pairs: an unknown name is skipped with its value, and a last name
    // without a value is ignored.
    SoakOptions options;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const juce::String name (argv[i]), value (argv[i + 1]);
        if (name == "--seconds")
            options.seconds = value.getDoubleValue();
        else if (name == "--seed")
            options.seed = value.getIntValue();
        else if (name == "--restore-every")
            options.restoreEverySeconds = value.getDoubleValue();
    }
    return options;
}

/** Plucked notes of random pitch, level and length with silent gaps, over a faint noise floor. */
class PlayedSignal
{
public:
    explicit PlayedSignal (int seed) : random (seed) {}

    void fill (juce::AudioBuffer<float>& buffer)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            // Counts down before testing, so the initial 0 starts a note on the very first sample.
            // The count and the oscillator live in the object, so notes run on across block
            // borders.
            if (--samplesToNextNote <= 0)
                startNote();

            phase += frequency / soakSampleRate;
            // Keeps the phase in [0, 1), which the saw below maps to [-1, 1).
            phase -= std::floor (phase);
            level *= decay;

            const auto saw = (float) (2.0 * phase - 1.0);
            for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                buffer.setSample (channel, i, level * saw + 1.0e-4f * (2.0f * random.nextFloat() - 1.0f));
        }
    }

private:
    void startNote()
    {
        frequency = 60.0 + 400.0 * random.nextDouble();
        level = 0.05f + 0.9f * random.nextFloat();
        const auto seconds = 0.2 + 3.0 * random.nextDouble();
        // The factor per sample that brings the level down to a ten-thousandth, or -80 dB, after
        // the note's length: for one second, exp(-9.21 / 48000), about 0.999808.
        decay = (float) std::exp (std::log (1.0e-4) / (seconds * soakSampleRate));
        // The gap of up to 1.5 s comes after the decay, so notes start between 0.2 and 4.7 s
        // apart.
        samplesToNextNote = (int) ((seconds + 1.5 * random.nextDouble()) * soakSampleRate);
    }

    juce::Random random;
    double phase = 0.0, frequency = 110.0;
    float level = 0.0f, decay = 1.0f;
    int samplesToNextNote = 0;
};

/** Moves every parameter's normalised value by a small random step per block, held in [0, 1]. */
class ParameterWalk
{
public:
    ParameterWalk (VesperProcessor& processorToMove, int seed) : processor (processorToMove),
                                                                 random (seed)
    {
        for (auto* parameter : processor.getParameters())
            positions.push_back (parameter->getValue());
    }

    // Each parameter keeps its own unrounded position here instead of being read back, so small
    // steps add up even where a parameter rounds its value.
    void step (int blockSize)
    {
        // The spread of a random walk grows with the root of the number of steps, so this scaling
        // keeps the drift per second the same for all block sizes: 0.02 at 512 samples, 0.04 at
        // 2048, 0.005 at 32.
        const auto stepSize = 0.02f * std::sqrt ((float) blockSize / 512.0f);
        auto& parameters = processor.getParameters();

        for (int i = 0; i < parameters.size(); ++i)
        {
            auto& position = positions[(size_t) i];
            position = juce::jlimit (0.0f, 1.0f, position + stepSize * (2.0f * random.nextFloat() - 1.0f));
            parameters[i]->setValueNotifyingHost (position);
        }
    }

    // Takes over the processor's present values after a restore. Without it the next step would
    // push the parameters back to where the walk had been.
    void follow()
    {
        auto& parameters = processor.getParameters();
        for (int i = 0; i < parameters.size(); ++i)
            positions[(size_t) i] = parameters[i]->getValue();
    }

private:
    VesperProcessor& processor;
    juce::Random random;
    std::vector<float> positions;
};

// Saves every factory program as a state block, using a processor of its own so that the one under
// test is left alone.
std::vector<juce::MemoryBlock> factoryStates()
{
    VesperProcessor source;
    std::vector<juce::MemoryBlock> states;
    for (int program = 0; program < (int) getFactoryPrograms().size(); ++program)
    {
        source.loadFactoryProgram (program);
        states.emplace_back();
        source.getStateInformation (states.back());
    }
    return states;
}
} // namespace

int main (int argc, char** argv)
{
    const auto options = parseOptions (argc, argv);
    // Declared before the processors so that it is destroyed after them.
    juce::ScopedJuceInitialiser_GUI juce;

    VesperProcessor processor;
    processor.prepareToPlay (soakSampleRate, soakMaxBlock);

    const auto states = factoryStates();
    juce::Random random (options.seed);
    // Offsets keep the three generators from drawing the same sequence: seed 1 gives 1, 2 and 3.
    PlayedSignal signal (options.seed + 1);
    ParameterWalk walk (processor, options.seed + 2);

    juce::AudioBuffer<float> buffer (2, soakMaxBlock);
    juce::MidiBuffer midi;

    const auto totalSamples = (int64_t) (options.seconds * soakSampleRate);
    const auto restoreInterval = (int64_t) (options.restoreEverySeconds * soakSampleRate);
    int64_t processed = 0, nextRestore = restoreInterval, nonFinite = 0, blocks = 0, restores = 0;
    float peak = 0.0f;
    std::chrono::steady_clock::duration processing {};

    while (processed < totalSamples)
    {
        // Draws 1 to 4096 samples, never more than prepareToPlay was told, and trims the last
        // block to end exactly on the total: with 1000 samples left, a draw of 3000 becomes 1000.
        const auto blockSize = (int) std::min<int64_t> (1 + random.nextInt (soakMaxBlock), totalSamples - processed);
        // Shrinks and grows within the memory allocated above. The old contents are not kept, as
        // fill overwrites every sample.
        buffer.setSize (2, blockSize, false, false, true);
        signal.fill (buffer);

        if (processed >= nextRestore)
        {
            const auto& state = states[(size_t) random.nextInt ((int) states.size())];
            processor.setStateInformation (state.getData(), (int) state.getSize());
            walk.follow();
            // Counts on from the planned time, not from the block that restored, so late restores
            // do not add up to a drift. By default they fall due every 144,000 samples.
            nextRestore += restoreInterval;
            ++restores;
        }
        else
        {
            walk.step (blockSize);
        }

        // Only processBlock is timed; making the signal, moving parameters and restoring states
        // stay out of the real-time factor.
        const auto start = std::chrono::steady_clock::now();
        processor.processBlock (buffer, midi);
        processing += std::chrono::steady_clock::now() - start;

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockSize; ++i)
            {
                const auto sample = buffer.getSample (channel, i);
                // Non-finite samples are counted per channel and kept out of the peak, which one
                // infinity would otherwise fix for the rest of the run.
                if (std::isfinite (sample))
                    peak = std::max (peak, std::abs (sample));
                else
                    ++nonFinite;
            }

        processed += blockSize;
        ++blocks;
    }

    const auto processingSeconds = std::chrono::duration<double> (processing).count();
    const auto audioSeconds = (double) processed / soakSampleRate;

    // A silent run prints -200 dBFS instead of minus infinity, and the floor of 1e-9 s avoids a
    // division by zero. As an example, 600 s of audio processed in 30 s is a factor of 20, or 5 %
    // of one core.
    std::cout << "Soak: " << audioSeconds << " s of audio at 48 kHz stereo, seed " << options.seed << ", "
              << blocks << " blocks of 1 to " << soakMaxBlock << " samples, " << restores << " state restores\n"
              << "peak: " << peak << " (" << juce::Decibels::gainToDecibels (peak, -200.0f) << " dBFS)\n"
              << "non-finite samples: " << nonFinite << "\n"
              << "processing: " << processingSeconds << " s, real-time factor "
              << audioSeconds / std::max (processingSeconds, 1.0e-9) << " ("
              << 100.0 * processingSeconds / audioSeconds << " % of one core)\n";

    return nonFinite == 0 ? 0 : 1;
}
