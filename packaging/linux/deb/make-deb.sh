#!/usr/bin/env bash
# Makes the Debian package of a Release build: make-deb.sh BUILD_DIR OUTPUT_DIR
#   /usr/lib/vst3/Vesper.vst3   the VST3 bundle
#   /usr/lib/lv2/Vesper.lv2     the LV2 bundle
#   /usr/bin/vesper             the program, with its menu entry, icons and manual page
#   /usr/share/doc/vesper/      the copyright file and the changelog
# The dependencies come from the binaries (dpkg-shlibdeps). Prints the package's path.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../../.." && pwd)
build=$(cd "$1" && pwd)
output=$2

version=$(sed -n 's/^project (Vesper VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
architecture=$(dpkg --print-architecture)
# The product has no public address yet; a package for distribution names a real one here.
maintainer="Torvik Audio <packages@torvik-audio.invalid>"
[ -n "$version" ] || { echo "error: no project version in $root/CMakeLists.txt" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stage=$work/vesper
umask 022

DESTDIR=$stage cmake --install "$build" --prefix /usr > /dev/null

doc=$stage/usr/share/doc/vesper
mkdir -p "$doc" "$stage/usr/share/man/man1"
install -m 644 "$here/copyright" "$doc/copyright"
sed "s|@MAINTAINER@|$maintainer|" "$here/changelog" | gzip -9n > "$doc/changelog.gz"
gzip -9n < "$root/packaging/linux/vesper.1" > "$stage/usr/share/man/man1/vesper.1.gz"

binaries=("$stage/usr/bin/vesper" "$stage/usr/lib/vst3/Vesper.vst3/Contents/x86_64-linux/Vesper.so"
          "$stage/usr/lib/lv2/Vesper.lv2/libVesper.so")
for binary in "${binaries[@]}"; do
    [ -f "$binary" ] || { echo "error: $binary was not installed" >&2; exit 1; }
    strip --strip-unneeded --remove-section=.comment --remove-section=.note "$binary"
done
# Plug-in modules are loaded, never executed.
chmod 644 "${binaries[@]:1}"

# dpkg-shlibdeps reads the package names from a source tree's control file.
mkdir -p "$work/debian"
printf 'Source: vesper\n\nPackage: vesper\nArchitecture: any\n' > "$work/debian/control"
depends=$(cd "$work" && dpkg-shlibdeps -O "${binaries[@]}" 2> "$work/shlibdeps.log" | sed -n 's/^shlibs:Depends=//p') || {
    cat "$work/shlibdeps.log" >&2
    exit 1
}
[ -n "$depends" ] || { echo "error: dpkg-shlibdeps found no dependencies" >&2; exit 1; }

mkdir -p "$stage/DEBIAN"
(cd "$stage" && find usr -type f -print0 | sort -z | xargs -0 md5sum) > "$stage/DEBIAN/md5sums"
installed_size=$(du -sk --exclude=DEBIAN "$stage" | cut -f1)
sed -e "s|@VERSION@|$version|" -e "s|@ARCHITECTURE@|$architecture|" -e "s|@MAINTAINER@|$maintainer|" \
    -e "s|@INSTALLED_SIZE@|$installed_size|" -e "s|@DEPENDS@|$depends|" "$here/control.in" > "$stage/DEBIAN/control"
chmod 644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"

mkdir -p "$output"
package=$(cd "$output" && pwd)/vesper_${version}_${architecture}.deb
dpkg-deb --root-owner-group -Zxz --build "$stage" "$package" > /dev/null
echo "$package"
