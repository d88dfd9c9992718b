#!/bin/sh
# readers_bench.sh - how much a reader that holds a read snapshot open
# slows down an import: the same import into the same kind of database,
# once alone and once while the sqlite3 shell keeps a read transaction
# open for the whole import, in the same run.
# Builds nothing: give it a build directory that holds bin/tabimport.
#
#   bench/readers_bench.sh <build-dir> [lines]     (lines: 300000)
set -eu
build=${1:?usage: readers_bench.sh <build-dir> [lines]}
lines=${2:-300000}
program="$build/bin/tabimport"
[ -x "$program" ] || { echo "readers_bench.sh: $program not found" >&2; exit 1; }
command -v sqlite3 >/dev/null || { echo "readers_bench.sh: sqlite3 shell not found" >&2; exit 1; }
work=$(mktemp -d)
reader=""
trap '[ -n "$reader" ] && kill "$reader" 2>/dev/null; rm -rf "$work"' EXIT
export TABIMPORT_SETTINGS="$work/settings"

awk -v n="$lines" 'BEGIN { for (i = 1; i <= n; i++)
    printf "%-12s%10.2f  %-20s%s\n", "Region" (i % 7), i * 1.25, "Rep" (i % 101), "03/12/1998" }' > "$work/data.txt"
cat > "$work/data.col" <<'COL'
Region: WIDTH 12
Amount: WIDTH 10
(gap): WIDTH 2
Rep: WIDTH 20
Sold: UNTIL ''
COL
printf 'seed\n' > "$work/seed.txt"

now() { date +%s.%N; }

# A database that exists, with one document, and no -wal file left.
seed() {
    rm -f "$1" "$1-wal" "$1-shm"
    "$program" import --quiet --db "$1" --format "$work/data.col" "$work/seed.txt" >/dev/null
}

import_seconds() {
    start=$(now)
    "$program" import --quiet --db "$1" --format "$work/data.col" "$work/data.txt" >/dev/null
    end=$(now)
    awk "BEGIN { print $end - $start }"
}

seed "$work/alone.db"
alone=$(import_seconds "$work/alone.db")

seed "$work/read.db"
mkfifo "$work/shell"
sqlite3 "$work/read.db" < "$work/shell" > "$work/reader.out" &
reader=$!
exec 3> "$work/shell"
printf 'BEGIN;\nSELECT count(*) FROM documents;\n' >&3
# Wait until the shell holds its snapshot.
while [ ! -s "$work/reader.out" ]; do sleep 0.05; done
with=$(import_seconds "$work/read.db")
printf 'SELECT count(*) FROM documents;\nCOMMIT;\n.quit\n' >&3
exec 3>&-
wait "$reader" || true
reader=""
seen=$(sed -n 2p "$work/reader.out")

printf 'lines                          %s\n' "$lines"
printf 'import alone                   %.3f s\n' "$alone"
printf 'import while a reader holds    %.3f s (the reader saw %s document(s) throughout)\n' "$with" "$seen"
printf 'ratio with reader/alone        %.2f (target: at most 2.00)\n' "$(awk "BEGIN { print $with / $alone }")"
