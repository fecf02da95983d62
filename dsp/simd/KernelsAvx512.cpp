// Built on its own with AVX-512 F, BW, DQ and VL and FMA (see dsp/CMakeLists.txt) and entered only on processors
// and systems that have them: it holds the kernels and their table alone, made at compile time, so nothing here
// runs before that check.
#define VESPER_SIMD_TARGET avx512
#include "dsp/simd/KernelTable.h"

namespace simd
{
#if defined(__AVX512F__) && defined(__AVX512BW__) && defined(__AVX512DQ__) && defined(__AVX512VL__) && defined(__FMA__)
namespace avx512
{
namespace
{
constexpr Kernels kernels = kernelsFor<xsimd::avx512bw>();
} // namespace
} // namespace avx512

const Kernels* const avx512Kernels = &avx512::kernels;
#else
const Kernels* const avx512Kernels = nullptr;
#endif
} // namespace simd
