#pragma once

#include "dsp/ChainMath.h"

#include <algorithm>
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
