#!/usr/bin/env bash
# Installs what is missing, builds everything (a warning in the project's own code fails the build) and
# runs every test through CTest, then the kernels' tests and a render on an emulated processor without
# AVX (tools/check-without-avx.sh), then checks the Windows files, cross-built and run under wine
# (tools/check-windows.sh).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VESPER_BUILD_DIR:-$root/build}
source "$root/tools/deps.sh"

vesper_install_missing
vesper_build "$root" "$build" -DVESPER_WARNINGS_AS_ERRORS=ON
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)"
"$root/tools/check-without-avx.sh" "$build"
"$root/tools/check-windows.sh"
