#!/usr/bin/env bash
# Installs the build into a temporary prefix, as `cmake --install` does for a user, and checks that
# the plug-ins, the program, its menu entry and its icons land where Linux hosts and desktops look.
set -euo pipefail
build=$1

# A build set up for this user's own plug-in folders would install outside the temporary prefix.
if grep -q '^VESPER_INSTALL_FOR_USER:BOOL=ON' "$build/CMakeCache.txt"; then
    echo "skipped: the build installs its plug-ins into this user's folders"
    exit 77
fi

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

fail() {
    echo "FAILED: $*"
    exit 1
}

cmake --install "$build" --prefix "$prefix" > /dev/null

vst3=$prefix/lib/vst3/Vesper.vst3
lv2=$prefix/lib/lv2/Vesper.lv2

[ -f "$vst3/Contents/x86_64-linux/Vesper.so" ] || fail "no VST3 module in $vst3"
for file in manifest.ttl dsp.ttl libVesper.so; do
    [ -f "$lv2/$file" ] || fail "no $file in $lv2"
done
[ -x "$prefix/bin/vesper" ] || fail "no program at $prefix/bin/vesper"

entry=$prefix/share/applications/vesper.desktop
[ -f "$entry" ] || fail "no desktop entry"
grep -qx 'Exec=vesper' "$entry" || fail "the desktop entry does not start the installed program"
grep -qx 'Icon=vesper' "$entry" || fail "the desktop entry names another icon"
for size in 16 32 48 256; do
    [ -f "$prefix/share/icons/hicolor/${size}x${size}/apps/vesper.png" ] || fail "no $size pixel icon"
done
echo "install layout passed"
