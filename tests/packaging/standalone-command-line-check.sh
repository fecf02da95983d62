#!/usr/bin/env bash
# `vesper --version` and `vesper --help`, run as a user runs them with a display at hand: each
# prints its answer and ends at once with status 0, without opening a window or an audio device,
# so nothing is written to the settings (which the program writes whenever it ran either); an
# answer that cannot be written ends with status 1 and says so. The version names the program, the
# product and the JUCE of this build, whose version is read from JUCE's own header. Everything runs
# in a temporary home; everything started here is stopped here. Exits 77 (skipped) when a tool it
# needs is missing.
set -euo pipefail
app=$1 version=$2 juce_modules=$3

wait_seconds=10
show_logs() {
    cat "$work/out" "$work/err" 2> /dev/null || true
    ls -laR "$HOME" 2> /dev/null || true
}
source "$(dirname "${BASH_SOURCE[0]}")/../support/app-session.sh"
require_tools Xvfb xdotool timeout

start_private_display 27000 1024x768x24

juce_part() { sed -n "s/^#define JUCE_$1 *\\([0-9]*\\).*/\\1/p" "$juce_modules/juce_core/system/juce_StandardHeader.h"; }
juce_version="JUCE v$(juce_part MAJOR_VERSION).$(juce_part MINOR_VERSION).$(juce_part BUILDNUMBER)"

expected_version=$(printf 'vesper (Vesper) %s\nBuilt with %s' "$version" "$juce_version")

# Runs the program with the arguments given; sets `status`, with its output in out and err.
run() {
    status=0
    timeout 10 "$app" "$@" > "$work/out" 2> "$work/err" || status=$?
}

expect_quiet_end() {
    ((status == 0)) || fail "$1: exit status $status"
    [ ! -s "$work/err" ] || fail "$1: wrote to the error output"
    [ -z "$(ls -A "$HOME/.config")" ] || fail "$1: the program ran: it wrote settings"
}

run --version
expect_quiet_end --version
[ "$(cat "$work/out")" = "$expected_version" ] || fail "--version printed something else"
[ "$(wc -l < "$work/out")" -eq 2 ] || fail "--version printed other than two lines"

run --help
expect_quiet_end --help
grep -q -- '--version' "$work/out" || fail "--help does not mention --version"
grep -q -- '--help' "$work/out" || fail "--help does not mention --help"

status=0
timeout 10 "$app" --version > /dev/full 2> "$work/err" || status=$?
((status == 1)) || fail "--version into a full device: exit status $status, not 1"
grep -q "could not write to the standard output" "$work/err" || fail "--version into a full device: no word of the failure"

echo "standalone program answers --version and --help"
