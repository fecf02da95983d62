#pragma once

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

    float processSample (float x) noexcept
    {
        const auto* c = coefficients->getRawCoefficients();
        const auto y = c[0] * x + state[0];
        state[0] = c[1] * x - c[3] * y + state[1];
        state[1] = c[2] * x - c[4] * y;
        return y;
    }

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

        float processSample (float x) noexcept
        {
            const auto& c = coefficients;
            const auto y = c[0] * x + state[0];
            state[0] = c[1] * x - c[3] * y + state[1];
            state[1] = c[2] * x - c[4] * y;
            return y;
        }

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

    /** State values at or below 1e-8 in magnitude become exactly 0. */
    void snapToZero() noexcept
    {
        for (auto& s : state)
            juce::dsp::util::snapToZero (s);
    }

private:
    std::array<float, 2> state {};
};
