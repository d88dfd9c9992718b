#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test; then builds what is
# installed in the release preset and tries the install, the Debian
# package, the manual page and the bash completion (tests/install/);
# last, clang-tidy over the project's code (scripts/tidy.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
# Each step says how long it took: the whole run must stay short on a
# small machine.
step() {
    local name=$1 start=$SECONDS
    shift
    "$@"
    echo "test.sh: $name took $((SECONDS - start)) s" >&2
}
step "installing what is missing" bash scripts/install-deps.sh
cmake --preset test >/dev/null
step "the sanitizer build" cmake --build --preset test -j "$(nproc)"
step "the tests" ctest --preset test -j "$(nproc)"

cmake --preset release >/dev/null
step "the release build" cmake --build --preset release -j "$(nproc)" --target tabimport tabfilter
passed=0 failed=0
check() {
    if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
}
for test in tests/install/*_test.sh; do
    check bash "$test" build/release
done
start=$SECONDS
check bash scripts/tidy.sh build/test "$(nproc)"
echo "test.sh: clang-tidy took $((SECONDS - start)) s" >&2
echo "install, package and tidy checks: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
