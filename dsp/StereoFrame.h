#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

/** One sample frame of a mono or stereo buffer, as a run of frames holds it. A mono frame holds its sample on both sides as it comes in; the stages then work on the live channel only. */
struct StereoFrame
{
    std::array<float, 2> samples {};
    int numChannels = 2;

    float& operator[] (size_t channel) noexcept { return samples[channel]; }
    float operator[] (size_t channel) const noexcept { return samples[channel]; }

    bool isStereo() const noexcept { return numChannels == 2; }

    /** Runs `step (channel)` for each live channel, left first. The two calls are written out, so the
        compiler sees constant channel indices and keeps the samples in registers from stage to stage. */
    template <typename Step>
    void forEachChannel (Step&& step) const
    {
        step (size_t { 0 });

        if (numChannels == 2)
            step (size_t { 1 });
    }
};
