#!/usr/bin/env bash
# Runs the standalone program with no display at all (DISPLAY unset), as on a headless machine: it
# must open no window and still run the audio, here through a JACK server on its dummy driver with
# the input unmuted, so a click fed into it comes out; a termination signal then quits it the way
# closing its window does, keeping its state in the settings file. Everything runs in a temporary
# home; everything started here is stopped here. Exits 77 (skipped) when a tool it needs is missing.
set -euo pipefail
app=$1

wait_seconds=10
show_logs() {
    tail -n 20 "$work"/*.log 2> /dev/null || true
}
source "$(dirname "${BASH_SOURCE[0]}")/../support/app-session.sh"
require_tools jackd jack_lsp jack_connect jack_disconnect jack_metro jack_rec sox
unset DISPLAY WAYLAND_DISPLAY

settings=$XDG_CONFIG_HOME/Vesper.settings

start_jack_with_click vesper-headless

cat > "$settings" << 'SETTINGS'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"/>
  </VALUE>
  <VALUE name="shouldMuteInput" val="0"/>
</PROPERTIES>
SETTINGS

"$app" > "$work/app.log" 2>&1 &
app_pid=$!
started+=("$app_pid")

wait_for has_ports Vesper || fail "no JACK ports: the program did not run its audio without a display"
kill -0 "$app_pid" 2> /dev/null || fail "the program ended"

route_click_into Vesper
peak=$(peak_of_output Vesper out)
peak_is "$peak" ">" 0.05 || fail "no audio came through (peak $peak)"

quit_with_sigterm "$app_pid" "without a display"

grep -q '<VALUE name="filterState" val="' "$settings" || fail "the settings hold no plug-in state after SIGTERM"
grep -q '<VALUE name="shouldMuteInput" val="0"/>' "$settings" || fail "the settings lost the unmuted input"
echo "standalone program without a display passed"
