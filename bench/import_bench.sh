#!/usr/bin/env bash
# End-to-end import benchmark: builds the release tabimport and compares
# it with gawk + sqlite3 and with pandas on a generated 1,000,000-line
# fixed-width file. Prints, best of three runs each, the times, the
# database sizes, the time of summing one item and their ratios, and the
# peak memory at two sizes; and, for reference, SQLite alone saving as
# many rows with the same commits. Then the same for a quoted CSV file
# against sqlite3 .import --csv and pandas read_csv + to_sql. Then the
# server store on a throwaway PostgreSQL server (default settings, on a
# Unix socket only) against gawk | psql \copy of a typed table.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh gawk python3-pandas
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" >/dev/null
py=/usr/bin/python3; [ -x "$py" ] || py=python3
"$py" bench/import_bench.py --tabimport "$root/build/release/bin/tabimport" \
    --store-bench "$root/build/release/bin/store_bench" "$@"
# Quoted CSV (bench/import_csv_bench.py).
"$py" bench/import_csv_bench.py --tabimport "$root/build/release/bin/tabimport"
# The server store (bench/server_bench.py --peer-only; bench/server_bench.sh
# runs the rest): a server of its own, stopped on every exit path.
server_section() {
  local state
  state=$(mktemp -u /tmp/tabimport-bench-pg.XXXXXX)
  trap 'bash scripts/pg_test_server.sh stop "'"$state"'"' EXIT
  bash scripts/pg_test_server.sh start "$state" >/dev/null
  PYTHONPATH="$root/bench" "$py" bench/server_bench.py --peer-only --tabimport "$root/build/release/bin/tabimport" \
    --address "$(cat "$state.address")" --psql "$(cat "$state.psql")"
}
server_section
