#pragma once

#include "dsp/simd/Kernels.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

/** The sets of SIMD kernels a kernel test runs over. */
namespace kernelcases
{
struct KernelCase
{
    const char* name;
    const simd::Kernels* kernels;
};

inline void PrintTo (const KernelCase& c, std::ostream* os) { *os << c.name; }

/** The baseline and the set chosen at run time, so that the choice is checked on this processor too. */
inline std::vector<KernelCase> both()
{
    return { { "Baseline", &simd::baselineKernels() }, { "Chosen", &simd::chosenKernels() } };
}

inline std::string nameOf (const testing::TestParamInfo<KernelCase>& info) { return info.param.name; }
} // namespace kernelcases
