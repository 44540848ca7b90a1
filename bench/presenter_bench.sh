#!/usr/bin/env bash
# The desktop on a display, idle and repainting: presenter_bench on a virtual X display, then
# the authoring program itself idle on its start page.
#   bench/presenter_bench.sh [BUILD_DIR] [IDLE_SECONDS]
set -euo pipefail
build="${1:-build}"
idle="${2:-20}"
work="$(mktemp -d)"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"
unset DVDSUITE_TEST_ROOT DVDSUITE_HEADLESS WAYLAND_DISPLAY
export DVDSUITE_SETTINGS_ROOT="$work/settings" HOME="$work/home"
mkdir -p "$HOME"
"$build/bin/presenter_bench" "$idle" 60

# The program: answer the update notice and the drive notice, then leave it alone.
"$build/bin/authorstudio" 2>/dev/null &
program=$!
sleep 8
xdotool key Return; sleep 2; xdotool key Return; sleep 5
ticks() { awk '{print $14 + $15}' "/proc/$program/stat"; }
hz=$(getconf CLK_TCK)
before=$(ticks); sleep "$idle"; after=$(ticks)
echo "authorstudio idle on its start page: $(( (after - before) * 1000 / hz )) ms CPU in ${idle} s" \
     "= $(awk -v t=$((after - before)) -v hz="$hz" -v s="$idle" 'BEGIN { printf "%.2f", 100 * t / hz / s }') % of a core"
kill -TERM "$program"; wait "$program" || true
