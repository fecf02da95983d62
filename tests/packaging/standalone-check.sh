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

start_jack_with_click vesper-check

windows() { xdotool search --onlyvisible --name '^Vesper$' 2> /dev/null || true; }
window_count() { windows | wc -l; }
more_windows_than() { [ "$(window_count)" -gt "$1" ]; }

# Starts an instance and waits for one more window titled "Vesper"; sets `app_pid`.
start_app() {
    local before
    before=$(window_count)
    "$app" > "$work/app-$1.log" 2>&1 &
    app_pid=$!
    started+=("$app_pid")
    wait_for more_windows_than "$before" || fail "$1: no window titled Vesper appeared"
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
