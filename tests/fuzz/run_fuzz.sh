#!/usr/bin/env bash
# Builds the format loader fuzz target with the fuzz preset (clang,
# libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) and runs it for
# a bounded time over a corpus seeded from the format file fixtures.
#
#   run_fuzz.sh [SOURCE_DIR] [OUT_DIR] [SECONDS]
#
# SOURCE_DIR defaults to the repository, OUT_DIR (corpus and artifacts) to
# SOURCE_DIR/build/fuzz-run, SECONDS to 25.
set -euo pipefail

SRC=$(cd "${1:-$(dirname "$0")/../..}" && pwd)
OUT=${2:-$SRC/build/fuzz-run}
SECONDS_TO_RUN=${3:-25}

cd "$SRC"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" >/dev/null

mkdir -p "$OUT/corpus" "$OUT/artifacts"
# Seed corpus: the fixtures of the format file tests.
cp -n "$SRC"/tests/fuzz/corpus/* "$OUT/corpus/" 2>/dev/null || true

cd "$OUT"
exec "$SRC/build/fuzz/bin/format_loader_fuzz" -max_total_time="$SECONDS_TO_RUN" -seed="${FUZZ_SEED:-1}" \
    -max_len=8192 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -dict="$SRC/tests/fuzz/format_keywords.dict" \
    -artifact_prefix="$OUT/artifacts/" "$OUT/corpus"
