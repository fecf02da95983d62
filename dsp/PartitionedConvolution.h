#pragma once

#include "dsp/simd/Kernels.h"

#include <array>
#include <cstddef>
#include <vector>

/** Convolution of up to two channels with one response, without latency: the first partitionSize taps
    as a direct sum over each run of input, every frame in its own SIMD lane, the taps after them in
    partitions of partitionSize through the simd transform of two partitions, worked out once per
    partitionSize input samples for the whole next partition of output. The result is the direct sum over
    every tap, up to float rounding, and the same whether the input comes frame by frame or in runs. */
class PartitionedConvolution
{
public:
    static constexpr int partitionSize = simd::transformSamples / 2;

    /** Reserves everything a response of up to maxTaps taps needs, so that setResponse never allocates. */
    explicit PartitionedConvolution (int maxTaps);

    /** Takes the response (at most maxTaps taps; none passes the input through) and clears both channels. */
    void setResponse (const std::vector<float>& taps, const simd::Kernels& kernels) noexcept;

    /** Clears both channels' inputs and pending output. */
    void reset() noexcept;

    /** One channel's next numFrames samples in place. */
    void process (int channel, float* samples, int numFrames) noexcept;

private:
    static constexpr int fftSize = simd::transformSamples;
    static constexpr int spectrumFloats = simd::spectrumFloats;
    static constexpr int longestRun = 32;
    static constexpr int olderInputs = partitionSize - 1;

    struct Channel
    {
        // The olderInputs inputs before the run, oldest first, then the run's own, then room for the
        // direct sums' reads past its end.
        std::array<float, olderInputs + longestRun + simd::dotBlock> recent {};

        // The previous partition of input, then the one being filled.
        std::array<float, fftSize> input {};
        int inputPosition = 0;

        // The spectra of the latest input partitions (a ring, newest at newestSpectrum) and the tail's share
        // of the partition of output under way.
        std::vector<float> inputSpectra;
        int newestSpectrum = 0;
        std::array<float, partitionSize> tailOutput {};
    };

    void processRun (Channel&, float* samples, int frames) noexcept;
    void addTail (Channel&, const float* inputs, float* samples, int frames) noexcept;
    void convolvePartition (Channel&) noexcept;
    void transformInput (Channel&) noexcept;
    void accumulateTail (Channel&) noexcept;

    const simd::Kernels* kernels = &simd::baselineKernels();
    int headLength = 0;
    int tailPartitions = 0;
    std::array<float, partitionSize> headTaps {};
    std::vector<float> tailSpectra; // partition p of the tail (taps (p + 1) B ... (p + 2) B - 1) at p

    std::array<Channel, 2> channels;
    std::array<float, longestRun + simd::dotBlock> headSums {};
    simd::SpectrumTables tables = simd::makeSpectrumTables();
    std::array<float, fftSize> padded {};
    std::array<float, spectrumFloats> sum {};
};
