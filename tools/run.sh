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

# Instead, a short plucked riff through the default program.
render="$build/tools/render/vesper-render"
demo="$build/demo"
mkdir -p "$demo"
notes=(E2 G2 A2 E2 D3 B2 A2 G2)
parts=()
for i in "${!notes[@]}"; do
    parts+=("$demo/note$i.wav")
    sox -q -n -r 48000 -b 16 -c 2 "${parts[$i]}" synth 0.3 pluck "${notes[$i]}" gain -3 fade 0 0.3 0.05
done
sox -q "${parts[@]}" "$demo/riff.wav"
rm -f "${parts[@]}"

"$render" --program 0 --tail 2 "$demo/riff.wav" "$demo/riff-vesper.wav"
echo "Rendered:       $demo/riff-vesper.wav"
sox "$demo/riff-vesper.wav" -n stats 2>&1 | awk '/^Pk lev dB/ { print "Peak:           " $4 " dBFS" }
                                               /^RMS lev dB/ { print "RMS:            " $4 " dBFS" }'
