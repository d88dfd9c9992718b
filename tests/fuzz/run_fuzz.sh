#!/usr/bin/env bash
# Builds the format loader fuzz target with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) in a build directory of its own and runs it for
# a bounded time over a corpus seeded from the format file fixtures.
#
#   run_fuzz.sh [SOURCE_DIR] [OUT_DIR] [SECONDS]
#
# SOURCE_DIR defaults to the repository, OUT_DIR to SOURCE_DIR/build/fuzz,
# SECONDS to 25. Objects are rebuilt only when their source or a header
# has changed since the last build.
set -euo pipefail

SRC=$(cd "${1:-$(dirname "$0")/../..}" && pwd)
OUT=${2:-$SRC/build/fuzz}
SECONDS_TO_RUN=${3:-25}
CXX=${FUZZ_CXX:-clang++-14}

mkdir -p "$OUT/obj" "$OUT/corpus" "$OUT/artifacts"
FLAGS=(-std=c++20 -g -O1 -fno-omit-frame-pointer
       -fsanitize=address,undefined -fno-sanitize-recover=undefined
       -I"$SRC" -I"$SRC/include" -I"$SRC/tests" -I"$SRC/platform/include" -I"$SRC/platform/core" -I"$SRC/platform/ws"
       -I/usr/include/ncursesw -I/usr/include/postgresql)

# The module sources the loader needs, and the whole host platform.
MODULE=(layout/format_loader.cpp layout/format_parser.cpp layout/column_layout.cpp
        engine/line_reader.cpp engine/field_values.cpp entry/module_statics.cpp)
mapfile -t HOST < <(cd "$SRC" && find platform/core platform/ws -name '*.cpp' | sort)

newest_header=$(find "$SRC/host" "$SRC/include" "$SRC/tests/support" "$SRC/layout" "$SRC/engine" "$SRC/entry" \
    "$SRC/resources" "$SRC/platform" -name '*.h' -printf '%T@\n' | sort -n | tail -1)

compile() { # source, extra flag
    local src=$1 extra=$2
    local obj="$OUT/obj/$(echo "$src" | tr '/' '_').o"
    local stamp
    stamp=$(stat -c '%Y' "$obj" 2>/dev/null || echo 0)
    if [[ $stamp -le $(stat -c '%Y' "$SRC/$src") || $stamp -le ${newest_header%.*} ]]; then
        "$CXX" "${FLAGS[@]}" $extra -c "$SRC/$src" -o "$obj"
    fi
    echo "$obj"
}

OBJS=()
pids=()
for src in "${MODULE[@]}" "${HOST[@]}"; do
    OBJS+=("$OUT/obj/$(echo "$src" | tr '/' '_').o")
done

# Compile in parallel, a few at a time.
jobs_max=$(nproc)
for src in "${MODULE[@]}" "${HOST[@]}"; do
    extra="-fsanitize=fuzzer-no-link"
    (compile "$src" "$extra" >/dev/null) &
    pids+=($!)
    if (( ${#pids[@]} >= jobs_max )); then
        wait "${pids[0]}"; pids=("${pids[@]:1}")
    fi
done
for p in "${pids[@]}"; do wait "$p"; done
TARGET_OBJ=$(compile tests/fuzz/format_loader_fuzz.cpp "-fsanitize=fuzzer-no-link")

"$CXX" -fsanitize=fuzzer,address,undefined "$TARGET_OBJ" "${OBJS[@]}" \
    -licui18n -licuuc -licudata -lsqlite3 -lpq -lncursesw -ltinfo -ldl -lpthread \
    -o "$OUT/format_loader_fuzz"

# Seed corpus: the fixtures of the format file tests.
cp -n "$SRC"/tests/fuzz/corpus/* "$OUT/corpus/" 2>/dev/null || true

cd "$OUT"
exec ./format_loader_fuzz -max_total_time="$SECONDS_TO_RUN" -seed="${FUZZ_SEED:-1}" -max_len=8192 \
    -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -dict="$SRC/tests/fuzz/format_keywords.dict" \
    -artifact_prefix="$OUT/artifacts/" "$OUT/corpus"
