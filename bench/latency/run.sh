#!/usr/bin/env bash
# Side-by-side speed as a user feels it, under Xvfb with Mesa's software GL:
#   start → first frame and → prompt on screen, key → changed pixel (median of 20) and CPU per key
#   (whole process and by thread), 32 MB of SGR output through the terminal, idle CPU per tab
#   (Ranks included) and by thread, CPU with the window unmapped (as minimized), the Game tab while
#   a hook writes 4 traces a second (frames per second, gaps, CPU) and after the last, RSS after start,
#   and a resize (grow, then shrink) → first redraw and → settled screen,
# for our program and alacritty (Debian package `alacritty`, installed by scripts/setup --tests), the
# resize for xterm too (Debian package `xterm`, also from scripts/setup --tests), and a cold
# start on the Git tab of a 10, a 10k and a 100k commit history against gitk (Debian package `gitk`,
# also from scripts/setup --tests), and our UI thread's longest busy stretch on opening a 100k-file folder, a
# 100k-commit project and its history and on switching to a 10-file project (target 16 ms), one
# after the other in each of TRIALS (default 3) interleaved trials; the
# end prints the medians over the trials and ours / theirs for each figure both have, with the load.
# Usage: [TRIALS=n] [STEPS=resize|game|start|stalls|idle] bench/latency/run.sh [path to tarvel-quorbs]   (default: build-release,
#        then build-debug). STEPS=resize runs only the resize step, each program on a fresh start;
#        STEPS=start only the cold starts (the first frame against alacritty, the Git tab's history against gitk);
#        STEPS=game only the Game tab with calls arriving, at each size of GAME_SIZES (default
#        "1600x1000 1100x700"); GAME_MODE=factory (chips, rhythm, loom) shows that game;
#        STEPS=stalls only the UI thread's longest busy stretches; STEPS=idle only the idle CPU of each tab;
#        STEPS=history only the Git tab's cold starts against gitk, at each size of HISTORY_SIZES
#        (default "10 10000 100000").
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
# A session bus, as a desktop has: without one, the first program started on the display waits
# for SDL's or GTK's bus autolaunch, and that would be whichever of the two went first.
if command -v dbus-daemon >/dev/null; then
  bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1)
  export DBUS_SESSION_BUS_ADDRESS="$(head -1 <<<"$bus")"
  pids+=("$(tail -1 <<<"$bus")")
fi
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" XDG_STATE_HOME="$work/home/.local/state"
mkdir -p "$HOME/project" "$work/data"
git -C "$HOME/project" init -q
# One project with one terminal, on the Files tab.
export QUORBS_HOME="$work/data"
# Written again before each start: the program saves the tab it was left on.
fresh_state() {
  cat >"$QUORBS_HOME/state.json" <<JSON
{ "projects": [ { "root": "${1:-$HOME/project}", "panes": [ "1" ], "next": 2, "names": {} } ], "active": 0, "tab": "${2:-files}"${GAME_MODE:+, \"game_mode\": \"$GAME_MODE\"} }
JSON
}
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
# One figure of one trial: program, what, value.
record() { echo "$1|$2|$3" >>"$work/results"; }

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
  [[ -n "$win" ]] || { echo "no window from $name" >&2; kill "$pid" 2>/dev/null || true; return 1; }
  echo "$pid $win"
}

# Ends a program started by `launch` and waits until it is gone: ours lets a second start raise
# the first, so the next step's start must not find this one still quitting.
finish() {
  kill "$1" 2>/dev/null || true
  for _ in $(seq 200); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.05; done
  kill -9 "$1" 2>/dev/null || true
}

# One cold start; the figures the probe prints.
startup() {
  local name="$1"; shift
  local out; out=$( cd "$HOME/project" && "$work/probe" start "$work/prompt" "$@" 2>/dev/null || true )
  for what in "first frame" "prompt on screen"; do
    local ms; ms=$(grep "^$what " <<<"$out" | awk '{ print $(NF-1) }' || true)
    echo "start → $what: ${ms:-none} ms"
    [[ -n "$ms" ]] && record "$name" "start → $what (ms)" "$ms"
  done
  sleep 0.5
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
  [[ -s "$work/sgr.ms" ]] && record "$2" "32 MB of SGR output (ms)" "$(cat "$work/sgr.ms")"
  xdotool type --window "$win" "clear"
  xdotool key --window "$win" Return
  sleep 1
}

# With the shell's prompt on screen: the window grown from 1200x760 to 1600x1000 and shrunk back,
# three times, each timed from the request to the first redraw and to the settled screen (the
# probe's XResizeWindow: no window manager runs here); the window is left at 1600x1000.
resize_step() {
  local name="$1" win="$2"
  "$work/probe" resize "$win" 1200 760 >/dev/null || true
  for _ in 1 2 3; do
    for step in "grow 1600 1000" "shrink 1200 760"; do
      read -r how w h <<<"$step"
      local out; out=$("$work/probe" resize "$win" "$w" "$h" || true)
      local first; first=$(awk '/^first redraw/ { print $(NF-1) }' <<<"$out")
      local settled; settled=$(awk '/^settled/ { print $(NF-1) }' <<<"$out")
      echo "resize, $how: first redraw ${first:-none} ms, settled ${settled:-none} ms"
      [[ -n "$first" ]] && record "$name" "resize, $how → first redraw (ms)" "$first"
      [[ -n "$settled" ]] && record "$name" "resize, $how → settled (ms)" "$settled"
    done
  done
  "$work/probe" resize "$win" 1600 1000 >/dev/null || true
}

# The resize step alone, on a fresh start (xterm's only step; every program's with STEPS=resize).
resize_measure() {
  local name="$1"; shift
  # A reference whose window did not show in time (a start on a loaded machine) leaves out its
  # figures for this trial; the other programs' still count.
  read -r pid win < <(launch "$name" "$@") || { echo "no resize figures of $name in this trial"; return 0; }
  xdotool windowmove --sync "$win" 0 0 >/dev/null 2>&1 || true
  sleep 2
  resize_step "$name" "$win"
  finish "$pid"
}

# The Game tab while a hook writes 4 traces a second, then after the last: an agent's reads,
# greps, edits and shell commands on five files of the project (calls.py, in the envelope of
# the Claude Code fixtures), at each window size of GAME_SIZES. Call ids carry the trial and the
# size: the hook drops a call it has already seen.
game_sizes="${GAME_SIZES:-1600x1000 1100x700}"
game_calls() {
  local pid="$1" win="$2" name="$3" a b ta
  xdotool key --window "$win" ctrl+shift+2
  sleep 1
  for size in $game_sizes; do
    xdotool windowsize --sync "$win" "${size%x*}" "${size#*x}" >/dev/null 2>&1 || true
    sleep 1
    local traces="$work/traces.sh" calls="$work/calls-$trial-$size"
    python3 "$here/calls.py" "$root/tests/fixtures/agents" "$HOME/project" "$calls" 56 "$trial-$size"
    cat >"$traces" <<SH
end=\$(( \$(date +%s) + 14 ))
for call in "$calls"/*.json; do
  [ "\$(date +%s)" -lt "\$end" ] || break
  "$(dirname "$app")/quorbs" hook --cli claude <"\$call" >/dev/null
  sleep 0.25
done
SH
    if [[ ! -s "$calls/0001.json" || ! -x "$(dirname "$app")/quorbs" ]]; then
      echo "Game tab with calls: no fixtures or quorbs next to the program"
      return
    fi
    xdotool key --window "$win" ctrl+u
    xdotool type --window "$win" "bash $traces"
    xdotool key --window "$win" Return
    sleep 2
    a=$(cpu_ticks "$pid"); ta=$(thread_ticks "$pid")
    local fr; fr=$("$work/probe" frames "$win" 10 || true)
    b=$(cpu_ticks "$pid")
    echo "Game tab at $size while 4 calls/s arrive, CPU over 10 s: $(echo "scale=2; ($b - $a) / $hz" | bc) s"
    record "$name" "Game tab $size with calls, cores" "$(echo "scale=2; ($b - $a) / $hz / 10" | bc)"
    echo "$fr" | sed 's/^/  /'
    record "$name" "Game tab $size with calls, frames per second" "$(awk '/^frames per second/ { print $NF }' <<<"$fr")"
    record "$name" "Game tab $size with calls, median gap (ms)" "$(awk '/^median gap/ { print $(NF-1) }' <<<"$fr")"
    thread_report "$ta" "$(thread_ticks "$pid")"
    sleep 4
    a=$(cpu_ticks "$pid"); sleep 2; b=$(cpu_ticks "$pid")
    echo "Game tab at $size 2-4 s after the last call, CPU over 2 s: $(echo "scale=2; ($b - $a) / $hz" | bc) s"
    record "$name" "Game tab $size 2-4 s after the last call, cores" "$(echo "scale=2; ($b - $a) / $hz / 2" | bc)"
  done
}

# Idle CPU on each tab in turn, by thread; left on Ranks.
idle_tabs() {
  local pid="$1" win="$2" name="$3" a b ta
  # The terminal has the focus, and there our actions take Ctrl+Shift: plain Ctrl goes to the shell.
  for tab in 1:Files 2:Game 3:Quorbs 4:Git 5:Ranks; do
    xdotool key --window "$win" "ctrl+shift+${tab%%:*}"
    sleep 2
    a=$(cpu_ticks "$pid")
    ta=$(thread_ticks "$pid")
    sleep 10
    b=$(cpu_ticks "$pid")
    echo "idle CPU over 10 s, ${tab#*:} tab: $(echo "scale=2; ($b - $a) / $hz" | bc) s"
    record "$name" "idle CPU over 10 s, ${tab#*:} tab (s)" "$(echo "scale=2; ($b - $a) / $hz" | bc)"
    thread_report "$ta" "$(thread_ticks "$pid")"
  done
}

measure() {
  local name="$1"; shift
  read -r pid win < <(launch "$name" "$@")
  xdotool windowmove --sync "$win" 0 0 >/dev/null 2>&1 || true
  xdotool windowsize --sync "$win" 1600 1000 >/dev/null 2>&1 || true
  xdotool windowfocus --sync "$win"
  sleep 2
  local rss; rss=$(rss_mb "$pid")
  echo "RSS after start: $rss MB"
  record "$name" "RSS after start (MB)" "$rss"
  # 20 timed keys, the one that finds the row and the backspaces that rub them out: 42 presses.
  local ka; ka=$(cpu_ticks "$pid")
  local kta; kta=$(thread_ticks "$pid")
  local median; median=$("$work/probe" "$win" 20 | tail -1 | awk '{ print $(NF-1) }' || true)
  local kb; kb=$(cpu_ticks "$pid")
  echo "key → glyph median ${median:-none} ms"
  [[ -n "$median" ]] && record "$name" "key → glyph (ms)" "$median"
  local per_key; per_key=$(echo "scale=2; ($kb - $ka) * 1000 / $hz / 42" | bc)
  echo "CPU per key: $per_key ms"
  record "$name" "CPU per key (ms)" "$per_key"
  thread_report "$kta" "$(thread_ticks "$pid")"
  throughput "$win" "$name"
  resize_step "$name" "$win"
  if [[ "$name" == ours ]]; then
    idle_tabs "$pid" "$win" "$name"
    # Still on Ranks, the busiest tab: unmapped as a minimized window is, nothing should be drawn.
    xdotool windowunmap --sync "$win"
    sleep 1
    a=$(cpu_ticks "$pid"); sleep 10; b=$(cpu_ticks "$pid")
    echo "CPU over 10 s, Ranks tab, window unmapped: $(echo "scale=2; ($b - $a) / $hz" | bc) s"
    record "$name" "CPU over 10 s, window unmapped (s)" "$(echo "scale=2; ($b - $a) / $hz" | bc)"
    xdotool windowmap --sync "$win"
    xdotool windowfocus --sync "$win"
    game_calls "$pid" "$win" "$name"
  else
    local a; a=$(cpu_ticks "$pid"); sleep 10; local b; b=$(cpu_ticks "$pid")
    echo "idle CPU over 10 s: $(echo "scale=2; ($b - $a) / $hz" | bc) s"
    for tab in Files Game Quorbs Git Ranks; do record "$name" "idle CPU over 10 s, $tab tab (s)" "$(echo "scale=2; ($b - $a) / $hz" | bc)"; done
  fi
  finish "$pid"
}

# A linear history of n commits by forty authors, written by fast-import.
make_history() {
  python3 - "$1" "$2" <<'PY'
import subprocess, sys
path, n = sys.argv[1], int(sys.argv[2])
subprocess.run(["git", "init", "-q", "-b", "main", path], check=True)
out, t = [], 1600000000
for i in range(n):
    who = f"Dev {i * 7 % 40} <dev{i * 7 % 40}@example.com>"
    msg = f"Change {i}: adjust module {i % 97}\n"
    out.append(f"commit refs/heads/main\nmark :{i + 1}\ncommitter {who} {t + i * 60} +0000\ndata {len(msg)}\n{msg}")
    if i:
        out.append(f"from :{i}\n")
    out.append(f"M 644 inline f{i % 50}.txt\ndata {len(str(i)) + 1}\n{i}\n\n")
subprocess.run(["git", "-C", path, "fast-import", "--quiet"], input="".join(out).encode(), check=True)
subprocess.run(["git", "-C", path, "checkout", "-q", "main"], check=True)
PY
}

# Cold start on a project of n commits, on the Git tab, against gitk: until the commit list
# first showed the rows it settles on, and until the whole screen each settles on was first
# shown (the probe's damage-timed first frame, then every distinct screen).
history_start() {
  local name="$1" n="$2" rows="$3"; shift 3
  local repo="$work/history-$n"
  [[ -d "$repo" ]] || make_history "$repo" "$n"
  fresh_state "$repo" git
  local out; out=$( cd "$repo" && PROBE_ROWS="$rows" "$work/probe" start - "$@" 2>/dev/null || true )
  for what in "first rows" "settled screen"; do
    local ms; ms=$(grep "^$what " <<<"$out" | awk '{ print $(NF-1) }' || true)
    echo "history of $n commits, start → $what: ${ms:-none} ms"
    [[ -n "$ms" ]] && record "$name" "history of $n commits, start → $what (ms)" "$ms"
  done
  sleep 0.5
}

# The UI thread's longest busy stretch while each step's work lands (the program writes every
# stretch of 4 ms or more to QUORBS_STALL_LOG once its first frame is out): started on a folder of
# 100k files, then a click on a project of 100k commits, its Git tab, and a click on a 10-file project.
stall_log="$work/stalls.log"
stall_lines() { wc -l <"$stall_log" 2>/dev/null || echo 0; }
# The longest stretch written after the log's first $2 lines, as step $1, and the most time on a
# core of any of them (the rest of a stretch went to other programs on a busy machine).
stall_step() {
  local ms; ms=$(tail -n +"$(( $2 + 1 ))" "$stall_log" | awk 'BEGIN { m = 0; c = 0 } $2 > m { m = $2 } $3 > c { c = $3 } END { print m, c }')
  echo "longest UI-thread busy stretch, $1: ${ms% *} ms, most on a core ${ms#* } ms (target 16)"
  record ours "longest UI busy stretch, $1 (ms)" "${ms% *}"
  record ours "longest UI busy stretch on a core, $1 (ms)" "${ms#* }"
}
make_folder() {
  python3 - "$1" <<'PY'
import os, sys
root = sys.argv[1]
os.makedirs(root)
for d in range(100):
    folder = root if d == 0 else os.path.join(root, f"module_{d:02}")
    os.makedirs(folder, exist_ok=True)
    for f in range(1000):
        with open(os.path.join(folder, f"file_{f:04}.txt"), "w") as out:
            out.write(f"{d} {f}\n")
PY
}
# The sidebar's rows of the second and third project (under the first, its terminal and "New
# terminal" while it is open; the third under the second's once that is), window-relative.
second_project="70 212" third_project="70 242"
stall_steps() {
  local big="$work/folder-100k" small="$work/small"
  [[ -d "$big" ]] || make_folder "$big"
  [[ -d "$work/history-100000" ]] || make_history "$work/history-100000" 100000
  if [[ ! -d "$small" ]]; then
    mkdir -p "$small"; for i in $(seq 10); do echo "$i" >"$small/f$i.txt"; done
    git -C "$small" init -q; git -C "$small" add -A; git -C "$small" -c user.name=b -c user.email=b@b commit -qm one
  fi
  cat >"$QUORBS_HOME/state.json" <<JSON
{ "projects": [ { "root": "$big", "panes": [ "1" ], "next": 2, "names": {} }, { "root": "$work/history-100000", "panes": [ "1" ], "next": 2, "names": {} },
  { "root": "$small", "panes": [ "1" ], "next": 2, "names": {} } ], "active": 0, "tab": "files" }
JSON
  : >"$stall_log"
  export QUORBS_STALL_LOG="$stall_log"
  read -r pid win < <(launch ours "$app")
  unset QUORBS_STALL_LOG
  xdotool windowmove --sync "$win" 0 0 >/dev/null 2>&1 || true
  xdotool windowsize --sync "$win" 1600 1000 >/dev/null 2>&1 || true
  sleep 8
  stall_step "open a 100k-file folder" 0
  local n; n=$(stall_lines)
  xdotool mousemove --window "$win" $second_project click 1
  sleep 8
  stall_step "open a 100k-commit project" "$n"
  n=$(stall_lines)
  xdotool key --window "$win" ctrl+shift+4
  sleep 8
  stall_step "its history" "$n"
  n=$(stall_lines)
  xdotool mousemove --window "$win" $third_project click 1
  sleep 5
  stall_step "switch to a 10-file project" "$n"
  finish "$pid"
}

history_steps() {
  for n in ${HISTORY_SIZES:-10 10000 100000}; do
    echo "-- history of $n commits: ours, then gitk"
    # The box of each program's commit list, as fractions of its window.
    history_start ours "$n" "0.24 0.12 0.45 0.95" "$app"
    command -v gitk >/dev/null && history_start gitk "$n" "0 0.05 0.34 0.24" gitk
  done
}

alacritty=(alacritty -o window.dimensions.columns=200 -o window.dimensions.lines=60)
command -v alacritty >/dev/null || { echo "alacritty is not installed (scripts/setup --tests installs it): ours alone"; alacritty=(); }
xterm=(xterm -geometry 200x60)
command -v xterm >/dev/null || { echo "xterm is not installed (scripts/setup --tests installs it): no resize figures of it"; xterm=(); }
# Ours alone on a fresh start, its window at the top left (at size $2 if given) and focused,
# through the step $1 (given the pid, the window and the name).
ours_alone() {
  fresh_state
  read -r pid win < <(launch ours "$app")
  xdotool windowmove --sync "$win" 0 0 >/dev/null 2>&1 || true
  if [[ -n "${2:-}" ]]; then xdotool windowsize --sync "$win" "${2%x*}" "${2#*x}" >/dev/null 2>&1 || true; fi
  xdotool windowfocus --sync "$win"
  sleep 2
  "$1" "$pid" "$win" ours
  finish "$pid"
}
trials="${TRIALS:-3}"
for trial in $(seq "$trials"); do
  echo "== trial $trial of $trials, load $(cut -d' ' -f1-3 /proc/loadavg)"
  if [[ "${STEPS:-}" == resize ]]; then
    fresh_state
    echo "-- ours"; resize_measure ours "$app"
    [[ ${#alacritty[@]} -gt 0 ]] && { echo "-- alacritty"; resize_measure alacritty "${alacritty[@]}" 2>/dev/null; }
    [[ ${#xterm[@]} -gt 0 ]] && { echo "-- xterm"; resize_measure xterm "${xterm[@]}" 2>/dev/null; }
    continue
  fi
  if [[ "${STEPS:-}" == game ]]; then
    echo "-- ours, Game tab with calls"
    ours_alone game_calls
    continue
  fi
  if [[ "${STEPS:-}" == idle ]]; then
    echo "-- ours, idle on each tab"
    ours_alone idle_tabs 1600x1000
    continue
  fi
  if [[ "${STEPS:-}" == stalls ]]; then
    echo "-- UI-thread stalls: ours"
    stall_steps
    continue
  fi
  if [[ "${STEPS:-}" == history ]]; then
    history_steps
    continue
  fi
  echo "-- ours"
  fresh_state
  startup ours "$app"
  if [[ "${STEPS:-}" == start ]]; then
    [[ ${#alacritty[@]} -gt 0 ]] && { echo "-- alacritty"; startup alacritty "${alacritty[@]}"; }
    history_steps
    continue
  fi
  fresh_state
  measure ours "$app"
  if [[ ${#alacritty[@]} -gt 0 ]]; then
    echo "-- alacritty"
    startup alacritty "${alacritty[@]}"
    measure alacritty "${alacritty[@]}" 2>/dev/null
  fi
  if [[ ${#xterm[@]} -gt 0 ]]; then
    echo "-- xterm"
    resize_measure xterm "${xterm[@]}" 2>/dev/null
  fi
  history_steps
  echo "-- UI-thread stalls: ours"
  stall_steps
done

echo "== medians over $trials trials (load at the end $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores)"
python3 - "$work/results" <<'PY'
import statistics, sys
figures = {}
for line in open(sys.argv[1]):
    name, what, value = line.rstrip("\n").split("|")
    try:
        figures.setdefault(what, {}).setdefault(name, []).append(float(value))
    except ValueError:
        pass
for what, by in figures.items():
    ours = statistics.median(by["ours"]) if "ours" in by else None
    row = f"{what}: ours {ours:g}" if ours is not None else f"{what}:"
    for ref in ("alacritty", "xterm", "gitk"):
        if ref not in by:
            continue
        theirs = statistics.median(by[ref])
        row += f", {ref} {theirs:g}"
        if ours is not None and theirs > 0:
            row += f", ratio {ours / theirs:.2f}"
    print(row)
PY
