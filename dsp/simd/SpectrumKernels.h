#pragma once

// The cabinet's transform loops of dsp/simd/Kernels.h, written once over xsimd's batch for the instruction set
// that dsp/simd/Target.h's unit compiles.

#include "dsp/simd/Target.h"

namespace simd::VESPER_SIMD_TARGET
{
namespace
{
template <class Arch>
struct SpectrumKernels : Lanes<Arch>
{
    using Base = Lanes<Arch>;
    using Base::load;
    using Base::width;
    using typename Base::Batch;
    using Narrow = SpectrumKernels<typename Base::NarrowArch>;

    // The transform works rows of eight, so sixteen lanes leave it to the eight-lane set.
    static constexpr bool rowsOfEight = 8 % width == 0;
    static constexpr int pairs = transformSamples / 2;         // the complex transform's length, 8 x 8
    static constexpr int perRow = rowsOfEight ? 8 / width : 1; // batches in a row of eight
    static_assert (pairs == 64 && (rowsOfEight ? spectrumStride % width == 0 : width == 16), "the passes work rows of eight");

    /** Four complex batches (rows `first`, first + 2, ... of re and im) through a 4-point transform. */
    static void transformFour (const Batch* r, const Batch* i, Batch* re, Batch* im, int first) noexcept
    {
        const auto sumRe = r[0] + r[2], sumIm = i[0] + i[2];
        const auto differenceRe = r[0] - r[2], differenceIm = i[0] - i[2];
        const auto oddSumRe = r[1] + r[3], oddSumIm = i[1] + i[3];
        const auto turnedRe = i[1] - i[3], turnedIm = r[3] - r[1]; // -i (r1 - r3)

        re[first] = sumRe + oddSumRe;
        im[first] = sumIm + oddSumIm;
        re[first + 2] = differenceRe + turnedRe;
        im[first + 2] = differenceIm + turnedIm;
        re[first + 4] = sumRe - oddSumRe;
        im[first + 4] = sumIm - oddSumIm;
        re[first + 6] = differenceRe - turnedRe;
        im[first + 6] = differenceIm - turnedIm;
    }

    /** Eight complex batches in place through an 8-point transform across them, lane by lane, output in order. */
    static void transformEight (Batch* re, Batch* im) noexcept
    {
        Batch sumRe[4], sumIm[4], differenceRe[4], differenceIm[4];

        for (int j = 0; j < 4; ++j)
        {
            sumRe[j] = re[j] + re[j + 4];
            sumIm[j] = im[j] + im[j + 4];
            differenceRe[j] = re[j] - re[j + 4];
            differenceIm[j] = im[j] - im[j + 4];
        }

        // Difference j turned by e^(-i pi j / 4).
        const Batch root (0.707106781186547524f);
        const auto re1 = differenceRe[1], im1 = differenceIm[1], re2 = differenceRe[2];
        const auto re3 = differenceRe[3], im3 = differenceIm[3];
        differenceRe[1] = (re1 + im1) * root;
        differenceIm[1] = (im1 - re1) * root;
        differenceRe[2] = differenceIm[2];
        differenceIm[2] = -re2;
        differenceRe[3] = (im3 - re3) * root;
        differenceIm[3] = -(re3 + im3) * root;

        transformFour (sumRe, sumIm, re, im, 0);
        transformFour (differenceRe, differenceIm, re, im, 1);
    }

    /** The eight rows of one column block of a pass: loaded, transformed, and handed to `keep` row by row. */
    template <class Keep>
    static void transformRows (const float* inRe, const float* inIm, int block, Keep&& keep) noexcept
    {
        Batch re[8], im[8];

        for (int row = 0; row < 8; ++row)
        {
            re[row] = load (inRe + 8 * row + block * width);
            im[row] = load (inIm + 8 * row + block * width);
        }

        transformEight (re, im);

        for (int row = 0; row < 8; ++row)
            keep (row, re[row], im[row]);
    }

    /** The forward complex transform of 64 points, split, in natural order: out[k1 + 8 k2] is the second
        pass's row k2 at lane k1, after the first pass across the rows of the input and the step twiddles. */
    static void transformPairs (const SpectrumTables& tables, const float* inRe, const float* inIm, float* outRe,
                                float* outIm) noexcept
    {
        alignas (32) float stepRe[pairs], stepIm[pairs];

        for (int block = 0; block < perRow; ++block)
            transformRows (inRe, inIm, block, [&] (int k, Batch re, Batch im) {
                const int at = 8 * k + block * width;
                const auto wRe = load (tables.stepReal + at), wIm = load (tables.stepImag + at);
                fms (re, wRe, im * wIm).store_aligned (stepRe + at);
                fma (re, wIm, im * wRe).store_aligned (stepIm + at);
            });

        // The second pass transforms across the columns of the first one's output.
        alignas (32) float columnsRe[pairs], columnsIm[pairs];

        for (int row = 0; row < 8; ++row)
            for (int column = 0; column < 8; ++column)
            {
                columnsRe[8 * column + row] = stepRe[8 * row + column];
                columnsIm[8 * column + row] = stepIm[8 * row + column];
            }

        for (int block = 0; block < perRow; ++block)
            transformRows (columnsRe, columnsIm, block, [&] (int k, Batch re, Batch im) {
                re.store_unaligned (outRe + 8 * k + block * width);
                im.store_unaligned (outIm + 8 * k + block * width);
            });
    }

    /** Even samples as the real parts of the pairs, odd ones as the imaginary parts; then bin k of the real
        transform from bins k and 64 - k of the pairs' one: X[k] = E[k] + e^(-i pi k / 64) O[k], with
        E = (Z[k] + conj Z[64 - k]) / 2 and O = (Z[k] - conj Z[64 - k]) / 2i the even and odd samples' spectra. */
    static void realSpectrum (const SpectrumTables& tables, const float* samples, float* spectrum) noexcept
    {
        if constexpr (! rowsOfEight)
            Narrow::realSpectrum (tables, samples, spectrum);
        else
            realSpectrumInRows (tables, samples, spectrum);
    }

    static void realSpectrumInRows (const SpectrumTables& tables, const float* samples, float* spectrum) noexcept
    {
        alignas (32) float pairRe[pairs], pairIm[pairs], re[pairs], im[pairs];

        for (int n = 0; n < pairs; ++n)
        {
            pairRe[n] = samples[2 * n];
            pairIm[n] = samples[2 * n + 1];
        }

        transformPairs (tables, pairRe, pairIm, re, im);
        float* outRe = spectrum;
        float* outIm = spectrum + spectrumStride;

        for (int k = 0; k < spectrumBins; ++k)
        {
            const int at = k % pairs, mirror = (pairs - k) % pairs;
            const float evenRe = 0.5f * (re[at] + re[mirror]), evenIm = 0.5f * (im[at] - im[mirror]);
            const float oddRe = 0.5f * (im[at] + im[mirror]), oddIm = 0.5f * (re[mirror] - re[at]);
            const float wRe = tables.halfReal[k], wIm = tables.halfImag[k];
            outRe[k] = evenRe + (oddRe * wRe - oddIm * wIm);
            outIm[k] = evenIm + (oddRe * wIm + oddIm * wRe);
        }

        for (int k = spectrumBins; k < spectrumStride; ++k)
            outRe[k] = outIm[k] = 0.0f;
    }

    /** The pairs' spectrum, doubled, back from the real one (Z[k] = E[k] + i O[k]), through the inverse
        transform: the forward one with real and imaginary parts exchanged on the way in and out. */
    static void lastHalfOfSamples (const SpectrumTables& tables, const float* spectrum, float* samples) noexcept
    {
        if constexpr (! rowsOfEight)
            Narrow::lastHalfOfSamples (tables, spectrum, samples);
        else
            lastHalfInRows (tables, spectrum, samples);
    }

    static void lastHalfInRows (const SpectrumTables& tables, const float* spectrum, float* samples) noexcept
    {
        alignas (32) float pairRe[pairs], pairIm[pairs], re[pairs], im[pairs];
        const float* inRe = spectrum;
        const float* inIm = spectrum + spectrumStride;

        for (int k = 0; k < pairs; ++k)
        {
            const int mirror = pairs - k;
            const float evenRe = inRe[k] + inRe[mirror], evenIm = inIm[k] - inIm[mirror];
            const float differenceRe = inRe[k] - inRe[mirror], differenceIm = inIm[k] + inIm[mirror];
            const float wRe = tables.halfReal[k], wIm = -tables.halfImag[k];
            const float oddRe = differenceRe * wRe - differenceIm * wIm;
            const float oddIm = differenceRe * wIm + differenceIm * wRe;
            pairRe[k] = evenRe - oddIm;
            pairIm[k] = evenIm + oddRe;
        }

        transformPairs (tables, pairIm, pairRe, im, re);

        for (int n = pairs / 2; n < pairs; ++n)
        {
            samples[2 * n - pairs] = re[n];
            samples[2 * n - pairs + 1] = im[n];
        }
    }

    /** One step of a bin's sum: the product of x and y added to sumRe and sumIm, the real part's two products
        one after the other. */
    template <class Group>
    static void addProduct (const float* x, const float* y, Group& sumRe, Group& sumIm) noexcept
    {
        const auto xRe = Group::load_unaligned (x), xIm = Group::load_unaligned (x + spectrumStride);
        const auto yRe = Group::load_unaligned (y), yIm = Group::load_unaligned (y + spectrumStride);
        sumRe = fma (xRe, yRe, fnma (xIm, yIm, sumRe));
        sumIm = fma (xRe, yIm, fma (xIm, yRe, sumIm));
    }

    /** Each bin's products summed in registers over the spectra: sixteen lanes take the whole row of bins at
        once, four batches and eight bins in a batch of eight, so their sums run side by side. */
    static void sumOfProducts (const float* a, const float* b, int first, int count, float* sum) noexcept
    {
        if constexpr (rowsOfEight)
            sumOfProductsInRows (a, b, first, count, sum);
        else
        {
            using Half = typename Narrow::Batch;
            constexpr int wide = spectrumStride / width;
            static_assert (spectrumStride == wide * width + Narrow::width, "a batch of eight takes the bins past the wide ones");
            Batch sumRe[(size_t) wide], sumIm[(size_t) wide];
            Half lastRe (0.0f), lastIm (0.0f);

            for (size_t i = 0; i < (size_t) wide; ++i)
                sumRe[i] = sumIm[i] = Batch (0.0f);

            int slot = first;

            for (int p = 0; p < count; ++p)
            {
                const float* x = a + p * spectrumFloats;
                const float* y = b + slot * spectrumFloats;

                for (size_t i = 0; i < (size_t) wide; ++i)
                    addProduct (x + width * i, y + width * i, sumRe[i], sumIm[i]);

                addProduct (x + width * wide, y + width * wide, lastRe, lastIm);

                if (++slot == count)
                    slot = 0;
            }

            for (size_t i = 0; i < (size_t) wide; ++i)
            {
                sumRe[i].store_unaligned (sum + width * i);
                sumIm[i].store_unaligned (sum + spectrumStride + width * i);
            }

            lastRe.store_unaligned (sum + width * wide);
            lastIm.store_unaligned (sum + spectrumStride + width * wide);
        }
    }

    static void sumOfProductsInRows (const float* a, const float* b, int first, int count, float* sum) noexcept
    {
        for (int k = 0; k < spectrumStride; k += width)
        {
            auto sumRe = Batch (0.0f), sumIm = Batch (0.0f);
            int slot = first;

            for (int p = 0; p < count; ++p)
            {
                const float* x = a + p * spectrumFloats + k;
                const float* y = b + slot * spectrumFloats + k;
                const auto xRe = load (x), xIm = load (x + spectrumStride), yRe = load (y), yIm = load (y + spectrumStride);
                sumRe = fma (xRe, yRe, fnma (xIm, yIm, sumRe));
                sumIm = fma (xRe, yIm, fma (xIm, yRe, sumIm));

                if (++slot == count)
                    slot = 0;
            }

            sumRe.store_unaligned (sum + k);
            sumIm.store_unaligned (sum + spectrumStride + k);
        }
    }
};
} // namespace
} // namespace simd::VESPER_SIMD_TARGET
