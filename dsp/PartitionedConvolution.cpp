#include "dsp/PartitionedConvolution.h"

#include <algorithm>
#include <cmath>

namespace
{
int partitionsAfterTheHead (int taps) noexcept
{
    const int tail = std::max (0, taps - PartitionedConvolution::partitionSize);
    return (tail + PartitionedConvolution::partitionSize - 1) / PartitionedConvolution::partitionSize;
}

/** sum += a * b over split complex spectra (real parts, then imaginary parts, binStride apart): a plain loop
    of independent lanes, so the compiler vectorises it. */
void multiplyAccumulate (const float* a, const float* b, float* sum, int binStride) noexcept
{
    const float* aImag = a + binStride;
    const float* bImag = b + binStride;
    float* sumImag = sum + binStride;

    for (int k = 0; k < binStride; ++k)
    {
        sum[k] += a[k] * b[k] - aImag[k] * bImag[k];
        sumImag[k] += a[k] * bImag[k] + aImag[k] * b[k];
    }
}
} // namespace

PartitionedConvolution::PartitionedConvolution (int maxTaps)
{
    for (int k = 0; k < partitionSize; ++k)
        halfTwiddles[(size_t) k] = std::polar (1.0f, (float) (std::acos (-1.0) * k / partitionSize));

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
        forwardTransform (padded.data(), spectrum);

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
    transformTail (state);
}

/** The spectrum (bins 0 ... partitionSize, split) of fftSize real samples. */
void PartitionedConvolution::forwardTransform (const float* samples, float* spectrum) noexcept
{
    forward.transform_real (samples, transform.data());

    // Bin 0 carries the two real bins, 0 and partitionSize.
    spectrum[0] = transform[0].real();
    spectrum[binStride] = 0.0f;
    spectrum[partitionSize] = transform[0].imag();
    spectrum[binStride + partitionSize] = 0.0f;

    for (int bin = 1; bin < partitionSize; ++bin)
    {
        spectrum[bin] = transform[(size_t) bin].real();
        spectrum[binStride + bin] = transform[(size_t) bin].imag();
    }
}

void PartitionedConvolution::transformInput (Channel& state) noexcept
{
    state.newestSpectrum = state.newestSpectrum == 0 ? tailPartitions - 1 : state.newestSpectrum - 1;
    forwardTransform (state.input.data(), state.inputSpectra.data() + state.newestSpectrum * spectrumFloats);

    // This partition becomes the previous one for the next transform.
    std::copy (state.input.begin() + partitionSize, state.input.end(), state.input.begin());
}

void PartitionedConvolution::accumulateTail (const Channel& state) noexcept
{
    sum.fill (0.0f);

    // Tail partition p meets the input partition p + 1 places back; the newest spectrum is one back.
    for (int p = 0; p < tailPartitions; ++p)
    {
        const int slot = (state.newestSpectrum + p) % tailPartitions;
        multiplyAccumulate (tailSpectra.data() + p * spectrumFloats, state.inputSpectra.data() + slot * spectrumFloats,
                            sum.data(), binStride);
    }
}

/** The real samples of the summed spectrum through a complex inverse of half the length: its input
    holds the spectra of the even samples (real parts) and the odd samples (imaginary parts). */
void PartitionedConvolution::transformTail (Channel& state) noexcept
{
    const float* real = sum.data();
    const float* imag = sum.data() + binStride;

    for (int k = 0; k < partitionSize; ++k)
    {
        // X[k] and conj (X[N - k]) give twice the even spectrum and, turned back by the half twiddle,
        // twice the odd one.
        const Complex x (real[k], imag[k]);
        const Complex mirrored (real[partitionSize - k], -imag[partitionSize - k]);
        const Complex even = x + mirrored;
        const Complex difference = x - mirrored;
        const auto& w = halfTwiddles[(size_t) k];
        const Complex odd (difference.real() * w.real() - difference.imag() * w.imag(),
                           difference.real() * w.imag() + difference.imag() * w.real());
        transform[(size_t) k] = { even.real() - odd.imag(), even.imag() + odd.real() };
    }

    inverse.transform (transform.data(), transformed.data());

    // The second half is free of the circular wrap: the linear convolution over the two input partitions.
    for (int n = partitionSize / 2; n < partitionSize; ++n)
    {
        const auto pair = transformed[(size_t) n];
        const int even = 2 * n - partitionSize;
        state.tailOutput[(size_t) even] = pair.real();
        state.tailOutput[(size_t) even + 1] = pair.imag();
    }
}
