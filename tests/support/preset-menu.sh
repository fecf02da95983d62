# Shared by the scripts that use the preset menu of the standalone program's real window, with the
# mouse and the keyboard only. Source it after app-session.sh, with the program's window shown and
# its id in `window`.

shown() { xdotool search --onlyvisible --name "^$1\$"; }
gone() { ! shown "$1"; }

# The editor fills the bottom of the window, inside a one-pixel border; the preset bar is at the
# right of its top row. Sets bar_x and bar_y.
find_preset_bar() {
    wait_for window_holds_the_editor "$window" || fail "the window did not grow to hold the editor"
    eval "$(xdotool getwindowgeometry --shell "$window")"
    bar_x=$((X + 1 + 314))
    bar_y=$((Y + HEIGHT - 1 - 560 + 24))
}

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

# "Save Preset...", just above "Reveal Presets Folder", then the name typed (nothing: the initial
# "My Preset"; a single BackSpace: no name at all) and Return.
save_as() {
    choose Up 2
    wait_for shown "Save Preset" || fail "no save dialog"
    sleep 0.3
    # The name field starts with its text selected: typing replaces it.
    if [ "$1" = BackSpace ]; then
        xdotool key BackSpace
    elif [ -n "$1" ]; then
        xdotool type --delay 30 "$1"
    fi
    xdotool key Return
    wait_for gone "Save Preset" || fail "the save dialog stayed open"
}

# Waits for the warning of that title, then closes it with Return.
dismiss_warning() {
    wait_for shown "$1" || fail "no warning \"$1\" $2"
    xdotool key Return
    wait_for gone "$1" || fail "the warning \"$1\" stayed open"
}
