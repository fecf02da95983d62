#include "dsp/simd/KernelSets.h"

#include <atomic>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#define VESPER_ASKS_CPUID 1
#endif

namespace simd
{
namespace
{
/** What the processor and its operating system let the wide units do. */
struct Processor
{
    bool avx2Fma = false;
    bool avx512 = false;

    /** 512-bit instructions lower the clock of the whole core, and so of the host and every other plug-in on it. */
    bool slowedByWideVectors = false;
};

#if VESPER_ASKS_CPUID
/** The registers' state the operating system saves on a switch (XCR0): the instructions are no use without it.
    xsimd 8.1's available_architectures() reads the instructions alone, so it is not asked. */
bool systemKeeps (unsigned osxsaveLeaf1Ecx, unsigned long long state) noexcept
{
    if ((osxsaveLeaf1Ecx & bit_OSXSAVE) == 0)
        return false;

    unsigned low = 0, high = 0;
    __asm__("xgetbv"
            : "=a"(low), "=d"(high)
            : "c"(0));
    return ((((unsigned long long) high << 32) | low) & state) == state;
}

Processor probe() noexcept
{
    Processor processor;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;

    if (__get_cpuid_max (0, nullptr) < 7 || ! __get_cpuid (1, &eax, &ebx, &ecx, &edx))
        return processor;

    const unsigned signature = eax, leaf1Ecx = ecx;
    const bool fma = (leaf1Ecx & bit_FMA) != 0;
    __cpuid_count (7, 0, eax, ebx, ecx, edx);

    constexpr unsigned long long sseAndAvxState = 0x6;     // XMM and YMM
    constexpr unsigned long long avx512State = 0x6 | 0xe0; // and the opmasks, ZMM_Hi256 and Hi16_ZMM
    constexpr unsigned avx512Bits = bit_AVX512F | bit_AVX512DQ | bit_AVX512BW | bit_AVX512VL;
    processor.avx2Fma = (ebx & bit_AVX2) != 0 && fma && systemKeeps (leaf1Ecx, sseAndAvxState);
    processor.avx512 = processor.avx2Fma && (ebx & avx512Bits) == avx512Bits && systemKeeps (leaf1Ecx, avx512State);

    // Intel's Skylake-SP and -X, Cascade Lake and Cooper Lake (family 6, model 0x55) drop the whole core to a
    // lower clock for as long as 512-bit instructions run, and for some time after: there the AVX2 set, whose
    // 256-bit instructions cost the rest of the host no more than they do today. The other processors with
    // AVX512BW and VL (Intel's from Ice Lake on, AMD's from Zen 4 on) keep their clock, or nearly.
    unsigned vendor[3] = {};
    __cpuid (0, eax, vendor[0], vendor[2], vendor[1]);
    const bool intel = vendor[0] == 0x756e6547 && vendor[1] == 0x49656e69 && vendor[2] == 0x6c65746e; // "GenuineIntel"
    const unsigned family = (signature >> 8) & 0xf;
    const unsigned model = ((signature >> 4) & 0xf) | (((signature >> 16) & 0xf) << 4);
    processor.slowedByWideVectors = intel && family == 6 && model == 0x55;
    return processor;
}
#else
Processor probe() noexcept
{
    return {};
}
#endif

const Processor& thisProcessor() noexcept
{
    static const Processor processor = probe();
    return processor;
}

std::atomic<const Kernels*>& choice() noexcept
{
    static std::atomic<const Kernels*> chosen { [] {
        const auto& processor = thisProcessor();

        if (avx512Kernels != nullptr && processor.avx512 && ! processor.slowedByWideVectors)
            return avx512Kernels;

        if (avx2FmaKernels != nullptr && processor.avx2Fma)
            return avx2FmaKernels;

        return &baselineKernels();
    }() };

    return chosen;
}
} // namespace

std::vector<const Kernels*> availableKernels()
{
    std::vector<const Kernels*> sets { &baselineKernels() };
    const auto& processor = thisProcessor();

    if (avx2FmaKernels != nullptr && processor.avx2Fma)
        sets.push_back (avx2FmaKernels);

    if (avx512Kernels != nullptr && processor.avx512)
        sets.push_back (avx512Kernels);

    return sets;
}

const Kernels& chosenKernels() noexcept
{
    return *choice().load();
}

void chooseKernels (const Kernels& kernels) noexcept
{
    choice().store (&kernels);
}
} // namespace simd
