#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test; then builds what is
# installed in the release preset and tries the install, the Debian
# package, the manual page and the bash completion (tests/install/);
# last, clang-tidy over the project's code (scripts/tidy.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset test >/dev/null
cmake --build --preset test -j "$(nproc)"
ctest --preset test -j "$(nproc)"

cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target tabimport tabfilter
passed=0 failed=0
check() {
    if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
}
for test in tests/install/*_test.sh; do
    check bash "$test" build/release
done
check bash scripts/tidy.sh build/test "$(nproc)"
echo "install, package and tidy checks: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
