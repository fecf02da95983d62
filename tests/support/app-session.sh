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
