#!/usr/bin/env bash
# Runs every libFuzzer target built under a build directory for a bounded time each.
#
#   scripts/run-fuzz.sh <build-dir> <seconds>
#
# A target is an executable named *_fuzz under <build-dir>/fuzz. Its seeds come from a
# corpus/<target>/ folder under fuzz/ when there is one; what it finds goes to a work folder under
# <build-dir>, never into the source tree. Prints executions and time per target and fails if any
# target found a crash.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 <build-dir> <seconds>" >&2
  exit 2
fi
build_dir=$1
seconds=$2
case "$seconds" in
  ''|*[!0-9]*) echo "run-fuzz: seconds must be a whole number" >&2; exit 2 ;;
esac
root=$(cd "$(dirname "$0")/.." && pwd)
work="$build_dir/fuzz-work"
mkdir -p "$work"

mapfile -t targets < <(find "$build_dir/fuzz" -type f -perm -u+x -name '*_fuzz' 2>/dev/null | sort)
if [ ${#targets[@]} -eq 0 ]; then
  echo "run-fuzz: no fuzz targets under $build_dir/fuzz" >&2
  exit 1
fi

failed=0
summary=()
for target in "${targets[@]}"; do
  name=$(basename "$target")
  corpus="$work/$name/corpus"
  artifacts="$work/$name/artifacts"
  mkdir -p "$corpus" "$artifacts"
  seeds=()
  while IFS= read -r dir; do seeds+=("$dir"); done < <(find "$root/fuzz" -type d -path "*/corpus/$name" 2>/dev/null)
  log="$work/$name/last-run.log"
  echo "run-fuzz: $name for ${seconds}s"
  status=0
  # The outer timeout is a backstop; libFuzzer stops itself at max_total_time.
  timeout $((seconds + 120)) "$target" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 \
    -rss_limit_mb=2048 -artifact_prefix="$artifacts/" "$corpus" "${seeds[@]}" >"$log" 2>&1 || status=$?
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  if [ "$status" -ne 0 ]; then
    failed=1
    summary+=("$name: FAILED (exit $status), see $log")
    tail -40 "$log" >&2
  else
    rate="?"
    if [ -n "${execs:-}" ] && [ "$seconds" -gt 0 ]; then rate=$((execs / seconds)); fi
    summary+=("$name: ${execs:-?} executions in ${seconds}s (${rate} per second), clean")
  fi
done

echo "run-fuzz: summary"
for line in "${summary[@]}"; do echo "  $line"; done
exit $failed
