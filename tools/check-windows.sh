#!/usr/bin/env bash
# Checks the Windows x64 deliverables as far as this Linux machine can: builds them
# (tools/build-windows.sh), reads their PE contents, loads the VST3 module in a host of its own
# under wine, runs the standalone program under wine and Xvfb, and lists the audio device types
# JUCE offers there. tools/test.sh runs it after the Linux tests.
# Exits 0 with "skipped: <reason>" only when the MinGW toolchain or wine cannot be installed;
# every other failure fails.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dist=$root/dist/windows
source "$root/tools/deps.sh"
started=$SECONDS

if ! (vesper_install_missing "${vesper_packages[@]}" "${vesper_windows_packages[@]}"); then
    echo "Windows checks skipped: the MinGW-w64 toolchain or wine cannot be installed here"
    exit 0
fi

"$root/tools/build-windows.sh"

work=$(mktemp -d)
xvfb_pid=
cleanup() {
    wineserver -k 2>/dev/null || true
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

failed_steps=()
passed_steps=0
step() {
    local name=$1; shift
    echo "== $name"
    if "$@"; then
        passed_steps=$((passed_steps + 1))
    else
        echo "FAIL $name"
        failed_steps+=("$name")
        return 1
    fi
}

check_pe_contents() {
    python3 "$root/tests/windows/check_pe_contents.py" "$1" "$2" "$root/packaging/windows/Vesper.ico"
}

# A fresh wine prefix on a private X display, shared by the steps below.
start_wine() {
    export WINEPREFIX=$work/prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    exec 3> "$work/display"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    exec 3>&-
    local waited=0
    until [ -s "$work/display" ] || [ $waited -ge 100 ]; do sleep 0.1; waited=$((waited + 1)); done
    [ -s "$work/display" ] || { echo "Xvfb did not start:"; cat "$work/xvfb.log"; return 1; }
    export DISPLAY=:$(head -n1 "$work/display")
    timeout 300 wineboot --init > "$work/wineboot.log" 2>&1 || { echo "wineboot failed:"; tail -n 20 "$work/wineboot.log"; return 1; }
}

run_module_host() {
    timeout 300 wine "$dist/tests/Vst3ModuleCheck.exe" "$(winepath -w "$dist/Vesper.vst3")" 2> "$work/host.log" | tr -d '\r'
    local status=${PIPESTATUS[0]}
    [ "$status" -eq 0 ] || { echo "exit status $status; wine said:"; tail -n 20 "$work/host.log"; }
    return "$status"
}

# Opens the program, waits for its window, asks it to close as Windows does when the user closes
# the window (WM_CLOSE to that window alone; taskkill would send it to every top-level window of
# the process, JUCE's hidden ones too) and expects a clean exit that stores the plug-in state.
run_standalone() {
    wine "$dist/Vesper.exe" > "$work/standalone.log" 2>&1 &
    local pid=$! window= waited=0
    until window=$(xdotool search --name '^Vesper$' 2>/dev/null | head -n1) && [ -n "$window" ] || [ $waited -ge 120 ]; do
        sleep 0.5; waited=$((waited + 1))
    done
    if [ -z "$window" ]; then
        echo "no window titled \"Vesper\" within 60 s"
        kill "$pid" 2>/dev/null || true
        return 1
    fi
    echo "window \"$(xdotool getwindowname "$window")\" open after $((waited / 2)) s"
    # Under wine a WM_CLOSE that arrives while the program is still starting up goes unanswered,
    # so the window first gets a moment, as it would from a user, and a second request follows
    # if the first one is not answered within 30 s.
    sleep 3
    local request
    for request in 1 2; do
        wine "$dist/tests/CloseWindow.exe" Vesper 2>> "$work/standalone.log" || { echo "could not post WM_CLOSE"; break; }
        waited=0
        while kill -0 "$pid" 2>/dev/null && [ $waited -lt 60 ]; do sleep 0.5; waited=$((waited + 1)); done
        kill -0 "$pid" 2>/dev/null || break
        echo "still running 30 s after close request $request"
    done
    if kill -0 "$pid" 2>/dev/null; then
        kill "$pid" 2>/dev/null || true
        return 1
    fi
    local status=0
    wait "$pid" || status=$?
    echo "quit with exit status $status $((waited / 2)) s after close request $request"

    local settings
    settings=$(find "$WINEPREFIX/drive_c/users" -path '*/AppData/Roaming/Vesper/Vesper.settings' | head -n1)
    if [ -z "$settings" ] || ! grep -q 'name="filterState"' "$settings"; then
        echo "no plug-in state in %APPDATA%\\Vesper\\Vesper.settings"
        return 1
    fi
    echo "stored its state in ${settings#"$WINEPREFIX/drive_c/"}"
    [ "$status" -eq 0 ]
}

list_device_types() {
    timeout 120 wine "$dist/tests/DeviceTypesProbe.exe" 2> "$work/probe.log" | tr -d '\r' > "$work/device-types.txt"
    cat "$work/device-types.txt"
    local expected="Windows Audio|Windows Audio (Exclusive Mode)|Windows Audio (Low Latency Mode)|DirectSound"
    local found
    found=$(sed -n 's/^device type: \(.*\) ([0-9]* outputs:.*$/\1/p' "$work/device-types.txt" | paste -sd '|')
    [ "$found" = "$expected" ] || { echo "expected the types: ${expected//|/, }"; return 1; }
}

step "PE contents of the VST3 module" check_pe_contents module "$dist/Vesper.vst3/Contents/x86_64-win/Vesper.vst3" || true
step "PE contents of the program" check_pe_contents program "$dist/Vesper.exe" || true
if step "wine prefix and X display" start_wine; then
    step "VST3 module in a host under wine" run_module_host || true
    step "standalone program under wine" run_standalone || true
    step "audio device types under wine" list_device_types || true
fi

echo "Windows checks: ${passed_steps} steps passed, ${#failed_steps[@]} failed ($((SECONDS - started)) s with the build)"
[ ${#failed_steps[@]} -eq 0 ] || { printf 'failed: %s\n' "${failed_steps[@]}"; exit 1; }
