# Installs the Debian packages the build and the tests need, only those that are missing.
# Sourced by run.sh and test.sh.

vesper_packages=(
    build-essential cmake pkg-config git
    juce-modules-source
    libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev
    libpng-dev libjpeg-dev zlib1g-dev libsndfile1-dev libexpat1-dev
    libgtest-dev libgmock-dev libbenchmark-dev libxsimd-dev
    fonts-dejavu-core xvfb xauth sox
    lilv-utils liblilv-dev jackd2 xdotool x11-utils
    dpkg-dev lintian qemu-user
)

# The Windows cross-build and its checks under wine (tools/build-windows.sh, tools/check-windows.sh).
vesper_windows_packages=(
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-tools
    libz-mingw-w64-dev dpkg-dev
    wine wine64 icoutils xdotool xvfb xauth python3
)

# Installs the given packages (by default the build's and the tests') that are missing.
vesper_install_missing() {
    local wanted=("$@")
    [ ${#wanted[@]} -gt 0 ] || wanted=("${vesper_packages[@]}")
    local missing=()
    local package
    for package in "${wanted[@]}"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -q
    # Through sudo the variable must be set inside it: jackd2 asks about realtime priority otherwise.
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# The Debian archive this machine's apt already uses (its mirror or proxy), read from apt's own view
# of its sources: the first one that serves the installed release's main component. Source packages
# are fetched from there, so the scripts name no address of their own.
vesper_debian_archive() {
    local codename archive
    codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
    archive=$(apt-get indextargets --no-release-info --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 2> /dev/null |
              awk -v suite="$codename" '$2 == suite && $3 == "main" { print $1; exit }')
    if [ -z "$archive" ]; then
        echo "error: apt has no Debian archive configured for $codename main (see /etc/apt/sources.list and" \
             "/etc/apt/sources.list.d/); the build fetches Debian source packages from the machine's own archive." >&2
        return 1
    fi
    echo "${archive%/}"
}

# Writes a private apt source list holding one deb-src line: the machine's archive, for a release.
vesper_write_source_list() {
    local file=$1 release=$2 archive
    archive=$(vesper_debian_archive) || return 1
    printf '%s\n' "Types: deb-src" "URIs: $archive" "Suites: $release" "Components: main" \
        "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" > "$file"
}

# JUCE 8 for the Linux build: Debian 13's source package, with Debian's patches (the system libpng,
# libjpeg and zlib), fetched once into a cache. The Windows cross-build stays on JUCE 7, which MinGW
# can build.
vesper_juce8_version=8.0.6+ds-2
vesper_juce8_release=trixie

# Prints the JUCE tree the Linux build uses. VESPER_JUCE_DIR picks another tree; set but empty, it
# picks Debian 12's JUCE 7 package (juce-modules-source) and prints nothing. Otherwise JUCE 8 comes
# from the cache (VESPER_JUCE_CACHE, default ~/.cache/vesper/juce), fetched on first use.
vesper_juce_dir() {
    if [ -n "${VESPER_JUCE_DIR+set}" ]; then
        echo "$VESPER_JUCE_DIR"
        return 0
    fi
    local cache=${VESPER_JUCE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vesper/juce}
    local tree=$cache/juce-$vesper_juce8_version
    [ -f "$tree/.vesper-unpacked" ] || vesper_fetch_juce8 "$cache" "$tree" >&2 || return 1
    echo "$tree"
}

# Fetches and unpacks the pinned source package through a private apt configuration holding only a
# deb-src line for that release, so the machine's own sources lists stay as they are.
vesper_fetch_juce8() {
    local cache=$1 tree=$2
    [ -n "$cache" ] && [ -n "$tree" ] || return 1
    local apt_dir=$cache/apt work=$cache/download
    mkdir -p "$apt_dir/sources" "$apt_dir/lists/partial"
    vesper_write_source_list "$apt_dir/sources/debian-src.sources" "$vesper_juce8_release" || return 1
    local apt_options=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$apt_dir/sources"
                       -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
                       -o "Dir::State::status=/var/lib/dpkg/status" -o APT::Sandbox::User="$(id -un)")
    mkdir -p "$apt_dir/cache/archives/partial"
    echo "Fetching JUCE $vesper_juce8_version (Debian $vesper_juce8_release source package) into $cache"
    rm -rf "$work" "$tree"
    mkdir -p "$work"
    # apt-get source unpacks with dpkg-source -x, which applies Debian's patches.
    if ! apt-get "${apt_options[@]}" update -q ||
       ! (cd "$work" && apt-get "${apt_options[@]}" source -q "juce=$vesper_juce8_version"); then
        echo "error: could not fetch the source package juce $vesper_juce8_version from Debian" \
             "$vesper_juce8_release (deb-src $(vesper_debian_archive)). Check the network, or build" \
             "with Debian 12's JUCE 7 (VESPER_JUCE_DIR= tools/test.sh) or another tree" \
             "(VESPER_JUCE_DIR=/path/to/JUCE)." >&2
        return 1
    fi
    local unpacked
    unpacked=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'juce-*' | head -n 1)
    if [ -z "$unpacked" ] || [ ! -f "$unpacked/CMakeLists.txt" ]; then
        echo "error: the juce $vesper_juce8_version source package did not unpack into $work" >&2
        return 1
    fi
    mv "$unpacked" "$tree"
    rm -rf "$work"
    touch "$tree/.vesper-unpacked"
}

vesper_build() {
    local root=$1 build=$2
    local juce_dir
    juce_dir=$(vesper_juce_dir)
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVESPER_JUCE_DIR="$juce_dir"
    cmake --build "$build" --parallel "$(nproc)"
}
