#!/usr/bin/env bash
# Builds the Debian package dist/vesper_<version>_<architecture>.deb (packaging/linux/deb/make-deb.sh
# says what it holds) from a Release build on JUCE 8, then runs lintian on it. Installs what is
# missing first. Install it with `sudo apt install ./dist/vesper_1.0.1_amd64.deb`.
#
# Environment: VESPER_BUILD_DIR (default build), VESPER_JUCE_DIR (as for tools/test.sh).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VESPER_BUILD_DIR:-$root/build}
source "$root/tools/deps.sh"

vesper_install_missing
vesper_build "$root" "$build"
package=$("$root/packaging/linux/deb/make-deb.sh" "$build" "$root/dist")
echo "Package: $package"
lintian --info "$package" || true
