#pragma once

#include "dsp/StereoBlock.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>

/** A second-order section that steps exactly like juce::dsp::IIR::Filter<float>::processSample (transposed
    direct form II, the same products summed in the same order), but inline, where the library's call is
    not. The coefficients stay JUCE's, shared by reference and remade in place; they must be second order. */
class Biquad
{
public:
    using Coefficients = juce::dsp::IIR::Coefficients<float>;

    /** A second-order pass-through, so a filter holds its final order (and state size) from the start. */
    static constexpr std::array<float, 6> identity { 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f };

    /** A corner at or above Nyquist makes an unstable filter; at very low rates corners stay below 0.45 of it. */
    static float safeCorner (float hz, double sampleRate) noexcept { return std::min (hz, (float) (0.45 * sampleRate)); }

    Coefficients::Ptr coefficients;

    void reset() noexcept
    {
        jassert (coefficients != nullptr && coefficients->getFilterOrder() == 2);
        state = {};
    }

    float processSample (float x) noexcept { return step (coefficients->getRawCoefficients(), state, x); }

    /** The section held in locals for a run of samples, stepping as processSample does; its state goes back
        when the run ends. A run through processSample reloads the coefficients and the state from memory at
        every sample, as its writes to the state might alias them, and so waits on its own stores. */
    class Run
    {
    public:
        explicit Run (Biquad& section) noexcept
            : owner (section)
        {
            const auto* c = section.coefficients->getRawCoefficients();
            std::copy (c, c + 5, coefficients.begin());
            state = section.state;
        }

        ~Run() { owner.state = state; }

        Run (const Run&) = delete;
        Run& operator= (const Run&) = delete;

        float processSample (float x) noexcept { return step (coefficients.data(), state, x); }

    private:
        Biquad& owner;
        std::array<float, 5> coefficients;
        std::array<float, 2> state;
    };

    /** Three sections in series held in locals for a run, each as Run holds it. */
    class SeriesOfThree
    {
    public:
        SeriesOfThree (Biquad& first, Biquad& second, Biquad& third) noexcept
            : a (first),
              b (second),
              c (third)
        {
        }

        float processSample (float x) noexcept { return c.processSample (b.processSample (a.processSample (x))); }

    private:
        Run a, b, c;
    };

    /** One section of each of two channels that share its coefficients, held in locals for a run as Run holds
        it and stepped as two lanes of one vector, the left channel in lane 0 and the right in lane 1. Each lane
        takes the products and sums Run takes, in its order and none fused, so each channel steps exactly as
        its own Run would, in one instruction for both. */
    class PairRun
    {
    public:
        using Lanes = juce::dsp::SIMDRegister<float>;

        /** The two samples as lanes, the spare lanes zero. */
        static Lanes lanesOf (float left, float right) noexcept
        {
            auto lanes = Lanes::expand (0.0f);
            lanes.set (0, left);
            lanes.set (1, right);
            return lanes;
        }

        PairRun (Biquad& left, Biquad& right) noexcept
            : owners { &left, &right }
        {
            jassert (left.coefficients == right.coefficients);
            const auto* c = left.coefficients->getRawCoefficients();

            for (size_t i = 0; i < coefficients.size(); ++i)
                coefficients[i] = Lanes::expand (c[i]);

            for (size_t i = 0; i < state.size(); ++i)
                state[i] = lanesOf (left.state[i], right.state[i]);
        }

        ~PairRun()
        {
            for (size_t i = 0; i < state.size(); ++i)
                for (size_t lane = 0; lane < owners.size(); ++lane)
                    owners[lane]->state[i] = state[i].get (lane);
        }

        PairRun (const PairRun&) = delete;
        PairRun& operator= (const PairRun&) = delete;

        Lanes processSample (Lanes x) noexcept { return step (coefficients.data(), state, x); }

    private:
        std::array<Biquad*, 2> owners;
        std::array<Lanes, 5> coefficients;
        std::array<Lanes, 2> state;
    };

    /** Two channels' runs of samples in place through `step`, which takes a frame's two samples as PairRun's lanes
        and gives the two that replace them. The samples are laid out as vectors in memory in a pass of their own,
        and taken back in another, so that the recursion in `step` waits on neither. */
    template <typename Step>
    static void stepPairs (const std::array<float*, 2>& channels, int numFrames, Step&& step) noexcept
    {
        using Lanes = PairRun::Lanes;
        constexpr auto width = Lanes::size();
        constexpr auto capacity = (size_t) StereoBlock::capacity;
        jassert (numFrames <= StereoBlock::capacity);
        alignas (Lanes::SIMDRegisterSize) std::array<float, width * capacity> frames;
        const auto count = (size_t) numFrames;

        // Only the run's frames are laid out, their spare lanes zero, so a short run costs no more than its length.
        for (size_t n = 0; n < count; ++n)
            for (size_t lane = 0; lane < width; ++lane)
                frames[width * n + lane] = lane < 2 ? channels[lane][n] : 0.0f;

        for (size_t n = 0; n < count; ++n)
            step (Lanes::fromRawArray (frames.data() + width * n)).copyToRawArray (frames.data() + width * n);

        for (size_t n = 0; n < count; ++n)
            for (size_t c = 0; c < 2; ++c)
                channels[c][n] = frames[width * n + c];
    }

    /** State values at or below 1e-8 in magnitude become exactly 0. */
    void snapToZero() noexcept
    {
        for (auto& s : state)
            juce::dsp::util::snapToZero (s);
    }

private:
    /** One step of the section, over a float or over lanes: the products and sums every form of it takes. */
    template <class Value>
    static Value step (const Value* c, std::array<Value, 2>& state, Value x) noexcept
    {
        const auto y = c[0] * x + state[0];
        state[0] = c[1] * x - c[3] * y + state[1];
        state[1] = c[2] * x - c[4] * y;
        return y;
    }

    std::array<float, 2> state {};
};
