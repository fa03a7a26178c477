#!/usr/bin/env bash
# Runs every fuzz target built in BUILD/fuzz: first each regression input once,
# then fuzzing for SECONDS per target over its seeds (and the test fixtures
# that fit it). New inputs go to a scratch folder, never into the tree.
#   fuzz/run.sh [BUILD] [SECONDS]     e.g. fuzz/run.sh build-fuzz 600 for a long run
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-fuzz}
seconds=${2:-3}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Fixtures that seed a target besides its own seeds.
declare -A fixtures=(
  [json]="tests/fixtures/cli tests/fixtures/hive"
  [trace]="tests/fixtures/hive"
  [agents]="tests/fixtures/cli"
  [transcript]="tests/fixtures/cli tests/fixtures/agents tests/fixtures/hive/session"
  [term]="tests/fixtures/term"
  [markdown]="tests/fixtures/hive"
  [markdown_layout]="fuzz/seeds/markdown"
)
# Seconds one input may take and its longest length, where a target's inputs must
# stay quick for a short run to reach deep shapes.
declare -A timeouts=(
  [markdown_layout]=2
)
declare -A lengths=(
  [markdown_layout]=4096
)

export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
status=0
for bin in "$build"/fuzz/*_fuzz; do
  name=$(basename "$bin" _fuzz)
  if [ -d "fuzz/regressions/$name" ]; then
    "$bin" -runs=1 fuzz/regressions/"$name"/* >"$scratch/$name.log" 2>&1 \
      || { echo "fuzz: $name: a regression input fails"; cat "$scratch/$name.log"; status=1; continue; }
  fi
  corpus=("$scratch/$name")
  mkdir -p "$scratch/$name"
  [ -d "fuzz/seeds/$name" ] && corpus+=("fuzz/seeds/$name")
  for dir in ${fixtures[$name]:-}; do corpus+=("$dir"); done
  if "$bin" -max_total_time="$seconds" -max_len="${lengths[$name]:-65536}" -timeout="${timeouts[$name]:-10}" -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$scratch/$name-" "${corpus[@]}" >"$scratch/$name.log" 2>&1; then
    echo "fuzz: $name: $(grep -o 'stat::number_of_executed_units: *[0-9]*' "$scratch/$name.log" | grep -o '[0-9]*$') runs"
  else
    echo "fuzz: $name: failed"
    tail -60 "$scratch/$name.log"
    for crash in "$scratch/$name"-*; do
      [ -f "$crash" ] && { mkdir -p fuzz/found; cp "$crash" fuzz/found/; echo "fuzz: input kept in fuzz/found/$(basename "$crash")"; }
    done
    status=1
  fi
done
exit $status
