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
