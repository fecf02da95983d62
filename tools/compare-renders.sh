#!/usr/bin/env bash
# Renders the same inputs through two builds of vesper-render and compares the results: the defaults
# and every factory program, in stereo at 44.1, 48, 96 and 192 kHz, plus a mono run, an odd block size
# with a host tempo, the defaults at blocks of 1, 37 and 4096 frames, and runs with more stages on.
# By default every file must match byte for byte, for a change that must not alter the sound. With
# --tolerance, for a change that may reorder a sum, each render's difference is reported as its RMS
# and peak level in dBFS and must stay below -90 dBFS RMS and -60 dBFS peak; the worst of each is
# printed last.
#
# Usage: tools/compare-renders.sh [--tolerance] [REVISION] [CURRENT-RENDERER]
#   REVISION           the git revision to compare against, default HEAD~1; it is built once, from
#                      its own sources, in build-compare/<commit>/ (VESPER_COMPARE_DIR moves that)
#   CURRENT-RENDERER   the renderer of the tree, default build/tools/render/vesper-render
#                      (VESPER_BUILD_DIR names another build folder)
# Exits 0 when every render matches (or stays within the tolerance), 1 when one does not, 2 on a
# usage or build failure.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
tolerance=false
if [ "${1:-}" = --tolerance ]; then
    tolerance=true
    shift
fi
revision=${1:-HEAD~1}
current=${2:-${VESPER_BUILD_DIR:-$root/build}/tools/render/vesper-render}
cache=${VESPER_COMPARE_DIR:-$root/build-compare}
jobs=${VESPER_COMPARE_JOBS:-8}

fail() {
    echo "compare-renders: $*" >&2
    exit 2
}

commit=$(git -C "$root" rev-parse --verify --quiet "$revision^{commit}") || fail "unknown revision $revision"
[ -x "$current" ] || fail "no renderer at $current (build the tree first)"

# The reference: the revision's own sources, built once and kept for the next comparison.
reference_dir="$cache/$commit"
reference="$reference_dir/build/tools/render/vesper-render"

if [ ! -x "$reference" ]; then
    echo "building vesper-render of $(git -C "$root" log -1 --format='%h %s' "$commit")"
    rm -rf "$reference_dir/src"
    mkdir -p "$reference_dir/src"
    git -C "$root" archive "$commit" | tar -x -C "$reference_dir/src"
    cmake -S "$reference_dir/src" -B "$reference_dir/build" -DCMAKE_BUILD_TYPE=Release \
        -DVESPER_BUILD_TESTS=OFF -DVESPER_BUILD_BENCHMARKS=OFF > "$reference_dir/configure.log" 2>&1 \
        || fail "configuring $commit failed, see $reference_dir/configure.log"
    cmake --build "$reference_dir/build" --parallel "$jobs" --target vesper-render > "$reference_dir/build.log" 2>&1 \
        || fail "building $commit failed, see $reference_dir/build.log"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A private home, so a cabinet file of the user's does not take part.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$HOME"

# Plucked notes with a noise bed and a quiet stretch for the gate, then silence for the tails.
make_input() {
    local rate=$1 channels=$2 file=$3
    sox -n -r "$rate" -c "$channels" -b 32 -e floating-point "$file" \
        synth 4 pluck A2 pluck E3 pluck A3 pinknoise vol 0.4 fade 0 4 1.5 pad 0 0.5
}

programs_of() {
    "$1" --list-programs | cut -f1
}

[ "$(programs_of "$current")" = "$(programs_of "$reference")" ] \
    || fail "the two builds list different factory programs"

rates=(44100 48000 96000 192000)
for rate in "${rates[@]}"; do
    make_input "$rate" 2 "$work/stereo-$rate.wav"
done
make_input 48000 1 "$work/mono-48000.wav"

# case name | input | renderer options
cases=()
for program in defaults $(programs_of "$current"); do
    select=()
    [ "$program" = defaults ] || select=(--program "$program")

    for rate in "${rates[@]}"; do
        cases+=("$program-stereo-$rate|stereo-$rate.wav|${select[*]:-} --tail 3")
    done

    cases+=("$program-mono-48000|mono-48000.wav|${select[*]:-} --tail 3")
    cases+=("$program-block61-bpm133|stereo-48000.wav|${select[*]:-} --block 61 --bpm 133 --tail 3")
done
for block in 1 37 4096; do
    cases+=("defaults-block$block|stereo-48000.wav|--block $block --tail 3")
done
cases+=("every-stage-on|stereo-48000.wav|--set tapeOn=1 --set swell=1 --set shimmer=1.5 --set trem=0.6 --set tapeWow=50 --set tapeFlut=50 --set width=1.6 --set mix=60 --tail 3")
cases+=("frozen|stereo-96000.wav|--set freeze=1 --set wall=90 --tail 2")

render() {
    local renderer=$1 out=$2 input=$3 options=$4
    # shellcheck disable=SC2086 # the options are words on purpose
    "$renderer" $options "$work/$input" "$out" > /dev/null
}

# The difference's level in dBFS: "RMS PEAK", or "-inf -inf" for identical audio. Both renders are
# halved before they are subtracted, so no sample of the difference clips; 6.02 dB puts that back.
difference_levels() {
    sox -m -v 0.5 "$1" -v -0.5 "$2" -n stats 2>&1 | awk '
        function level(v) { return v == "-inf" ? v : sprintf("%.1f", v + 6.0206) }
        /^RMS lev dB/ { rms = level($4) }
        /^Pk lev dB/  { peak = level($4) }
        END { print rms, peak }'
}

# True when a level in dB (or -inf) is at or above a limit.
at_or_above() {
    [ "$1" != -inf ] && awk -v level="$1" -v limit="$2" 'BEGIN { exit !(level >= limit) }'
}

worst_rms=-inf worst_peak=-inf worst_rms_case="" worst_peak_case=""

# Compares the two renders of one case the tolerant way; false when it is out of bounds.
within_tolerance() {
    local name=$1 before=$2 after=$3
    if [ "$(soxi -V1 -s "$before")" != "$(soxi -V1 -s "$after")" ]; then
        echo "LENGTH   $name  $(soxi -V1 -s "$before") against $(soxi -V1 -s "$after") frames"
        return 1
    fi
    local rms peak
    read -r rms peak <<< "$(difference_levels "$before" "$after")"
    printf '%-40s RMS %7s dBFS  peak %7s dBFS\n' "$name" "$rms" "$peak"
    if [ "$rms" != -inf ] && { [ "$worst_rms" = -inf ] || at_or_above "$rms" "$worst_rms"; }; then
        worst_rms=$rms worst_rms_case=$name
    fi
    if [ "$peak" != -inf ] && { [ "$worst_peak" = -inf ] || at_or_above "$peak" "$worst_peak"; }; then
        worst_peak=$peak worst_peak_case=$name
    fi
    ! at_or_above "$rms" -90 && ! at_or_above "$peak" -60
}

matched=0
differed=()

for entry in "${cases[@]}"; do
    IFS='|' read -r name input options <<< "$entry"
    render "$reference" "$work/before.wav" "$input" "$options"
    render "$current" "$work/after.wav" "$input" "$options"

    if $tolerance; then
        if within_tolerance "$name" "$work/before.wav" "$work/after.wav"; then
            matched=$((matched + 1))
        else
            differed+=("$name")
            echo "OUTSIDE  $name  ($options)"
        fi
    elif cmp -s "$work/before.wav" "$work/after.wav"; then
        matched=$((matched + 1))
    else
        differed+=("$name")
        echo "DIFFERS  $name  ($options)"
    fi
done

echo "compared against $(git -C "$root" log -1 --format='%h %s' "$commit")"
if $tolerance; then
    echo "worst RMS $worst_rms dBFS${worst_rms_case:+ ($worst_rms_case)}, worst peak $worst_peak dBFS${worst_peak_case:+ ($worst_peak_case)}"
    echo "$matched of ${#cases[@]} renders below -90 dBFS RMS and -60 dBFS peak"
else
    echo "$matched of ${#cases[@]} renders identical"
fi

if [ ${#differed[@]} -gt 0 ]; then
    echo "${#differed[@]} differ: ${differed[*]}"
    exit 1
fi
