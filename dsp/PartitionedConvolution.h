#pragma once

#include "dsp/ToneSimd.h"

#include <array>
#include <cstddef>
#include <vector>

/** Convolution of up to two channels with one response, without latency: the first partitionSize taps
    as a direct sum on every sample, the taps after them in partitions of partitionSize through the
    toneSimd transform of two partitions, worked out once per partitionSize input samples for the whole
    next partition of output. The result is the direct sum over every tap, up to float rounding. */
class PartitionedConvolution
{
public:
    static constexpr int partitionSize = toneSimd::transformSamples / 2;

    /** Reserves everything a response of up to maxTaps taps needs, so that setResponse never allocates. */
    explicit PartitionedConvolution (int maxTaps);

    /** Takes the response (at most maxTaps taps; none passes the input through) and clears both channels. */
    void setResponse (const std::vector<float>& taps, const toneSimd::Kernels& kernels) noexcept;

    /** Clears both channels' inputs and pending output. */
    void reset() noexcept;

    /** The next output sample of one channel for its next input sample. */
    float processSample (int channel, float x) noexcept;

    /** Both channels' next samples in place; the two direct sums run in one pass. */
    void processPair (std::array<float, 2>& samples) noexcept;

private:
    static constexpr int fftSize = toneSimd::transformSamples;
    static constexpr int spectrumFloats = toneSimd::spectrumFloats;

    struct Channel
    {
        // Doubled circular history of the direct part: the headLength - 1 inputs before the current one,
        // oldest first, start one past the write position.
        std::vector<float> history;
        int writePosition = 0;

        // The previous partition of input, then the one being filled.
        std::array<float, fftSize> input {};
        int inputPosition = 0;

        // The spectra of the latest input partitions (a ring, newest at newestSpectrum) and the tail's share
        // of the partition of output under way.
        std::vector<float> inputSpectra;
        int newestSpectrum = 0;
        std::array<float, partitionSize> tailOutput {};
    };

    float headOlder (const Channel&) const noexcept;
    float finishSample (Channel&, float older, float x) noexcept;
    void convolvePartition (Channel&) noexcept;
    void transformInput (Channel&) noexcept;
    void accumulateTail (Channel&) noexcept;

    const toneSimd::Kernels* kernels = &toneSimd::baselineKernels();
    int headLength = 0;
    int tailPartitions = 0;
    float newestTap = 0.0f;

    std::vector<float> headOlderTaps; // taps headLength - 1 down to 1, zero-padded to whole SIMD blocks
    int paddedHeadOlder = 0;
    std::vector<float> tailSpectra; // partition p of the tail (taps (p + 1) B ... (p + 2) B - 1) at p

    std::array<Channel, 2> channels;
    toneSimd::SpectrumTables tables = toneSimd::makeSpectrumTables();
    std::array<float, fftSize> padded {};
    std::array<float, spectrumFloats> sum {};
};

inline float PartitionedConvolution::processSample (int channel, float x) noexcept
{
    if (headLength == 0)
        return x;

    auto& state = channels[(size_t) channel];
    return finishSample (state, headOlder (state), x);
}

inline void PartitionedConvolution::processPair (std::array<float, 2>& samples) noexcept
{
    if (headLength == 0)
        return;

    std::array<float, 2> older;
    kernels->dotProductPair (headOlderTaps.data(), channels[0].history.data() + channels[0].writePosition + 1,
                             channels[1].history.data() + channels[1].writePosition + 1, paddedHeadOlder, older.data());

    for (size_t c = 0; c < 2; ++c)
        samples[c] = finishSample (channels[c], older[c], samples[c]);
}

inline float PartitionedConvolution::headOlder (const Channel& state) const noexcept
{
    return kernels->dotProduct (headOlderTaps.data(), state.history.data() + state.writePosition + 1, paddedHeadOlder);
}

inline float PartitionedConvolution::finishSample (Channel& state, float older, float x) noexcept
{
    const float y = older + newestTap * x + state.tailOutput[(size_t) state.inputPosition];

    const int mirror = state.writePosition + headLength;
    state.history[(size_t) state.writePosition] = x;
    state.history[(size_t) mirror] = x;

    if (++state.writePosition == headLength)
        state.writePosition = 0;

    if (tailPartitions > 0)
    {
        const int newest = partitionSize + state.inputPosition;
        state.input[(size_t) newest] = x;

        if (++state.inputPosition == partitionSize)
            convolvePartition (state);
    }

    return y;
}
