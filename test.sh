#!/usr/bin/env bash
# Sets up, builds and runs every test suite. Window suites run under Xvfb.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup --tests

jobs=$(nproc)
# More compile jobs than cores, as ninja's default: on a machine busy with other work the
# build's share of the cores grows with its jobs. A few more go to the sanitized build;
# together they stay within memory (a batch of the app takes about 1.2 GB).
build_jobs=$(( jobs + 2 ))
# With one job on two cores the sanitized build and its suites ran on alone for minutes after
# everything else had finished.
sanitized_jobs=$(( jobs > 4 ? jobs / 2 : 2 ))
# Let ccache share objects between checkouts in other folders (CI builds a fresh clone).
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
werror=OFF debug_info=ON
# CI reads no backtraces from the main build; the sanitized one keeps its line tables.
[ -n "${CI:-}" ] && werror=ON debug_info=OFF

# Benchmarks are built on request (TARVEL_BENCH=ON ./test.sh), not in every run: the cold build must
# stay within the CI budget on two cores.
cmake -S . -B build-debug -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARVEL_WERROR=$werror -DTARVEL_DEBUG_INFO=$debug_info -DTARVEL_BENCH=${TARVEL_BENCH:-OFF} >/dev/null
# The sanitized build links these parsers of the main build.
cmake --build build-debug -j "$build_jobs" --target tarvel_grammars

# The headless libraries that read what comes from outside (files, terminals, agents'
# payloads, git, source text, downloads, the network) once more, built by clang with
# AddressSanitizer and UBSan and with the fuzzer's coverage: their unit suites run on
# them, and so do the fuzz targets, each a few seconds over its seeds and regression
# inputs. The terrain, the texts and the sound work only on what the program makes
# itself; their suites run in the main build alone. A longer fuzz
# run is `fuzz/run.sh build-fuzz 600` after this. That build runs beside the main
# build and its suites with a few jobs of its own. It keeps the ordinary priority:
# beside other busy work on the machine a niced build would get almost no time.
sanitized=()
[ "${TARVEL_SKIP_SANITIZE:-}" != 1 ] && sanitized+=(unit_tests)
[ "${TARVEL_SKIP_FUZZ:-}" != 1 ] && sanitized+=(fuzz)
logs=$(mktemp -d)
# The suites' repositories, homes and fake downloads go here, gone with a passing run and kept
# for a look after a failing one: thousands of them a run would otherwise stay in /tmp.
scratch=$(mktemp -d -t tarvel-tests-XXXXXX)
sanitized_pid= lane_pids=() status=1
# Under errexit a kill of a lane already gone would end the trap, and so the run, with a failure.
trap '[ -z "$sanitized_pid" ] || kill "$sanitized_pid" 2>/dev/null || true; [ ${#lane_pids[@]} = 0 ] || kill "${lane_pids[@]}" 2>/dev/null || true; rm -rf "$logs"; if [ $status = 0 ] || [ -z "$(ls -A "$scratch")" ]; then rm -rf "$scratch"; else echo "the suites left their files in $scratch"; fi' EXIT
export TMPDIR="$scratch"
if [ ${#sanitized[@]} -gt 0 ]; then
  # The parsers are compiled once, by the main build.
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARVEL_WERROR=$werror \
    -DTARVEL_FUZZ=ON -DTARVEL_HEADLESS_ONLY=ON -DTARVEL_SANITIZE=address,undefined -DTARVEL_DEBUG_OPTIMIZE=-O0 \
    -DTARVEL_SUITES="base;term;hive;git;syntax;account;update;quorbs" \
    -DTARVEL_GRAMMARS_ARCHIVE="$PWD/build-debug/src/libtarvel_grammars.a" >/dev/null
  # Its suites and the fuzz runs follow its build at once, beside the main build's tail.
  sanitized_run() {
    cmake --build build-fuzz -j "$sanitized_jobs" --target "${sanitized[@]}" || { echo "build-fuzz: failed"; return 1; }
    local failed=0
    if [ "${TARVEL_SKIP_SANITIZE:-}" != 1 ]; then
      # Left out there: tests that run every grammar or feed megabytes through paths shorter tests
      # cover (the parsers themselves are not sanitized): sanitized at -O0 they took minutes.
      local long_repeats='^(HighlightConfigs\.EveryLanguageWithAGrammarCompiles|Highlight\.(EveryConfiguredLanguageColoursASnippet|HandLexersSeeTheFlagWithinOneLongLine)|TraceTailTest\.ALargeBacklogIsReadInBoundedSteps)$'
      UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ctest --test-dir build-fuzz -L unit -E "$long_repeats" -j "$jobs" --output-on-failure || failed=1
    fi
    if [ "${TARVEL_SKIP_FUZZ:-}" != 1 ]; then
      fuzz/run.sh build-fuzz 3 || failed=1
    fi
    return $failed
  }
  sanitized_run >"$logs/sanitized.log" 2>&1 &
  sanitized_pid=$!
fi
# What the window suites run is built first, so that their lanes (mostly waiting on the program)
# go on beside the rest of the build and the headless suites.
cmake --build build-debug -j "$build_jobs" --target tarvel-quorbs quorbs gui_window_test app_window_test

status=0
# Window tests run one at a time in each lane, and every lane has an X server of its
# own, since focus belongs to the server: the lanes share out the window tests and
# one more runs the program under weston, headless (no seat) and nested in an X
# server (with a seat). Much of a window test is waiting, so lanes help on two cores.
# The window suites have a test list of their own: a lane's ctest reads no list that the
# build beside it is still writing.
lanes=${TARVEL_WINDOW_LANES:-$(( jobs < 4 ? 2 : 4 ))}
ctest --test-dir build-debug/window -N >/dev/null
lane_names=()
start_lane() { # name command...
  local name=$1; shift
  xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" sh -c 'touch "$0"; exec "$@"' "$logs/$name.up" "$@" >"$logs/$name.log" 2>&1 &
  lane_pids+=($!) lane_names+=("$name")
  # xvfb-run -a picks a free display; the next lane looks once this one holds its own.
  while [ ! -e "$logs/$name.up" ] && kill -0 $! 2>/dev/null; do sleep 0.1; done
}
for ((lane = 1; lane <= lanes; ++lane)); do
  start_lane "window-$lane" ctest --test-dir build-debug/window -I "$lane,,$lanes" --output-on-failure
done
start_lane wayland tests/wayland/window_test.sh build-debug

cmake --build build-debug -j "$build_jobs" || status=1
# Many of these wait on git, shells and sockets rather than the cores.
[ $status = 0 ] && { ctest --test-dir build-debug -LE window -j "$build_jobs" --output-on-failure || status=1; }
if [ -n "$sanitized_pid" ]; then
  wait "$sanitized_pid" || status=1
  sanitized_pid=
  cat "$logs/sanitized.log"
fi
for i in "${!lane_pids[@]}"; do
  wait "${lane_pids[$i]}" || { status=1; echo "${lane_names[$i]}: failed"; }
  cat "$logs/${lane_names[$i]}.log"
done

exit $status
