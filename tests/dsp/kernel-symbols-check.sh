#!/usr/bin/env bash
# Holds the library to the rule of dsp/simd/Target.h: code compiled with AVX2 shares no name with the rest.
# The linker keeps one copy of an inline function or template that several units compile under one name, for
# every caller; were that the AVX2 unit's copy, a processor without AVX would meet it on the baseline path.
#
# Lists every symbol of the library (nm) and fails when one that an AVX2 unit defines, global or weak, is also
# defined or referenced by another unit, the units' table of kernels alone excepted; when that table is not
# data; when an AVX2 unit has a dynamic initialiser, which would run before the processor is asked; or when
# no AVX2 unit is found, which would make all of this vacuous. The sanitizers' own bookkeeping is left out.
#
# Usage: kernel-symbols-check.sh LIBRARY AVX2-OBJECT-NAME...   (NM names another nm)
set -euo pipefail
library=$1
shift
table=_ZN4simd14avx2FmaKernelsE # simd::avx2FmaKernels

[ -f "$library" ] || { echo "no library at $library" >&2; exit 1; }
nm=${NM:-nm}
command -v "$nm" > /dev/null || { echo "no nm at $nm" >&2; exit 1; }

# "member name type" for every symbol, from nm's portable format: "library[member]: name type [value size]".
listing=$("$nm" -A -P "$library" | sed -n 's/^[^[]*\[\([^]]*\)\]: \([^ ]*\) \([^ ]*\).*$/\1 \2 \3/p')

report=$(awk -v wide="$*" -v table="$table" '
    function bookkeeping(name) {
        return name == "DW.ref.__gxx_personality_v0" || name ~ /^_*(asan|odr_asan|start_asan|stop_asan|sancov|tsan|ubsan|msan|rtsan)/
    }
    BEGIN { for (i = split(wide, names, " "); i > 0; --i) isWide[names[i]] = 1 }
    {
        member = $1; name = $2; type = $3
        defined = type ~ /^[A-TV-Z]$/ || type == "u" # global or weak, defined here
        if (member in isWide) {
            seenWide[member] = 1
            if (name ~ /^_GLOBAL__sub_I/) print "INITIALISER " member " " name
            if (defined && name == table) tableType = type
            else if (defined && !bookkeeping(name)) wideDefines[name] = member
        } else if (!bookkeeping(name)) {
            others[name] = member
        }
    }
    END {
        for (m in isWide) if (!(m in seenWide)) print "MISSING " m
        if (tableType == "") print "NOTABLE " table
        else if (tableType !~ /^[DRB]$/) print "CODETABLE " table " " tableType
        shared = 0
        for (name in wideDefines) {
            ++count
            if (name in others) { print "SHARED " name " " wideDefines[name] " " others[name]; ++shared }
        }
        print "COUNT " count + 0
    }' <<< "$listing")

failed=0
while read -r kind first second third; do
    case $kind in
        MISSING) echo "no AVX2 unit $first in $library"; failed=1 ;;
        NOTABLE) echo "the AVX2 units define no $first"; failed=1 ;;
        CODETABLE) echo "$first is not data (nm type $second)"; failed=1 ;;
        INITIALISER) echo "$first has a dynamic initialiser, $second"; failed=1 ;;
        SHARED) echo "$(c++filt "$first") is defined in $second and known to $third"; failed=1 ;;
        COUNT) defined=$first ;;
    esac
done <<< "$report"

if [ $failed -ne 0 ]; then
    echo "FAILED: the AVX2 units share a name with the baseline's code"
    exit 1
fi
echo "the AVX2 units define their table and $defined other global or weak symbols, none known to another unit"
