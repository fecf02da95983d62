#pragma once

#include "dsp/ChainMath.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

/** Linearly interpolated read `delay` samples behind `writeIndex` in a circular memory. A stage that
    writes before it reads gets the sample just written at a delay of 0. */
inline float readFractional (const std::vector<float>& memory, int writeIndex, float delay) noexcept
{
    const auto length = static_cast<int> (memory.size());
    const auto lengthAsFloat = static_cast<float> (length);
    auto position = static_cast<float> (writeIndex) - delay;

    while (position < 0.0f)
        position += lengthAsFloat;

    if (position >= lengthAsFloat)
        position -= lengthAsFloat;

    const auto k = std::clamp (static_cast<int> (position), 0, length - 1);
    const auto next = k + 1 == length ? 0 : k + 1;
    const auto here = memory[static_cast<size_t> (k)];

    return here + (memory[static_cast<size_t> (next)] - here) * (position - static_cast<float> (k));
}

/** A circular memory with its write index. Sized in prepare, never resized while audio runs. */
struct DelayMemory
{
    std::vector<float> samples;
    int writeIndex = 0;

    /** Allocates: call from prepare only. */
    void setLength (int length)
    {
        samples.assign (static_cast<size_t> (std::max (1, length)), 0.0f);
        writeIndex = 0;
    }

    void clear() noexcept
    {
        std::fill (samples.begin(), samples.end(), 0.0f);
        writeIndex = 0;
    }

    int length() const noexcept { return static_cast<int> (samples.size()); }

    void write (float sample) noexcept { samples[static_cast<size_t> (writeIndex)] = sample; }

    float read (float delay) const noexcept { return readFractional (samples, writeIndex, delay); }

    void advance() noexcept
    {
        if (++writeIndex == length())
            writeIndex = 0;
    }
};

/** DelayMemory::read of four memories (or one memory more than once) at once, each `delays[i]` behind its
    write index and at most its length: the same float operations in each lane as readFractional, so the
    same results. */
inline void readFractionalOfFour (const std::array<const DelayMemory*, 4>& memories, const float* delays, float* out) noexcept
{
#if XSIMD_WITH_SSE2 || XSIMD_WITH_NEON64
    using Four = xsimd::make_sized_batch_t<float, 4>;
    using FourInts = xsimd::make_sized_batch_t<std::int32_t, 4>;
    // Built in registers: four scalar stores read back as one vector would stall the load.
    const FourInts lengths { memories[0]->length(), memories[1]->length(), memories[2]->length(), memories[3]->length() };
    const FourInts writeIndices { memories[0]->writeIndex, memories[1]->writeIndex, memories[2]->writeIndex,
                                  memories[3]->writeIndex };
    const auto lengthsAsFloat = xsimd::to_float (lengths);
    auto position = xsimd::to_float (writeIndices) - Four::load_unaligned (delays);

    // One wrap from below is enough for a delay of at most the length.
    position = xsimd::select (position < Four (0.0f), position + lengthsAsFloat, position);
    position = xsimd::select (position >= lengthsAsFloat, position - lengthsAsFloat, position);

    const auto k = xsimd::min (xsimd::max (xsimd::batch_cast<std::int32_t> (position), FourInts (0)), lengths - FourInts (1));
    const auto afterK = k + FourInts (1);
    const auto next = xsimd::select (afterK == lengths, FourInts (0), afterK);

    alignas (16) std::int32_t kLanes[4], nextLanes[4];
    k.store_aligned (kLanes);
    next.store_aligned (nextLanes);
    alignas (16) float here[4], there[4];

    for (size_t i = 0; i < 4; ++i)
    {
        here[i] = memories[i]->samples[static_cast<size_t> (kLanes[i])];
        there[i] = memories[i]->samples[static_cast<size_t> (nextLanes[i])];
    }

    const auto hereLanes = Four::load_aligned (here);
    const auto fraction = position - xsimd::to_float (k);
    (hereLanes + (Four::load_aligned (there) - hereLanes) * fraction).store_unaligned (out);
#else
    for (size_t i = 0; i < 4; ++i)
        out[i] = memories[i]->read (delays[i]);
#endif
}
