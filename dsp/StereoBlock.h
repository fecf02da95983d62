#pragma once

#include "dsp/StereoFrame.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

/** Up to `capacity` consecutive frames of a mono or stereo buffer, channel by channel, which the stages
    process one after the other in place. A mono block holds its samples on both sides as they come in;
    the stages then work on the live channel only. */
struct StereoBlock
{
    static constexpr int capacity = 256;

    /** One value for each frame of a block: a channel's samples, or a smoothed value frame by frame. */
    using Lane = std::array<float, capacity>;

    std::array<Lane, 2> samples {};
    int numFrames = 0;
    int numChannels = 2;

    bool isStereo() const noexcept { return numChannels == 2; }

    Lane& operator[] (size_t channel) noexcept { return samples[channel]; }
    const Lane& operator[] (size_t channel) const noexcept { return samples[channel]; }

    /** Runs `step (channel)` for each live channel, left first. */
    template <typename Step>
    void forEachChannel (Step&& step) const
    {
        for (size_t c = 0; c < (size_t) numChannels; ++c)
            step (c);
    }

    StereoFrame frame (int n) const noexcept
    {
        return { { samples[0][(size_t) n], samples[1][(size_t) n] }, numChannels };
    }

    void setFrame (int n, const StereoFrame& frame) noexcept
    {
        samples[0][(size_t) n] = frame[0];
        samples[1][(size_t) n] = frame[1];
    }

    /** Scales each live channel frame by frame. */
    void multiply (const Lane& gains) noexcept
    {
        forEachChannel ([&] (size_t c) {
            for (size_t n = 0; n < (size_t) numFrames; ++n)
                samples[c][n] *= gains[n];
        });
    }

    /** Adds `values` to each live channel frame by frame. */
    void add (const Lane& values) noexcept
    {
        forEachChannel ([&] (size_t c) {
            for (size_t n = 0; n < (size_t) numFrames; ++n)
                samples[c][n] += values[n];
        });
    }

    /** Each frame's larger magnitude of the two sides. */
    Lane peaks() const noexcept
    {
        Lane peak {};

        for (size_t n = 0; n < (size_t) numFrames; ++n)
            peak[n] = std::max (std::abs (samples[0][n]), std::abs (samples[1][n]));

        return peak;
    }
};
