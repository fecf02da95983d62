#!/usr/bin/env bash
# Reliability checks with clang's sanitizers, each variant in a build folder of its own (and a warning in the
# project's own code failing each build):
#   build-asan   AddressSanitizer + UndefinedBehaviorSanitizer: the whole test suite through CTest
#   build-tsan   ThreadSanitizer: the reliability tests (audio thread against state and program changes)
#   build-rtsan  RealtimeSanitizer: the reliability tests (nothing in processBlock may allocate, lock
#                or make a blocking system call)
#   build-tidy   clang-tidy 14 with the checked-in .clang-tidy (the bugprone and performance groups) over
#                the product's sources and the headers they include; any finding fails
#   build-fuzz   libFuzzer (with AddressSanitizer + UndefinedBehaviorSanitizer): every fuzz target (the
#                readers in the process, and the built VST3 module and LV2 bundle through the tests' hosts:
#                a component state, an LV2 state string, any sequence of host calls) for
#                a bounded time, from seed corpora the product writes itself, after replaying the
#                inputs that once broke it (tests/fuzz/regressions/<target>/; preset files are state
#                blocks, so the preset fuzzer replays the state fuzzer's), the XML-reading targets (state,
#                preset, the app's settings file) with a dictionary of XML's tokens; then the same inputs, the
#                preset seeds and a sample of the grown preset corpus as preset files through the
#                sanitized vesper-render, which must apply or refuse each one
#
# Usage: tools/check.sh [--fuzz-seconds N] [--fuzz-workers N] [--jobs N] [tidy] [asan] [tsan] [rtsan] [fuzz]
#   no variant named: all five. VESPER_FUZZ_SECONDS (default 60), VESPER_FUZZ_WORKERS (default 1) and
#   VESPER_CHECK_JOBS (default: the number of cores) set the same as the options. The grown corpora
#   stay in build-fuzz/corpus between runs, each target's log in build-fuzz/logs; the first crash,
#   leak, sanitizer report, hang (20 s) or excess memory (3 GB) stops the run with its input saved in
#   build-fuzz/artifacts. A long campaign runs each target in turn with one worker per core:
#     tools/check.sh --fuzz-seconds 1200 --fuzz-workers "$(nproc)" fuzz
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
fuzz_seconds=${VESPER_FUZZ_SECONDS:-60}
fuzz_workers=${VESPER_FUZZ_WORKERS:-1}
jobs=${VESPER_CHECK_JOBS:-$(nproc)}
variants=()

while [ $# -gt 0 ]; do
    case $1 in
        --fuzz-seconds) fuzz_seconds=$2; shift 2 ;;
        --fuzz-workers) fuzz_workers=$2; shift 2 ;;
        --jobs) jobs=$2; shift 2 ;;
        tidy|asan|tsan|rtsan|fuzz) variants+=("$1"); shift ;;
        *) echo "unknown argument: $1" >&2; exit 2 ;;
    esac
done
[ ${#variants[@]} -gt 0 ] || variants=(tidy asan tsan rtsan fuzz)

source "$root/tools/deps.sh"
vesper_install_missing
# The sanitizer runtimes and libFuzzer come with clang 22, the symbolizer for readable reports
# with LLVM 22; only these checks need them.
vesper_packages=(clang-22 libclang-rt-22-dev llvm-22)
vesper_install_missing
export PATH="/usr/lib/llvm-22/bin:$PATH"
juce_dir=$(vesper_juce_dir)

# Optimised enough to run the suite quickly, with line tables for readable reports. JUCE's
# AudioPluginInstance (7.0.5 and 8.0.6 alike) declares a constructor template whose body clang
# rejects even though nothing instantiates it (g++ accepts it); clang parses template bodies only
# when used with this flag.
flags="-O1 -gline-tables-only -DNDEBUG -fdelayed-template-parsing"

configure() {
    local folder=$1 sanitizers=$2
    shift 2
    CC=clang-22 CXX=clang++-22 cmake -S "$root" -B "$root/$folder" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" \
        -DVESPER_SANITIZERS="$sanitizers" -DVESPER_BUILD_BENCHMARKS=OFF -DVESPER_WARNINGS_AS_ERRORS=ON \
        -DVESPER_JUCE_DIR="$juce_dir" "$@" > /dev/null
}

step() {
    echo
    echo "==== $* ($(date -u +%H:%M:%S))"
}

reliability_tests() {
    "$root/$1/tests/reliability/VesperReliabilityTests"
}

check_asan() {
    step "AddressSanitizer + UndefinedBehaviorSanitizer: building the whole project"
    configure build-asan address,undefined
    cmake --build "$root/build-asan" --parallel "$jobs"
    step "AddressSanitizer + UndefinedBehaviorSanitizer: every test"
    local options=detect_stack_use_after_return=1:check_initialization_order=1
    export UBSAN_OPTIONS=print_stacktrace=1
    # The standalone program opens JACK through a library that JUCE loads and unloads at run time;
    # that library's own leaks can be neither attributed nor suppressed by name, so the tests that
    # run the program and check its exit status run without leak detection (memory errors are
    # still caught).
    local unloadsJack=StandaloneProgram
    ASAN_OPTIONS=$options:detect_leaks=1 \
        ctest --test-dir "$root/build-asan" --output-on-failure --parallel "$jobs" -E "$unloadsJack"
    ASAN_OPTIONS=$options:detect_leaks=0 \
        ctest --test-dir "$root/build-asan" --output-on-failure -R "$unloadsJack"
}

check_tsan() {
    step "ThreadSanitizer: building the reliability tests"
    configure build-tsan thread
    cmake --build "$root/build-tsan" --parallel "$jobs" --target VesperReliabilityTests
    step "ThreadSanitizer: the reliability tests"
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" reliability_tests build-tsan
}

check_rtsan() {
    step "RealtimeSanitizer: building the reliability tests"
    configure build-rtsan realtime
    cmake --build "$root/build-rtsan" --parallel "$jobs" --target VesperReliabilityTests
    step "RealtimeSanitizer: the reliability tests"
    RTSAN_OPTIONS=halt_on_error=1 reliability_tests build-rtsan
}

check_tidy() {
    step "clang-tidy: the product's sources"
    vesper_install_missing clang-tidy-14
    # The compile commands come from configuring; the editor's sources need the generated resource header.
    # Headers and unity-built sources that the database does not list take the flags of their neighbours.
    # Debian's JUCE 7, with the project's patches, whose prebuilt helpers spare a build of JUCE's own.
    cmake -S "$root" -B "$root/build-tidy" -DCMAKE_BUILD_TYPE=Release -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
        -DVESPER_JUCE_DIR="$(VESPER_JUCE_DIR='' vesper_juce_dir)" -DVESPER_BUILD_TESTS=OFF \
        -DVESPER_BUILD_BENCHMARKS=OFF > /dev/null
    # clang-tidy 14 does not know GCC's -fcx-limited-range, which the cabinet's convolution builds with.
    sed -i 's/ -fcx-limited-range//g' "$root/build-tidy/compile_commands.json"
    cmake --build "$root/build-tidy" --parallel "$jobs" --target VesperResources > /dev/null
    local log="$root/build-tidy/clang-tidy.log" status=0
    (cd "$root" && git ls-files 'core/*.cpp' 'dsp/*.cpp' 'editor/*.cpp' 'presets/*.cpp' 'packaging/*.cpp' \
        | xargs -P "$jobs" -n 1 clang-tidy-14 -p build-tidy --quiet) > "$log" 2>&1 || status=$?
    grep -v 'warnings generated\.$' "$log" || true
    return "$status"
}

# fuzz_target <target> <seed folder> <dictionary> <largest input> [<regressions folder, if not the target's>]
fuzz_target() {
    local name=$1 seeds=$2 dictionary=$3 max_len=$4
    local fuzzer="$root/build-fuzz/tests/fuzz/$name"
    local corpus="$root/build-fuzz/corpus/$name" artifacts="$root/build-fuzz/artifacts"
    local regressions="$root/tests/fuzz/regressions/${5:-$name}"
    mkdir -p "$corpus" "$artifacts"

    if compgen -G "$regressions/*" > /dev/null; then
        step "$name: replaying the inputs that once broke it"
        "$fuzzer" "$regressions"/*
    fi

    # With several workers, libFuzzer's fork mode runs them as child processes sharing the corpus;
    # it would skip over hangs and excess memory unless told not to.
    local workers=()
    [ "$fuzz_workers" -le 1 ] || workers=(-fork="$fuzz_workers" -ignore_timeouts=0 -ignore_ooms=0)
    mkdir -p "$root/build-fuzz/logs"
    local log="$root/build-fuzz/logs/$name.log"

    step "$name: fuzzing for $fuzz_seconds s with $fuzz_workers worker(s)"
    "$fuzzer" "${workers[@]}" -max_total_time="$fuzz_seconds" -timeout=20 -rss_limit_mb=3072 -max_len="$max_len" \
        -dict="$root/build-fuzz/seeds/$dictionary" -artifact_prefix="$artifacts/$name-" \
        -print_final_stats=1 "$corpus" "$root/build-fuzz/seeds/$seeds" 2>&1 | tee "$log"
    summarise_fuzzing "$name" "$log" "$corpus"
}

# The executions, coverage and corpus of a finished run, from libFuzzer's last status line.
summarise_fuzzing() {
    local name=$1 log=$2 corpus=$3 status
    status=$(grep -E '^#[0-9]+' "$log" | tail -n 1)
    echo "$name: $(grep -oE '^#[0-9]+' <<< "$status" | tr -d '#') executions," \
        "$(grep -oE 'cov: [0-9]+ ft: [0-9]+' <<< "$status") (edges and features covered)," \
        "$(find "$corpus" -type f | wc -l) inputs in the corpus"
}

# render_presets <folder>...: every file of the folders (up to 500, in their order) as the renderer's
# --preset: each must be applied (exit 0) or refused with its message (exit 1) within 20 s; a crash,
# a sanitizer report (exit 86) or a hang fails the check.
render_presets() {
    local renderer="$root/build-fuzz/tools/render/vesper-render" scratch preset status count=0
    scratch=$(mktemp -d)
    sox -q -n -r 48000 -b 16 -c 2 "$scratch/in.wav" synth 0.05 pluck A2
    step "vesper-render: state inputs, seeds and grown corpus as --preset files"

    while IFS= read -r -d '' preset; do
        status=0
        ASAN_OPTIONS=detect_leaks=1:exitcode=86 UBSAN_OPTIONS=print_stacktrace=1:exitcode=86 \
            timeout 20 "$renderer" --preset "$preset" "$scratch/in.wav" "$scratch/out.wav" > "$scratch/log" 2>&1 || status=$?
        if [ "$status" -gt 1 ]; then
            echo "vesper-render ended with status $status on the preset $preset:"
            cat "$scratch/log"
            rm -rf "$scratch"
            return 1
        fi
        count=$((count + 1))
    done < <(for folder in "$@"; do find "$folder" -maxdepth 1 -type f -print0 2>/dev/null; done | head -z -n 500)

    rm -rf "$scratch"
    echo "$count preset files applied or refused cleanly"
}

check_fuzz() {
    local targets=(VesperStateFuzzer VesperPresetFuzzer VesperSettingsFuzzer VesperCabinetFuzzer
                   VesperVst3StateFuzzer VesperLv2StateFuzzer VesperHostSequenceFuzzer)
    step "libFuzzer: building ${targets[*]} and vesper-render"
    configure build-fuzz address,undefined,fuzzer-no-link -DVESPER_BUILD_FUZZERS=ON
    cmake --build "$root/build-fuzz" --parallel "$jobs" --target VesperFuzzSeeds vesper-render "${targets[@]}"
    rm -rf "$root/build-fuzz/seeds"
    "$root/build-fuzz/tests/fuzz/VesperFuzzSeeds" "$root/build-fuzz/seeds"

    export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
    fuzz_target VesperStateFuzzer state state.dict 16384
    fuzz_target VesperPresetFuzzer preset state.dict 65600 VesperStateFuzzer
    render_presets "$root/tests/fuzz/regressions/VesperStateFuzzer" "$root/build-fuzz/seeds/preset" \
        "$root/build-fuzz/corpus/VesperPresetFuzzer"
    fuzz_target VesperSettingsFuzzer settings settings.dict 65536
    fuzz_target VesperCabinetFuzzer cabinet wav.dict 32768
    # The built modules through the tests' hosts; a sanitized module takes its runtime from the target.
    fuzz_target VesperVst3StateFuzzer vst3-state vst3-state.dict 16384
    fuzz_target VesperLv2StateFuzzer lv2-state lv2-state.dict 32768
    fuzz_target VesperHostSequenceFuzzer host-sequence host-sequence.dict 4096
}

started=$SECONDS
for variant in "${variants[@]}"; do
    "check_$variant"
done
step "every check passed: ${variants[*]} in $((SECONDS - started)) s"
