/*
 * Renders a fixed plucked input through a new VesperProcessor and reduces the result to a
 * fingerprint that can be written to a text file, read back and compared. goldenCases lists the
 * settings and rates, render plays one of them block by block over its input buffer, and
 * fingerprint takes an exact digest and the levels of each window. readStore and writeStore share
 * one line format, so a change to either needs the other. outsideRoundingBound compares the levels
 * alone, with a tolerance, and does not look at the digests.
 */
#include "core/SoundRenders.h"

#include "core/VesperProcessor.h"
#include "dsp/ChainTestSupport.h"
#include "dsp/simd/Kernels.h"
#include "presets/TemporaryHome.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace soundrenders
{
namespace
{
// Also the size given to prepareToPlay, so no block may be longer; the last one of a render may be
// shorter.
constexpr int blockFrames = 512;
constexpr double twoPi = 6.283185307179586;

// The bound of a render within the rounding tolerance (tools/compare-renders.sh --tolerance).
const double differenceRms = std::pow (10.0, -90.0 / 20.0);
// A linear amplitude: 10^(-60/20) = 0.001, while the RMS limit above comes to about 0.0000316.
const double differencePeak = std::pow (10.0, -60.0 / 20.0);

/** A plucked note with two overtones and a bright noise burst at its attack, decaying at a fixed rate. */
double note (double t, double start, double hz, double amplitude, double decibelsPerSecond, uint32_t& noise)
{
    // Returning here leaves the noise state alone: a channel's second note draws no numbers before
    // it starts.
    if (t < start)
        return 0.0;

    const auto age = t - start;
    // The decay is linear in decibels: at 280 dB per second the note is 28 dB down after 0.1 s.
    // The last factor starts at 0 and rises with a time constant of 0.5 ms, so the note does not
    // begin with a step.
    const auto envelope = amplitude * std::pow (10.0, -decibelsPerSecond * age / 20.0) * (1.0 - std::exp (-age * 2000.0));
    // A linear congruential generator that relies on unsigned wrap-around at 32 bits. The low bits
    // of such a generator repeat quickly, so the next line keeps the upper 24 and maps them to -1
    // up to just below 1: a state of 0x80000000 gives 0.
    noise = noise * 1664525u + 1013904223u;
    const auto white = (double) (noise >> 8) / (double) (1u << 24) * 2.0 - 1.0;
    // Falls to about 37 % after 25 ms, on top of the envelope, so the noise colours little more
    // than the attack.
    const auto brightness = std::exp (-age * 40.0);
    return envelope * (std::sin (twoPi * hz * age) + 0.5 * std::sin (twoPi * 2.0 * hz * age + 0.3) + 0.25 * std::sin (twoPi * 3.0 * hz * age + 1.1) + 0.4 * brightness * white);
}

// Keeps letters and digits only, as the result becomes part of a test name and one word of a store
// line: "Big Room 2" gives "BigRoom2". Names that differ only in the dropped characters would end
// up as the same key. The cast matters because isalnum is undefined for a negative char.
std::string nameOf (const char* text)
{
    std::string name;

    for (const auto* c = text; *c != 0; ++c)
        if (std::isalnum ((unsigned char) *c))
            name += *c;

    return name;
}

/** FNV-1a over each sample's bits, channel after channel. */
uint64_t digestOf (const juce::AudioBuffer<float>& buffer)
{
    uint64_t hash = 14695981039346656037ull;

    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int n = 0; n < buffer.getNumSamples(); ++n)
        {
            // The bits are hashed, not the value, so 0.0 and -0.0 give different digests although
            // they compare equal. The shifts below take the lowest byte first, whatever the byte
            // order of the machine.
            uint32_t bits = 0;
            const auto sample = buffer.getSample (c, n);
            std::memcpy (&bits, &sample, sizeof bits);

            for (int byte = 0; byte < 4; ++byte)
                hash = (hash ^ ((bits >> (8 * byte)) & 0xffu)) * 1099511628211ull;
        }

    return hash;
}

// One store line, such as "rms 0 0.25 0.125" for channel 0. Six significant digits are kept, so a
// level read back can differ from the computed one in the sixth: 0.123456789 is written as
// 0.123457.
std::string numbersLine (const char* what, int channel, const std::vector<double>& values)
{
    std::string line = std::string (what) + " " + std::to_string (channel);
    char number[32];

    for (const auto value : values)
    {
        std::snprintf (number, sizeof number, " %.6g", value);
        line += number;
    }

    return line;
}
} // namespace

juce::AudioBuffer<float> fixture (double sampleRate)
{
    // 22050 frames at 44.1 kHz and 48000 at 96 kHz.
    const auto frames = (int) std::lround (fixtureSeconds * sampleRate);
    juce::AudioBuffer<float> buffer (2, frames);
    // Different seeds, so that the two channels do not share their noise.
    uint32_t noise[2] { 1u, 2u };

    // Left and right play different chords, so that the width has a side to work on. The loud chord passes
    // the default gate threshold (-42 dBFS) a little after 0.13 s and reaches -66 dBFS by the second one.
    for (int n = 0; n < frames; ++n)
    {
        const auto t = n / sampleRate;
        // 1 until 0.33 s, 0.5 at 0.34 s and 0 from 0.35 s on. It scales the offset as well, so the
        // rest of the buffer is exact silence.
        const auto fade = std::clamp ((0.35 - t) / 0.02, 0.0, 1.0);
        // The offset has the opposite sign on the right, so it cancels in the sum of the channels
        // and remains in their difference.
        const auto left = note (t, 0.0, 82.41, 0.6, 280.0, noise[0]) + note (t, 0.22, 110.0, 0.12, 60.0, noise[0]) + 0.001;
        const auto right = note (t, 0.0, 123.47, 0.5, 250.0, noise[1]) + note (t, 0.22, 146.83, 0.1, 60.0, noise[1]) - 0.001;
        buffer.setSample (0, n, (float) (fade * left));
        buffer.setSample (1, n, (float) (fade * right));
    }

    return buffer;
}

juce::AudioBuffer<float> render (const Setting& setting, double sampleRate)
{
    return render (setting, sampleRate, fixture (sampleRate));
}

juce::AudioBuffer<float> render (const Setting& setting, double sampleRate, juce::AudioBuffer<float> input)
{
    // Declared before the processor, so it is in place when the processor is constructed and is
    // still there when it is destroyed.
    const TemporaryHome home;
    VesperProcessor processor;

    // Applied in order and before prepareToPlay, so the engine is prepared with the setting
    // already in place. If an id is listed twice, the later value stands.
    for (const auto& value : setting.values)
        testsupport::setPlain (processor, value.id, value.value);

    chaintest::FixedTempoPlayHead playHead;
    playHead.bpm = setting.bpm;
    processor.setPlayHead (&playHead);
    processor.prepareToPlay (sampleRate, blockFrames);

    juce::MidiBuffer midi;

    for (int start = 0; start < input.getNumSamples(); start += blockFrames)
    {
        // This buffer refers to a stretch of the input's own samples and copies nothing, so
        // processBlock writes its output over the input, which is what gets returned. At 44.1 kHz
        // the fixture makes 43 full blocks and a last one of 34 frames.
        juce::AudioBuffer<float> block (input.getArrayOfWritePointers(), input.getNumChannels(), start,
                                        std::min (blockFrames, input.getNumSamples() - start));
        processor.processBlock (block, midi);
    }

    return input;
}

Setting alwaysOnStagesOnly()
{
    Setting setting;

    // Continuous parameters are not listed and so keep their defaults.
    for (const auto& info : parameterTable())
        if (info.isSwitch())
            setting.values.push_back ({ info.id, 0.0f });

    return setting;
}

std::vector<GoldenCase> goldenCases()
{
    std::vector<std::pair<std::string, Setting>> settings;

    for (const auto& program : getFactoryPrograms())
        settings.push_back ({ nameOf (program.name), { program.values, {} } });

    // Every switch on (but freeze) with the modulations deep and the blend half wet, the delay on the host's
    // tempo; and every continuous parameter at each end of its range, the gate kept open and the mix at its
    // default (all dry would hear none of the engine).
    Setting everyStageOn { { { "wall", 80.0f }, { "trem", 0.6f }, { "shimmer", 1.5f }, { "tapeWow", 50.0f }, { "tapeFlut", 50.0f }, { "width", 1.6f }, { "mix", 60.0f } }, 133.0 };
    // Neither of these gets an entry for a switch or for the mix, so those stay at their defaults.
    Setting lowest, highest;

    for (const auto& info : parameterTable())
    {
        const std::string id (info.id);

        if (info.isSwitch())
            everyStageOn.values.push_back ({ info.id, id == "freeze" ? 0.0f : 1.0f });
        else if (id != "mix")
        {
            lowest.values.push_back ({ info.id, info.start });
            highest.values.push_back ({ info.id, id == "gateThresh" ? info.start : info.end });
        }
    }

    settings.push_back ({ "AlwaysOnStagesOnly", alwaysOnStagesOnly() });
    settings.push_back ({ "EveryStageOn", everyStageOn });
    settings.push_back ({ "LowestValues", lowest });
    settings.push_back ({ "HighestValues", highest });

    std::vector<GoldenCase> cases;

    // The rate goes into the name, as in "EveryStageOn_44100", which keeps the two renders of a
    // setting apart in the store.
    for (const auto rate : { 44100.0, 96000.0 })
        for (const auto& [name, setting] : settings)
            cases.push_back ({ name + "_" + std::to_string ((int) rate), setting, rate });

    return cases;
}

void PrintTo (const GoldenCase& golden, std::ostream* os)
{
    *os << golden.name;
}

std::string referenceKey()
{
#if defined(__clang__)
    // Clang defines __GNUC__ too, so it has to be tested for first or it would be reported as gcc.
    const char* compiler = "clang";
#elif defined(__GNUC__)
    const char* compiler = "gcc";
#else
    const char* compiler = "other";
#endif
    return std::string (simd::chosenKernels().instructionSet) + "/" + compiler;
}

Fingerprint fingerprint (const juce::AudioBuffer<float>& buffer)
{
    Fingerprint print;
    print.frames = buffer.getNumSamples();
    // A new fingerprint holds one digest, that of the running build; a stored one can hold
    // several, one for each key.
    print.digests[referenceKey()] = digestOf (buffer);

    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        std::vector<double> rms, peak;

        // The last window takes what is left: 22050 frames make 21 full windows and one of 546.
        // Its RMS is divided by that length, not by 1024, or it would come out too low.
        for (int start = 0; start < print.frames; start += Fingerprint::windowFrames)
        {
            const auto end = std::min (print.frames, start + Fingerprint::windowFrames);
            double sum = 0.0, largest = 0.0;

            for (int n = start; n < end; ++n)
            {
                const auto x = (double) buffer.getSample (c, n);
                sum += x * x;
                largest = std::max (largest, std::abs (x));
            }

            rms.push_back (std::sqrt (sum / (end - start)));
            peak.push_back (largest);
        }

        print.rms.push_back (std::move (rms));
        print.peak.push_back (std::move (peak));
    }

    return print;
}

std::vector<std::string> outsideRoundingBound (const Fingerprint& stored, const Fingerprint& now)
{
    // With another length or channel count the windows do not correspond, so this one line is the
    // whole answer.
    if (stored.frames != now.frames || stored.rms.size() != now.rms.size())
        return { "the render has " + std::to_string (now.frames) + " frames in " + std::to_string (now.rms.size())
                 + " channels, the stored one " + std::to_string (stored.frames) + " in " + std::to_string (stored.rms.size()) };

    // A window's RMS moves by at most the difference's RMS over that window, which is at most the whole
    // difference's RMS scaled by the square root of (samples of the render / frames of the window), and at
    // most the difference's peak; a window's peak moves by at most that peak.
    std::vector<std::string> lines;
    const auto samples = (double) now.frames * (double) now.rms.size();

    for (size_t c = 0; c < now.rms.size(); ++c)
        for (size_t w = 0; w < now.rms[c].size() && w < stored.rms[c].size(); ++w)
        {
            const auto windowStart = (int) w * Fingerprint::windowFrames;
            const auto windowLength = std::min (Fingerprint::windowFrames, now.frames - windowStart);
            // For 22050 stereo frames and a full window the root is sqrt(44100 / 1024), about
            // 6.56, and the bound about 0.00021. The shorter last window of 546 frames gets about
            // 0.00028. The peak limit takes over only for windows under about 44 frames.
            const auto rmsBound = std::min (differencePeak, differenceRms * std::sqrt (samples / windowLength));
            const auto rmsMoved = std::abs (now.rms[c][w] - stored.rms[c][w]);
            const auto peakMoved = std::abs (now.peak[c][w] - stored.peak[c][w]);

            if (rmsMoved > rmsBound || peakMoved > differencePeak)
                lines.push_back ("channel " + std::to_string (c) + " at " + std::to_string (windowStart) + " frames: RMS "
                                 + std::to_string (stored.rms[c][w]) + " -> " + std::to_string (now.rms[c][w]) + ", peak "
                                 + std::to_string (stored.peak[c][w]) + " -> " + std::to_string (now.peak[c][w]));
        }

    return lines;
}

Store readStore (const juce::File& file)
{
    Store store;
    Fingerprint* current = nullptr;
    juce::StringArray lines;
    file.readLines (lines);

    for (const auto& line : lines)
    {
        // An empty line gives no words at all, so the test for that must come before words[0] is
        // read. A file that does not exist gives no lines and thus an empty store.
        const auto words = juce::StringArray::fromTokens (line, " ", {});

        if (words.isEmpty() || words[0].startsWith ("#"))
            continue;

        if (words[0] == "render" && words.size() == 3)
        {
            // The lines that follow belong to this render until the next "render" line. The
            // pointer stays valid while more are added because a std::map does not move its
            // elements.
            current = &store[words[1].toStdString()];
            current->frames = words[2].getIntValue();
        }
        else if (current != nullptr && words[0] == "digest" && words.size() == 3)
        {
            current->digests[words[1].toStdString()] = std::strtoull (words[2].toRawUTF8(), nullptr, 16);
        }
        else if (current != nullptr && (words[0] == "rms" || words[0] == "peak") && words.size() >= 2)
        {
            // The channel number in words[1] is skipped: a channel is known by the order of its
            // lines, so they must stay in ascending order.
            auto& channels = words[0] == "rms" ? current->rms : current->peak;
            std::vector<double> values;

            for (int i = 2; i < words.size(); ++i)
                values.push_back (std::strtod (words[i].toRawUTF8(), nullptr));

            channels.push_back (std::move (values));
        }
    }

    return store;
}

void writeStore (const juce::File& file, const Store& store)
{
    std::string text = "# The golden renders of GoldenRenderTests.cpp, written by tools/update-golden-renders.sh.\n"
                       "# Each render: its length in frames, the exact digest of its samples for each reference\n"
                       "# build (kernel set and compiler), and per channel the RMS and the peak of each window of "
                       + std::to_string (Fingerprint::windowFrames) + " frames.\n";
    char digest[32];

    // The map iterates in name order, and the digests in key order, so the same store is written
    // as the same text.
    for (const auto& [name, print] : store)
    {
        text += "\nrender " + name + " " + std::to_string (print.frames) + "\n";

        for (const auto& [key, value] : print.digests)
        {
            std::snprintf (digest, sizeof digest, "%016llx", (unsigned long long) value);
            text += "digest " + key + " " + digest + "\n";
        }

        for (size_t c = 0; c < print.rms.size(); ++c)
            text += numbersLine ("rms", (int) c, print.rms[c]) + "\n" + numbersLine ("peak", (int) c, print.peak[c]) + "\n";
    }

    // UTF-8 without a byte order mark and with bare line feeds on every platform, so the file does
    // not change with the system that writes it.
    file.replaceWithText (text, false, false, "\n");
}

juce::File storeFile()
{
    // The macro must expand to an absolute path, as juce::File expects.
    return juce::File (VESPER_GOLDEN_RENDERS);
}
} // namespace soundrenders
