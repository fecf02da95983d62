#pragma once

#include "dsp/ChainMath.h"

#include <algorithm>
#include <array>
#include <vector>

/** Linearly interpolated read `delay` samples behind `writeIndex` in a circular memory. A stage that
    writes before it reads gets the sample just written at a delay of 0. */
inline float readFractional (const std::vector<float>& memory, int writeIndex, float delay) noexcept
{
    const auto length = static_cast<int> (memory.size());
    const auto lengthAsFloat = static_cast<float> (length);
    auto position = static_cast<float> (writeIndex) - delay;

    while (position < 0.0f)
        position += lengthAsFloat;

    if (position >= lengthAsFloat)
        position -= lengthAsFloat;

    const auto k = std::clamp (static_cast<int> (position), 0, length - 1);
    const auto next = k + 1 == length ? 0 : k + 1;
    const auto here = memory[static_cast<size_t> (k)];

    return here + (memory[static_cast<size_t> (next)] - here) * (position - static_cast<float> (k));
}

/** A circular memory with its write index. Sized in prepare, never resized while audio runs. */
struct DelayMemory
{
    std::vector<float> samples;
    int writeIndex = 0;

    /** Allocates: call from prepare only. */
    void setLength (int length)
    {
        samples.assign (static_cast<size_t> (std::max (1, length)), 0.0f);
        writeIndex = 0;
    }

    void clear() noexcept
    {
        std::fill (samples.begin(), samples.end(), 0.0f);
        writeIndex = 0;
    }

    int length() const noexcept { return static_cast<int> (samples.size()); }

    void write (float sample) noexcept { samples[static_cast<size_t> (writeIndex)] = sample; }

    float read (float delay) const noexcept { return readFractional (samples, writeIndex, delay); }

    void advance() noexcept
    {
        if (++writeIndex == length())
            writeIndex = 0;
    }
};

/** DelayMemory::read of four memories (or one memory more than once) at once, each `delays[i]` behind its
    write index and at most its length: the same float operations in each lane as readFractional, so the
    same results. */
inline void readFractionalOfFour (const std::array<const DelayMemory*, 4>& memories, const float* delays, float* out) noexcept
{
#if VESPER_SSE
    const auto lengths = _mm_setr_epi32 (memories[0]->length(), memories[1]->length(), memories[2]->length(), memories[3]->length());
    const auto writeIndices = _mm_setr_epi32 (memories[0]->writeIndex, memories[1]->writeIndex, memories[2]->writeIndex,
                                              memories[3]->writeIndex);
    const auto lengthsAsFloat = _mm_cvtepi32_ps (lengths);
    auto position = _mm_sub_ps (_mm_cvtepi32_ps (writeIndices), _mm_loadu_ps (delays));

    // One wrap from below is enough for a delay of at most the length.
    position = chainmath::select4 (_mm_cmplt_ps (position, _mm_setzero_ps()), _mm_add_ps (position, lengthsAsFloat), position);
    position = chainmath::select4 (_mm_cmpge_ps (position, lengthsAsFloat), _mm_sub_ps (position, lengthsAsFloat), position);

    const auto last = _mm_sub_epi32 (lengths, _mm_set1_epi32 (1));
    auto k = _mm_cvttps_epi32 (position);
    k = _mm_andnot_si128 (_mm_cmplt_epi32 (k, _mm_setzero_si128()), k);
    const auto beyond = _mm_cmpgt_epi32 (k, last);
    k = _mm_or_si128 (_mm_and_si128 (beyond, last), _mm_andnot_si128 (beyond, k));
    const auto afterK = _mm_add_epi32 (k, _mm_set1_epi32 (1));
    const auto next = _mm_andnot_si128 (_mm_cmpeq_epi32 (afterK, lengths), afterK);

    alignas (16) int kLanes[4], nextLanes[4];
    _mm_store_si128 (reinterpret_cast<__m128i*> (kLanes), k);
    _mm_store_si128 (reinterpret_cast<__m128i*> (nextLanes), next);
    alignas (16) float here[4], there[4];

    for (size_t i = 0; i < 4; ++i)
    {
        here[i] = memories[i]->samples[static_cast<size_t> (kLanes[i])];
        there[i] = memories[i]->samples[static_cast<size_t> (nextLanes[i])];
    }

    const auto hereLanes = _mm_load_ps (here);
    const auto fraction = _mm_sub_ps (position, _mm_cvtepi32_ps (k));
    _mm_storeu_ps (out, _mm_add_ps (hereLanes, _mm_mul_ps (_mm_sub_ps (_mm_load_ps (there), hereLanes), fraction)));
#else
    for (size_t i = 0; i < 4; ++i)
        out[i] = memories[i]->read (delays[i]);
#endif
}
