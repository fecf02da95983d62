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

export JACK_DEFAULT_SERVER=vesper-headless-$$ JACK_NO_AUDIO_RESERVATION=1
jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 > "$work/jackd.log" 2>&1 &
started+=($!)
wait_for jack_lsp || fail "the JACK server did not start"

jack_metro -n click -b 240 -f 440 -a 0.5 > /dev/null 2>&1 &
started+=($!)
port_exists() { jack_lsp | grep -qx "$1"; }
wait_for port_exists click:240_bpm || fail "the test signal did not start"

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

has_ports() { [ "$(jack_lsp Vesper | wc -l)" -ge 4 ]; }
wait_for has_ports || fail "no JACK ports: the program did not run its audio without a display"
kill -0 "$app_pid" 2> /dev/null || fail "the program ended"

for channel in 1 2; do
    jack_disconnect "system:capture_$channel" "Vesper:in_$channel" 2> /dev/null || true
    jack_connect click:240_bpm "Vesper:in_$channel" || fail "could not connect the click to Vesper:in_$channel"
done
jack_rec -f "$work/out.wav" -d 2 Vesper:out_1 Vesper:out_2 > /dev/null 2>&1
peak=$(sox "$work/out.wav" -n stat 2>&1 | awk '/Maximum amplitude/ { print $3 }')
awk -v p="$peak" 'BEGIN { exit !(p ~ /^[0-9.]+$/ && p + 0 > 0.05) }' || fail "no audio came through (peak $peak)"

kill -TERM "$app_pid"
deadline=$((SECONDS + 10))
while kill -0 "$app_pid" 2> /dev/null; do
    ((SECONDS < deadline)) || fail "the program did not quit on SIGTERM"
    sleep 0.2
done
wait "$app_pid" || fail "the program exited with status $? on SIGTERM"

grep -q '<VALUE name="filterState" val="' "$settings" || fail "the settings hold no plug-in state after SIGTERM"
grep -q '<VALUE name="shouldMuteInput" val="0"/>' "$settings" || fail "the settings lost the unmuted input"
echo "standalone program without a display passed"
