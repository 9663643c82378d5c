#!/usr/bin/env bash
# Runs the benchmark suite on the built programs and prints the results table,
# each figure with its reference measured in the same run and their ratio.
#   bench/run.sh [build dir] [runs]     (build, 5)
# Generated boards go to <build dir>/bench/boards (about 1.2 GB, made once).
# The suite takes about four minutes, one of them the intro's cycle; the
# intro's instruction count needs valgrind (./build.sh bench installs it).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-5}
boards="$build/bench/boards"

make_board() {  # name users calls
  local dir="$boards/$1"
  [ -f "$dir/.done-$2-$3" ] && return 0
  rm -rf "$dir"
  "$build/tools/make_board" --generate "$2" "$3" "$dir" "$PWD/$dir" >&2
  touch "$dir/.done-$2-$3"
}
make_board users-10k 10000 1000
make_board users-100k 100000 1000
make_board users-1m 1000000 1000
make_board calls-100k 10000 100000
make_board calls-500k 10000 500000
# Every measurement reads from the page cache.
cat "$boards"/*/USERS.BBS "$boards"/*/LASTCALL.BBS >/dev/null

started=$(date +%s)
{
  echo "| Figure | Value | Reference, same run | Ratio | Target | Holds | Instructions (callgrind, every thread): door / reference (ratio) |"
  echo "|---|---|---|---|---|---|---|"
  "$build/bench/door_bench" "$build/bin" "$build/bench" "$boards" "$runs"
  "$build/bench/intro_bench" "$build/bin" "$build/bench" 3
  echo "profile_intro: the intro's instructions against the emulator's (under a minute)" >&2
  bench/profile_intro.sh "$build" 15 > "$build/bench/profile_intro.txt"
  grep '^|' "$build/bench/profile_intro.txt"
} | tee "$build/bench/results.md"
echo
echo "$(uname -m), $(nproc) cores, $(( $(date +%s) - started )) s; medians of $runs runs" \
  "(of 100 and 20 for the key figures); the table is in $build/bench/results.md"
