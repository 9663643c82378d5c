#!/usr/bin/env bash
# Builds the fuzz targets with clang into build-fuzz/ and runs each for the
# given seconds (default 300) on its seed corpus fuzz/corpus/<name>, growing a
# working corpus in build-fuzz/corpus/<name>. Prints one line a target: its
# executions and whether it held; a crash leaves its input in build-fuzz/ and
# fails the run.
#   fuzz/run.sh [seconds] [target ...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-300}
shift || true
targets=("$@")
if ((${#targets[@]} == 0)); then
  targets=(records board command_line line_config dos_path telnet door32 caller_input key_decoder
    ansi_console)
fi

cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DWITH_FUZZERS=ON >/dev/null
cmake --build build-fuzz --target fuzz_targets -j "$(nproc)" >/dev/null

failed=0
for name in "${targets[@]}"; do
  mkdir -p "build-fuzz/corpus/$name"
  log="build-fuzz/fuzz_$name.log"
  if "build-fuzz/fuzz/fuzz_$name" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="build-fuzz/crash_${name}_" "build-fuzz/corpus/$name" \
      "fuzz/corpus/$name" >"$log" 2>&1; then
    verdict=held
  else
    verdict="FAILED (see $log)"
    failed=1
  fi
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  printf '%-14s %12s executions in %4s s  %s\n' "$name" "${executions:-?}" "$seconds" "$verdict"
done
exit $failed
