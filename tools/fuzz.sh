#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# and runs each for a bounded time from its seed corpus in tests/fuzz/corpus/<target>/.
# Prints the executions of every target; fails when any target finds something: a crash,
# a broken invariant, a sanitizer report, a leak, a hang or a runaway memory use.
#
#   tools/fuzz.sh [seconds per target]      default 12: about a minute and a quarter for all six
#
# New inputs and findings stay in the build directory ($FUZZ_BUILD_DIR, default
# build-fuzz), never in the seed corpora of the tree.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh test

seconds=${1:-12}
build=${FUZZ_BUILD_DIR:-build-fuzz}
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPUNTAMOV_FUZZ=ON -DPUNTAMOV_WERROR=ON -DPUNTAMOV_TESTS=OFF -DPUNTAMOV_BENCH=OFF >/dev/null
cmake --build "$build"

# Each target and the longest input worth trying: a number item file spans several
# 512-byte blocks, a catalogue a few 40-byte records.
targets=(
  "number_syntax_fuzz 512"
  "number_items_fuzz 2048"
  "star_record_fuzz 200"
  "key_decoder_fuzz 1024"
  "line_editor_fuzz 1024"
  "render_fuzz 2048"
)

work="$build/fuzz-run"
rm -rf "$work"
found=0
echo "Fuzzing each target for ${seconds}s:"
for entry in "${targets[@]}"; do
  read -r target max_len <<<"$entry"
  dir="$work/$target"
  mkdir -p "$dir/corpus" "$dir/findings"
  status=ok
  if ! "$build/tests/fuzz/$target" "$dir/corpus" "tests/fuzz/corpus/$target" \
      -max_total_time="$seconds" -max_len="$max_len" -timeout=10 -rss_limit_mb=1024 \
      -print_final_stats=1 -artifact_prefix="$dir/findings/" >"$dir/log" 2>&1; then
    status=FOUND
    found=1
  fi
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -n 1)
  printf '  %-20s %12s executions  %s\n' "$target" "${executions:-?}" "$status"
  if [ "$status" != ok ]; then
    { grep -E -A1 'invariant broken' "$dir/log" || true
      grep -E 'ERROR: |runtime error|SUMMARY' "$dir/log" || true; } | head -n 12 | sed 's/^/      /'
    for f in "$dir/findings"/*; do
      [ -e "$f" ] || continue
      echo "      input: $f ($(wc -c <"$f") bytes)"
      od -A d -t x1 -v "$f" | head -n 8 | sed 's/^/        /'
      echo "      again: $build/tests/fuzz/$target $f"
    done
  fi
done
exit "$found"
