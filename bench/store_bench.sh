#!/bin/sh
# store_bench.sh - compares saving documents through the store with the
# sqlite3 shell's .import of the same rows as CSV, in the same run.
# Builds nothing: give it a build directory that holds bin/store_bench.
#
#   bench/store_bench.sh <build-dir> [count]     (count: 1000000)
set -eu
build=${1:?usage: store_bench.sh <build-dir> [count]}
count=${2:-1000000}
bench="$build/bin/store_bench"
[ -x "$bench" ] || { echo "store_bench.sh: $bench not found (build target store_bench)" >&2; exit 1; }
command -v sqlite3 >/dev/null || { echo "store_bench.sh: sqlite3 shell not found" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$bench" csv "$work/rows.csv" "$count"

now() { date +%s.%N; }

start=$(now)
sqlite3 "$work/import.db" <<SQL
CREATE TABLE rows(amount REAL, price REAL, quantity REAL, date TEXT, customer TEXT, city TEXT, product TEXT, note TEXT);
.mode csv
.import $work/rows.csv rows
SQL
end=$(now)
import_seconds=$(awk "BEGIN { print $end - $start }")

"$bench" save "$work/store.db" "$count" > "$work/save.txt"
save_seconds=$(sed -n 's/^seconds //p' "$work/save.txt")
rss=$(sed -n 's/^peak_rss_kb //p' "$work/save.txt")

"$bench" plain "$work/plain.db" "$count" > "$work/plain.txt"
plain_seconds=$(sed -n 's/^seconds //p' "$work/plain.txt")

printf 'documents           %s\n' "$count"
printf 'sqlite3 .import     %.3f s\n' "$import_seconds"
printf 'plain SQLite        %.3f s (same rows and commits, typed table)\n' "$plain_seconds"
printf 'store save          %.3f s\n' "$save_seconds"
printf 'ratio save/import   %.2f (target: at most 1.50)\n' "$(awk "BEGIN { print $save_seconds / $import_seconds }")"
printf 'ratio save/plain    %.2f\n' "$(awk "BEGIN { print $save_seconds / $plain_seconds }")"
printf 'store peak RSS      %.1f MB (target: under 32 MB)\n' "$(awk "BEGIN { print $rss / 1024 }")"
