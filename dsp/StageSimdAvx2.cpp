// Built on its own with -mavx2 -mfma (see dsp/CMakeLists.txt) and entered only on processors that have both,
// so nothing here may run before that check: it holds the kernels alone.
#include "dsp/StageKernels.h"

namespace stageSimd
{
const Kernels* avx2Kernels() noexcept
{
#if defined(__AVX2__) && defined(__FMA__)
    return &StageKernelsFor<xsimd::fma3<xsimd::avx2>>::kernels;
#else
    return nullptr;
#endif
}
} // namespace stageSimd
