# Shared by the scripts that run the standalone program as a user would: a temporary home, a
# private X server, and everything started here stopped again on exit. Source it after setting
# `wait_seconds` (how long wait_for waits) and defining `show_logs` (what a failure prints).

# Exits 77 (skipped) when one of the named tools is missing.
require_tools() {
    local tool
    for tool in "$@"; do
        if ! command -v "$tool" > /dev/null; then
            echo "skipped: $tool is not installed"
            exit 77
        fi
    done
}

work=$(mktemp -d)
started=()
stop_everything() {
    local i
    for ((i = ${#started[@]} - 1; i >= 0; i--)); do
        kill "${started[i]}" 2> /dev/null || true
        wait "${started[i]}" 2> /dev/null || true
    done
    rm -rf "$work"
}
trap stop_everything EXIT

fail() {
    echo "FAILED: $*"
    show_logs
    exit 1
}

# Waits up to `wait_seconds` for a command to succeed.
wait_for() {
    local deadline=$((SECONDS + wait_seconds))
    until "$@" > /dev/null 2>&1; do
        ((SECONDS < deadline)) || return 1
        sleep 0.2
    done
}

# A window shows before it takes its size (a while before, in a sanitized build); the editor alone
# is 560 pixels high. Sets X, Y, WIDTH and HEIGHT to the window's geometry.
window_holds_the_editor() {
    eval "$(xdotool getwindowgeometry --shell "$1")"
    [ "$HEIGHT" -gt 560 ]
}

# Clicks (the xdotool command given) until a window called NAME shows. A program still busy starting
# (for a while, in a sanitized build) can drop a click; the next comes after the first had ample time.
click_until_shown() {
    local name=$1
    shift
    local deadline=$((SECONDS + wait_seconds))
    while ((SECONDS < deadline)); do
        "$@" > /dev/null 2>&1 || true
        local next_click=$((SECONDS + 3))
        while ((SECONDS < next_click)); do
            xdotool search --onlyvisible --name "^$name\$" > /dev/null 2>&1 && return 0
            sleep 0.2
        done
    done
    return 1
}

export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
mkdir -p "$XDG_CONFIG_HOME"

# Starts Xvfb on a display number of its own, counting up from the given one (far from :0, where
# GUI tests without DISPLAY would look), and waits until it takes connections.
start_private_display() {
    local number screen=$2
    for ((number = $1 + $$ % 20000; ; number++)); do
        [ -e "/tmp/.X$number-lock" ] && continue
        Xvfb ":$number" -screen 0 "$screen" -nolisten tcp 2> "$work/xvfb.log" &
        started+=($!)
        export DISPLAY=:$number
        wait_for xdotool getmouselocation && return 0
        fail "the virtual display did not start"
    done
}

# Starts a JACK server of the given name on its dummy driver (no sound card needed) and a click
# at 240 BPM on the port click:240_bpm.
start_jack_with_click() {
    export JACK_DEFAULT_SERVER=$1-$$ JACK_NO_AUDIO_RESERVATION=1
    # A client that misses a cycle by more than the timeout is dropped for good; on a loaded machine
    # (or under a sanitizer) the default half second is missed now and then, so allow ten.
    jackd --no-realtime -t 10000 -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 > "$work/jackd.log" 2>&1 &
    started+=($!)
    wait_for jack_lsp || fail "the JACK server did not start"
    jack_metro -n click -b 240 -f 440 -a 0.5 > /dev/null 2>&1 &
    started+=($!)
    wait_for port_exists click:240_bpm || fail "the test signal did not start"
}

port_exists() { jack_lsp | grep -qx "$1"; }
has_ports() { [ "$(jack_lsp "$1" | wc -l)" -ge 4 ]; }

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

# Ends the program with SIGTERM, as a session manager does, and fails unless it quits with status 0.
quit_with_sigterm() {
    local pid=$1 deadline=$((SECONDS + 10))
    kill -TERM "$pid"
    while kill -0 "$pid" 2> /dev/null; do
        ((SECONDS < deadline)) || fail "$2: the program did not quit on SIGTERM"
        sleep 0.2
    done
    wait "$pid" || fail "$2: the program exited with status $? on SIGTERM"
}
