#!/usr/bin/env bash
# Uses the preset menu of the standalone program as a careless user would, in its real window under
# a virtual display, with the mouse and the keyboard only: chooses a preset file that holds no
# preset, saves under no name at all, and saves under the name "../../evil". The first two must be
# told in a warning and write nothing; the last must be saved as the visible evil.vesper in the
# presets folder and nowhere else. Everything runs in a temporary home, and everything started here
# is stopped here. Exits 77 (skipped) when a tool it needs is missing.
set -euo pipefail
app=$1

wait_seconds=20
show_logs() {
    find "$HOME" -type f 2> /dev/null || true
    tail -n 20 "$work/app.log" 2> /dev/null || true
}
source "$(dirname "${BASH_SOURCE[0]}")/../support/app-session.sh"
require_tools Xvfb xdotool find

presets="$XDG_CONFIG_HOME/Torvik Audio/Vesper/Presets"
mkdir -p "$presets"
printf 'VC2!not a preset' > "$presets/junk.vesper"

start_private_display 5000 1024x900x24

"$app" > "$work/app.log" 2>&1 &
app_pid=$!
started+=("$app_pid")
wait_for xdotool search --onlyvisible --name '^Vesper$' || fail "no window titled Vesper appeared"
window=$(xdotool search --onlyvisible --name '^Vesper$' | head -n 1)

source "$(dirname "${BASH_SOURCE[0]}")/../support/preset-menu.sh"
find_preset_bar

preset_files() { find "$HOME" -type f -name '*.vesper' | sort; }

choose Up 3 # "junk", the only one under "Your Presets"
dismiss_warning "Preset Not Loaded" "for a file that holds no preset"

save_as BackSpace
dismiss_warning "Preset Not Saved" "for a preset without a name"
[ "$(preset_files)" = "$presets/junk.vesper" ] || fail "saving without a name wrote a file"

save_as "../../evil"
wait_for test -s "$presets/evil.vesper" || fail "../../evil was not saved as evil.vesper"
[ "$(preset_files)" = "$(printf '%s\n' "$presets/evil.vesper" "$presets/junk.vesper")" ] ||
    fail "../../evil wrote other files: $(preset_files)"

quit_with_sigterm "$app_pid" "after the failed choices"
echo "the preset menu told every failure and saved a safe file name"
