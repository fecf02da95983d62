#!/usr/bin/env bash
# Uses the preset menu of the standalone program as a user would, in its real window under a
# virtual display, with the mouse and the keyboard only: chooses a factory program, saves it with
# "Save Preset..." and Return, chooses another program, chooses the saved preset again from "Your
# Presets", and saves once more under a typed name. The two saved files must hold the same state,
# and a file saved from the other program must not. Everything runs in a temporary home, and
# everything started here is stopped here. Exits 77 (skipped) when a tool it needs is missing.
set -euo pipefail
app=$1

wait_seconds=20
show_logs() {
    ls -la "$presets" 2> /dev/null || true
    tail -n 20 "$work/app.log" 2> /dev/null || true
}
source "$(dirname "${BASH_SOURCE[0]}")/../support/app-session.sh"
require_tools Xvfb xdotool cmp

presets="$XDG_CONFIG_HOME/Torvik Audio/Vesper/Presets"

start_private_display 3000 1024x900x24

"$app" > "$work/app.log" 2>&1 &
started+=($!)
wait_for xdotool search --onlyvisible --name '^Vesper$' || fail "no window titled Vesper appeared"
window=$(xdotool search --onlyvisible --name '^Vesper$' | head -n 1)

source "$(dirname "${BASH_SOURCE[0]}")/../support/preset-menu.sh"
find_preset_bar

choose Down 8 # "Funeral"
save_as ""
wait_for test -s "$presets/My Preset.vesper" || fail "Return in the save dialog wrote no My Preset.vesper"

choose Down 4 # "Sludge"
save_as "Other"
wait_for test -s "$presets/Other.vesper" || fail "no Other.vesper"
if cmp -s "$presets/My Preset.vesper" "$presets/Other.vesper"; then
    fail "two factory programs saved the same state"
fi

choose Up 4 # "My Preset" under "Your Presets", above "Other"
save_as "Again"
wait_for test -s "$presets/Again.vesper" || fail "no Again.vesper"
cmp -s "$presets/My Preset.vesper" "$presets/Again.vesper" || fail "choosing My Preset did not bring its state back"

echo "saved, listed and chose user presets through the real window"
