#!/usr/bin/env bash
# End-to-end import benchmark: builds the release tabimport and compares
# it with gawk + sqlite3 and with pandas on a generated 1,000,000-line
# fixed-width file. Prints, best of three runs each, the times, the
# database sizes, the time of summing one item and their ratios, and the
# peak memory at two sizes; and, for reference, SQLite alone saving as
# many rows with the same commits. Then the same for a quoted CSV file
# against sqlite3 .import --csv and pandas read_csv + to_sql.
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
