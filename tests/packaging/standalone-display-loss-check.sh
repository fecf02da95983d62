#!/usr/bin/env bash
# Ends the standalone program two ways after the same change, a factory program chosen from the
# preset menu of its real window: with SIGTERM, as a session manager does, and by taking its
# display away (the X server ends, as on a logout or a crashed remote session). Each way must keep
# the session: SIGTERM quits with status 0, a lost display ends with status 1 and says the session
# was saved, and both leave the very same settings file, holding the changed state. Everything
# runs in a temporary home; everything started here is stopped here. Exits 77 (skipped) when a tool
# it needs is missing.
set -euo pipefail
app=$1

wait_seconds=20
show_logs() {
    ls -la "$XDG_CONFIG_HOME" 2> /dev/null || true
    tail -n 20 "$work/app.log" 2> /dev/null || true
}
source "$(dirname "${BASH_SOURCE[0]}")/../support/app-session.sh"
require_tools Xvfb xdotool cmp

settings=$XDG_CONFIG_HOME/Vesper.settings

shown() { xdotool search --onlyvisible --name "^$1\$"; }
gone() { ! shown "$1"; }

# Starts the program on a display of its own with no settings yet, and chooses "Funeral", the
# eighth factory program, from the preset bar at the right of the editor's top row.
start_and_change() {
    rm -f "$settings"
    start_private_display "$1" 1024x900x24
    display_pid=${started[-1]}
    "$app" > "$work/app.log" 2>&1 &
    app_pid=$!
    started+=("$app_pid")
    wait_for shown Vesper || fail "$2: no window titled Vesper appeared"
    local window
    window=$(shown Vesper | head -n 1)
    wait_for window_holds_the_editor "$window" || fail "$2: the window did not grow to hold the editor"
    click_until_shown menu xdotool mousemove "$((X + 1 + 314))" "$((Y + HEIGHT - 1 - 560 + 24))" click 1 ||
        fail "$2: a click on the preset bar opened no menu"
    sleep 0.3
    xdotool key --delay 60 $(printf "Down %.0s" $(seq 8)) Return
    wait_for gone menu || fail "$2: the menu stayed open"
}

# Waits for the program to end and sets `status` to its exit status.
wait_for_end() {
    local deadline=$((SECONDS + 10))
    while kill -0 "$app_pid" 2> /dev/null; do
        ((SECONDS < deadline)) || fail "$1: the program did not end"
        sleep 0.2
    done
    status=0
    wait "$app_pid" || status=$?
}

start_and_change 24000 "SIGTERM"
kill -TERM "$app_pid"
wait_for_end "SIGTERM"
((status == 0)) || fail "SIGTERM: the program exited with status $status"
grep -q '<VALUE name="filterState" val="' "$settings" || fail "SIGTERM: the settings hold no plug-in state"
cp "$settings" "$work/after-sigterm.settings"
kill "$display_pid"

start_and_change 24500 "lost display"
kill "$display_pid"
wait_for_end "lost display"
((status == 1)) || fail "lost display: the program exited with status $status, not 1"
grep -q "the connection to the display was lost; the session was saved" "$work/app.log" ||
    fail "lost display: the program did not say that it saved the session"
[ -f "$settings" ] || fail "lost display: no settings file was written"
cmp -s "$work/after-sigterm.settings" "$settings" ||
    fail "lost display: the settings differ from those SIGTERM keeps: $(diff "$work/after-sigterm.settings" "$settings" | head -c 600)"
echo "standalone program kept its session when its display went"
