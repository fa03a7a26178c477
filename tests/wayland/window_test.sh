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
  # From the scratch folder: a weston-terminal that a stray click opens starts there, so whatever a
  # test types into it by mistake lands in the scratch folder, never in the checkout.
  (cd "$work" && exec weston --socket="$socket" --use-pixman --idle-time=0 --no-config "$@") >"$work/$socket.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 300); do [ -S "$XDG_RUNTIME_DIR/$socket" ] && return 0; sleep 0.1; done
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

# No display at all: the same, rather than running on with no window anyone can see.
out=$(env -u DISPLAY -u WAYLAND_DISPLAY timeout 30 "$bin" 2>&1); rc=$?
if [ $rc -eq 1 ] && grep -q "cannot open the display" <<<"$out"; then pass "no display reports an error"
else fail "no display: exit $rc: $out"; fi

# With a seat: first frame through the compositor, keys typed into a terminal's shell, the
# clipboard both ways, a drag on the window's top, then ctrl+shift+q (the terminal has focus, so plain ctrl+q is its program's) exits 0.
start_weston wl-seat --backend=x11-backend.so --width=1600 --height=1000
before=$(sidebar_share)
# One project with one terminal; the key input goes to its shell.
project="$HOME/project"
mkdir -p "$project" "$work/data"
git -C "$project" init -q
cat >"$work/data/state.json" <<JSON
{ "projects": [ { "root": "$project", "panes": [ "1" ], "next": 2, "names": {} } ], "active": 0, "tab": "files" }
JSON
(cd "$project" && exec env -u DISPLAY WAYLAND_DISPLAY=wl-seat QUORBS_HOME="$work/data" SHELL=/bin/bash PS1='$ ' "$bin") >"$work/app.log" 2>&1 &
app=$!; pids+=($app)
share=0
for _ in $(seq 60); do
  share=$(sidebar_share)
  awk -v s="$share" 'BEGIN { exit !(s > 0.02) }' && break
  sleep 0.5
done
if awk -v b="$before" -v s="$share" 'BEGIN { exit !(b < 0.001 && s > 0.02) }'; then pass "window drawn ($share of the screen)"
else fail "window not drawn: sidebar share $before before, $share after"; cat "$work/app.log"; fi

focus_weston() { xdotool search --class weston windowfocus --sync 2>/dev/null || xdotool search --name . windowfocus --sync; }
wait_for_file() { for _ in $(seq $((${2:-10} * 4))); do [ -e "$1" ] && return 0; sleep 0.25; done; return 1; }
# The terminal's shell has started in the project (on a busy machine that comes after the first frame).
shell_ready() {
  local pid
  for pid in $(pgrep -x bash); do [ "$(readlink "/proc/$pid/cwd")" = "$project" ] && return 0; done
  return 1
}
for _ in $(seq 240); do shell_ready && break; sleep 0.25; done
# Keys pressed on the X server reach weston's seat, then the program, then the shell.
# As a user would, click into the terminal first: on a busy machine weston may not have
# given the new surface the keyboard yet. A line typed before that is lost, so it is typed again.
typed=0
for _ in 1 2 3; do
  focus_weston
  # Out of weston's window and back in: weston follows the X pointer only from the moment it
  # enters, and one already inside when weston started leaves weston's own pointer on its
  # panel's launcher, where a click opens a terminal of weston's instead.
  xdotool mousemove --sync 1800 1060; sleep 0.2
  xdotool mousemove --sync 800 500; sleep 0.2
  xdotool click 1
  sleep 0.5
  xdotool type --delay 30 'touch typed-under-wayland'; xdotool key Return
  if wait_for_file "$project/typed-under-wayland"; then typed=1; break; fi
done
if [ $typed = 1 ]; then pass "typed keys reach the shell"
else fail "typed keys did not reach the shell"; cat "$work/app.log"; import -window root /tmp/tarvel-wayland-typed.png 2>/dev/null; fi

# Copy: the shell stores into the clipboard (OSC 52) and another Wayland client reads it.
xdotool type --delay 30 "printf '\\e]52;c;%s\\a' \$(printf copied-under-wayland | base64)"; xdotool key Return
copied=
for _ in $(seq 60); do
  sleep 0.5
  copied=$(WAYLAND_DISPLAY=wl-seat timeout 10 wl-paste -n 2>&1)
  [ "$copied" = copied-under-wayland ] && break
done
[ "$copied" = copied-under-wayland ] && pass "copy reaches another client" || fail "copy: wl-paste read '$copied'"
# Paste: another client owns the clipboard, ctrl+shift+v types it into the shell.
WAYLAND_DISPLAY=wl-seat wl-copy --foreground 'touch pasted-under-wayland' 2>/dev/null &
pids+=($!)
for _ in $(seq 60); do
  [ "$(WAYLAND_DISPLAY=wl-seat timeout 10 wl-paste -n 2>/dev/null)" = 'touch pasted-under-wayland' ] && break
  sleep 0.5
done
focus_weston
xdotool mousemove 800 500 click 1
sleep 0.5
xdotool key ctrl+shift+v
# The pasted text comes in its own time; a Return before it only runs an empty line.
pasted=0
for _ in $(seq 20); do
  xdotool key Return
  if wait_for_file "$project/pasted-under-wayland" 4; then pasted=1; break; fi
done
if [ $pasted = 1 ]; then pass "paste from another client reaches the shell"
else fail "paste did not reach the shell"; cat "$work/app.log"; fi

# A drag on the window's top (found by its sidebar): moves the window or does nothing, never a crash.
sidebar_at() {
  import -window root "$work/shot.png" 2>/dev/null
  convert "$work/shot.png" -fill black +opaque "srgb(246,241,234)" -fill white -opaque "srgb(246,241,234)" -format '%@' info: 2>/dev/null
}
at=$(sidebar_at)
if [[ "$at" =~ ^[0-9]+x[0-9]+\+([0-9]+)\+([0-9]+)$ ]]; then
  x=$((BASH_REMATCH[1] + 100)) y=$((BASH_REMATCH[2] + 6))
  xdotool mousemove $x $y mousedown 1; sleep 0.2
  xdotool mousemove $((x + 60)) $((y + 40)); sleep 0.2; xdotool mousemove $((x + 120)) $((y + 80)) mouseup 1
  sleep 0.5
  after=$(sidebar_at)
  kill -0 $app 2>/dev/null && pass "a drag on the window's top leaves the program running (sidebar $at, then $after)" \
    || fail "the program died on a drag"
else fail "no sidebar on the screen to drag by: '$at'"; fi

focus_weston
xdotool key ctrl+shift+q
for _ in $(seq 120); do kill -0 $app 2>/dev/null || break; sleep 0.25; done
if kill -0 $app 2>/dev/null; then fail "ctrl+shift+q left the program running"
else wait $app; rc=$?; [ $rc -eq 0 ] && pass "ctrl+shift+q exits 0" || fail "ctrl+shift+q: exit $rc"; fi
exit $failed
