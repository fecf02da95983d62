#pragma once

#include "dsp/ChainMath.h"

#include <algorithm>
#include <cstdint>
#include <vector>

/** Linearly interpolated read `delay` samples behind `writeIndex` in a circular memory, for a delay of at most
    the memory's length. A stage that writes before it reads gets the sample just written at a delay of 0. */
inline float readFractional (const std::vector<float>& memory, int writeIndex, float delay) noexcept
{
    const auto length = static_cast<std::int32_t> (memory.size());
    const auto place = chainmath::placeBehind (length, static_cast<std::int32_t> (writeIndex), delay);
    const auto next = chainmath::nextOf (place.below, length);
    return chainmath::interpolate (memory[static_cast<size_t> (place.below)], memory[static_cast<size_t> (next)], place);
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
