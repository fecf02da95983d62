#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

/** What the fuzz targets that load the built modules share: a failed check that stops the run with
    its reason, and stereo audio to run through a module. */
namespace hostfuzzing
{
[[noreturn]] inline void fail (const char* reason)
{
    std::fprintf (stderr, "\n==== Vesper check failed: %s\n", reason);
    std::abort();
}

/** The modules' JUCE opens the display that DISPLAY names (":0.0" when it names none), and Xlib
    ends the process when that display goes away, as a test's virtual display does at its end. The
    targets need none, so they name one that cannot be opened. */
inline void runWithoutADisplay()
{
    setenv ("DISPLAY", ":none", 1);
}

/** The longest block the targets hand a module. */
constexpr int longestBlock = 8192;

/** Stereo input and output buffers of the longest block; the input a finite decaying pluck. */
struct StereoBuffers
{
    std::array<std::vector<float>, 2> input { std::vector<float> ((size_t) longestBlock), std::vector<float> ((size_t) longestBlock) };
    std::array<std::vector<float>, 2> output { std::vector<float> ((size_t) longestBlock), std::vector<float> ((size_t) longestBlock) };

    StereoBuffers()
    {
        for (size_t i = 0; i < (size_t) longestBlock; ++i)
        {
            input[0][i] = 0.5f * std::exp (-0.001f * (float) i) * std::sin (0.05f * (float) i);
            input[1][i] = 0.5f * std::exp (-0.002f * (float) i) * std::sin (0.07f * (float) i);
        }
    }

    const float* inputs[2] { input[0].data(), input[1].data() };
    float* outputs[2] { output[0].data(), output[1].data() };

    /** Whether the first numSamples output frames are all finite. */
    bool outputIsFinite (int numSamples) const
    {
        return std::all_of (output.begin(), output.end(), [numSamples] (const auto& channel) {
            return std::all_of (channel.begin(), channel.begin() + numSamples, [] (float s) { return std::isfinite (s); });
        });
    }
};
} // namespace hostfuzzing
