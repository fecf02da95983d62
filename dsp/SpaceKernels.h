#pragma once

// The kernels of dsp/SpaceSimd.h written once over xsimd's batch. Included only by the translation units
// that compile them for one instruction set each (SpaceSimdBaseline.cpp, SpaceSimdAvx2.cpp). The tank's
// arithmetic has no fused multiply-adds, so both sets give the scalar loop's values bit for bit.

#include "dsp/Simd.h"
#include "dsp/SpaceSimd.h"

#include <cstdint>
#include <type_traits>

namespace spaceSimd
{
template <class Arch>
struct KernelsFor
{
    using Batch = xsimd::batch<float, Arch>;
    using Ints = xsimd::batch<std::int32_t, Arch>;
    static constexpr int width = (int) Batch::size;
    static constexpr int perFrame = lines / width; // batches that hold the eight lines
    static_assert (lines % width == 0, "eight lines must fill whole batches");

    static Batch load (const float* p) noexcept { return Batch::load_unaligned (p); }
    static Ints load (const std::int32_t* p) noexcept { return Ints::load_unaligned (p); }

    /** memory[index] in each lane: for AVX2 xsimd's gather, which measured as fast as the gather
        instruction; elsewhere through a store of the indices and a load of the values, which measured
        faster on SSE2 than xsimd's lane inserts. */
    static Batch gather (const float* memory, Ints index) noexcept
    {
        if constexpr (std::is_base_of_v<xsimd::avx2, Arch>)
            return Batch::gather (memory, index);

        alignas (32) std::int32_t at[(size_t) width];
        alignas (32) float values[(size_t) width];
        index.store_aligned (at);

        for (int i = 0; i < width; ++i)
            values[i] = memory[at[i]];

        return Batch::load_aligned (values);
    }

    /** chainmath::sineOfCycle in each lane, the same operations in the same order (that header is not
        included here: its inline functions must not be compiled with this file's instruction set). */
    static Batch sineOfCycle (Batch phase) noexcept
    {
        const Batch one (1.0f), half (0.5f), quarter (0.25f);
        auto x = xsimd::select (phase >= half, phase - one, phase);
        const auto folded = xsimd::select (x < Batch (-0.25f), Batch (-0.5f) - x, x);
        x = xsimd::select (x > quarter, half - x, folded);

        const auto t = x * Batch (6.283185307179586f);
        const auto t2 = t * t;
        auto p = Batch (-1.0f / 39916800.0f) + t2 * Batch (1.0f / 6227020800.0f);
        p = Batch (1.0f / 362880.0f) + t2 * p;
        p = Batch (-1.0f / 5040.0f) + t2 * p;
        p = Batch (1.0f / 120.0f) + t2 * p;
        p = Batch (-1.0f / 6.0f) + t2 * p;
        p = one + t2 * p;
        return t * p;
    }

    /** readFractional of each lane's line at its write index, as DelayMemory::read takes it. */
    static Batch readLines (const float* memory, Ints start, Ints length, Ints writeIndex, Batch delay) noexcept
    {
        const auto lengthAsFloat = xsimd::to_float (length);
        auto position = xsimd::to_float (writeIndex) - delay;

        // One wrap from below is enough for a delay of at most the length.
        position = xsimd::select (position < Batch (0.0f), position + lengthAsFloat, position);
        position = xsimd::select (position >= lengthAsFloat, position - lengthAsFloat, position);

        const auto k = xsimd::min (xsimd::max (xsimd::batch_cast<std::int32_t> (position), Ints (0)), length - Ints (1));
        const auto afterK = k + Ints (1);
        const auto next = xsimd::select (afterK == length, Ints (0), afterK);

        const auto here = gather (memory, start + k);
        return here + (gather (memory, start + next) - here) * (position - xsimd::to_float (k));
    }

    static void readTank (Tank& tank, const float* size, TankRun& run) noexcept
    {
        const Batch one (1.0f), depth (tank.modulationDepth);

        for (int b = 0; b < perFrame; ++b)
        {
            const auto i = (size_t) b * (size_t) width;
            const auto increment = load (tank.phaseIncrement.data() + i);
            const auto nominal = load (tank.nominalDelay.data() + i);
            const auto longest = load (tank.longestDelay.data() + i);
            const auto start = load (tank.start.data() + i);
            const auto length = load (tank.length.data() + i);
            auto phase = load (tank.phase.data() + i);
            auto writeIndex = load (tank.writeIndex.data() + i);

            for (int n = 0; n < run.numFrames; ++n)
            {
                phase += increment;
                phase = xsimd::select (phase >= one, phase - one, phase);
                const auto delay = sineOfCycle (phase) * depth + nominal * Batch (size[n]);
                const auto clamped = xsimd::min (xsimd::max (delay, Batch (shortestLineDelay)), longest);
                readLines (tank.memory.data(), start, length, writeIndex, clamped).store_unaligned (run.out[(size_t) n].data() + i);

                writeIndex += Ints (1);
                writeIndex = xsimd::select (writeIndex == length, Ints (0), writeIndex);
            }

            phase.store_unaligned (tank.phase.data() + i);
        }

        for (int n = 0; n < run.numFrames; ++n)
        {
            const auto& out = run.out[(size_t) n];
            run.reflection[(size_t) n] = 0.25f * (out[0] + out[1] + out[2] + out[3] + out[4] + out[5] + out[6] + out[7]);
        }
    }

    static void feedTank (Tank& tank, const TankRun& run) noexcept
    {
        static constexpr PerLine shimmerSigns { 1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, -1.0f, -1.0f };
        static constexpr PerLine leftLines { 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f };
        const Batch dampingCoeff (tank.dampingCoeff), lowCutCoeff (tank.lowCutCoeff);
        std::array<PerLine, tankRun> feed;

        for (int b = 0; b < perFrame; ++b)
        {
            const auto i = (size_t) b * (size_t) width;
            const auto gain = load (tank.loopGain.data() + i);
            const auto signs = load (shimmerSigns.data() + i);
            const auto left = load (leftLines.data() + i) != Batch (0.0f);
            auto damping = load (tank.damping.data() + i);
            auto lowCut = load (tank.lowCut.data() + i);

            for (size_t n = 0; n < (size_t) run.numFrames; ++n)
            {
                const auto x = (load (run.out[n].data() + i) - Batch (run.reflection[n])) * gain;
                damping += dampingCoeff * (x - damping);
                lowCut += lowCutCoeff * (damping - lowCut);
                const auto input = xsimd::select (left, Batch (run.inputLeft[n]), Batch (run.inputRight[n]));
                (signs * Batch (run.shimmerFeed[n]) + input + (damping - lowCut)).store_unaligned (feed[n].data() + i);
            }

            damping.store_unaligned (tank.damping.data() + i);
            lowCut.store_unaligned (tank.lowCut.data() + i);
        }

        for (size_t line = 0; line < (size_t) lines; ++line)
        {
            auto* memory = tank.memory.data() + tank.start[line];
            auto w = tank.writeIndex[line];

            for (size_t n = 0; n < (size_t) run.numFrames; ++n)
            {
                memory[w] = feed[n][line];
                w = w + 1 == tank.length[line] ? 0 : w + 1;
            }

            tank.writeIndex[line] = w;
        }
    }

    static void readRun (const float* memory, std::int32_t length, std::int32_t writeIndex, const float* delays,
                         float* out, int n) noexcept
    {
        alignas (32) std::int32_t steps[(size_t) width];

        for (int i = 0; i < width; ++i)
            steps[i] = i;

        const Ints lengths (length), start (0);
        auto frameIndex = Ints (writeIndex) + Ints::load_aligned (steps);
        frameIndex = xsimd::select (frameIndex >= lengths, frameIndex - lengths, frameIndex);
        int j = 0;

        for (; j + width <= n; j += width)
        {
            readLines (memory, start, lengths, frameIndex, load (delays + j)).store_unaligned (out + j);
            frameIndex += Ints (width);
            frameIndex = xsimd::select (frameIndex >= lengths, frameIndex - lengths, frameIndex);
        }

        if (j < n)
        {
            alignas (32) float rest[(size_t) width] {};

            for (int i = j; i < n; ++i)
                rest[i - j] = delays[i];

            readLines (memory, start, lengths, frameIndex, Batch::load_aligned (rest)).store_aligned (rest);

            for (int i = j; i < n; ++i)
                out[i] = rest[i - j];
        }
    }

    static void tanhOf (float* values, int n) noexcept
    {
        int i = 0;

        for (; i + width <= n; i += width)
            xsimd::tanh (load (values + i)).store_unaligned (values + i);

        if (i < n)
        {
            alignas (32) float rest[(size_t) width] {};

            for (int j = i; j < n; ++j)
                rest[j - i] = values[j];

            xsimd::tanh (Batch::load_aligned (rest)).store_aligned (rest);

            for (int j = i; j < n; ++j)
                values[j] = rest[j - i];
        }
    }

    static constexpr Kernels kernels { readTank, feedTank, readRun, tanhOf };
};
} // namespace spaceSimd
