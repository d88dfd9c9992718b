#!/usr/bin/env bash
# Layout inference benchmark: `tabimport infer` on a generated paginated
# fixed-width report of 250,000 and of 1,000,000 lines, beside pandas'
# read_fwf with inferred column specs (infer_nrows=100) on the same file.
# Prints the times, the peak memory and the ratios: infer's memory must
# stay flat as the file grows.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh python3-pandas
py=/usr/bin/python3; [ -x "$py" ] || py=python3
cmake --preset release >/dev/null
cmake --build --preset release -j 6 --target tabimport >/dev/null
program="$root/build/release/bin/tabimport"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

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

measure() { # COMMAND...: prints "seconds peak-KB"
    /usr/bin/time -f "%e %M" -o "$scratch/time" "$@" >/dev/null 2>&1
    cat "$scratch/time"
}

printf '%-10s %10s %10s %10s %10s %10s %10s\n' lines "infer s" "infer KB" "pandas s" "pandas KB" "time x" "memory x"
declare -A peak
for lines in 250000 1000000; do
    generate "$lines" "$scratch/report.txt"
    read -r ti mi < <(measure "$program" infer "$scratch/report.txt" -o "$scratch/report.col")
    read -r tp mp < <(measure "$py" -c 'import sys, pandas; pandas.read_fwf(sys.argv[1], colspecs="infer", infer_nrows=100, header=None)' "$scratch/report.txt")
    peak[$lines]=$mi
    times=$(awk -v a="$ti" -v b="$tp" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "-" }')
    memory=$(awk -v a="$mi" -v b="$mp" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "-" }')
    printf '%-10s %10s %10s %10s %10s %10s %10s\n' "$lines" "$ti" "$mi" "$tp" "$mp" "$times" "$memory"
done
awk -v a="${peak[250000]}" -v b="${peak[1000000]}" \
    'BEGIN { printf "peak memory, 4x the lines: %.2fx (flat is 1.00x)\n", b / a }'

# A published schema of many columns over a file whose first line names
# them: infer --schema at 2,000 and at 4,000 columns, against pandas
# read_fwf with the same column specs. The time must grow with the
# columns, not with their square.
schema() { # COLUMNS FILE
    awk -v n="$1" 'BEGIN { print "column,start,length"; for (i = 0; i < n; i++) printf "C%d,%d,1\n", i, i % 1500 + 1 }' >"$2"
}
awk 'BEGIN { srand(3); line = ""; for (i = 0; i < 187; i++) line = line sprintf("name%03d ", i); print substr(line, 1, 1500)
             for (r = 0; r < 2000; r++) { line = ""; for (i = 0; i < 1500; i++) line = line substr("abc 123", int(rand() * 7) + 1, 1); print line } }' \
    >"$scratch/wide.txt"
printf '\n%-10s %10s %10s %10s\n' columns "infer s" "pandas s" "time x"
declare -A wide
for columns in 2000 4000; do
    schema "$columns" "$scratch/schema.csv"
    read -r ti _ < <(measure "$program" infer "$scratch/wide.txt" --schema "$scratch/schema.csv" -o "$scratch/wide.col")
    read -r tp _ < <(measure "$py" -c 'import sys, pandas
s = pandas.read_csv(sys.argv[2])
pandas.read_fwf(sys.argv[1], colspecs=[(a - 1, a - 1 + b) for a, b in zip(s["start"], s["length"])], header=None)' \
        "$scratch/wide.txt" "$scratch/schema.csv")
    wide[$columns]=$ti
    printf '%-10s %10s %10s %10s\n' "$columns" "$ti" "$tp" "$(awk -v a="$ti" -v b="$tp" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "-" }')"
done
awk -v a="${wide[2000]}" -v b="${wide[4000]}" \
    'BEGIN { if (a > 0) printf "infer --schema time, 2x the columns: %.2fx (linear is 2.00x)\n", b / a }'
