#pragma once

#include <array>

/** The inner loops of the fuzz and the cabinet, written once over a SIMD batch in dsp/ToneKernels.h and
    compiled for the build's baseline and, on x86-64, again for AVX2 with fused multiply-adds. */
namespace toneSimd
{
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
    alignas (32) std::array<float, 64> stepReal {}, stepImag {};

    // e^(-i pi k / 64), which takes the pairs' transform to the real samples' one.
    std::array<float, spectrumBins> halfReal {}, halfImag {};
};

SpectrumTables makeSpectrumTables() noexcept;

/** One set of the loops, chosen once in a stage's prepare. */
struct Kernels
{
    /** out[n] = the sum over k < tapCount of taps[k] * newest[n - k], for each of `frames` frames n: a frame's
        products in two chains, even k and odd k, added at the end, so a frame's sum is the same whatever run
        it comes in. Reads newest[n] up to frames rounded up to a multiple of dotBlock and writes out there. */
    void (*directSums) (const float* taps, int tapCount, const float* newest, int frames, float* out) noexcept;

    /** For each of `count` channels (1 or 2), each of `frames` frames n and each phase p: the interpolation sum
        y = sum over k of taps[p + 8k] * input[n - k], H = tanh ((y + asymmetry y^2) drives[n]), the low-pass
        state following H, and out[8n + 7 - p] = secondStageLevel * tanh (secondStageGain * (H - state)). */
    void (*shapePhases) (const PhaseShaper&, PhaseRun* channels, int count, int frames, const float* drives) noexcept;

    /** For each of `count` channels (1 or 2) and each of `frames` frames n, with f = front - 8n:
        sums[n] = (taps[8..256) . f[8..256) + taps[0..8) . f[0..8)) / 8, each part's products in four chains of
        whole batches, so a frame's sum is the same whatever run it comes in. */
    void (*decimate) (const float* taps, const DecimationRun* channels, int count, int frames) noexcept;

    /** values[i] = tanh (values[i]) for eight values, the tanh that shapePhases uses (within a few units in
        the last place of the C library's). */
    void (*tanhEight) (float* values) noexcept;

    /** The spectrum of transformSamples real samples. */
    void (*realSpectrum) (const SpectrumTables&, const float* samples, float* spectrum) noexcept;

    /** sum = the bin-by-bin products of spectrum p of `a` with spectrum (first + p) mod count of `b`, added in
        the order of p; count spectra of spectrumFloats each. */
    void (*sumOfProducts) (const float* a, const float* b, int first, int count, float* sum) noexcept;

    /** The last transformSamples / 2 of the real samples with this spectrum, each times transformSamples. */
    void (*lastHalfOfSamples) (const SpectrumTables&, const float* spectrum, float* samples) noexcept;
};

/** The loops at the build's own instruction set (SSE2 on x86-64): runs on every processor it targets. */
const Kernels& baselineKernels() noexcept;

/** The AVX2 and FMA loops where this processor has both, else the baseline. */
const Kernels& fastestKernels() noexcept;
} // namespace toneSimd
