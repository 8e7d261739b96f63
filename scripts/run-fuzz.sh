#!/usr/bin/env bash
# Runs every libFuzzer target of a BKN_FUZZ build for a while, a few at a time.
#   scripts/run-fuzz.sh BUILD_DIR SECONDS JOBS [TARGET...]
# New inputs go to BUILD_DIR/corpus/<target> (the seeds in fuzz/corpus/<target> are read, not written);
# crashes, leaks and slow inputs land in BUILD_DIR/artifacts/<target>/: copy each one into
# fuzz/corpus/<target>/ with its mend.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?build dir}
seconds=${2:-60}
jobs=${3:-3}
shift 3 || true
if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for f in "$build"/bin/fuzz_*; do targets+=("$(basename "$f" | sed 's/^fuzz_//')"); done
fi
run_one() {
  local build=$1 seconds=$2 t=$3
  mkdir -p "$build/corpus/$t" "$build/artifacts/$t"
  if nice "$build/bin/fuzz_$t" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=5 -max_len=65536 \
      -print_final_stats=1 -artifact_prefix="$build/artifacts/$t/" "$build/corpus/$t" "fuzz/corpus/$t" \
      > "$build/artifacts/$t.log" 2>&1; then
    echo "fuzz_$t: clean ($(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/artifacts/$t.log" | grep -o '[0-9]*$') runs)"
  else
    echo "fuzz_$t: FOUND A FAULT, see $build/artifacts/$t.log and $build/artifacts/$t/"
    return 1
  fi
}
export -f run_one
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ "$build" "$seconds" {}
