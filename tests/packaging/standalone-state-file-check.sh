#!/usr/bin/env bash
# Uses "Load a saved state..." and "Save current state..." of the standalone program's Options menu,
# in its real window under a virtual display: a state file loads and shows up in the next saved
# state; a FIFO (which hung the load), a link to /dev/zero (which read without end) and a file
# larger than any state block are refused with the error notice, and the program still quits on
# SIGTERM with status 0. Everything runs in a temporary home; everything started here is stopped
# here. Exits 77 (skipped) when a tool it needs is missing.
set -euo pipefail
app=$1

wait_seconds=15
show_logs() {
    tail -n 20 "$work/app.log" 2> /dev/null || true
}
source "$(dirname "${BASH_SOURCE[0]}")/../support/app-session.sh"
require_tools Xvfb xdotool mkfifo

start_private_display 29000 1280x1024x24

shown() { xdotool search --onlyvisible --name "^$1\$"; }
gone() { ! shown "$1"; }

# Opens the Options menu (the button at the left of the title bar the program draws itself) and
# picks an item with Up from the bottom: 2 is "Load a saved state...", 3 "Save current state...".
choose_option() {
    local window
    window=$(shown Vesper | head -n 1)
    click_until_shown menu xdotool mousemove --window "$window" 38 15 click 1 || fail "the Options button opened no menu"
    sleep 0.3
    xdotool key --delay 60 $(printf "Up %.0s" $(seq "$1")) Return
}

# In JUCE's own file dialog: the file name box, a full path and Return twice (the first moves to
# the file's folder, the second chooses it).
choose_file() {
    wait_for shown "$1" || fail "no dialog \"$1\""
    local dialog
    dialog=$(shown "$1")
    xdotool mousemove --window "$dialog" 300 440 click 1
    sleep 0.2
    xdotool key ctrl+a
    xdotool type --delay 10 "$2"
    xdotool key Return
    sleep 0.4
    xdotool key Return
    wait_for gone "$1" || fail "the dialog \"$1\" stayed open for $2"
}

load_state() {
    choose_option 2
    choose_file "Load a saved state" "$1"
}

"$app" > "$work/app.log" 2>&1 &
app_pid=$!
started+=("$app_pid")
wait_for shown Vesper || fail "no window titled Vesper appeared"
wait_for window_holds_the_editor "$(shown Vesper | head -n 1)" || fail "the window did not grow to hold the editor"

# A state block setting wall to 80, then what the program saves after loading it.
text='<?xml version="1.0" encoding="UTF-8"?> <PARAMS><PARAM id="wall" value="80"/></PARAMS>'
{ printf 'VC2!'; printf "\\x$(printf %02x ${#text})\\x00\\x00\\x00"; printf '%s\0' "$text"; } > "$work/wall80.vesper"
load_state "$work/wall80.vesper"
sleep 0.5
gone "Error whilst loading" || fail "a sound state file was refused"
choose_option 3
choose_file "Save current state" "$work/saved.vesper"
wait_for test -s "$work/saved.vesper" || fail "no state was saved"
grep -aq 'id="wall" value="80' "$work/saved.vesper" || fail "the loaded state did not take effect"

mkfifo "$work/fifo.vesper"
ln -s /dev/zero "$work/zero.vesper"
head -c $((65 * 1024)) /dev/zero | tr '\0' ' ' | cat "$work/wall80.vesper" - > "$work/large.vesper"
for refused in fifo zero large; do
    load_state "$work/$refused.vesper"
    wait_for shown "Error whilst loading" || fail "$refused: no error notice"
    xdotool key Return
    wait_for gone "Error whilst loading" || fail "$refused: the error notice stayed open"
done

quit_with_sigterm "$app_pid" "after the refused files"
echo "standalone state files passed"
