#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

/** One sample frame of a mono or stereo buffer, which the fuzz and the cabinet process in place. A mono
    frame holds its sample on both sides as it comes in; the stages then work on the live channel only. */
struct StereoFrame
{
    std::array<float, 2> samples {};
    int numChannels = 2;

    float& operator[] (size_t channel) noexcept { return samples[channel]; }
    float operator[] (size_t channel) const noexcept { return samples[channel]; }

    bool isStereo() const noexcept { return numChannels == 2; }

    /** Runs `step (channel)` for each live channel, left first. */
    template <typename Step>
    void forEachChannel (Step&& step) const
    {
        for (size_t c = 0; c < (size_t) numChannels; ++c)
            step (c);
    }
};
