#pragma once

#include "dsp/simd/Kernels.h"

// The tables the wide units make at compile time, for KernelChoice.cpp to choose between; each is null where
// the build made no such unit (another processor, another compiler).
namespace simd
{
/** AVX2 and FMA, from KernelsAvx2Fma.cpp. */
extern const Kernels* const avx2FmaKernels;

/** AVX-512 (F, BW, DQ and VL) with FMA, from KernelsAvx512.cpp. */
extern const Kernels* const avx512Kernels;
} // namespace simd
