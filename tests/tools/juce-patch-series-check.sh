#!/usr/bin/env bash
# The JUCE patch series as tools/deps.sh keeps it, on a small tree of its own in a scratch cache: the
# series applies and the copy records it; an unchanged series leaves the copy alone; a changed patch
# makes the copy again, and a file that changed back to JUCE's own text is dated anew so that builds
# compile it again; a patch that no longer applies stops with its name and leaves no copy that looks
# complete; and the project's own series apply to the JUCE trees of this machine.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
source "$root/tools/deps.sh"

fail() { echo "FAIL: $*" >&2; exit 1; }

pristine=$scratch/pristine tree=$scratch/tree
mkdir -p "$pristine/modules" "$scratch/patches/juce-9"
printf 'one\r\ntwo\r\nthree\r\n' > "$pristine/modules/a.cpp"
printf 'kept\n' > "$pristine/modules/b.cpp"
touch -d '2001-01-01' "$pristine/modules/a.cpp" "$pristine/modules/b.cpp"

write_patch() {
    local replacement=$1
    printf '%s\n' "A header that says what the patch fixes." "" > "$scratch/patches/juce-9/0001-fix.patch"
    printf -- '--- a/modules/a.cpp\n+++ b/modules/a.cpp\n@@ -1,3 +1,3 @@\n one\r\n-two\r\n+%s\r\n three\r\n' "$replacement" \
        >> "$scratch/patches/juce-9/0001-fix.patch"
}
echo 0001-fix.patch > "$scratch/patches/juce-9/series"
vesper_patch_root=$scratch/patches

write_patch mended
vesper_patched_tree juce-9 "$tree" vesper_copy_tree "$pristine" 2> /dev/null || fail "the series did not apply"
[ "$(sed -n 2p "$tree/modules/a.cpp")" = $'mended\r' ] || fail "the patch is not in the copy"
grep -q '^juce-9 [0-9a-f]\{16\}$' "$tree/.vesper-patches" || fail "the copy does not record its series"
[ "$(cat "$pristine/modules/a.cpp")" = "$(printf 'one\r\ntwo\r\nthree\r')" ] || fail "the pristine tree changed"

touch -d '2002-02-02' "$tree/modules/a.cpp"
vesper_patched_tree juce-9 "$tree" vesper_copy_tree "$pristine" 2> /dev/null
[ "$(stat -c %Y "$tree/modules/a.cpp")" = "$(date -d '2002-02-02' +%s)" ] || fail "an unchanged series made the copy again"

write_patch mended-again
vesper_patched_tree juce-9 "$tree" vesper_copy_tree "$pristine" 2> /dev/null || fail "the changed series did not apply"
[ "$(sed -n 2p "$tree/modules/a.cpp")" = $'mended-again\r' ] || fail "the changed patch is not in the copy"
[ "$(stat -c %Y "$tree/modules/a.cpp")" -gt "$(date -d '2020-01-01' +%s)" ] || fail "the changed file keeps an old date"
[ "$(stat -c %Y "$tree/modules/b.cpp")" = "$(date -d '2001-01-01' +%s)" ] || fail "an unchanged file was dated anew"

# A patch taken out of the series: its file goes back to JUCE's text, with JUCE's old date unless
# the copy dates it anew, and a build would keep the object compiled from the patched text.
: > "$scratch/patches/juce-9/series"
vesper_patched_tree juce-9 "$tree" vesper_copy_tree "$pristine" 2> /dev/null || fail "an empty series did not apply"
[ "$(sed -n 2p "$tree/modules/a.cpp")" = $'two\r' ] || fail "the patch taken out is still in the copy"
[ "$(stat -c %Y "$tree/modules/a.cpp")" -gt "$(date -d '2020-01-01' +%s)" ] || fail "the file changed back keeps JUCE's old date"
echo 0001-fix.patch > "$scratch/patches/juce-9/series"

printf -- '--- a/modules/a.cpp\n+++ b/modules/a.cpp\n@@ -1,3 +1,3 @@\n one\r\n-gone\r\n+x\r\n three\r\n' > "$scratch/patches/juce-9/0001-fix.patch"
if message=$(vesper_patched_tree juce-9 "$tree" vesper_copy_tree "$pristine" 2>&1); then
    fail "a patch that does not apply was taken"
fi
grep -q 'juce-9/0001-fix.patch no longer applies' <<< "$message" || fail "the message does not name the patch: $message"
[ ! -e "$tree.partial" ] || fail "a failed run left its work folder"

# The project's own series, on this machine's JUCE trees (when they are here).
for series in juce-8 juce-7; do
    vesper_patch_root=$root/packaging/juce-patches
    case $series in
        juce-8) source_tree=${VESPER_JUCE_CACHE:-$HOME/.cache/vesper/juce}/juce-$vesper_juce8_version ;;
        juce-7) source_tree=/usr/share/juce ;;
    esac
    [ -d "$source_tree/modules" ] || continue
    mkdir -p "$scratch/$series"
    cp -a "$source_tree/modules" "$scratch/$series/modules"
    vesper_apply_patch_series "$series" "$scratch/$series" || fail "the $series series does not apply to $source_tree"
done
echo "the patch series apply, are recorded, made again when changed and refused when stale"
