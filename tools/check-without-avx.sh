#!/usr/bin/env bash
# Runs the DSP tests that reach every SIMD kernel through the stages, a render with every stage on, and the
# golden renders on an emulated processor without AVX (qemu-user's Nehalem model). There the baseline kernels
# must be the ones chosen (the tests assert it), no code compiled for AVX2 may be met on the way, and the
# renders must match this processor's but for the roundings that fused multiply-adds change: below -90 dBFS
# RMS and -60 dBFS peak. Then the kernels' tests and the render once more on an emulated processor with AVX2
# and FMA but no AVX-512 (Haswell): there the AVX2 set must be chosen, and no code compiled for AVX-512 met.
#
# Usage: tools/check-without-avx.sh [BUILD-DIR]   (default: build/, or VESPER_BUILD_DIR)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-${VESPER_BUILD_DIR:-$root/build}}

if [ "$(uname -m)" != x86_64 ]; then
    echo "check-without-avx: only for x86-64 builds, skipped"
    exit 0
fi

emulated=(qemu-x86_64 -cpu Nehalem)
# Haswell less the features that qemu does not emulate, which it would warn about.
haswell=(qemu-x86_64 -cpu Haswell-noTSX,-pcid,-x2apic,-tsc-deadline,-invpcid)

# The kernels against their oracles, the choice, and the stages and the chain that call every kernel; the
# long scalar sweeps and the file readers' tests, which no kernel takes part in, stay with the native run.
tests='KernelChoice.*:*Simd/*:ChainMath.Lfos*:Stages/EveryStage.*:Fuzz/FuzzRuns.*:Fuzz/FuzzOracle.*'
tests+=':Cabinet/CabinetConvolution.*:Smear/SmearRuns.*:Delay.*:DelayLine/*:Depths/TapeDelay.*:Reverb*'
tests+=':Targets/ReverbDecay.*:Leveller/*:ChainOutput.*:ProcessBlock.*:KernelSets.*'

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A private home, so that a cabinet file of the user's takes no part.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$HOME"

echo "==== the DSP tests of the kernels on an emulated processor without AVX (${emulated[*]})"
VESPER_EXPECTED_KERNELS=sse2 "${emulated[@]}" "$build/tests/dsp/VesperDspTests" --gtest_filter="$tests" --gtest_brief=1

echo "==== the kernels' tests on an emulated processor with AVX2 but no AVX-512 (${haswell[*]})"
VESPER_EXPECTED_KERNELS=fma3+avx2 "${haswell[@]}" "$build/tests/dsp/VesperDspTests" \
    --gtest_filter='KernelChoice.*:*Simd/*:KernelSets.*' --gtest_brief=1

sox -R -n -r 48000 -c 2 -b 32 -e floating-point "$work/in.wav" synth 3 pluck A2 pluck E3 pluck A3 pinknoise vol 0.4 fade 0 3 1
settings=(--set tapeOn=1 --set swell=1 --set shimmer=1.5 --set trem=0.6 --set tapeWow=50 --set tapeFlut=50 --tail 2)
"$build/tools/render/vesper-render" "${settings[@]}" "$work/in.wav" "$work/native.wav" > /dev/null

# A render there against this processor's: the difference's RMS and peak in dBFS ("-inf" where the two are
# equal); both are halved before they are subtracted, so no sample of the difference clips, and 6.02 dB puts
# that back.
compare_with_native() {
    local name=$1
    shift
    echo "==== a render with every stage on, $name and here"
    "$@" "$build/tools/render/vesper-render" "${settings[@]}" "$work/in.wav" "$work/emulated.wav" > /dev/null
    read -r rms peak <<< "$(sox -m -v 0.5 "$work/native.wav" -v -0.5 "$work/emulated.wav" -n stats 2>&1 | awk '
        function level(v) { return v == "-inf" ? v : sprintf("%.1f", v + 6.0206) }
        /^RMS lev dB/ { rms = level($4) }
        /^Pk lev dB/  { peak = level($4) }
        END { print rms, peak }')"
    echo "the render $name against this processor's: difference $rms dBFS RMS, $peak dBFS peak"
    awk -v rms="$rms" -v peak="$peak" 'BEGIN { exit !((rms == "-inf" || rms < -90) && (peak == "-inf" || peak < -60)) }' || {
        echo "check-without-avx: the render $name differs from this processor's" >&2
        exit 1
    }
}

compare_with_native "without AVX" "${emulated[@]}"
compare_with_native "without AVX-512" "${haswell[@]}"

echo "==== the golden renders on the emulated processor without AVX, within the rounding bound of this processor's"
"${emulated[@]}" "$build/tests/core/VesperCoreTests" --gtest_filter='Golden/*' --gtest_brief=1
