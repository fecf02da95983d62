#pragma once

#include "dsp/DelayLine.h"
#include "dsp/StereoBlock.h"

#include <algorithm>
#include <cstring>

/** A run of frames through a DelayMemory in two passes instead of a write, a read and an advance per
    frame: the whole run is written first, then every frame is read `delays[n]` behind the write index
    it had. Those reads see what the frame-by-frame order would, as long as no read reaches a slot
    written later in the run: a delay of at least 1 and at most the memory's length less the run's. */
namespace delayrun
{
/** Whether every delay of the run keeps its reads clear of the slots the run writes after them. Counted
    rather than searched for the extremes, so the loop vectorises; a NaN delay does not fit. */
inline bool fitsInOnePass (const DelayMemory& memory, const StereoBlock::Lane& delays, int numFrames) noexcept
{
    const auto longest = static_cast<float> (memory.length() - numFrames);
    auto outside = 0;

    for (size_t n = 0; n < (size_t) numFrames; ++n)
        outside += delays[n] >= 1.0f && delays[n] <= longest ? 0 : 1;

    return outside == 0;
}

/** Writes the run at the write index and moves the index past it; gives the index of its first frame. */
inline int write (DelayMemory& memory, const StereoBlock::Lane& samples, int numFrames) noexcept
{
    const auto start = memory.writeIndex;
    const auto length = memory.length();

    // A memory shorter than the run, at a rate far below any host's, wraps more than once in it.
    if (numFrames > length)
    {
        for (size_t n = 0; n < (size_t) numFrames; ++n)
        {
            memory.write (samples[n]);
            memory.advance();
        }

        return start;
    }

    const auto first = std::min (numFrames, length - start);
    std::memcpy (memory.samples.data() + start, samples.data(), sizeof (float) * (size_t) first);
    std::memcpy (memory.samples.data(), samples.data() + first, sizeof (float) * (size_t) (numFrames - first));
    memory.writeIndex = start + numFrames >= length ? start + numFrames - length : start + numFrames;
    return start;
}

/** readFractional of each frame of a run the memory holds from `start` on, through the kernels' run read. */
inline void read (const simd::Kernels& kernels, const DelayMemory& memory, int start, const StereoBlock::Lane& delays,
                  int numFrames, StereoBlock::Lane& out) noexcept
{
    kernels.readRun (memory.samples.data(), memory.length(), start, delays.data(), out.data(), numFrames);
}

/** Each frame written, read `delays[n]` behind and the index advanced, with the results in place of the
    samples: in two passes where the delays allow, else frame by frame. */
inline void writeAndRead (const simd::Kernels& kernels, DelayMemory& memory, StereoBlock::Lane& samples,
                          const StereoBlock::Lane& delays, int numFrames) noexcept
{
    if (fitsInOnePass (memory, delays, numFrames))
    {
        const auto start = write (memory, samples, numFrames);
        read (kernels, memory, start, delays, numFrames, samples);
        return;
    }

    for (size_t n = 0; n < (size_t) numFrames; ++n)
    {
        memory.write (samples[n]);
        samples[n] = memory.read (delays[n]);
        memory.advance();
    }
}
} // namespace delayrun
