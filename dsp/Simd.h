#pragma once

// xsimd, the SIMD library the engine's vector code is written over, included through here.
// xsimd 8.1 calls the C library's sincos unqualified from inside its own namespace, where its own
// overloads of that name hide it; clang rejects the call. Declaring the C library's there as well mends it.
#include <cmath>

#if defined(__GLIBC__)
namespace xsimd
{
using ::sincos;
}
#endif

#include <xsimd/xsimd.hpp>

namespace simd
{
/** The set built for AVX2 and FMA where this processor has both and the build made one, else the set
    built for the baseline. */
template <class Kernels>
const Kernels& fastestOf (const Kernels& baseline, const Kernels* avx2Fma) noexcept
{
    return avx2Fma != nullptr && xsimd::available_architectures().fma3_avx2 ? *avx2Fma : baseline;
}
} // namespace simd
