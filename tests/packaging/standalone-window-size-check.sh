#!/usr/bin/env bash
# The standalone program's window has one size per card, the editor's: it must tell the window
# manager so, with size hints (WM_NORMAL_HINTS) whose smallest and largest size are the window's
# own, as soon as it shows and still after the window was dragged by its title bar (JUCE writes
# the hints afresh whenever it moves the window). Runs in its real window under a virtual display;
# everything runs in a temporary home and everything started here is stopped here. Exits 77
# (skipped) when a tool it needs is missing.
set -euo pipefail
app=$1

wait_seconds=15
show_logs() {
    xprop -id "${window:-0}" WM_NORMAL_HINTS 2> /dev/null || true
    tail -n 20 "$work/app.log" 2> /dev/null || true
}
source "$(dirname "${BASH_SOURCE[0]}")/../support/app-session.sh"
require_tools Xvfb xdotool xprop

start_private_display 25000 1280x1024x24

# Whether the hints fix the window at the size it has now.
size_is_fixed() {
    eval "$(xdotool getwindowgeometry --shell "$window")"
    local hints
    hints=$(xprop -id "$window" WM_NORMAL_HINTS)
    grep -q "program specified minimum size: $WIDTH by $HEIGHT\$" <<< "$hints" &&
        grep -q "program specified maximum size: $WIDTH by $HEIGHT\$" <<< "$hints"
}

"$app" > "$work/app.log" 2>&1 &
app_pid=$!
started+=("$app_pid")
wait_for xdotool search --onlyvisible --name '^Vesper$' || fail "no window titled Vesper appeared"
window=$(xdotool search --onlyvisible --name '^Vesper$' | head -n 1)
wait_for window_holds_the_editor "$window" || fail "the window did not grow to hold the editor"
wait_for size_is_fixed || fail "the shown window's size is not fixed for the window manager"

# The program draws its own title bar; a drag on it moves the window through JUCE.
eval "$(xdotool getwindowgeometry --shell "$window")"
before_x=$X
xdotool mousemove --window "$window" 200 15 mousedown 1 mousemove_relative 20 10 sleep 0.3 \
    mousemove_relative 20 10 sleep 0.3 mouseup 1
wait_for sh -c "[ \"\$(xdotool getwindowgeometry --shell $window | sed -n 's/^X=//p')\" != $before_x ]" ||
    fail "the drag did not move the window"
wait_for size_is_fixed || fail "after a move the window's size is no longer fixed for the window manager"

quit_with_sigterm "$app_pid" "after the checks"
echo "standalone window keeps its size fixed for the window manager"
