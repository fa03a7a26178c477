#!/usr/bin/env bash
# Side-by-side speed as a user feels it, under Xvfb with Mesa's software GL:
#   key → changed pixel (median of 20), idle CPU per tab, start → first frame, RSS after start,
# for our program and, when it is installed (Debian package `alacritty`), for alacritty.
# Usage: bench/latency/run.sh [path to tarvel-quorbs]   (default: build-release, then build-debug)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
app="${1:-}"
if [[ -z "$app" ]]; then
  for b in build-release build-debug; do
    [[ -x "$root/$b/bin/tarvel-quorbs" ]] && { app="$root/$b/bin/tarvel-quorbs"; break; }
  done
fi
[[ -x "$app" ]] || { echo "build tarvel-quorbs first (or pass its path)"; exit 2; }
app="$(realpath "$app")"

work="$(mktemp -d)"
pids=()
# KEEP=1 leaves the logs and the program's data for a look afterwards.
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; [[ -n "${KEEP:-}" ]] && echo "kept $work" || rm -rf "$work"; }
trap cleanup EXIT

c++ -O2 -std=c++20 -o "$work/probe" "$here/probe.cpp" -lX11 -ldl

display=":$(( 90 + RANDOM % 400 ))"
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY="$display"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" XDG_STATE_HOME="$work/home/.local/state"
mkdir -p "$HOME/project" "$work/data"
git -C "$HOME/project" init -q
# One project with one terminal, on the Files tab.
export QUORBS_HOME="$work/data"
cat >"$QUORBS_HOME/state.json" <<JSON
{ "projects": [ { "root": "$HOME/project", "panes": [ "1" ], "next": 2, "names": {} } ], "active": 0, "tab": "files" }
JSON
export QUORBS_QUIET_LAUNCH=1 SHELL=/bin/bash PS1='$ '

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
rss_mb() { awk '/VmRSS/ { printf "%.0f", $2 / 1024 }' "/proc/$1/status"; }
hz=$(getconf CLK_TCK)

# Starts a program, waits for its window; prints "pid window seconds-to-map".
launch() {
  local name="$1"; shift
  local t0; t0=$(date +%s.%N)
  ( cd "$HOME/project" && exec "$@" ) >"$work/$name.log" 2>&1 &
  local pid=$!
  pids+=("$pid")
  local win=""
  for _ in $(seq 800); do
    win=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -1 || true)
    [[ -n "$win" ]] && break
    sleep 0.025
  done
  [[ -n "$win" ]] || { echo "no window from $name" >&2; return 1; }
  local t1; t1=$(date +%s.%N)
  echo "$pid $win $(echo "$t1 - $t0" | bc)"
}

measure() {
  local name="$1"; shift
  read -r pid win mapped < <(launch "$name" "$@")
  xdotool windowmove --sync "$win" 0 0 >/dev/null 2>&1 || true
  xdotool windowsize --sync "$win" 1600 1000 >/dev/null 2>&1 || true
  xdotool windowfocus --sync "$win"
  sleep 2
  echo "== $name"
  echo "window mapped after ${mapped}s"
  echo "RSS after start: $(rss_mb "$pid") MB"
  "$work/probe" "$win" 20 | tail -1 | sed "s/^/key → glyph /" | tee "$work/$name.median"
  if [[ "$name" == ours ]]; then
    for tab in 1:Files 2:Game 3:Quorbs 4:Git; do
      xdotool key --window "$win" "ctrl+${tab%%:*}"
      sleep 2
      local a; a=$(cpu_ticks "$pid")
      sleep 10
      local b; b=$(cpu_ticks "$pid")
      echo "idle CPU over 10 s, ${tab#*:} tab: $(echo "scale=2; ($b - $a) / $hz" | bc) s"
    done
  else
    local a; a=$(cpu_ticks "$pid"); sleep 10; local b; b=$(cpu_ticks "$pid")
    echo "idle CPU over 10 s: $(echo "scale=2; ($b - $a) / $hz" | bc) s"
  fi
  kill "$pid" 2>/dev/null || true
}

measure ours "$app"

if ! command -v alacritty >/dev/null; then
  echo "alacritty is not installed; trying the Debian package for the comparison"
  { sudo -n apt-get install -y alacritty || apt-get install -y alacritty; } >/dev/null 2>&1 || true
fi
if command -v alacritty >/dev/null; then
  measure alacritty alacritty -o window.dimensions.columns=200 -o window.dimensions.lines=60 2>/dev/null \
    || measure alacritty alacritty
  ours=$(awk '{ print $(NF-1) }' "$work/ours.median")
  theirs=$(awk '{ print $(NF-1) }' "$work/alacritty.median")
  echo "key → glyph ratio, ours / alacritty: $(echo "scale=2; $ours / $theirs" | bc)"
else
  echo "alacritty not available: no ratio"
fi
