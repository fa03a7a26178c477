#!/usr/bin/env bash
# Side-by-side speed as a user feels it, under Xvfb with Mesa's software GL:
#   start → first frame and → prompt on screen (median of 3), key → changed pixel (median of 20),
#   32 MB of SGR output through the terminal, idle CPU per tab (Ranks included) and by thread,
#   CPU with the window unmapped (as minimized), the Game tab while a hook writes 4 traces a second
#   and after the last, RSS after start,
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
# The shell writes this as it prints its first prompt; the start-up probe waits for it.
export PROMPT_COMMAND="[ -e $work/prompt ] || : > $work/prompt"

# 32 MB of lines thick with SGR: 256-colour and true-colour runs, bold, italic, underline.
python3 - "$work/sgr.txt" <<'PY'
import random, sys
random.seed(1)
words = ["lorem", "ipsum", "dolor", "sit", "amet", "consectetur", "adipiscing", "elit", "sed", "do"]
out, size = [], 0
while size < 32 * 1024 * 1024:
    parts = []
    for _ in range(8):
        n = random.randrange(256)
        r, g, b = (random.randrange(256) for _ in range(3))
        parts.append(f"\x1b[{random.choice([1, 3, 4, 22])};38;5;{n}m{random.choice(words)}\x1b[48;2;{r};{g};{b}m {random.choice(words)}\x1b[0m")
    line = " ".join(parts) + "\n"
    out.append(line)
    size += len(line)
open(sys.argv[1], "w").write("".join(out))
PY
cat >"$work/sgr.sh" <<SH
s=\$(date +%s%N); cat "$work/sgr.txt"; e=\$(date +%s%N); echo \$(( (e - s) / 1000000 )) >"$work/sgr.ms"
SH

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
# CPU seconds of each thread name over a span: "name=ticks ..." before, then the difference.
thread_ticks() { for t in /proc/"$1"/task/*; do echo "$(tr ' ' _ <"$t/comm") $(awk '{ print $14 + $15 }' "$t/stat")"; done | awk '{ s[$1] += $2 } END { for (n in s) print n, s[n] }'; }
thread_report() {
  join <(echo "$1" | sort) <(echo "$2" | sort) | awk -v hz="$hz" '{ d = ($3 - $2) / hz; if (d >= 0.05) printf "    %s %.2f s\n", $1, d }' | sort -k2 -rn
}
rss_mb() { awk '/VmRSS/ { printf "%.0f", $2 / 1024 }' "/proc/$1/status"; }
hz=$(getconf CLK_TCK)

# Starts a program and waits for its window; prints "pid window" (start-up times come from the probe).
launch() {
  local name="$1"; shift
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
  echo "$pid $win"
}

# Three cold starts; the median of each figure the probe prints.
startup() {
  local name="$1"; shift
  : >"$work/$name.start"
  for _ in 1 2 3; do
    ( cd "$HOME/project" && "$work/probe" start "$work/prompt" "$@" 2>/dev/null ) >>"$work/$name.start" || true
    sleep 0.5
  done
  for what in "first frame" "prompt on screen"; do
    local ms; ms=$(grep "^$what " "$work/$name.start" | awk '{ print $(NF-1) }' | sort -n | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)] }')
    echo "start → $what: ${ms:-none} ms"
  done
}

# Runs 32 MB of SGR output through the shell; how long `cat` took, end to end.
throughput() {
  local win="$1"
  rm -f "$work/sgr.ms"
  # Whatever the key probe left on the command line goes first.
  xdotool key --window "$win" ctrl+u
  xdotool type --window "$win" "bash $work/sgr.sh"
  xdotool key --window "$win" Return
  for _ in $(seq 1200); do [[ -s "$work/sgr.ms" ]] && break; sleep 0.1; done
  echo "32 MB of SGR output: $(cat "$work/sgr.ms" 2>/dev/null || echo none) ms"
  xdotool type --window "$win" "clear"
  xdotool key --window "$win" Return
  sleep 1
}

measure() {
  local name="$1"; shift
  read -r pid win < <(launch "$name" "$@")
  xdotool windowmove --sync "$win" 0 0 >/dev/null 2>&1 || true
  xdotool windowsize --sync "$win" 1600 1000 >/dev/null 2>&1 || true
  xdotool windowfocus --sync "$win"
  sleep 2
  echo "RSS after start: $(rss_mb "$pid") MB"
  "$work/probe" "$win" 20 | tail -1 | sed "s/^/key → glyph /" | tee "$work/$name.median"
  throughput "$win"
  if [[ "$name" == ours ]]; then
    for tab in 1:Files 2:Game 3:Quorbs 4:Git 5:Ranks; do
      xdotool key --window "$win" "ctrl+${tab%%:*}"
      sleep 2
      local a; a=$(cpu_ticks "$pid")
      local ta; ta=$(thread_ticks "$pid")
      sleep 10
      local b; b=$(cpu_ticks "$pid")
      echo "idle CPU over 10 s, ${tab#*:} tab: $(echo "scale=2; ($b - $a) / $hz" | bc) s"
      thread_report "$ta" "$(thread_ticks "$pid")"
    done
    # Still on Ranks, the busiest tab: unmapped as a minimized window is, nothing should be drawn.
    xdotool windowunmap --sync "$win"
    sleep 1
    a=$(cpu_ticks "$pid"); sleep 10; b=$(cpu_ticks "$pid")
    echo "CPU over 10 s, Ranks tab, window unmapped: $(echo "scale=2; ($b - $a) / $hz" | bc) s"
    xdotool windowmap --sync "$win"
    xdotool windowfocus --sync "$win"
    # The Game tab while a hook writes 4 traces a second (a Claude Code fixture), then after the last.
    xdotool key --window "$win" ctrl+2
    sleep 1
    local traces="$work/traces.sh" fixture="$root/tests/fixtures/agents/claude/pre-tool-use-1.json"
    cat >"$traces" <<SH
n=0; end=\$(( \$(date +%s) + 14 ))
while [ "\$(date +%s)" -lt "\$end" ]; do
  n=\$((n + 1))
  sed "s/toolu_[A-Za-z0-9_]*/toolu_bench_\$n/; s/\"command\":\"ls\"/\"command\":\"ls \$n\"/" "$fixture" | "$(dirname "$app")/quorbs" hook --cli claude >/dev/null
  sleep 0.25
done
SH
    if [[ -f "$fixture" && -x "$(dirname "$app")/quorbs" ]]; then
      xdotool key --window "$win" ctrl+j
      xdotool type --window "$win" "bash $traces"
      xdotool key --window "$win" Return
      sleep 2
      a=$(cpu_ticks "$pid"); ta=$(thread_ticks "$pid"); sleep 10; b=$(cpu_ticks "$pid")
      echo "Game tab while 4 traces/s arrive, CPU over 10 s: $(echo "scale=2; ($b - $a) / $hz" | bc) s"
      thread_report "$ta" "$(thread_ticks "$pid")"
      sleep 4
      a=$(cpu_ticks "$pid"); sleep 2; b=$(cpu_ticks "$pid")
      echo "Game tab 2-4 s after the last trace, CPU over 2 s: $(echo "scale=2; ($b - $a) / $hz" | bc) s"
    else
      echo "Game tab with traces: no fixture or quorbs next to the program"
    fi
  else
    local a; a=$(cpu_ticks "$pid"); sleep 10; local b; b=$(cpu_ticks "$pid")
    echo "idle CPU over 10 s: $(echo "scale=2; ($b - $a) / $hz" | bc) s"
  fi
  kill "$pid" 2>/dev/null || true
}

echo "== ours"
startup ours "$app"
measure ours "$app"

if ! command -v alacritty >/dev/null; then
  echo "alacritty is not installed; trying the Debian package for the comparison"
  { sudo -n apt-get install -y alacritty || apt-get install -y alacritty; } >/dev/null 2>&1 || true
fi
if command -v alacritty >/dev/null; then
  echo "== alacritty"
  startup alacritty alacritty -o window.dimensions.columns=200 -o window.dimensions.lines=60
  measure alacritty alacritty -o window.dimensions.columns=200 -o window.dimensions.lines=60 2>/dev/null \
    || measure alacritty alacritty
  ours=$(awk '{ print $(NF-1) }' "$work/ours.median")
  theirs=$(awk '{ print $(NF-1) }' "$work/alacritty.median")
  echo "key → glyph ratio, ours / alacritty: $(echo "scale=2; $ours / $theirs" | bc)"
else
  echo "alacritty not available: no ratio"
fi
