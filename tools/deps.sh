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
    lilv-utils liblilv-dev libsord-dev libserd-dev jackd2 xdotool x11-utils
    dpkg-dev lintian qemu-user patch valgrind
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

# The project's own fixes to JUCE's plug-in wrappers: one patch a fault, applied in the order of each
# series file (packaging/juce-patches/juce-8 for JUCE 8, juce-7 for Debian 12's JUCE 7).
vesper_patch_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/packaging/juce-patches

# Prints what a patched tree records of its series: the series' name and a digest of it and its
# patches, so that a changed patch is noticed at the next build.
vesper_patch_series_id() {
    local series_dir=$vesper_patch_root/$1 patch
    {
        cat "$series_dir/series"
        while read -r patch; do cat "$series_dir/$patch"; done < "$series_dir/series"
    } | sha256sum | sed "s/^\([0-9a-f]\{16\}\).*/$1 \1/"
}

# Applies a series to a tree, each patch exactly (no fuzz); a patch that does not apply stops with
# its name.
vesper_apply_patch_series() {
    local series_dir=$vesper_patch_root/$1 tree=$2 patch
    while read -r patch; do
        if ! patch --directory="$tree" --strip=1 --forward --batch --fuzz=0 --no-backup-if-mismatch \
                   --quiet --input="$series_dir/$patch"; then
            echo "error: the JUCE patch $1/$patch no longer applies to $tree; refresh it against that" \
                 "JUCE or take it out of $series_dir/series." >&2
            return 1
        fi
    done < "$series_dir/series"
}

# Keeps a patched copy of a JUCE tree at one place, remade when the series differs from the one it
# records. The copy is made in a work folder and moved into place once every patch applied, so a
# failed run leaves no tree that looks complete; the files that changed since the last copy are
# dated now, so that builds made against the last one compile them again.
vesper_patched_tree() {
    local series=$1 tree=$2
    shift 2
    local id
    id=$(vesper_patch_series_id "$series")
    [ "$(cat "$tree/.vesper-patches" 2> /dev/null)" = "$id" ] && return 0
    echo "Applying the JUCE patch series $series to $tree" >&2
    local work=$tree.partial
    rm -rf "$work"
    mkdir -p "$work"
    "$@" "$work" >&2 && vesper_apply_patch_series "$series" "$work" || { rm -rf "$work"; return 1; }
    if [ -d "$tree" ]; then
        (cd "$work" && find . -type f -print0) | while IFS= read -r -d '' file; do
            cmp -s "$work/$file" "$tree/$file" || touch "$work/$file"
        done
    fi
    echo "$id" > "$work/.vesper-patches"
    rm -rf "$tree"
    mv "$work" "$tree"
}

# Prints the JUCE tree the Linux build uses, with the project's patch series applied. VESPER_JUCE_DIR
# picks another tree, used as it is; set but empty, it picks a patched copy of Debian 12's JUCE 7
# package (juce-modules-source). Otherwise JUCE 8 comes from the cache (VESPER_JUCE_CACHE, default
# ~/.cache/vesper/juce), fetched on first use. The system's own files under /usr are never changed.
vesper_juce_dir() {
    local cache=${VESPER_JUCE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vesper/juce}
    if [ -n "${VESPER_JUCE_DIR+set}" ]; then
        if [ -z "$VESPER_JUCE_DIR" ]; then
            vesper_juce7_dir "$cache"
        else
            echo "$VESPER_JUCE_DIR"
        fi
        return 0
    fi
    local pristine=$cache/juce-$vesper_juce8_version
    [ -f "$pristine/.vesper-unpacked" ] || vesper_fetch_juce8 "$cache" "$pristine" >&2 || return 1
    vesper_patched_tree juce-8 "$pristine-patched" vesper_copy_tree "$pristine" || return 1
    echo "$pristine-patched"
}

vesper_copy_tree() {
    cp -a "$1/." "$2/"
}

# Debian's JUCE 7 keeps its modules in /usr/share/juce/modules and its CMake package beside the
# library folders. The copy (made in a work folder, used at its final place) holds both, with the
# package's own paths pointed at the copy.
vesper_copy_debian_juce7() {
    local final=$1 work=$2 config_dir
    config_dir=$(dirname "$(dpkg -L juce-modules-source | grep -m1 '/JUCEConfig.cmake$')")
    cp -a "$config_dir/." "$work/"
    cp -a /usr/share/juce/modules "$work/modules"
    sed -i -e "s|/usr/share/juce/modules|$final/modules|g" -e "s|$config_dir/|$final/|g" "$work/JUCEConfig.cmake"
}

vesper_juce7_dir() {
    local tree
    tree=$1/juce-modules-source-$(dpkg-query -W -f='${Version}' juce-modules-source)-patched
    vesper_patched_tree juce-7 "$tree" vesper_copy_debian_juce7 "$tree" || return 1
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

# Configures (with any further CMake options given) and builds the project in a Release build folder.
vesper_build() {
    local root=$1 build=$2
    shift 2
    local juce_dir
    juce_dir=$(vesper_juce_dir)
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVESPER_JUCE_DIR="$juce_dir" "$@"
    cmake --build "$build" --parallel "$(nproc)"
}
