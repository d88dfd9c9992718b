#!/usr/bin/env bash
# Layout designer benchmark: builds the release tabimport, generates a
# paginated report of 1,000,000 lines and prints how long the designer
# takes from a layout change to the documents of the lines in view, at
# the start, the middle and the end of the file (best and median of
# several changes each), against `check --data` showing the same lines.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j 4 >/dev/null
py=/usr/bin/python3; [ -x "$py" ] || py=python3
"$py" bench/design_bench.py --tabimport "$root/build/release/bin/tabimport" "$@"
