#include "dsp/stages/Reverb.h"

#include "dsp/DelayRun.h"

namespace reverbTuning
{
// Allpass lengths in samples at 48 kHz, in processing order; the right channel's are stretched.
constexpr std::array<double, Reverb::numDiffusers> diffuserLengths { 141.0, 107.0, 379.0, 277.0 };
constexpr double rightDiffuserStretch = 1.037;

// Tank line lengths in samples at 48 kHz and size 1, with the rates of their delay modulation.
constexpr std::array<double, Reverb::numLines> lineLengths { 1433.0, 1601.0, 1867.0, 2053.0, 2251.0, 2399.0, 2687.0, 2999.0 };
constexpr std::array<double, Reverb::numLines> lineLfoHz { 0.071, 0.097, 0.113, 0.127, 0.151, 0.179, 0.199, 0.223 };

constexpr double lineMemoryHeadroom = 2.4; // the largest size is 2.3
constexpr double modulationDepthSamples = 7.0;
constexpr double preDelayMemorySeconds = 0.3;
constexpr double shimmerWindowSeconds = 0.045;
constexpr double inputHighPassHz = 220.0;
constexpr double loopLowCutHz = 90.0;

} // namespace reverbTuning

void Reverb::prepare (double newSampleRate)
{
    using namespace reverbTuning;

    sampleRate = newSampleRate;
    const auto r = sampleRate / 48000.0;

    inputHighPassCoeff = chainmath::cornerCoefficient (sampleRate, inputHighPassHz);
    tank.lowCutCoeff = chainmath::cornerCoefficient (sampleRate, loopLowCutHz);
    tank.modulationDepth = (float) (modulationDepthSamples * r);

    for (auto& memory : preDelayMemory)
        memory.setLength ((int) (preDelayMemorySeconds * sampleRate) + preDelayHeadroom);

    for (size_t stage = 0; stage < (size_t) numDiffusers; ++stage)
    {
        diffusers[0][stage].setLength ((int) std::max (8.0, r * diffuserLengths[stage]));
        diffusers[1][stage].setLength ((int) std::max (8.0, r * diffuserLengths[stage] * rightDiffuserStretch));
    }

    std::int32_t memoryLength = 0;

    for (size_t i = 0; i < (size_t) numLines; ++i)
    {
        tank.start[i] = memoryLength;
        tank.length[i] = (std::int32_t) (lineMemoryHeadroom * r * lineLengths[i]) + 64;
        memoryLength += tank.length[i] + 1;
        tank.nominalDelay[i] = (float) (r * lineLengths[i]);
        tank.longestDelay[i] = (float) tank.length[i] - 4.0f;
        tank.phaseIncrement[i] = (float) (lineLfoHz[i] / sampleRate);
    }

    tankMemory.assign ((size_t) memoryLength, 0.0f);

    shimmer.memory.setLength (std::max (512, (int) (shimmerWindowSeconds * sampleRate)));
    shimmerPhaseIncrement = 1.0f / (float) shimmer.memory.length();
    reset();
}

void Reverb::reset()
{
    inputHighPass = {};

    for (auto& memory : preDelayMemory)
        memory.clear();

    for (auto& channel : diffusers)
        for (auto& allpass : channel)
            allpass.clear();

    std::fill (tankMemory.begin(), tankMemory.end(), 0.0f);
    std::fill (std::begin (tank.writeIndex), std::end (tank.writeIndex), 0);
    std::fill (std::begin (tank.damping), std::end (tank.damping), 0.0f);
    std::fill (std::begin (tank.lowCut), std::end (tank.lowCut), 0.0f);

    for (size_t i = 0; i < (size_t) numLines; ++i)
        tank.phase[i] = 0.13f * (float) i;

    shimmer.memory.clear();
    shimmer.phase = 0.0f;
    shimmer.low = 0.0f;
    shimmer.band = 0.0f;
}

void Reverb::updateBlockCoefficients (float size, float decaySeconds, float dampingHz, bool freeze)
{
    frozen = freeze;

    if (freeze)
    {
        std::fill (std::begin (tank.loopGain), std::end (tank.loopGain), 1.0f);

        tank.dampingCoeff = 1.0f;
        return;
    }

    for (size_t i = 0; i < (size_t) numLines; ++i)
    {
        // The line's nominal loop time, the same at every sample rate.
        const auto loopSeconds = reverbTuning::lineLengths[i] * (double) size / 48000.0;
        tank.loopGain[i] = (float) std::pow (10.0, -3.0 * loopSeconds / (double) decaySeconds);
    }

    tank.dampingCoeff = chainmath::cornerCoefficient (sampleRate, dampingHz);
}

void Reverb::process (StereoBlock& block, const StereoBlock::Lane& size, const StereoBlock::Lane& preDelay,
                      const StereoBlock::Lane& mix, const StereoBlock::Lane& inputGain,
                      const StereoBlock::Lane& shimmerLevel) noexcept
{
    if (! block.isStereo())
        block[1] = block[0];

    std::array<StereoBlock::Lane, 2> diffused;
    feedInputs (block, inputGain, preDelay, diffused);

    for (size_t c = 0; c < 2; ++c)
        for (auto& allpass : diffusers[c])
            diffuse (allpass, diffused[c].data(), block.numFrames);

    StereoBlock wet;

    const auto runLength = tankRunLength (size, block.numFrames);

    for (int start = 0; start < block.numFrames; start += runLength)
    {
        tankFrames.numFrames = std::min (runLength, block.numFrames - start);
        runTank (wet, start, size, shimmerLevel, diffused);
    }

    for (size_t c = 0; c < 2; ++c)
        for (size_t n = 0; n < (size_t) block.numFrames; ++n)
            block[c][n] = wet[c][n] * mix[n] + (1.0f - mix[n]) * block[c][n];
}

/** The longest tank run that no frame of the block reads into: a frame's lines are read at least its size times
    the shortest line's nominal delay behind, less the modulation depth and a sample for the rounding. Counted, so
    that the loop vectorises; a NaN size takes the short runs. */
int Reverb::tankRunLength (const StereoBlock::Lane& size, int numFrames) const noexcept
{
    const auto shortestNominal = *std::min_element (std::begin (tank.nominalDelay), std::end (tank.nominalDelay));
    const auto margin = tank.modulationDepth + 1.0f;
    auto tooShort = 0;

    for (size_t n = 0; n < (size_t) numFrames; ++n)
        tooShort += size[n] * shortestNominal - margin >= (float) simd::tankRun ? 0 : 1;

    return tooShort == 0 ? simd::tankRun : simd::shortTankRun;
}

/** Both channels' input over the run: high-passed in place (the dry side of the mix), then scaled and
    pre-delayed into `delayed`. One loop for both lets the two channels' filters run side by side. The pre-delay
    takes groups of frames all written before any is read: the whole run where every delay allows it, else groups
    in which a frame's read, at least one sample and at most the memory's length less preDelayHeadroom behind its
    own write, reaches none of the group's later writes. */
void Reverb::feedInputs (StereoBlock& block, const StereoBlock::Lane& inputGain, const StereoBlock::Lane& preDelay,
                         std::array<StereoBlock::Lane, 2>& delayed) noexcept
{
    // In locals, the high-pass states are not written back and read again at every sample.
    auto left = inputHighPass[0];
    auto right = inputHighPass[1];
    // Made first, so that these stores are long done when the reads load them as vectors.
    StereoBlock::Lane delays;

    for (size_t n = 0; n < (size_t) block.numFrames; ++n)
        delays[n] = std::max (1.0f, preDelay[n]);

    // The whole run at once where its delays keep clear of its later writes, as a delay line's run does.
    const auto fitsInOnePass = delayrun::fitsInOnePass (preDelayMemory[0], delays, block.numFrames)
                               && delayrun::fitsInOnePass (preDelayMemory[1], delays, block.numFrames);
    const auto group = fitsInOnePass ? block.numFrames : preDelayGroup;

    for (int n = 0; n < block.numFrames; n += group)
    {
        const auto count = std::min (group, block.numFrames - n);
        const std::array<int, 2> firstWrite { preDelayMemory[0].writeIndex, preDelayMemory[1].writeIndex };

        for (auto j = (size_t) n; j < (size_t) n + (size_t) count; ++j)
        {
            block[0][j] = highPassInput (left, block[0][j]);
            block[1][j] = highPassInput (right, block[1][j]);

            for (size_t c = 0; c < 2; ++c)
            {
                preDelayMemory[c].write (block[c][j] * inputGain[j]);
                preDelayMemory[c].advance();
            }
        }

        for (size_t c = 0; c < 2; ++c)
            kernels->readRun (preDelayMemory[c].samples.data(), preDelayMemory[c].length(), firstWrite[c], delays.data() + n,
                              delayed[c].data() + n, count);
    }

    inputHighPass[0] = left;
    inputHighPass[1] = right;
}

/** Up to tankRun frames of the tank from `start`: every line read, the shimmer stepped on the reflection,
    the lines fed, and the wet sides made of the lines' outputs. */
void Reverb::runTank (StereoBlock& wet, int start, const StereoBlock::Lane& size, const StereoBlock::Lane& shimmerLevel,
                      const std::array<StereoBlock::Lane, 2>& diffused) noexcept
{
    auto& run = tankFrames;
    kernels->readTank (tankMemory.data(), tank, size.data() + start, run);

    runShimmer (shimmerLevel.data() + start, run);

    for (size_t n = 0; n < (size_t) run.numFrames; ++n)
    {
        const auto frame = (size_t) start + n;

        // Even lines take the left diffuser, odd ones the right; frozen, they take nothing.
        run.inputLeft[n] = frozen ? 0.0f : 0.5f * diffused[0][frame];
        run.inputRight[n] = frozen ? 0.0f : 0.5f * diffused[1][frame];

        const auto& out = run.out[n];
        wet[0][frame] = (out[0] - out[1] + out[2] - out[3]) * 0.4f;
        wet[1][frame] = (out[4] - out[5] + out[6] - out[7]) * 0.4f;
    }

    kernels->feedTank (tankMemory.data(), tank, run);
}

/** The shimmer: two taps whose delay shrinks by one sample per sample, read at twice the writing speed; half a
    cycle apart and weighted by half-sines, they cross-fade into one voice an octave up, fed to the tank at the
    frame's level. It runs only on the frames whose level makes it sound. */
inline void Reverb::runShimmer (const float* levels, simd::TankRun& run) noexcept
{
    auto sounding = 0;

    for (int n = 0; n < run.numFrames; ++n)
        sounding += shimmerSounds (levels[n]) ? 1 : 0;

    if (sounding == 0)
        std::fill_n (run.shimmerFeed, run.numFrames, 0.0f);
    else
        soundShimmer (levels, sounding == run.numFrames, run);
}

/** Its taps depend on the levels alone, so they are placed for the whole run first; where every frame sounds and
    no tap reaches what the run writes after it, the run is written before it is read, else frame by frame. */
void Reverb::soundShimmer (const float* levels, bool everyFrameSounds, simd::TankRun& run) noexcept
{
    const auto frames = run.numFrames;
    const auto taps = placeShimmerTaps (levels, frames);
    auto& memory = shimmer.memory;

    if (everyFrameSounds && delayrun::fitsInOnePass (memory, taps.delays[0], frames)
        && delayrun::fitsInOnePass (memory, taps.delays[1], frames))
    {
        StereoBlock::Lane bands, first, second;

        for (size_t n = 0; n < (size_t) frames; ++n)
            bands[n] = shimmerBand (run.reflection[n]);

        const auto start = delayrun::write (memory, bands, frames);
        delayrun::read (*kernels, memory, start, taps.delays[0], frames, first);
        delayrun::read (*kernels, memory, start, taps.delays[1], frames, second);

        for (size_t n = 0; n < (size_t) frames; ++n)
            run.shimmerFeed[n] = levels[n] * (first[n] * taps.windows[n] + second[n] * taps.windows[(size_t) frames + n]) * 0.25f;

        return;
    }

    for (size_t n = 0; n < (size_t) frames; ++n)
    {
        if (! shimmerSounds (levels[n]))
        {
            run.shimmerFeed[n] = 0.0f;
            continue;
        }

        memory.write (shimmerBand (run.reflection[n]));
        const auto voice = memory.read (taps.delays[0][n]) * taps.windows[n]
                           + memory.read (taps.delays[1][n]) * taps.windows[(size_t) frames + n];
        memory.advance();
        run.shimmerFeed[n] = levels[n] * voice * 0.25f;
    }
}

/** The taps' phases step on the frames the shimmer sounds on and hold on the others; the windows are
    sin (pi phase), the sine of half the phase as a fraction of a cycle. */
Reverb::ShimmerTaps Reverb::placeShimmerTaps (const float* levels, int numFrames) noexcept
{
    const auto frames = (size_t) numFrames;
    StereoBlock::Lane phases;
    auto phase = shimmer.phase;

    for (size_t n = 0; n < frames; ++n)
    {
        chainmath::advancePhase (phase, shimmerSounds (levels[n]) ? shimmerPhaseIncrement : 0.0f);
        phases[n] = phase;
    }

    shimmer.phase = phase;
    ShimmerTaps taps;
    const auto length = (float) shimmer.memory.length();

    for (size_t n = 0; n < frames; ++n)
    {
        auto later = phases[n];
        chainmath::advancePhase (later, 0.5f);
        taps.delays[0][n] = std::min (std::max ((1.0f - phases[n]) * length, 2.0f), length - 2.0f);
        taps.delays[1][n] = std::min (std::max ((1.0f - later) * length, 2.0f), length - 2.0f);
        taps.windows[n] = 0.5f * phases[n];
        taps.windows[frames + n] = 0.5f * later;
    }

    kernels->sinesOfCycle (taps.windows.data(), taps.windows.data(), 2 * numFrames);
    return taps;
}
