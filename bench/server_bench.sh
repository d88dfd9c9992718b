#!/usr/bin/env bash
# Server store benchmark: builds the release tabimport, starts a throwaway
# PostgreSQL server (default settings, fsync on; scripts/pg_test_server.sh),
# runs bench/server_bench.py against it (the server store against gawk |
# psql \copy, against the SQLite file, -j N), and stops the server on
# every exit path.
#
#   bash bench/server_bench.sh [--lines N] [--file-lines N] [--runs N] [--peer-only]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh gawk
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target tabimport tabfilter >/dev/null
state=$(mktemp -u /tmp/tabimport-bench-pg.XXXXXX)
trap 'bash scripts/pg_test_server.sh stop "$state"' EXIT
bash scripts/pg_test_server.sh start "$state" >/dev/null
py=/usr/bin/python3; [ -x "$py" ] || py=python3
PYTHONPATH="$root/bench" "$py" bench/server_bench.py --tabimport "$root/build/release/bin/tabimport" \
  --address "$(cat "$state.address")" --psql "$(cat "$state.psql")" "$@"
