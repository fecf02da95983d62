#pragma once

// Which vector instructions the hand-written loops may use, decided once for the whole engine.

// SSE2: the baseline of every x86-64 processor; four floats at a time.
#if defined (__SSE2__) || defined (_M_X64) || (defined (_M_IX86_FP) && _M_IX86_FP >= 2)
 #define VESPER_SSE 1
 #include <emmintrin.h>
#else
 #define VESPER_SSE 0
#endif

// AVX2 with fused multiply-adds: eight floats at a time, compiled for the functions marked with the
// target attribute and chosen at run time on processors that have them.
#if VESPER_SSE && (defined (__GNUC__) || defined (__clang__))
 #define VESPER_AVX2 1
 #include <immintrin.h>
 #define VESPER_AVX2_TARGET __attribute__ ((target ("avx2,fma")))
#else
 #define VESPER_AVX2 0
#endif
