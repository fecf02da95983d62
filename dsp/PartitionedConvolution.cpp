#include "dsp/PartitionedConvolution.h"

#include <algorithm>

namespace
{
int partitionsAfterTheHead (int taps) noexcept
{
    const int tail = std::max (0, taps - PartitionedConvolution::partitionSize);
    return (tail + PartitionedConvolution::partitionSize - 1) / PartitionedConvolution::partitionSize;
}
} // namespace

PartitionedConvolution::PartitionedConvolution (int maxTaps)
{
    const int spectraLength = partitionsAfterTheHead (maxTaps) * spectrumFloats;
    tailSpectra.reserve ((size_t) spectraLength);

    for (auto& state : channels)
        state.inputSpectra.reserve ((size_t) spectraLength);
}

void PartitionedConvolution::setResponse (const std::vector<float>& taps, const simd::Kernels& kernelsToUse) noexcept
{
    kernels = &kernelsToUse;
    const int length = (int) taps.size();
    headLength = std::min (length, partitionSize);
    tailPartitions = partitionsAfterTheHead (length);
    headTaps.fill (0.0f);
    std::copy_n (taps.begin(), headLength, headTaps.begin());

    // Each tail partition zero-padded to the transform length, kept as its spectrum; the inverse
    // transform's scale 1 / fftSize is folded in here.
    const int spectraLength = tailPartitions * spectrumFloats;
    tailSpectra.assign ((size_t) spectraLength, 0.0f);

    for (int p = 0; p < tailPartitions; ++p)
    {
        const int first = (p + 1) * partitionSize;
        const int count = std::min (partitionSize, length - first);
        padded.fill (0.0f);
        std::copy_n (taps.begin() + first, count, padded.begin());
        auto* spectrum = tailSpectra.data() + p * spectrumFloats;
        kernels->realSpectrum (tables, padded.data(), spectrum);

        for (int i = 0; i < spectrumFloats; ++i)
            spectrum[i] *= 1.0f / (float) fftSize;
    }

    reset();
}

void PartitionedConvolution::reset() noexcept
{
    for (auto& state : channels)
    {
        state.recent.fill (0.0f);
        state.input.fill (0.0f);
        state.inputPosition = 0;
        state.inputSpectra.assign (tailSpectra.size(), 0.0f);
        state.newestSpectrum = 0;
        state.tailOutput.fill (0.0f);
    }
}

void PartitionedConvolution::process (int channel, float* samples, int numFrames) noexcept
{
    if (headLength == 0)
        return;

    auto& state = channels[(size_t) channel];

    for (int start = 0; start < numFrames; start += longestRun)
        processRun (state, samples + start, std::min (longestRun, numFrames - start));
}

/** The run's direct sums at once, then the tail partition by partition; the run's last inputs stay as the
    history of the next. */
void PartitionedConvolution::processRun (Channel& state, float* samples, int frames) noexcept
{
    float* inputs = state.recent.data() + olderInputs;
    std::copy_n (samples, frames, inputs);
    kernels->directSums (headTaps.data(), headLength, inputs, frames, headSums.data());

    if (tailPartitions > 0)
        addTail (state, inputs, samples, frames);
    else
        std::copy_n (headSums.begin(), frames, samples);

    std::copy (inputs + frames - olderInputs, inputs + frames, state.recent.begin());
}

/** Each output is its direct sum plus the tail's share; a partition of input completed on the way makes the
    tail's share of the next one before its first frame. */
void PartitionedConvolution::addTail (Channel& state, const float* inputs, float* samples, int frames) noexcept
{
    for (int n = 0; n < frames;)
    {
        const int position = state.inputPosition;
        const int count = std::min (frames - n, partitionSize - position);
        const auto* head = headSums.data() + n;
        const auto* tail = state.tailOutput.data() + position;

        for (int i = 0; i < count; ++i)
            samples[n + i] = head[i] + tail[i];

        std::copy_n (inputs + n, count, state.input.begin() + partitionSize + position);
        n += count;
        state.inputPosition += count;

        if (state.inputPosition == partitionSize)
            convolvePartition (state);
    }
}

/** At the end of an input partition: the tail's output for the whole next partition, from the spectra of
    this partition and the earlier ones, each against the tail partition that reaches it. */
void PartitionedConvolution::convolvePartition (Channel& state) noexcept
{
    state.inputPosition = 0;
    transformInput (state);
    accumulateTail (state);
}

void PartitionedConvolution::transformInput (Channel& state) noexcept
{
    state.newestSpectrum = state.newestSpectrum == 0 ? tailPartitions - 1 : state.newestSpectrum - 1;
    kernels->realSpectrum (tables, state.input.data(), state.inputSpectra.data() + state.newestSpectrum * spectrumFloats);

    // This partition becomes the previous one for the next transform.
    std::copy (state.input.begin() + partitionSize, state.input.end(), state.input.begin());
}

/** Tail partition p meets the input partition p + 1 places back, the newest spectrum being one back. Of the
    two partitions' circular convolution, the second half is free of the wrap: the linear one. */
void PartitionedConvolution::accumulateTail (Channel& state) noexcept
{
    kernels->sumOfProducts (tailSpectra.data(), state.inputSpectra.data(), state.newestSpectrum, tailPartitions, sum.data());
    kernels->lastHalfOfSamples (tables, sum.data(), state.tailOutput.data());
}
