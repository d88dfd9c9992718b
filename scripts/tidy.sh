#!/usr/bin/env bash
# Runs clang-tidy (the checks of .clang-tidy) over the project's own
# sources: the module, the host platform, the tabimport program, the
# benchmarks and the tests, with the compile commands of a configured
# build (default build/test). Exits nonzero when a check finds anything.
#
#   scripts/tidy.sh [BUILD_DIR] [JOBS]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build/test}
JOBS=${2:-$(nproc)}
TIDY=${CLANG_TIDY:-clang-tidy-14}
RUN=${RUN_CLANG_TIDY:-run-clang-tidy-14}
[[ -f "$BUILD/compile_commands.json" ]] || { echo "tidy: no $BUILD/compile_commands.json (configure first)" >&2; exit 2; }
# Everything under these folders is the project's own, but for the probe
# of the boundary test, which must not compile.
FILES="^(?!.*/tests/boundary/)$(pwd)/(module|platform|cli|bench|tests)/.*\\.cpp$"
LOG=$(mktemp)
trap 'rm -f "$LOG"' EXIT
status=0
# The build's warning flags are g++'s, and g++ enforces them; clang reads
# some of them more widely (-Wconversion takes in sign changes), so its
# own warnings are left to the compiler and only the checks are run here.
"$RUN" -clang-tidy-binary "$(command -v "$TIDY")" -p "$BUILD" -j "$JOBS" -quiet \
    -extra-arg=-Wno-unknown-warning-option -extra-arg=-Wno-conversion -extra-arg=-Wno-sign-conversion \
    -extra-arg=-Wno-shadow -extra-arg=-Wno-shadow-all "$FILES" >"$LOG" 2>&1 || status=$?
# Keep the findings, not the progress lines.
grep -E 'warning:|error:|note:|^ ' "$LOG" | grep -v '^clang-tidy-14 ' || true
if [[ $status -ne 0 ]] || grep -qE '(warning|error): .*\[[a-z]+-' "$LOG"; then
    echo "tidy: findings above" >&2
    exit 1
fi
echo "tidy: clean"
