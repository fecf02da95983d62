#pragma once

#include <cstdint>
#include <vector>

/** The engine's SIMD loops behind one table of functions. Each is written once over xsimd's batch in the
    headers beside this one and compiled once for each instruction set: for the build's baseline (SSE2 on
    x86-64) in KernelsBaseline.cpp and, on x86-64, for AVX2 with fused multiply-adds in KernelsAvx2Fma.cpp
    and for AVX-512 in KernelsAvx512.cpp. Everything a loop reads or writes is plain memory (pointers, C
    arrays, numbers), so no library member function is called, and compiled, with the wider instructions. */
namespace simd
{
// ---------------------------------------------------------------------------------------------
// The fuzz and the cabinet

/** The loops take their lengths in whole blocks of this many floats (padded with zero taps where need be). */
constexpr int dotBlock = 8;

/** The fuzz runs eight high-rate phases per base-rate sample, each a 32-tap sum over the input history. */
constexpr int phases = 8;
constexpr int phaseTaps = 32;

/** What the fuzz's phase chain needs besides the samples, fixed from prepare on. */
struct PhaseShaper
{
    const float* taps = nullptr;          // the 256-tap prototype, phase p at p + 8k
    const float* offsetWeights = nullptr; // 8 x 8: the 120 Hz low-pass's eight steps in closed form
    const float* offsetDecay = nullptr;   // 8: what each step keeps of the state before the eight
    float asymmetry = 0.0f;
    float secondStageGain = 0.0f;
    float secondStageLevel = 0.0f;
};

/** One channel's run of frames through the phase chain: the input read from, the state carried, the phases made. */
struct PhaseRun
{
    const float* input = nullptr; // in time order: frame n's newest sample at input[n], the phaseTaps - 1 before it older
    float offsetState = 0.0f;     // the 120 Hz low-pass, stepped eight times a frame
    float* out = nullptr;         // phases floats a frame, the newest high-rate sample (phase 7) first
};

/** One channel's run of base-rate sums from its high-rate history. */
struct DecimationRun
{
    const float* front = nullptr; // frame 0's newest high-rate sample, the older ones after it; frame n's at front - 8n
    float* sums = nullptr;        // per frame: the decimated sample
};

/** The cabinet's transform: transformSamples real samples, whose spectrum (bins 0 ... transformSamples / 2) is kept
    as its real parts, then its imaginary parts, spectrumStride floats apart, the bins past the last one zero. */
constexpr int transformSamples = 128;
constexpr int spectrumBins = transformSamples / 2 + 1;
constexpr int spectrumStride = (spectrumBins + dotBlock - 1) / dotBlock * dotBlock;
constexpr int spectrumFloats = 2 * spectrumStride;

/** The transform's twiddles, made once by makeSpectrumTables. */
struct SpectrumTables
{
    // The samples as 64 complex pairs go through a complex transform worked as 8 x 8 transforms of 8 points:
    // e^(-2 pi i k n / 64) at 8 k + n turns output k of the first pass at its input column n.
    alignas (32) float stepReal[64] {};
    alignas (32) float stepImag[64] {};

    // e^(-i pi k / 64), which takes the pairs' transform to the real samples' one.
    float halfReal[spectrumBins] {};
    float halfImag[spectrumBins] {};
};

SpectrumTables makeSpectrumTables() noexcept;

// ---------------------------------------------------------------------------------------------
// The reverb's tank

constexpr int lines = 8;

/** The shortest delay a line is read at, in samples. */
constexpr float shortestLineDelay = 16.0f;

/** Frames of the tank taken as one run: all of them read their lines before any of them writes, which
    holds while none of them reads what another writes, so while the run is no longer than the shortest delay
    its lines are read at. Runs of shortTankRun frames hold at any delay; runs of tankRun frames where the sizes
    keep every delay at least that long, which they do at every size the chain gives at every rate it takes. */
constexpr int shortTankRun = 16;
constexpr int tankRun = 64;
static_assert ((float) shortTankRun <= shortestLineDelay && shortTankRun <= tankRun);

/** The per-line values of the reverb's eight lines, side by side. The lines lie back to back in one memory of
    the reverb's, each taking length + 1 samples: the last is a copy of its first, so a read's two neighbours
    sit side by side. */
struct Tank
{
    std::int32_t start[lines] {};  // where each line's memory begins
    std::int32_t length[lines] {}; // samples
    std::int32_t writeIndex[lines] {};
    float nominalDelay[lines] {}; // samples at size 1
    float longestDelay[lines] {}; // samples, 4 short of the memory
    float phase[lines] {};
    float phaseIncrement[lines] {};
    float damping[lines] {};
    float lowCut[lines] {};
    float loopGain[lines] {};
    float modulationDepth = 0.0f; // samples
    float dampingCoeff = 1.0f;
    float lowCutCoeff = 0.0f;
};

/** Up to tankRun frames of the tank: what each line gave and what each line takes in. */
struct TankRun
{
    int numFrames = 0;
    float out[tankRun][lines] {};
    float reflection[tankRun] {}; // twice the mean of out: the Householder's 2/N term
    float inputLeft[tankRun] {};
    float inputRight[tankRun] {};
    float shimmerFeed[tankRun] {};
};

// ---------------------------------------------------------------------------------------------
// The table

/** One set of the loops. */
struct Kernels
{
    /** The instruction set they were compiled for, as xsimd names it ("sse2", "fma3+avx2", "avx512bw"). */
    const char* instructionSet;

    /** out[n] = the sum over k < tapCount of taps[k] * newest[n - k], for each of `frames` frames n: a frame's
        products in two chains, even k and odd k, added at the end, so a frame's sum is the same whatever run
        it comes in. Reads newest[n] up to frames rounded up to a multiple of dotBlock and writes out there. */
    void (*directSums) (const float* taps, int tapCount, const float* newest, int frames, float* out) noexcept;

    /** For each of `count` channels (1 or 2), each of `frames` frames n and each phase p: the interpolation sum
        y = sum over k of taps[p + 8k] * input[n - k], H = tanh ((y + asymmetry y^2) drives[n]), the low-pass
        state following H, and out[8n + 7 - p] = secondStageLevel * tanh (secondStageGain * (H - state)),
        each tanh the one of fuzzTanhOf. */
    void (*shapePhases) (const PhaseShaper&, PhaseRun* channels, int count, int frames, const float* drives) noexcept;

    /** For each of `count` channels (1 or 2) and each of `frames` frames n, with f = front - 8n:
        sums[n] = (taps[8..256) . f[8..256) + taps[0..8) . f[0..8)) / 8, each part's products in four chains of
        whole batches, so a frame's sum is the same whatever run it comes in. */
    void (*decimate) (const float* taps, const DecimationRun* channels, int count, int frames) noexcept;

    /** values[i] = tanh (values[i]) for i < n, the fuzz's tanh (within a few units in the last place of the
        C library's), each lane on its own. */
    void (*fuzzTanhOf) (float* values, int n) noexcept;

    /** The spectrum of transformSamples real samples. */
    void (*realSpectrum) (const SpectrumTables&, const float* samples, float* spectrum) noexcept;

    /** sum = the bin-by-bin products of spectrum p of `a` with spectrum (first + p) mod count of `b`, added in
        the order of p; count spectra of spectrumFloats each. */
    void (*sumOfProducts) (const float* a, const float* b, int first, int count, float* sum) noexcept;

    /** The last transformSamples / 2 of the real samples with this spectrum, each times transformSamples. */
    void (*lastHalfOfSamples) (const SpectrumTables&, const float* spectrum, float* samples) noexcept;

    /** Steps each line's modulation through the run and reads the line at the frame's size, each read as
        DelayMemory::read reads it; then each frame's reflection. Writes nothing. */
    void (*readTank) (const float* memory, Tank& tank, const float* size, TankRun& run) noexcept;

    /** Each line's output less the reflection, scaled by its loop gain, damped and low-cut, plus its input
        (even lines the left, odd the right) and the shimmer (signs + + - - + + - -), written to the line. */
    void (*feedTank) (float* memory, Tank& tank, const TankRun& run) noexcept;

    /** out[j] = readFractional (memory, w_j, delays[j]) for j < n, with w_j the write index j frames on from
        writeIndex; each delay at most the length. */
    void (*readRun) (const float* memory, std::int32_t length, std::int32_t writeIndex, const float* delays, float* out,
                     int n) noexcept;

    /** values[i] = xsimd's tanh (values[i]) for i < n, each lane on its own, so any n gives the same values. */
    void (*tanhOf) (float* values, int n) noexcept;

    /** sines[n] = chainmath::sineOfCycle (phases[n]) for n < numFrames; the two may be the same memory. */
    void (*sinesOfCycle) (const float* phases, float* sines, int numFrames) noexcept;

    /** levels[n] = 1 where levels[n] is at most `threshold`, else
        chainmath::powOfFraction (threshold / levels[n], exponent): a compressor's gain at its envelope. */
    void (*gainsAbove) (float* levels, int numFrames, float threshold, float exponent) noexcept;
};

/** The loops at the build's own instruction set: they run on every processor the build targets. */
const Kernels& baselineKernels() noexcept;

/** Every set of loops the build made that this processor and its operating system can run, the baseline
    first and the wider ones after it. */
std::vector<const Kernels*> availableKernels();

/** The widest set of availableKernels() that does not slow the processor down, chosen at the first call
    (see KernelChoice.cpp), or the one chooseKernels() named since. A stage keeps the set it was made with. */
const Kernels& chosenKernels() noexcept;

/** Makes `kernels`, one of availableKernels(), the set chosenKernels() gives from now on: for the tests and
    the benchmarks that run a set the processor would not choose, before they make the stages. */
void chooseKernels (const Kernels& kernels) noexcept;
} // namespace simd
