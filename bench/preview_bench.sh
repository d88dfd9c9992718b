#!/usr/bin/env bash
# Preview benchmark: `tabimport check LAYOUT --data FILE` on a generated
# paginated report of 250,000 and of 1,000,000 lines, with the default
# range (30 lines), a range of every line (--lines 4294967295, printed to
# /dev/null) and with --db on a database file. Prints the time and the
# peak memory of each: a preview's memory stays flat in the file's size
# and in --lines, under 32 MiB for every run over the 1,000,000 lines.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
cmake --preset release >/dev/null
cmake --build --preset release -j 4 --target tabimport tabfilter >/dev/null
program="$root/build/release/bin/tabimport"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export TABIMPORT_SETTINGS="$scratch/settings"

generate() { # LINES FILE: pages of 60 lines, 3 header lines, data lines
    awk -v n="$1" 'BEGIN {
        srand(7); split("East West North South Central", region, " ")
        for (i = 0; i < n; i++) {
            if (i % 60 == 0) { printf "SALES REPORT%60s PAGE %5d\n\n", "", i / 60 + 1
                               printf "REGION       AMOUNT      REP            SOLD\n"; i += 2; continue }
            printf "%-12s%10.2f   %-15s2024-03-%02d\n", region[int(rand() * 5) + 1], rand() * 10000, "Rep" (i % 97), i % 28 + 1
        }
    }' >"$2"
}

cat >"$scratch/report.col" <<'COL'
HEADERLINE 3
LINESPERPAGE 60
Region: START 1 END 12
Amount: START 13 END 22 TYPE N
Rep: START 26 END 40
Sold: START 41 END 50 TYPE D
COL

measure() { # COMMAND...: prints "seconds peak-KB"
    /usr/bin/time -f "%e %M" -o "$scratch/time" "$@" >/dev/null 2>"$scratch/err" || {
        cat "$scratch/err" >&2
        exit 1
    }
    cat "$scratch/time"
}

"$program" import --db "$scratch/docs.db" --format "$scratch/report.col" --quiet "$scratch/report.col" >/dev/null 2>&1 ||
    true
printf '%-10s %-22s %10s %10s\n' lines run seconds "peak KB"
worst=0
for lines in 250000 1000000; do
    generate "$lines" "$scratch/report.txt"
    for run in "--lines 30" "--lines 4294967295" "--lines 4294967295 --db"; do
        args=(check "$scratch/report.col" --data "$scratch/report.txt")
        case "$run" in
            *--db) args+=(--lines 4294967295 --db "$scratch/docs.db") ;;
            *) read -r -a more <<<"$run"; args+=("${more[@]}") ;;
        esac
        best_t="" best_m=""
        for _ in 1 2 3; do # the best of three: the machine may be shared
            read -r t m < <(measure "$program" "${args[@]}")
            if [ -z "$best_m" ] || [ "$m" -lt "$best_m" ]; then best_m=$m; fi
            if [ -z "$best_t" ] || awk -v a="$t" -v b="$best_t" 'BEGIN { exit !(a < b) }'; then best_t=$t; fi
        done
        printf '%-10s %-22s %10s %10s\n' "$lines" "$run" "$best_t" "$best_m"
        if [ "$lines" = 1000000 ] && [ "$best_m" -gt "$worst" ]; then worst=$best_m; fi
    done
done
awk -v m="$worst" 'BEGIN {
    printf "peak memory of a preview over 1,000,000 lines: %.1f MiB (bound 32 MiB): %s\n", m / 1024, m < 32768 ? "within" : "OVER"
    exit !(m < 32768) }'
