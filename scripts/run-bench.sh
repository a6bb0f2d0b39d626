#!/usr/bin/env bash
# Runs the benchmarks of a release build and prints their figures.
# Usage: scripts/run-bench.sh BUILD_DIR [extra Google Benchmark flags]
set -euo pipefail
build="${1:-build/bench}"
shift || true
exec "$build/bin/quenvarro_bench" --benchmark_counters_tabular=true "$@"
