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
    const int maxHead = std::min (maxTaps, partitionSize);
    const int headTaps = maxHead + toneSimd::dotBlock;
    const int historyLength = 2 * maxHead + toneSimd::dotBlock;
    const int spectraLength = partitionsAfterTheHead (maxTaps) * spectrumFloats;
    headOlderTaps.reserve ((size_t) headTaps);
    tailSpectra.reserve ((size_t) spectraLength);

    for (auto& state : channels)
    {
        state.history.reserve ((size_t) historyLength);
        state.inputSpectra.reserve ((size_t) spectraLength);
    }
}

void PartitionedConvolution::setResponse (const std::vector<float>& taps, const toneSimd::Kernels& kernelsToUse) noexcept
{
    kernels = &kernelsToUse;
    const int length = (int) taps.size();
    headLength = std::min (length, partitionSize);
    tailPartitions = partitionsAfterTheHead (length);
    newestTap = length > 0 ? taps[0] : 0.0f;

    const int older = std::max (0, headLength - 1);
    paddedHeadOlder = (older + toneSimd::dotBlock - 1) / toneSimd::dotBlock * toneSimd::dotBlock;
    headOlderTaps.assign ((size_t) paddedHeadOlder, 0.0f);

    if (older > 0)
        std::reverse_copy (taps.begin() + 1, taps.begin() + headLength, headOlderTaps.begin());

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
    const int historyLength = 2 * headLength + toneSimd::dotBlock;

    for (auto& state : channels)
    {
        state.history.assign ((size_t) historyLength, 0.0f);
        state.writePosition = 0;
        state.input.fill (0.0f);
        state.inputPosition = 0;
        state.inputSpectra.assign (tailSpectra.size(), 0.0f);
        state.newestSpectrum = 0;
        state.tailOutput.fill (0.0f);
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
