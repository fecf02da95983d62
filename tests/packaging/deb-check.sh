#!/usr/bin/env bash
# Makes the Debian package of this build and checks it as a user's machine would see it: unpacked
# (dpkg-deb -x) into a temporary root, its files where Debian puts them, its program opening its
# window under a virtual display, its VST3 module through the host tests, its LV2 bundle through
# Debian's LV2 tools, and lintian reporting no error.
#   deb-check.sh BUILD_DIR PACKAGING_TESTS
set -euo pipefail
build=$1 packaging_tests=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

wait_seconds=15
show_logs() {
    tail -n 20 "$work"/*.log 2> /dev/null || true
}
source "$here/../support/app-session.sh"
require_tools dpkg-deb dpkg-shlibdeps lintian lv2ls Xvfb xdotool

package=$("$here/../../packaging/linux/deb/make-deb.sh" "$build" "$work/dist" 2> "$work/make-deb.log") ||
    fail "the package was not made"
[ "$(basename "$package")" = "vesper_1.0.1_$(dpkg --print-architecture).deb" ] || fail "unexpected package name $package"

# The control fields, and files owned by root.
[ "$(dpkg-deb -f "$package" Package)" = vesper ] || fail "the package is not named vesper"
depends=$(dpkg-deb -f "$package" Depends)
for library in libc6 libstdc++6 libasound2 libfreetype6; do
    [[ $depends == *"$library "* ]] || fail "Depends lacks $library: $depends"
done
dpkg-deb -c "$package" | awk '$2 != "root/root" { bad = 1 } END { exit bad }' || fail "files not owned by root"

unpacked=$work/root
dpkg-deb -x "$package" "$unpacked"
usr=$unpacked/usr
for file in lib/vst3/Vesper.vst3/Contents/x86_64-linux/Vesper.so \
            lib/lv2/Vesper.lv2/manifest.ttl lib/lv2/Vesper.lv2/dsp.ttl lib/lv2/Vesper.lv2/libVesper.so \
            share/applications/vesper.desktop share/man/man1/vesper.1.gz \
            share/doc/vesper/copyright share/doc/vesper/changelog.gz; do
    [ -f "$usr/$file" ] || fail "no /usr/$file in the package"
done
for size in 16 32 48 256; do
    [ -f "$usr/share/icons/hicolor/${size}x${size}/apps/vesper.png" ] || fail "no $size pixel icon"
done
[ -x "$usr/bin/vesper" ] || fail "no program /usr/bin/vesper"

# The LV2 bundle as Debian's tools list it.
[ "$(LV2_PATH=$usr/lib/lv2 lv2ls)" = "urn:torvik-audio:vesper" ] || fail "lv2ls does not list the bundle's plug-in"

# The VST3 module, through the same host tests as the build's own.
VESPER_VST3_BUNDLE=$usr/lib/vst3/Vesper.vst3 "$packaging_tests" --gtest_filter='Vst3Module.*:Vst3Bundle.*' \
    > "$work/vst3.log" 2>&1 || fail "the packaged VST3 module failed the host tests"

# The program opens its window and keeps running.
start_private_display 26000 1280x1024x24
"$usr/bin/vesper" > "$work/app.log" 2>&1 &
app=$!
started+=("$app")
has_window() { xdotool search --onlyvisible --name '^Vesper$'; }
wait_for has_window || fail "the packaged program opened no window titled Vesper"
kill -0 "$app" || fail "the packaged program stopped"

lintian --info "$package" > "$work/lintian.log" 2>&1 || true
cat "$work/lintian.log"
! grep -q '^E: ' "$work/lintian.log" || fail "lintian reports errors"
echo "Debian package passed"
