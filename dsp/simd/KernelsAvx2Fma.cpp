// Built on its own with -mavx2 -mfma (see dsp/CMakeLists.txt) and entered only on processors that have both:
// it holds the kernels and their table alone, made at compile time, so nothing here runs before that check.
#define VESPER_SIMD_TARGET avx2Fma
#include "dsp/simd/KernelTable.h"

namespace simd
{
#if defined(__AVX2__) && defined(__FMA__)
namespace avx2Fma
{
namespace
{
constexpr Kernels kernels = kernelsFor<xsimd::fma3<xsimd::avx2>>();
} // namespace
} // namespace avx2Fma

const Kernels* const avx2FmaKernels = &avx2Fma::kernels;
#else
const Kernels* const avx2FmaKernels = nullptr;
#endif
} // namespace simd
