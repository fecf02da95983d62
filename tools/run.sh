#!/usr/bin/env bash
# Installs what is missing, builds, and starts the standalone app when there is a display.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VESPER_BUILD_DIR:-$root/build}
source "$root/tools/deps.sh"

vesper_install_missing
vesper_build "$root" "$build"

artefacts="$build/Vesper_artefacts/Release"
app="$artefacts/Standalone/Vesper"
vst3="$artefacts/VST3/Vesper.vst3"

if [ -n "${DISPLAY:-}" ]; then
    exec "$app"
fi

echo "No display: not starting the app."
echo "VST3 module:    $vst3"
echo "Standalone app: $app"
