#!/usr/bin/env bash
# Runs the standalone program as a user would, under a virtual display with a JACK server on its
# dummy driver: it opens its window titled "Vesper", registers its JACK ports, keeps its input muted
# on a first start, passes audio once the input is unmuted, allows a second instance, and writes its
# settings file when its window is closed. Everything runs in a temporary home; everything started
# here is stopped here. Exits 77 (skipped) when a tool it needs is missing.
set -euo pipefail
app=$1

wait_seconds=10
show_logs() {
    tail -n 20 "$work"/*.log 2> /dev/null || true
}
source "$(dirname "${BASH_SOURCE[0]}")/../support/app-session.sh"
require_tools Xvfb jackd jack_lsp jack_connect jack_disconnect jack_metro jack_rec xdotool sox

settings=$XDG_CONFIG_HOME/Vesper.settings

start_private_display 23000 1280x1024x24

export JACK_DEFAULT_SERVER=vesper-check-$$ JACK_NO_AUDIO_RESERVATION=1
jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 > "$work/jackd.log" 2>&1 &
started+=($!)
wait_for jack_lsp || fail "the JACK server did not start"

port_exists() { jack_lsp | grep -qx "$1"; }

jack_metro -n click -b 240 -f 440 -a 0.5 > /dev/null 2>&1 &
started+=($!)
wait_for port_exists click:240_bpm || fail "the test signal did not start"

windows() { xdotool search --onlyvisible --name '^Vesper$' 2> /dev/null || true; }
window_count() { windows | wc -l; }
more_windows_than() { [ "$(window_count)" -gt "$1" ]; }
has_ports() { [ "$(jack_lsp "$1" | wc -l)" -ge 4 ]; }

# Starts an instance and waits for one more window titled "Vesper"; sets `app_pid`.
start_app() {
    local before
    before=$(window_count)
    "$app" > "$work/app-$1.log" 2>&1 &
    app_pid=$!
    started+=("$app_pid")
    wait_for more_windows_than "$before" || fail "$1: no window titled Vesper appeared"
}

# Feeds the click, instead of the silent capture ports, into the client's inputs.
route_click_into() {
    local channel
    for channel in 1 2; do
        jack_disconnect "system:capture_$channel" "$1:in_$channel" 2> /dev/null || true
        jack_connect click:240_bpm "$1:in_$channel" || fail "could not connect the click to $1:in_$channel"
    done
}

# The peak of two seconds of the client's output.
peak_of_output() {
    local recording=$work/$2.wav
    jack_rec -f "$recording" -d 2 "$1:out_1" "$1:out_2" > /dev/null 2>&1
    sox "$recording" -n stat 2>&1 | awk '/Maximum amplitude/ { print $3 }'
}

# Whether a measured peak compares with a bound, e.g. `peak_is 0.01 "<" 0.1`; false if nothing was measured.
peak_is() {
    awk -v p="$1" -v bound="$3" -v op="$2" 'BEGIN { if (p !~ /^[0-9.]+$/) exit 1; exit !(op == "<" ? p + 0 < bound + 0 : p + 0 > bound + 0) }'
}

# Closes every window through its own close button (the program draws its title bar itself); each
# window is raised first, as the instances open on top of one another.
close_windows() {
    local window
    for window in $(windows); do
        xdotool windowraise "$window"
        sleep 0.3
        eval "$(xdotool getwindowgeometry --shell "$window")"
        xdotool mousemove --window "$window" $((WIDTH - 20)) 17 click 1
        sleep 0.5
    done
}

wait_for_exit() {
    local pid=$1 deadline=$((SECONDS + 10))
    while kill -0 "$pid" 2> /dev/null; do
        ((SECONDS < deadline)) || fail "$2: the program did not quit when its window was closed"
        sleep 0.2
    done
    wait "$pid" || fail "$2: the program exited with an error"
}

# First start: the settings name only the JACK device type (a machine with a sound card would
# otherwise start on ALSA); the input starts muted.
cat > "$settings" << 'SETTINGS'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"/>
  </VALUE>
</PROPERTIES>
SETTINGS
start_app first
first=$app_pid
wait_for has_ports Vesper || fail "first start: the JACK ports were not registered"
for port in in_1 in_2 out_1 out_2; do
    jack_lsp | grep -qx "Vesper:$port" || fail "first start: no port Vesper:$port"
done
route_click_into Vesper
peak=$(peak_of_output Vesper muted)
peak_is "$peak" "<" 0.0001 || fail "first start: audio came through a muted input (peak $peak)"

close_windows
wait_for_exit "$first" "first start"
[ -f "$settings" ] || fail "no settings file at $settings"
grep -q '<VALUE name="shouldMuteInput" val="1"/>' "$settings" || fail "the settings do not keep the input muted"
grep -q '<VALUE name="filterState" val="' "$settings" || fail "the settings hold no plug-in state"

# The user unmutes the input in the settings; two instances run side by side.
sed -i 's|<VALUE name="shouldMuteInput" val="1"/>|<VALUE name="shouldMuteInput" val="0"/>|' "$settings"
start_app unmuted
unmuted=$app_pid
wait_for has_ports Vesper || fail "second start: the JACK ports were not registered"
route_click_into Vesper
peak=$(peak_of_output Vesper unmuted)
peak_is "$peak" ">" 0.05 || fail "unmuted: no audio came through (peak $peak)"

start_app another
another=$app_pid
[ "$(window_count)" -eq 2 ] || fail "a second instance did not open a second window"

close_windows
wait_for_exit "$unmuted" "unmuted"
wait_for_exit "$another" "second instance"
grep -q '<VALUE name="shouldMuteInput" val="0"/>' "$settings" || fail "the settings lost the unmuted input"
echo "standalone program passed"
