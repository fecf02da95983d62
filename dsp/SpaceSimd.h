#pragma once

#include <array>
#include <cstdint>
#include <vector>

/** The inner loops of the reverb's tank, of the echo's reads and of the echo's and the wall's saturation,
    written once over a SIMD batch in dsp/SpaceKernels.h and compiled for the build's baseline and, on x86-64,
    again for AVX2. */
namespace spaceSimd
{
constexpr int lines = 8;

/** The shortest delay a line is read at, in samples. */
constexpr float shortestLineDelay = 16.0f;

/** Frames of the tank taken as one run: all of them read their lines before any of them writes, which
    holds while none of them reads what another writes, so while the run is no longer than the shortest delay. */
constexpr int tankRun = 16;
static_assert ((float) tankRun <= shortestLineDelay);

using PerLine = std::array<float, lines>;
using PerLineIndex = std::array<std::int32_t, lines>;

/** The reverb's eight lines back to back in one memory, with their per-line values side by side. Each line
    takes length + 1 samples: the last is a copy of its first, so a read's two neighbours sit side by side. */
struct Tank
{
    std::vector<float> memory;
    PerLineIndex start {};  // where each line's memory begins
    PerLineIndex length {}; // samples
    PerLineIndex writeIndex {};
    PerLine nominalDelay {}; // samples at size 1
    PerLine longestDelay {}; // samples, 4 short of the memory
    PerLine phase {};
    PerLine phaseIncrement {};
    PerLine damping {};
    PerLine lowCut {};
    PerLine loopGain {};
    float modulationDepth = 0.0f; // samples
    float dampingCoeff = 1.0f;
    float lowCutCoeff = 0.0f;
};

/** Up to tankRun frames of the tank: what each line gave and what each line takes in. */
struct TankRun
{
    int numFrames = 0;
    std::array<PerLine, tankRun> out {};
    std::array<float, tankRun> reflection {}; // twice the mean of out: the Householder's 2/N term
    std::array<float, tankRun> inputLeft {}, inputRight {}, shimmerFeed {};
};

/** One set of the loops, chosen once in a stage's prepare. */
struct Kernels
{
    /** Steps each line's modulation through the run and reads the line at the frame's size, each read as
        DelayMemory::read reads it; then each frame's reflection. Writes nothing. */
    void (*readTank) (Tank& tank, const float* size, TankRun& run) noexcept;

    /** Each line's output less the reflection, scaled by its loop gain, damped and low-cut, plus its input
        (even lines the left, odd the right) and the shimmer (signs + + - - + + - -), written to the line. */
    void (*feedTank) (Tank& tank, const TankRun& run) noexcept;

    /** out[j] = readFractional (memory, w_j, delays[j]) for j < n, with w_j the write index j frames on from
        writeIndex; each delay at most the length. */
    void (*readRun) (const float* memory, std::int32_t length, std::int32_t writeIndex, const float* delays, float* out,
                     int n) noexcept;

    /** values[i] = tanh (values[i]) for i < n, each lane on its own, so any n gives the same values. */
    void (*tanhOf) (float* values, int n) noexcept;
};

/** The loops at the build's own instruction set (SSE2 on x86-64): runs on every processor it targets. */
const Kernels& baselineKernels() noexcept;

/** The AVX2 loops where this processor has AVX2 and FMA, else the baseline. */
const Kernels& fastestKernels() noexcept;
} // namespace spaceSimd
