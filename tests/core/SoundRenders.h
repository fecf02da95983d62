#pragma once

#include "core/FactoryPrograms.h"
#include "dsp/simd/Kernels.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

/** What the sound tests and the golden renders' update tool render, and how a render is fingerprinted and
    stored: written once, so the test compares exactly what the tool wrote. */
namespace soundrenders
{
/** A setting to render: these plain values on top of every parameter's default, and the host's tempo, if it
    reports one. */
struct Setting
{
    std::vector<ParameterSetting> values;
    std::optional<double> bpm;
};

/** The fixture through a new processor at that rate, in host blocks of 512 frames, with a private home so
    that no cabinet file of the user's takes part: a stereo render of fixtureSeconds. */
juce::AudioBuffer<float> render (const Setting&, double sampleRate);

/** Any stereo input through the same. */
juce::AudioBuffer<float> render (const Setting&, double sampleRate, juce::AudioBuffer<float> input);

/** Every switch off: only the stages that always run are heard. */
Setting alwaysOnStagesOnly();

/** The stereo input every render takes: a loud plucked chord decaying through the gate's range, a quieter
    one, each channel its own, on a small offset, then silence for the tails. */
juce::AudioBuffer<float> fixture (double sampleRate);

constexpr double fixtureSeconds = 0.5;

/** One golden render: a factory program or a setting of the tests' own, at one rate. */
struct GoldenCase
{
    std::string name; // a test's name as much as the stored render's: letters, digits and underscores
    Setting setting;
    double sampleRate;
};

/** A case by its name, in a test's report. */
void PrintTo (const GoldenCase&, std::ostream*);

/** Every factory program, then the settings that together reach every parameter and every stage, each at
    44.1 kHz and 96 kHz. */
std::vector<GoldenCase> goldenCases();

/** A render's fingerprint: its samples' exact digest, and per channel each window's RMS and peak. */
struct Fingerprint
{
    static constexpr int windowFrames = 1024;

    std::map<std::string, uint64_t> digests; // keyed by the reference build that made each: referenceKey()
    std::vector<std::vector<double>> rms, peak;
    int frames = 0;
};

/** The build's kernel set and compiler, which an exact digest belongs to. */
std::string referenceKey();

/** Makes the stages made while it lives use `kernels`, one of simd::availableKernels(); the set chosen before
    is chosen again after. */
class ScopedKernels
{
public:
    explicit ScopedKernels (const simd::Kernels& kernels) : previous (simd::chosenKernels()) { simd::chooseKernels (kernels); }
    ~ScopedKernels() { simd::chooseKernels (previous); }

    ScopedKernels (const ScopedKernels&) = delete;
    ScopedKernels& operator= (const ScopedKernels&) = delete;

private:
    const simd::Kernels& previous;
};

/** The digest of the samples' bits, under referenceKey(), and the envelope. */
Fingerprint fingerprint (const juce::AudioBuffer<float>&);

/** Where an envelope leaves the bound a render within the rounding tolerance keeps to (a difference below
    -90 dBFS RMS over the whole render and -60 dBFS peak), one line each; empty when it stays within. */
std::vector<std::string> outsideRoundingBound (const Fingerprint& stored, const Fingerprint& now);

using Store = std::map<std::string, Fingerprint>; // by case name

Store readStore (const juce::File&);
void writeStore (const juce::File&, const Store&);

/** The file the golden renders are kept in, in the source tree. */
juce::File storeFile();
} // namespace soundrenders
