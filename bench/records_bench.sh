#!/usr/bin/env bash
# Quoted fields and long records cost unquoted files nothing: builds the
# release tabimport and times its import of generated unquoted delimited
# and fixed-width files against a baseline build, best of five rounds
# with the builds taking turns (bench/records_bench.py).
#
#   bench/records_bench.sh BASELINE_TABIMPORT [--lines N] [--rounds R]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
[ $# -ge 1 ] || { echo "usage: $0 BASELINE_TABIMPORT [--lines N] [--rounds R]" >&2; exit 2; }
baseline=$1
shift
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" >/dev/null
python3 bench/records_bench.py --tabimport "$root/build/release/bin/tabimport" --baseline "$baseline" "$@"
