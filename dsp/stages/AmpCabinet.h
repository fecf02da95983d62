#pragma once

#include "dsp/Biquad.h"
#include "dsp/PartitionedConvolution.h"
#include "dsp/StereoBlock.h"
#include "dsp/simd/Kernels.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <vector>

/** A measured cabinet as the user's file holds it: its first channel's samples at the file's own rate.
    Without samples the cabinet plays its built-in speaker. */
struct CabinetRecording
{
    std::vector<float> samples;
    double sampleRate = 0.0;
};

/** The amp's tone stack (drive-following low shelf, bass and treble shelves) and the cabinet FIR, whose
    response is made from a recording handed to it or from a fixed speaker recipe. The FIR runs as a
    partitioned convolution without latency, equal to the direct sum up to float rounding. */
class AmpCabinet
{
public:
    static constexpr int maxTaps = 1024;
    static constexpr int synthesisedTaps = 640;

    /** The built-in speaker's voicing, which its two low-pass corners follow. */
    static constexpr float speakerVoicing = 1.15f;

    /** Reserves everything a rebuild needs, so that no rebuild allocates. */
    AmpCabinet();

    /** How many of a recording's first samples the taps at this rate are made of: a reader need decode
        no more, and a recording cut there gives the same taps as the whole of it. */
    static size_t recordingSamplesUsed (double recordingRate, double sampleRate) noexcept;

    /** The recording that the next preparations make the taps from; an empty one gives the speaker. */
    void setRecording (CabinetRecording) noexcept;

    /** Makes the response for this rate, from the recording or from the speaker at its voicing, and clears
        the shelves and the histories. */
    void prepare (double sampleRate);

    /** Clears the shelf states and the cabinet histories. */
    void reset() noexcept;

    /** Makes the response from the recording's taps made in prepare, or synthesises it for this voicing
        when there are none or they make no usable response (no energy, or too loud to scale); then fades,
        normalises and clears the histories. Allocates nothing. */
    void rebuildCabinet (float voicing) noexcept;

    /** Remakes the low shelf that follows the fuzz drive ratio. */
    void updateLowShelf (float driveRatio) noexcept;

    /** Remakes the bass and treble shelves when their gains moved by more than 0.05 dB. */
    void updateShelves (float bassDb, float trebleDb) noexcept;

    /** The live channels of a run in place through the amp and the cabinet, each exactly as runs of one frame
        would take it. */
    void process (StereoBlock& block) noexcept;

    const std::vector<float>& getImpulseResponse() const noexcept { return impulseResponse; }

private:
    using Coefficients = juce::dsp::IIR::Coefficients<float>;

    struct ChannelState
    {
        Biquad driveShelf, bassShelf, trebleShelf;
    };

    void shelve (StereoBlock&) noexcept;

    void makeRecordedTaps();
    void synthesiseResponse (float voicing) noexcept;
    bool finishResponse() noexcept;
    void fadeOut() noexcept;
    bool normalise() noexcept;

    double sampleRate = 48000.0;
    const simd::Kernels* kernels = &simd::chosenKernels();

    Coefficients::Ptr driveShelf, bassShelf, trebleShelf;
    std::array<ChannelState, 2> channels;
    float lastBass = 999.0f;
    float lastTreble = 999.0f;

    CabinetRecording recording;
    std::vector<float> recordedTaps;
    std::vector<float> impulseResponse;
    PartitionedConvolution convolution { maxTaps };

    std::array<Biquad, 5> recipeFilters;
    juce::dsp::FFT fft;
    std::vector<float> spectrum;
};

/** In stereo both channels' shelves step as the two lanes of one recursion; a mono run steps only the left. */
inline void AmpCabinet::shelve (StereoBlock& block) noexcept
{
    auto& left = channels[0];

    if (! block.isStereo())
    {
        Biquad::SeriesOfThree shelves (left.driveShelf, left.bassShelf, left.trebleShelf);

        for (size_t n = 0; n < (size_t) block.numFrames; ++n)
            block[0][n] = shelves.processSample (block[0][n]);

        return;
    }

    auto& right = channels[1];
    Biquad::PairRun drive (left.driveShelf, right.driveShelf), bass (left.bassShelf, right.bassShelf),
        treble (left.trebleShelf, right.trebleShelf);
    Biquad::stepPairs ({ block[0].data(), block[1].data() }, block.numFrames,
                       [&] (Biquad::PairRun::Lanes x) { return treble.processSample (bass.processSample (drive.processSample (x))); });
}

inline void AmpCabinet::process (StereoBlock& block) noexcept
{
    shelve (block);
    block.forEachChannel ([&] (size_t c) { convolution.process ((int) c, block[c].data(), block.numFrames); });
}
