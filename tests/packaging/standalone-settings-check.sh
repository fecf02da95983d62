#!/usr/bin/env bash
# Starts the standalone program, in its real window under a virtual display, on hostile settings
# files that JUCE's properties reader would crash or hang on (deep nesting, a processing instruction
# inside an element or inside the audio setup's stored XML, broken UTF-8, a binary file, a document
# type declaration with entities that refer to themselves, to a file or to one large text used
# thousands of times, in the file or in the audio setup's stored XML, a FIFO, a link to /dev/zero, a folder). Each must be moved aside unchanged ("Vesper.settings.broken", then
# "-2" and so on), the program must start with defaults, quit on SIGTERM with status 0 and write
# fresh settings. A sound file is kept where it is. Everything runs in a temporary home; everything
# started here is stopped here. Exits 77 (skipped) when a tool it needs is missing.
set -euo pipefail
app=$1

wait_seconds=15
show_logs() {
    ls -la "$XDG_CONFIG_HOME" 2> /dev/null || true
    tail -n 20 "$work/app.log" 2> /dev/null || true
}
source "$(dirname "${BASH_SOURCE[0]}")/../support/app-session.sh"
require_tools Xvfb xdotool cmp mkfifo python3

settings=$XDG_CONFIG_HOME/Vesper.settings
fixtures=$work/fixtures
mkdir -p "$fixtures"

start_private_display 26000 1280x1024x24

window_shown() { xdotool search --onlyvisible --name '^Vesper$'; }

# Starts the program, waits for its window, then ends it with SIGTERM and checks how it ended.
run_once() {
    "$app" > "$work/app.log" 2>&1 &
    local pid=$!
    started+=("$pid")
    wait_for window_shown || fail "$1: no window titled Vesper appeared"
    quit_with_sigterm "$pid" "$1"
    wait_for_gone
}
wait_for_gone() { wait_for sh -c '! xdotool search --onlyvisible --name "^Vesper\$"'; }

header='<?xml version="1.0" encoding="UTF-8"?>'
{ echo "$header"; printf '<PROPERTIES>'; printf '<a>%.0s' $(seq 100000); printf '</PROPERTIES>'; } > "$fixtures/nested"
printf '%s\n<PROPERTIES><VALUE name="x" val="1"/><?x y?>t</PROPERTIES>' "$header" > "$fixtures/instruction-in-element"
printf '%s\n<PROPERTIES><VALUE name="audioSetup" val="&lt;a&gt;&lt;?x y?&gt;t&lt;/a&gt;"/></PROPERTIES>' "$header" \
    > "$fixtures/instruction-in-audio-setup"
printf '%s\n<PROPERTIES><VALUE name="x" val="\xf0\x9f"/></PROPERTIES>' "$header" > "$fixtures/broken-utf8"
{ printf 'CPRP\x00\x00\x10\x00'; head -c 1024 /dev/zero; } > "$fixtures/binary"
printf '%s\n<!DOCTYPE PROPERTIES [<!ENTITY a "&a;">]><PROPERTIES><VALUE name="x" val="&a;"/></PROPERTIES>' "$header" \
    > "$fixtures/self-referring-entity"
printf '%s\n<!DOCTYPE PROPERTIES [<!ENTITY a SYSTEM "file:///etc/passwd">]><PROPERTIES><VALUE name="x" val="&a;"/></PROPERTIES>' \
    "$header" > "$fixtures/external-entity"
{ printf '%s\n<!DOCTYPE PROPERTIES [<!ENTITY a "%s">]><PROPERTIES><VALUE name="x" val="' "$header" "$(head -c 30000 /dev/zero | tr '\0' x)"
  printf '&a;%.0s' $(seq 2000); printf '"/></PROPERTIES>'; } > "$fixtures/amplified-entity"
entity='&lt;!DOCTYPE a [&lt;!ENTITY e &quot;&amp;e;&quot;&gt;]&gt;&lt;a&gt;&amp;e;&lt;/a&gt;'
printf '%s\n<PROPERTIES><VALUE name="audioSetup" val="%s"/></PROPERTIES>' "$header" "$entity" > "$fixtures/entity-in-audio-setup"
printf '%s\n<PROPERTIES><VALUE name="x" val="text %s"/></PROPERTIES>' "$header" "$entity" > "$fixtures/entity-inside-a-value"

# A broken file is set aside under the next free name, byte for byte.
fixture_names=(nested instruction-in-element instruction-in-audio-setup broken-utf8 binary self-referring-entity
               external-entity amplified-entity entity-in-audio-setup)
aside=("$settings.broken")
for ((n = 2; n <= ${#fixture_names[@]}; n++)); do aside+=("$settings.broken-$n"); done
i=0
for fixture in "${fixture_names[@]}"; do
    cp "$fixtures/$fixture" "$settings"
    run_once "$fixture"
    cmp -s "$fixtures/$fixture" "${aside[i]}" || fail "$fixture: not kept as ${aside[i]}"
    grep -q '<VALUE name="filterState" val="' "$settings" || fail "$fixture: no fresh settings were written"
    i=$((i + 1))
done

# Files that are no regular file are moved aside as they are, never opened.
clear_settings() { rm -rf "$settings" "$settings".broken*; }

# A plug-in state as JUCE's holder stores it in the settings: the state block around the XML text,
# in JUCE's own base64 form, "<size>.<characters>".
stored_state() {
    python3 - "$1" <<'PYTHON'
import struct, sys
text = sys.argv[1].encode()
block = b"VC2!" + struct.pack("<I", len(text)) + text + b"\0"
bits, table = int.from_bytes(block, "little"), ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
print("%d.%s" % (len(block), "".join(table[(bits >> (6 * i)) & 63] for i in range((len(block) * 8 + 5) // 6))))
PYTHON
}
clear_settings
mkfifo "$settings"
run_once fifo
[ -p "$settings.broken" ] || fail "fifo: not moved aside"

clear_settings
ln -s /dev/zero "$settings"
run_once "link to /dev/zero"
[ "$(readlink "$settings.broken")" = /dev/zero ] || fail "link to /dev/zero: not moved aside"

clear_settings
mkdir "$settings"
run_once folder
[ -d "$settings.broken" ] || fail "folder: not moved aside"

# Settings that are sound but store a plug-in state of hostile XML: the file stays, the state is
# ignored and the program starts with its defaults. The state is framed and encoded as JUCE's
# holder stores it (its own base64 form, "<size>.<characters>").
clear_settings
state=$(stored_state '<?xml version="1.0" encoding="UTF-8"?> <!DOCTYPE PARAMS [<!ENTITY a "&xa;">]><PARAMS><PARAM id="wall" value="&a;"/></PARAMS>')
printf '%s\n\n<PROPERTIES>\n  <VALUE name="filterState" val="%s"/>\n</PROPERTIES>\n' "$header" "$state" > "$settings"
hostile_state=$(grep -o 'val="[^"]*"' "$settings")
run_once "hostile stored state"
[ ! -e "$settings.broken" ] || fail "sound settings holding a hostile state were moved aside"
grep -q '<VALUE name="filterState" val="' "$settings" || fail "hostile stored state: no fresh settings were written"
! grep -qF "$hostile_state" "$settings" || fail "hostile stored state: the state was kept instead of the program's own"

# A value that only holds such text after other text is no XML to JUCE's reader, which gives up on
# it at its first character: a string like any other, kept. So are characters XML forbids, which
# JUCE's writer stores as references XML does not allow.
clear_settings
printf '%s\n<PROPERTIES><VALUE name="x" val="text %s &#1;&#27;&#65534;"/></PROPERTIES>' "$header" "$entity" > "$settings"
run_once "entity inside a value"
[ ! -e "$settings.broken" ] || fail "a value of plain text was taken for XML and set aside"
grep -qF "text $entity &#1;&#27;&#65534;" "$settings" || fail "entity inside a value: the value was not kept"

# The settings the released program wrote after "Load a saved state..." of a file whose name holds
# a control character, which JUCE's writer stores as a reference XML does not allow: they stay,
# the sound they hold is the one the program starts with and keeps.
clear_settings
state=$(stored_state '<?xml version="1.0" encoding="UTF-8"?> <PARAMS><PARAM id="mix" value="37.0"/></PARAMS>')
printf '%s\r\n\r\n<PROPERTIES>\r\n  <VALUE name="lastStateFile" val="/home/ada/take&#1;2.vesper"/>\r\n  <VALUE name="filterState" val="%s"/>\r\n</PROPERTIES>\r\n' \
    "$header" "$state" > "$settings"
run_once "a state file name with a control character"
[ ! -e "$settings.broken" ] || fail "settings with a control character in a file name were set aside"
grep -qF 'take&#1;2.vesper' "$settings" || fail "the name of the state file was lost"
python3 - "$settings" <<'PYTHON' || fail "the sound stored in the settings was lost"
import re, sys
count, encoded = re.search(r'name="filterState" val="(\d+)\.([^"]*)"', open(sys.argv[1]).read()).groups()
table = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
bits = sum(table.index(c) << (6 * i) for i, c in enumerate(encoded))
block = bits.to_bytes(int(count), "little")
sys.exit(0 if re.search(rb'id="mix" value="37', block) else 1)
PYTHON

# The settings the program itself wrote are read again and stay where they are.
clear_settings
run_once "first start"
run_once "second start"
[ ! -e "$settings.broken" ] || fail "the program's own settings were moved aside"
grep -q '<VALUE name="filterState" val="' "$settings" || fail "the program's own settings were lost"
echo "standalone settings guard passed"
