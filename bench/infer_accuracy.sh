#!/usr/bin/env bash
# Accuracy of `tabimport infer` on real files: each file of
# bench/infer_accuracy.list is imported with its reference layout and with
# the layout infer writes (and the options infer prints); prints per file
# the documents of each, the share of the reference's values found in the
# documents of the same lines, infer's encoding confidence and the verdict.
# DATADIR (default /work/shared/realdata) holds the files.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
data="${1:-/work/shared/realdata}"
cd "$root"
cmake --preset release >/dev/null
cmake --build --preset release -j 4 --target tabimport tabfilter >/dev/null
exec python3 bench/infer_accuracy.py build/release/bin/tabimport bench/infer_accuracy.list "$data"
