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
status=0
for test in tests/install/*_test.sh; do
    bash "$test" build/release || status=1
done
bash scripts/tidy.sh build/test "$(nproc)" || status=1
exit $status
