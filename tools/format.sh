#!/usr/bin/env bash
# Formats the project's C++ sources with the checked-in .clang-format (clang-format 14).
#   tools/format.sh           rewrite every tracked source in place
#   tools/format.sh --check   change nothing; list the files that differ and exit 1 if any does
#   tools/format.sh [--check] FILE...   only these files
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
clang_format=${CLANG_FORMAT:-clang-format-14}
if ! command -v "$clang_format" > /dev/null; then
    source "$root/tools/deps.sh"
    vesper_install_missing clang-format-14
    clang_format=clang-format-14
fi
check=false

if [ "${1:-}" = "--check" ]; then
    check=true
    shift
fi

if [ $# -gt 0 ]; then
    files=("$@")
else
    mapfile -t files < <(git ls-files '*.cpp' '*.h')
fi

if ! $check; then
    "$clang_format" -i --style=file "${files[@]}"
    exit 0
fi

differing=0

for file in "${files[@]}"; do
    if ! "$clang_format" --style=file "$file" | cmp -s "$file" -; then
        echo "not formatted: $file"
        differing=$((differing + 1))
    fi
done

if [ "$differing" -gt 0 ]; then
    echo "$differing of ${#files[@]} files differ from .clang-format (tools/format.sh rewrites them)"
    exit 1
fi

echo "all ${#files[@]} files formatted"
