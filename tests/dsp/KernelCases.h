#pragma once

#include "dsp/simd/Kernels.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

/** The sets of SIMD kernels a kernel test runs over. */
namespace kernelcases
{
struct KernelCase
{
    std::string name; // the instruction set as a test's name: sse2, fma3_avx2, avx512bw
    const simd::Kernels* kernels;
};

inline void PrintTo (const KernelCase& c, std::ostream* os) { *os << c.name; }

/** Every set this processor can run, so that each is checked, whichever one the processor would choose. */
inline std::vector<KernelCase> available()
{
    std::vector<KernelCase> cases;

    for (const auto* kernels : simd::availableKernels())
    {
        std::string name = kernels->instructionSet;

        for (auto& c : name)
            if (! std::isalnum ((unsigned char) c))
                c = '_';

        cases.push_back ({ name, kernels });
    }

    return cases;
}

inline std::string nameOf (const testing::TestParamInfo<KernelCase>& info) { return info.param.name; }
} // namespace kernelcases
