#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs each for FUZZ_SECONDS on seeds from
# the test fixtures and the corpus. Findings land in BUILD/findings/<target>/;
# each one becomes a regression input under tests/fixtures/fuzz/<target>/.
#   FUZZ_SECONDS   time per target (default 180)
#   FUZZ_TARGETS   which targets (default all)
#   FUZZ_JOBS      parallel fuzzing processes per target (default 1)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${FUZZ_BUILD_DIR:-build/fuzz}
seconds=${FUZZ_SECONDS:-180}
jobs=${FUZZ_JOBS:-1}
corpus=${QUENVARRO_CORPUS:-../shared/corpus}
targets=${FUZZ_TARGETS:-json_parse zip_archive xml_parser workbook_reader format_readers canonical_document masking glob catalog package_reader searched_document discovery_cache}

if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUENVARRO_FUZZ=ON -DQUENVARRO_SANITIZE=ON -DQUENVARRO_BUILD_UI=OFF \
    -DQUENVARRO_BUILD_TESTS=OFF -DQUENVARRO_BUILD_BENCH=OFF
fi
# shellcheck disable=SC2086
cmake --build "$build" -j "${BUILD_JOBS:-2}" --target $(printf 'fuzz_%s ' $targets)

python3 fuzz/make_seeds.py "$build/seeds" tests/fixtures "$corpus"

for target in $targets; do
  work="$build/corpus/$target"
  findings="$build/findings/$target"
  mkdir -p "$work" "$findings"
  regressions="tests/fixtures/fuzz/$target"
  extra=()
  [ -d "$regressions" ] && extra+=("$regressions")
  parallel=()
  [ "$jobs" -gt 1 ] && parallel+=(-jobs="$jobs" -workers="$jobs")
  echo "== $target: ${seconds}s"
  # One second per input at most; memory well above what any reader may use
  # for a small input, so that a blow-up is caught as one.
  "$build/bin/fuzz_$target" -max_total_time="$seconds" -timeout=1 -rss_limit_mb=2048 \
    -malloc_limit_mb=1024 -max_len=1048576 ${parallel[@]+"${parallel[@]}"} \
    -artifact_prefix="$findings/" -print_final_stats=1 \
    "$work" "$build/seeds/$target" ${extra[@]+"${extra[@]}"} 2>&1 | tail -n 25 || true
done
echo "Findings, if any:"
find "$build/findings" -type f | sed 's/^/  /'
