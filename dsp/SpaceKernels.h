#pragma once

// The kernels of dsp/SpaceSimd.h written once over xsimd's batch. Included only by the translation units
// that compile them for one instruction set each (SpaceSimdBaseline.cpp, SpaceSimdAvx2.cpp). The tank's
// arithmetic has no fused multiply-adds, so both sets give the scalar loop's values bit for bit.

#include "dsp/Simd.h"
#include "dsp/SpaceSimd.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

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

    /** Where readFractional reads each lane's line at its write index, as DelayMemory::read takes it, and the
        index of the sample at or below that place. */
    static std::pair<Batch, Ints> placeOf (Ints length, Ints writeIndex, Batch delay) noexcept
    {
        const auto lengthAsFloat = xsimd::to_float (length);
        auto position = xsimd::to_float (writeIndex) - delay;

        // One wrap from below is enough for a delay of at most the length.
        position = xsimd::select (position < Batch (0.0f), position + lengthAsFloat, position);
        position = xsimd::select (position >= lengthAsFloat, position - lengthAsFloat, position);

        return { position, xsimd::min (xsimd::max (xsimd::batch_cast<std::int32_t> (position), Ints (0)), length - Ints (1)) };
    }

    /** readFractional of one memory at consecutive frames, a lane each, as DelayMemory::read takes it. Where the
        lanes' samples lie side by side short of the memory's end, as they do while the delay moves slowly, two
        loads fetch them. */
    static Batch readFrames (const float* memory, Ints length, Ints writeIndex, Batch delay) noexcept
    {
        const auto [position, k] = placeOf (length, writeIndex, delay);
        const auto first = k.get (0);
        const auto fraction = position - xsimd::to_float (k);

        if (xsimd::all (k == Ints (first) + steps()) && first + width < length.get (0))
        {
            const auto here = load (memory + first);
            return here + (load (memory + first + 1) - here) * fraction;
        }

        const auto afterK = k + Ints (1);
        const auto next = xsimd::select (afterK == length, Ints (0), afterK);
        const auto here = gather (memory, k);
        return here + (gather (memory, next) - here) * fraction;
    }

    /** 0, 1, 2, ... across the lanes. */
    static Ints steps() noexcept
    {
        alignas (32) std::int32_t at[(size_t) width];

        for (int i = 0; i < width; ++i)
            at[i] = i;

        return Ints::load_aligned (at);
    }

    /** memory[index] and memory[index + 1] in each lane. For AVX2 each lane's two come in one 64-bit load and
        four lane moves part them, which measured faster than two gathers; elsewhere through a store of the
        indices and loads of the values. */
    static std::pair<Batch, Batch> neighbours (const float* memory, Ints index) noexcept
    {
        alignas (32) std::int32_t at[(size_t) width];
        index.store_aligned (at);

        if constexpr (std::is_base_of_v<xsimd::avx2, Arch>)
        {
            using Pairs = xsimd::batch<double, Arch>;
            using Order = xsimd::batch<std::uint32_t, Arch>;
            const auto pair = [memory, &at] (size_t i) {
                double both;
                std::memcpy (&both, memory + at[i], sizeof both);
                return both;
            };

            const auto low = xsimd::bitwise_cast<Batch> (Pairs { pair (0), pair (1), pair (2), pair (3) });
            const auto high = xsimd::bitwise_cast<Batch> (Pairs { pair (4), pair (5), pair (6), pair (7) });
            const auto swapped = xsimd::swizzle (high, xsimd::batch_constant<Order, 1, 0, 3, 2, 5, 4, 7, 6> {});
            constexpr xsimd::batch_bool_constant<Batch, false, true, false, true, false, true, false, true> odd;
            // Lines 0 4 1 5 2 6 3 7 of the lower and of the upper neighbours, then put in order.
            const auto lower = xsimd::select (odd, swapped, low);
            const auto upper = xsimd::select (odd, low, swapped);
            return { xsimd::swizzle (lower, xsimd::batch_constant<Order, 0, 2, 4, 6, 1, 3, 5, 7> {}),
                     xsimd::swizzle (upper, xsimd::batch_constant<Order, 1, 3, 5, 7, 0, 2, 4, 6> {}) };
        }

        alignas (32) float here[(size_t) width];
        alignas (32) float there[(size_t) width];

        for (int i = 0; i < width; ++i)
        {
            here[i] = memory[at[i]];
            there[i] = memory[at[i] + 1];
        }

        return { Batch::load_aligned (here), Batch::load_aligned (there) };
    }

    /** readFractional of each lane's tank line at its write index, as DelayMemory::read takes it: each line ends
        in a copy of its first sample, so the sample after the one below the place never wraps. */
    static Batch readTankLines (const float* memory, Ints start, Ints length, Ints writeIndex, Batch delay) noexcept
    {
        const auto [position, k] = placeOf (length, writeIndex, delay);
        const auto [here, there] = neighbours (memory, start + k);
        return here + (there - here) * (position - xsimd::to_float (k));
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

            // Every frame's delay first, then every frame's read: apart, neither loop waits on the other's long
            // chain of operations, and frames overlap.
            for (size_t n = 0; n < (size_t) run.numFrames; ++n)
            {
                phase += increment;
                phase = xsimd::select (phase >= one, phase - one, phase);
                const auto delay = sineOfCycle (phase) * depth + nominal * Batch (size[n]);
                xsimd::min (xsimd::max (delay, Batch (shortestLineDelay)), longest).store_unaligned (run.out[n].data() + i);
            }

            for (size_t n = 0; n < (size_t) run.numFrames; ++n)
            {
                auto* out = run.out[n].data() + i;
                readTankLines (tank.memory.data(), start, length, writeIndex, load (out)).store_unaligned (out);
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
            const auto length = tank.length[line];
            auto w = tank.writeIndex[line];

            for (size_t n = 0; n < (size_t) run.numFrames; ++n)
            {
                memory[w] = feed[n][line];
                w = w + 1 == length ? 0 : w + 1;
            }

            memory[length] = memory[0];
            tank.writeIndex[line] = w;
        }
    }

    static void readRun (const float* memory, std::int32_t length, std::int32_t writeIndex, const float* delays,
                         float* out, int n) noexcept
    {
        const Ints lengths (length);
        auto frameIndex = Ints (writeIndex) + steps();
        frameIndex = xsimd::select (frameIndex >= lengths, frameIndex - lengths, frameIndex);
        int j = 0;

        for (; j + width <= n; j += width)
        {
            readFrames (memory, lengths, frameIndex, load (delays + j)).store_unaligned (out + j);
            frameIndex += Ints (width);
            frameIndex = xsimd::select (frameIndex >= lengths, frameIndex - lengths, frameIndex);
        }

        if (j < n)
        {
            alignas (32) float rest[(size_t) width];

            // The spare lanes repeat the last delay, which keeps their reads beside the others'.
            for (int i = 0; i < width; ++i)
                rest[i] = delays[std::min (j + i, n - 1)];

            readFrames (memory, lengths, frameIndex, Batch::load_aligned (rest)).store_aligned (rest);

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
