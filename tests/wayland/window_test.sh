#!/usr/bin/env bash
# The program under weston. Needs an X server in DISPLAY (xvfb-run): weston's X11 backend gives the
# compositor a seat fed by xdotool; the headless backend has none, which is the case that used to crash.
# usage: window_test.sh <build dir>
set -uo pipefail
bin="$(cd "$1" && pwd)/bin/tarvel-quorbs"
work=$(mktemp -d)
export XDG_RUNTIME_DIR="$work/run" HOME="$work/home"
mkdir -p -m 700 "$XDG_RUNTIME_DIR" "$HOME"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }
pass() { echo "ok: $*"; }

start_weston() { # socket, backend options...
  local socket=$1; shift
  weston --socket="$socket" --use-pixman --idle-time=0 --no-config "$@" >"$work/$socket.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -S "$XDG_RUNTIME_DIR/$socket" ] && return 0; sleep 0.1; done
  echo "weston did not start:"; cat "$work/$socket.log"; exit 1
}

# Light pixels of the program's sidebar, as a fraction of the screen.
sidebar_share() {
  import -window root "$work/shot.png" 2>/dev/null || { echo 0; return; }
  convert "$work/shot.png" -fill black +opaque "srgb(246,241,234)" -fill white -opaque "srgb(246,241,234)" \
    -format '%[fx:mean]' info:
}

# No seat: a clear error and exit 1, not a crash.
start_weston wl-headless --backend=headless-backend.so
out=$(env -u DISPLAY WAYLAND_DISPLAY=wl-headless timeout 30 "$bin" 2>&1); rc=$?
if [ $rc -eq 1 ] && grep -q "offers no keyboard or pointer" <<<"$out"; then pass "no seat reports an error"
else fail "no seat: exit $rc: $out"; fi

# With a seat: first frame through the compositor, then ctrl+q exits 0.
start_weston wl-seat --backend=x11-backend.so --width=1600 --height=1000
before=$(sidebar_share)
env -u DISPLAY WAYLAND_DISPLAY=wl-seat "$bin" >"$work/app.log" 2>&1 &
app=$!; pids+=($app)
share=0
for _ in $(seq 60); do
  share=$(sidebar_share)
  awk -v s="$share" 'BEGIN { exit !(s > 0.02) }' && break
  sleep 0.5
done
if awk -v b="$before" -v s="$share" 'BEGIN { exit !(b < 0.001 && s > 0.02) }'; then pass "window drawn ($share of the screen)"
else fail "window not drawn: sidebar share $before before, $share after"; cat "$work/app.log"; fi

xdotool search --class weston windowfocus --sync 2>/dev/null || xdotool search --name . windowfocus --sync
xdotool key ctrl+q
for _ in $(seq 40); do kill -0 $app 2>/dev/null || break; sleep 0.25; done
if kill -0 $app 2>/dev/null; then fail "ctrl+q left the program running"
else wait $app; rc=$?; [ $rc -eq 0 ] && pass "ctrl+q exits 0" || fail "ctrl+q: exit $rc"; fi
exit $failed
