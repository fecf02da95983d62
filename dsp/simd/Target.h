#pragma once

// The start of the kernels for one instruction set, included only by the unit that compiles them for it
// (KernelsBaseline.cpp, KernelsAvx2Fma.cpp, KernelsAvx512.cpp), which names the set in VESPER_SIMD_TARGET first.
//
// Those units are linked into one program, and an inline function or template that two units compile
// under one name is kept once for every caller: were an AVX2 unit's copy kept, a processor without AVX
// would meet it on the baseline path. So nothing compiled here goes by a name another unit uses: xsimd
// goes into an anonymous namespace, after the library headers it includes (which therefore stay where
// they belong and are not included again inside it), the kernels into simd::VESPER_SIMD_TARGET, and the
// kernels call no library function of their own; the same holds between the AVX2 and the AVX-512 units. The
// shared formulas of dsp/ChainMath.h, instantiated here only for this unit's batches, take those batches'
// internal names. The check tests/dsp/kernel-symbols-check.sh holds every build to this.

#ifndef VESPER_SIMD_TARGET
#error "the unit names its instruction set in VESPER_SIMD_TARGET before it includes the kernels"
#endif

#include "dsp/ChainMath.h"
#include "dsp/simd/KernelSets.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <utility>

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#include <immintrin.h>
#endif
#if defined(_MSC_VER)
#include <intrin.h>
#endif
#if defined(_WIN32)
#include <malloc.h>
#endif
#if defined(__ARM_NEON) || defined(_M_ARM) || defined(_M_ARM64) || defined(__aarch64__)
#include <arm_neon.h>
#endif
#if defined(__linux__) && (defined(__ARM_NEON) || defined(_M_ARM))
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

namespace
{
// xsimd 8.1 calls the C library's sincos unqualified from inside its own namespace, where its own
// overloads of that name hide it; clang rejects the call. Declaring the C library's there as well mends it.
#if defined(__GLIBC__)
namespace xsimd
{
using ::sincos;
}
#endif

#include <xsimd/xsimd.hpp>
} // namespace

namespace simd
{
namespace VESPER_SIMD_TARGET
{
namespace
{
/** The instruction set of half as many lanes that the same unit compiles, for the loops whose shape is eight
    lanes (the tank's eight lines, one frame's eight phases): AVX2 in the AVX-512 unit, each set itself elsewhere. */
template <class Arch>
struct Narrower
{
    using type = Arch;
};

/** The moves between a 16-lane batch and its two 8-lane halves that xsimd 8.1 lacks, for the AVX-512 unit. */
template <class Arch>
struct Halves;

#if XSIMD_WITH_AVX512BW && XSIMD_WITH_FMA3_AVX2
template <>
struct Narrower<xsimd::avx512bw>
{
    using type = xsimd::fma3<xsimd::avx2>;
};

template <>
struct Halves<xsimd::avx512bw>
{
    using Batch = xsimd::batch<float, xsimd::avx512bw>;
    using Half = xsimd::batch<float, xsimd::fma3<xsimd::avx2>>;
    using Ints = xsimd::batch<std::int32_t, xsimd::avx512bw>;

    // The halves' moves take their masked forms, every lane kept: GCC 12 writes the plain ones with a
    // self-initialised variable, which -Wuninitialized reports wherever they are inlined.
    static constexpr __mmask16 everyLane = 0xffff;
    static constexpr __mmask8 everyHalfLane = 0xff;

    static Batch join (Half low, Half high) noexcept { return _mm512_insertf32x8 (_mm512_castps256_ps512 (low), high, 1); }
    static Half low (Batch v) noexcept { return _mm512_maskz_extractf32x8_ps (everyHalfLane, v, 0); }
    static Half high (Batch v) noexcept { return _mm512_maskz_extractf32x8_ps (everyHalfLane, v, 1); }

    /** The eight floats at p in both halves. */
    static Batch twice (const float* p) noexcept { return _mm512_maskz_broadcast_f32x8 (everyLane, _mm256_loadu_ps (p)); }
    static Ints twice (const std::int32_t* p) noexcept
    {
        return _mm512_maskz_broadcast_i32x8 (everyLane, _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (p)));
    }

    /** Lane i takes lane index[i] of the 32 lanes of a, then b. */
    static Batch pick (Batch a, Ints index, Batch b) noexcept { return _mm512_permutex2var_ps (a, index, b); }
};
#endif

// The kernels call fma, fnma and fms (x y + z, z - x y, x y - z) unqualified: xsimd's, each rounded once, and for
// AVX-512 these, as xsimd 8.1 has no fused kernels there and would take a multiply and an add, two roundings.
using xsimd::fma;
using xsimd::fms;
using xsimd::fnma;

#if XSIMD_WITH_AVX512BW
using Wide = xsimd::batch<float, xsimd::avx512bw>;

inline Wide fma (Wide x, Wide y, Wide z) noexcept { return _mm512_fmadd_ps (x, y, z); }
inline Wide fnma (Wide x, Wide y, Wide z) noexcept { return _mm512_fnmadd_ps (x, y, z); }
inline Wide fms (Wide x, Wide y, Wide z) noexcept { return _mm512_fmsub_ps (x, y, z); }
#endif

/** What every kernel works with: the batches of this instruction set and the loop over a run of them. */
template <class Arch>
struct Lanes
{
    using Batch = xsimd::batch<float, Arch>;
    using Ints = xsimd::batch<std::int32_t, Arch>;
    static constexpr int width = (int) Batch::size;
    static constexpr std::size_t alignment = Arch::alignment();
    using NarrowArch = typename Narrower<Arch>::type;

    static Batch load (const float* p) noexcept { return Batch::load_unaligned (p); }
    static Ints load (const std::int32_t* p) noexcept { return Ints::load_unaligned (p); }

    /** 0, 1, 2, ... across the lanes. */
    static Ints steps() noexcept
    {
        alignas (alignment) std::int32_t at[(size_t) width];

        for (int i = 0; i < width; ++i)
            at[i] = i;

        return Ints::load_aligned (at);
    }

    /** out[i] = step (the batch of in[i]) for i < count, a batch at a time in order, the last few through a
        batch whose spare lanes repeat the last value: each lane is worked on its own, so the spare ones
        change nothing, and they keep a read's lanes beside each other. `out` may be `in`. */
    template <typename Step>
    static void forEachBatch (const float* in, float* out, int count, Step&& step) noexcept
    {
        int n = 0;

        for (; n + width <= count; n += width)
            step (load (in + n)).store_unaligned (out + n);

        if (n == count)
            return;

        alignas (alignment) float rest[(size_t) width];

        for (int i = 0; i < width; ++i)
            rest[i] = in[n + i < count ? n + i : count - 1];

        step (Batch::load_aligned (rest)).store_aligned (rest);

        for (int i = 0; n + i < count; ++i)
            out[n + i] = rest[i];
    }
};
} // namespace
} // namespace VESPER_SIMD_TARGET
} // namespace simd
