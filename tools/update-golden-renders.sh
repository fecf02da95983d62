#!/usr/bin/env bash
# Rewrites the golden renders kept in tests/core/golden-renders.txt from this build, with every kernel set this
# processor has, for a change that means to alter the sound, and prints which renders changed: "new sound"
# where a render left the rounding bound (its envelope is replaced and the exact digests of other builds are
# dropped), "digest added" or "digest changed" where it stayed within the bound and only this build's digest
# is new. Commit the file with the change.
#
# Usage: tools/update-golden-renders.sh [BUILD-DIR]   (default: build/, or VESPER_BUILD_DIR; VESPER_JOBS: build jobs)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-${VESPER_BUILD_DIR:-$root/build}}

[ -f "$build/CMakeCache.txt" ] || {
    echo "update-golden-renders: no configured build in $build (see the README)" >&2
    exit 2
}

cmake --build "$build" --parallel "${VESPER_JOBS:-$(nproc)}" --target vesper-update-golden-renders
"$build/tests/core/vesper-update-golden-renders"
