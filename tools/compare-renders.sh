#!/usr/bin/env bash
# Renders the same inputs through two builds of vesper-render and compares the results byte for byte:
# the defaults and every factory program, in stereo at 44.1, 48 and 96 kHz, plus a mono run, an odd
# block size with a host tempo, and a run with parameters moved between blocks' worth of audio. For a
# change that must not alter the sound, every file must match.
#
# Usage: tools/compare-renders.sh [REVISION] [CURRENT-RENDERER]
#   REVISION           the git revision to compare against, default HEAD~1; it is built once, from
#                      its own sources, in build-compare/<commit>/ (VESPER_COMPARE_DIR moves that)
#   CURRENT-RENDERER   the renderer of the tree, default build/tools/render/vesper-render
#                      (VESPER_BUILD_DIR names another build folder)
# Exits 0 when every render matches, 1 when one differs, 2 on a usage or build failure.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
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

for rate in 44100 48000 96000; do
    make_input "$rate" 2 "$work/stereo-$rate.wav"
done
make_input 48000 1 "$work/mono-48000.wav"

# case name | input | renderer options
cases=()
for program in defaults $(programs_of "$current"); do
    select=()
    [ "$program" = defaults ] || select=(--program "$program")

    for rate in 44100 48000 96000; do
        cases+=("$program-stereo-$rate|stereo-$rate.wav|${select[*]:-} --tail 3")
    done

    cases+=("$program-mono-48000|mono-48000.wav|${select[*]:-} --tail 3")
    cases+=("$program-block61-bpm133|stereo-48000.wav|${select[*]:-} --block 61 --bpm 133 --tail 3")
done
cases+=("every-stage-on|stereo-48000.wav|--set tapeOn=1 --set swell=1 --set shimmer=1.5 --set trem=0.6 --set tapeWow=50 --set tapeFlut=50 --set width=1.6 --set mix=60 --tail 3")
cases+=("frozen|stereo-96000.wav|--set freeze=1 --set wall=90 --tail 2")

render() {
    local renderer=$1 out=$2 input=$3 options=$4
    # shellcheck disable=SC2086 # the options are words on purpose
    "$renderer" $options "$work/$input" "$out" > /dev/null
}

matched=0
differed=()

for entry in "${cases[@]}"; do
    IFS='|' read -r name input options <<< "$entry"
    render "$reference" "$work/before.wav" "$input" "$options"
    render "$current" "$work/after.wav" "$input" "$options"

    if cmp -s "$work/before.wav" "$work/after.wav"; then
        matched=$((matched + 1))
    else
        differed+=("$name")
        echo "DIFFERS  $name  ($options)"
    fi
done

echo "compared against $(git -C "$root" log -1 --format='%h %s' "$commit")"
echo "$matched of ${#cases[@]} renders identical"

if [ ${#differed[@]} -gt 0 ]; then
    echo "${#differed[@]} differ: ${differed[*]}"
    exit 1
fi
