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

wait_for window_holds_the_editor "$window" || fail "the window did not grow to hold the editor"

# The editor fills the bottom of the window, inside a one-pixel border; the preset bar is at the
# right of its top row.
eval "$(xdotool getwindowgeometry --shell "$window")"
bar_x=$((X + 1 + 314))
bar_y=$((Y + HEIGHT - 1 - 560 + 24))

shown() { xdotool search --onlyvisible --name "^$1\$"; }
gone() { ! shown "$1"; }

open_menu() {
    wait_for gone menu || fail "the last menu did not close"
    click_until_shown menu xdotool mousemove "$bar_x" "$bar_y" click 1 || fail "a click on the preset bar opened no menu"
    sleep 0.3 # until it takes the keys
}

# Opens the menu and picks an item with the arrow keys: Down from the top, Up from the bottom.
choose() {
    open_menu
    xdotool key --delay 60 $(printf "$1 %.0s" $(seq "$2")) Return
    wait_for gone menu || fail "the menu stayed open"
}

save_as() {
    choose Up 2 # "Save Preset...", just above "Reveal Presets Folder"
    wait_for shown "Save Preset" || fail "no save dialog"
    sleep 0.3
    # The name field starts with its text selected: typing replaces it.
    [ -z "$1" ] || xdotool type --delay 30 "$1"
    xdotool key Return
    wait_for gone "Save Preset" || fail "the save dialog stayed open"
}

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
