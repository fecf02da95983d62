#pragma once

#include "dsp/StereoBlock.h"

/** Driving a stage's run-of-frames interface one frame at a time, where a test follows a stage sample by sample. */
namespace stagerun
{
/** A smoothed value that holds still over a run. */
inline StereoBlock::Lane steady (float value)
{
    StereoBlock::Lane values;
    values.fill (value);
    return values;
}

/** `frame` as a run of one frame. */
inline StereoBlock single (const StereoFrame& frame)
{
    StereoBlock block;
    block.numFrames = 1;
    block.numChannels = frame.numChannels;
    block.setFrame (0, frame);
    return block;
}

/** Runs `step (block)` on `frame` as a run of one frame and writes the result back to it. */
template <typename Step>
void onFrame (StereoFrame& frame, Step&& step)
{
    auto block = single (frame);
    step (block);
    frame[0] = block[0][0];
    frame[1] = block[1][0];
}

/** `x` through `step (block)` as a mono run of one frame: a stage's left channel followed sample by sample. */
template <typename Step>
float onSample (float x, Step&& step)
{
    StereoFrame frame { { x, x }, 1 };
    onFrame (frame, step);
    return frame[0];
}
} // namespace stagerun
