#!/usr/bin/env bash
# Cross-builds the Windows x64 deliverables with Debian's MinGW-w64 and JUCE 7 into dist/windows:
#   dist/windows/Vesper.vst3/Contents/x86_64-win/Vesper.vst3   the VST3 module (in its bundle)
#   dist/windows/Vesper.exe                                    the standalone program
#   dist/windows/tests/                                        programs that check them under wine
# Installs what is missing first. Debian ships no MinGW builds of libpng, libjpeg and expat, so they
# are built once, statically, from Debian's own source packages into a cache folder outside the tree.
#
# Environment: VESPER_WINDOWS_BUILD_DIR (default build-windows), VESPER_WINDOWS_CACHE (default
# ~/.cache/vesper/mingw-w64), VESPER_JOBS (default: the number of cores).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VESPER_WINDOWS_BUILD_DIR:-$root/build-windows}
dist=$root/dist/windows
cache=${VESPER_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vesper/mingw-w64}
jobs=${VESPER_JOBS:-$(nproc)}
toolchain=$root/packaging/windows/mingw-w64-x86_64.cmake
source "$root/tools/deps.sh"

vesper_install_missing "${vesper_packages[@]}" "${vesper_windows_packages[@]}"

# Fetches a Debian source package of this release through a private apt configuration, so the
# machine's own sources lists stay as they are.
fetch_debian_source() {
    local work=$1 package=$2
    local apt_dir=$work/apt
    mkdir -p "$apt_dir/sources" "$apt_dir/lists/partial"
    local codename
    codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
    vesper_write_source_list "$apt_dir/sources/debian-src.sources" "$codename"
    local apt_options=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$apt_dir/sources"
                       -o "Dir::State::Lists=$apt_dir/lists" -o APT::Sandbox::User=root)
    [ -e "$apt_dir/lists/updated" ] || { apt-get "${apt_options[@]}" update -q && touch "$apt_dir/lists/updated"; }
    (cd "$work" && apt-get "${apt_options[@]}" source -q "$package")
}

# Configures, builds and installs one CMake project for MinGW into the cache prefix.
build_static_library() {
    local source_dir=$1; shift
    cmake -S "$source_dir" -B "$source_dir/build-mingw" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$cache/prefix" \
        -DVESPER_MINGW_PREFIX="$cache/prefix" "$@" > "$source_dir/build-mingw.log"
    cmake --build "$source_dir/build-mingw" --parallel "$jobs" >> "$source_dir/build-mingw.log"
    cmake --install "$source_dir/build-mingw" >> "$source_dir/build-mingw.log"
}

build_static_libraries() {
    local stamp=$cache/prefix/vesper-libraries.txt
    local compiler
    compiler=$(x86_64-w64-mingw32-gcc-posix -dumpfullversion)
    local recipe="recipe 4, mingw-gcc $compiler"
    if [ -f "$stamp" ] && grep -qxF "$recipe" "$stamp"; then
        return 0
    fi
    echo "Building libpng, libjpeg and expat for MinGW into $cache"
    rm -rf "$cache/prefix" "$cache/work"
    mkdir -p "$cache/work"
    fetch_debian_source "$cache/work" libpng1.6
    fetch_debian_source "$cache/work" libjpeg-turbo
    fetch_debian_source "$cache/work" expat
    build_static_library "$(ls -d "$cache"/work/libpng1.6-*/)" \
        -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
    local jpeg_source
    jpeg_source=$(ls -d "$cache"/work/libjpeg-turbo-*/)
    build_static_library "$jpeg_source" \
        -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF
    # As in Debian's -dev package: JUCE's loader reads the library's internal declarations.
    cp "$jpeg_source/jpegint.h" "$cache/prefix/include/"
    # JUCE includes jpeglib.h inside a namespace and needs its boolean there too; for MinGW the
    # header skips that typedef once windows.h has declared the same type globally.
    sed -i '/^#ifndef __RPCNDR_H__/,/^#endif/{/^#ifndef __RPCNDR_H__/d;/^#endif/d}' "$cache/prefix/include/jconfig.h"
    local expat_source
    expat_source=$(ls -d "$cache"/work/expat-*/)expat
    # Debian's security patches test XML_DTD for the value 1, as its own autotools build defines it;
    # the CMake build's configuration template defines it empty.
    sed -i 's/^#cmakedefine XML_DTD$/#cmakedefine XML_DTD 1/' "$expat_source/expat_config.h.cmake"
    build_static_library "$expat_source" \
        -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF \
        -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_FUZZERS=OFF
    {
        echo "$recipe"
        (cd "$cache/work" && ls ./*.dsc)
    } > "$stamp"
    rm -rf "$cache/work"
}

build_static_libraries

# xsimd is header-only: MinGW gets Debian's headers alone, in a folder of their own, not /usr/include.
xsimd_include=$build/xsimd-include
rm -rf "$xsimd_include"
mkdir -p "$xsimd_include"
cp -r /usr/include/xsimd "$xsimd_include/"

cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DVESPER_MINGW_PREFIX="$cache/prefix" -DVESPER_JUCE_DIR="$(VESPER_JUCE_DIR='' vesper_juce_dir)" \
    -DVESPER_XSIMD_INCLUDE_DIR="$xsimd_include" -DVESPER_BUILD_TESTS=OFF -DVESPER_BUILD_BENCHMARKS=OFF \
    -DVESPER_WARNINGS_AS_ERRORS=ON
# The two Windows deliverables and their check programs: other formats (LV2) need host-side
# steps that run the plug-in natively.
cmake --build "$build" --parallel "$jobs" --target Vesper_VST3 Vesper_Standalone Vst3ModuleCheck CloseWindow DeviceTypesProbe

artefacts=$build/Vesper_artefacts/Release
rm -rf "$dist"
mkdir -p "$dist"
cp -r "$artefacts/VST3/Vesper.vst3" "$dist/"
cp "$artefacts/Standalone/Vesper.exe" "$dist/"
mkdir -p "$dist/tests"
cp "$build"/tests/windows/*.exe "$dist/tests/"
echo "Windows deliverables in $dist"
