#!/usr/bin/env bash
# Runs every benchmark program built under a build directory, one after the other.
#
#   scripts/run-bench.sh <build-dir> [name...]
#
# A benchmark is an executable named *_bench under <build-dir>/bench; naming some runs only those.
# Each one's output goes to the terminal and to <build-dir>/bench-results/<name>.txt. Each run is
# bounded in time (BENCH_TIMEOUT seconds, default 900). Fails when a benchmark fails or none is found.
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 <build-dir> [name...]" >&2
  exit 2
fi
build_dir=$1
shift
timeout_s=${BENCH_TIMEOUT:-900}
case "$timeout_s" in
  ''|*[!0-9]*) echo "run-bench: BENCH_TIMEOUT must be a whole number of seconds" >&2; exit 2 ;;
esac

mapfile -t found < <(find "$build_dir/bench" -type f -perm -u+x -name '*_bench' 2>/dev/null | sort)
targets=()
if [ $# -eq 0 ]; then
  targets=("${found[@]}")
else
  for name in "$@"; do
    match=""
    for target in "${found[@]}"; do
      if [ "$(basename "$target")" = "$name" ]; then match=$target; fi
    done
    if [ -z "$match" ]; then
      echo "run-bench: no benchmark named $name under $build_dir/bench" >&2
      exit 1
    fi
    targets+=("$match")
  done
fi
if [ ${#targets[@]} -eq 0 ]; then
  echo "run-bench: no benchmarks under $build_dir/bench" >&2
  exit 1
fi

results="$build_dir/bench-results"
mkdir -p "$results"
failed=0
summary=()
for target in "${targets[@]}"; do
  name=$(basename "$target")
  log="$results/$name.txt"
  echo "run-bench: $name"
  start=$(date +%s)
  status=0
  timeout "$timeout_s" "$target" 2>&1 | tee "$log" || status=${PIPESTATUS[0]}
  took=$(( $(date +%s) - start ))
  if [ "$status" -ne 0 ]; then
    failed=1
    summary+=("$name: FAILED (exit $status) after ${took}s, see $log")
  else
    summary+=("$name: done in ${took}s, output in $log")
  fi
done

echo "run-bench: summary"
for line in "${summary[@]}"; do echo "  $line"; done
exit $failed
