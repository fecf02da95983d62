#!/usr/bin/env bash
# Holds the library to the rule of dsp/simd/Target.h: code compiled with wider instructions (AVX2, AVX-512)
# shares no name with the rest, nor with the other wide unit. The linker keeps one copy of an inline function
# or template that several units compile under one name, for every caller; were that a wide unit's copy, a
# processor without those instructions would meet it on another set's path.
#
# Lists every symbol of the library (nm) and fails when one that a wide unit defines, global or weak, is also
# defined or referenced by another unit, the unit's own table of kernels alone excepted; when that table is
# not data; when a wide unit has a dynamic initialiser, which would run before the processor is asked; or when
# a wide unit is not found, which would make all of this vacuous. The sanitizers' own bookkeeping is left out.
#
# Usage: kernel-symbols-check.sh LIBRARY OBJECT-NAME=TABLE...   (NM names another nm)
#   e.g. KernelsAvx2Fma.cpp.o=avx2FmaKernels: the object of a wide unit and its table, simd::TABLE
set -euo pipefail
library=$1
shift
[ $# -gt 0 ] || { echo "no wide unit named" >&2; exit 1; }

[ -f "$library" ] || { echo "no library at $library" >&2; exit 1; }
nm=${NM:-nm}
command -v "$nm" > /dev/null || { echo "no nm at $nm" >&2; exit 1; }

# "member name type" for every symbol, from nm's portable format: "library[member]: name type [value size]".
listing=$("$nm" -A -P "$library" | sed -n 's/^[^[]*\[\([^]]*\)\]: \([^ ]*\) \([^ ]*\).*$/\1 \2 \3/p')

report=$(awk -v wide="$*" '
    function bookkeeping(name) {
        return name == "DW.ref.__gxx_personality_v0" || name ~ /^_*(asan|odr_asan|start_asan|stop_asan|sancov|tsan|ubsan|msan|rtsan)/
    }
    BEGIN {
        for (i = split(wide, units, " "); i > 0; --i) {
            split(units[i], parts, "=")
            # simd::NAME, mangled
            tableOf[parts[1]] = "_ZN4simd" length(parts[2]) parts[2] "E"
        }
    }
    {
        member = $1; name = $2; type = $3
        defined = type ~ /^[A-TV-Z]$/ || type == "u" # global or weak, defined here
        if (member in tableOf) {
            seen[member] = 1
            if (name ~ /^_GLOBAL__sub_I/) print "INITIALISER " member " " name
            if (defined && name == tableOf[member]) tableType[member] = type
            else if (defined && !bookkeeping(name)) definedBy[name] = definedBy[name] " " member
        }
        if (!bookkeeping(name)) knownTo[name] = knownTo[name] " " member
    }
    END {
        for (m in tableOf) {
            if (!(m in seen)) print "MISSING " m
            else if (!(m in tableType)) print "NOTABLE " m " " tableOf[m]
            else if (tableType[m] !~ /^[DRB]$/) print "CODETABLE " tableOf[m] " " tableType[m]
        }
        for (name in definedBy) {
            ++count
            split(definedBy[name], owners, " ")
            owner = owners[1]
            n = split(knownTo[name], users, " ")
            for (i = 1; i <= n; ++i)
                if (users[i] != owner) { print "SHARED " name " " owner " " users[i]; break }
        }
        print "COUNT " count + 0
    }' <<< "$listing")

failed=0
while read -r kind first second third; do
    case $kind in
        MISSING) echo "no wide unit $first in $library"; failed=1 ;;
        NOTABLE) echo "the wide unit $first defines no $second"; failed=1 ;;
        CODETABLE) echo "$first is not data (nm type $second)"; failed=1 ;;
        INITIALISER) echo "$first has a dynamic initialiser, $second"; failed=1 ;;
        SHARED) echo "$(c++filt "$first") is defined in $second and known to $third"; failed=1 ;;
        COUNT) defined=$first ;;
    esac
done <<< "$report"

if [ $failed -ne 0 ]; then
    echo "FAILED: a wide unit shares a name with another unit's code"
    exit 1
fi
echo "the wide units ($*) define their tables and $defined other global or weak symbols, none known to another unit"
