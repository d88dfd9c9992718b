#!/usr/bin/env bash
# Builds tabimport, imports the example sales report (a paginated CP1252
# printout with page headers, footers, form feeds and a few junk lines)
# into a fresh default database in build/example/, and prints the
# documents it made as a table.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" >/dev/null
tabimport="$root/build/release/bin/tabimport"

work="$root/build/example"
rm -rf "$work"
mkdir -p "$work"
cd "$work"
export TABIMPORT_SETTINGS="$work/settings"

# A form whose computed field gives each sale its 5% commission, in cents.
"$tabimport" form add "Sales Order|SO" --field Region:text --field Amount:number \
    --field Rep:text --field Sold:time --computed "Commission=@Round(Amount * 5) / 100"

"$tabimport" import --quiet --format "$root/examples/sales-report.col" --encoding windows-1252 \
    --form SO --calc "$root/examples/sales-report.txt"
"$tabimport" export --table
