# common.sh - what the install tests share: a scratch directory, failure
# reporting, and the example import as a user runs it.
#
# Sourced by the tests in this directory; they take the release build
# directory as their argument.

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "${1:?usage: $0 BUILD_DIR (a release build)}" && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# Ends the test: its name, and exit 1 after any failure.
finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$(basename "$0"): $failures failure(s)" >&2
        exit 1
    fi
    echo "$(basename "$0"): ok"
}

# example_export PROGRAM EXAMPLES_DIR WORK_DIR: runs the example import
# (scripts/example.sh) with PROGRAM in the fresh WORK_DIR, with no
# TABIMPORT_MODULE, and prints the documents as JSON Lines without their
# random identities.
example_export() {
    local program=$1 examples=$2 work=$3
    mkdir -p "$work"
    (
        cd "$work"
        unset TABIMPORT_MODULE XDG_CONFIG_HOME
        export TABIMPORT_SETTINGS="$work/settings" HOME="$work"
        "$program" form add "Sales Order|SO" --field Region:text --field Amount:number \
            --field Rep:text --field Sold:time --computed "Commission=@Round(Amount * 5) / 100" >/dev/null
        "$program" import --quiet --format "$examples/sales-report.col" --encoding windows-1252 \
            --form SO --calc "$examples/sales-report.txt" >/dev/null
        "$program" export --jsonl
    ) | sed 's/"unid":"[^"]*",//'
}

# The reference: the example imported with the build tree's program.
reference_export() {
    example_export "$build/bin/tabimport" "$root/examples" "$scratch/reference"
}

# same_export NAME REFERENCE ACTUAL: the two exports hold the same items.
same_export() {
    if [ -z "$2" ] || ! grep -q '"name":"Commission"' <<<"$2"; then
        fail "$1: the build tree's example import gave no recomputed documents"
    elif [ "$2" != "$3" ]; then
        fail "$1: the export differs from the build tree's"
        diff <(echo "$2") <(echo "$3") | head -20 >&2
    fi
}
