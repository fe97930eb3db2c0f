#!/usr/bin/env bash
# The service's cost of keeping 30 days of history: bench/nut_daemon_idle.sh
# (CPU per poll cycle, wake-ups, resident memory against a real upsd) run
# with a build that keeps no history, and with this build starting on a full
# 30-day history file. As root, by hand; never under ctest.
#
#   bench/history_service_cost.sh BASE_BUILD_DIR [BUILD_DIR] [SECONDS]
#
# BASE_BUILD_DIR: pylonwatchd built from a commit before the history (for
# example `git archive <commit> | tar -x -C /tmp/pw-base` and a Release
# build of the target pylonwatchd there); BUILD_DIR defaults to build/rel.
set -euo pipefail
cd "$(dirname "$0")/.."
base=${1:?usage: history_service_cost.sh BASE_BUILD_DIR [BUILD_DIR] [SECONDS]}
build=${2:-build/rel}
seconds=${3:-60}
month=$(mktemp)
trap 'rm -f "$month"' EXIT
"$build/bench/HistoryBench" --write-month "$month"
echo "== without history ($base)"
bench/nut_daemon_idle.sh "$base" "$seconds" 2
echo "== with 30 days of history ($build, $(stat -c %s "$month") bytes)"
PW_BENCH_HISTORY=$month bench/nut_daemon_idle.sh "$build" "$seconds" 2
