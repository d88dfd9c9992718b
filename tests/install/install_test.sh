#!/usr/bin/env bash
# install_test.sh BUILD_DIR - installs a release build into a temporary
# prefix (DESTDIR), checks the layout, and runs the installed tabimport
# from another directory: its example import must give the same items as
# the build tree's, also after the installed tree is moved elsewhere.
set -uo pipefail
source "$(dirname "$0")/common.sh"

dest="$scratch/dest"
prefix=/opt/tabimport
DESTDIR="$dest" cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 ||
    { cat "$scratch/install.log" >&2; fail "cmake --install"; finish; }
tree="$dest$prefix"

for file in bin/tabimport lib/tabimport/libtabfilter.so lib/tabimport/libhcore.so \
    lib/tabimport/libhcorews.so share/man/man1/tabimport.1 share/doc/tabimport/README.md \
    share/doc/tabimport/docs/format-files.md share/doc/tabimport/examples/sales-report.txt \
    share/doc/tabimport/examples/sales-report.col share/bash-completion/completions/tabimport; do
    [ -f "$tree/$file" ] || fail "not installed: $file"
done
stray="$(find "$tree/lib" -maxdepth 1 -type f)"
[ -z "$stray" ] || fail "libraries outside the private directory: $stray"

# Run paths relative to $ORIGIN only: nothing of the build tree.
for elf in "$tree/bin/tabimport" "$tree"/lib/tabimport/*.so; do
    runpath="$(readelf -d "$elf" | sed -n 's/.*R\(UN\)\{0,1\}PATH.*\[\(.*\)\]/\2/p')"
    case "$runpath" in
    '$ORIGIN' | '$ORIGIN/../lib/tabimport') ;;
    *) fail "$(basename "$elf"): run path '$runpath'" ;;
    esac
done

reference="$(reference_export)"
same_export "installed" "$reference" "$(example_export "$tree/bin/tabimport" \
    "$tree/share/doc/tabimport/examples" "$scratch/installed")"

mv "$tree" "$scratch/moved"
same_export "moved" "$reference" "$(example_export "$scratch/moved/bin/tabimport" \
    "$scratch/moved/share/doc/tabimport/examples" "$scratch/moved-run")"

# TABIMPORT_MODULE still decides.
out="$(cd "$scratch" && TABIMPORT_MODULE="$scratch/none.so" TABIMPORT_SETTINGS="$scratch/s" \
    "$scratch/moved/bin/tabimport" check "$root/examples/sales-report.col" 2>&1)"
[ $? -eq 1 ] && grep -q "$scratch/none.so" <<<"$out" ||
    fail "TABIMPORT_MODULE does not override the installed module: $out"

# man and bash-completion find what was installed where they look.
[ "$(man -M "$scratch/moved/share/man" -w tabimport 2>&1)" = "$scratch/moved/share/man/man1/tabimport.1" ] ||
    fail "man -M PREFIX/share/man does not find tabimport(1)"
loaded="$(XDG_DATA_DIRS="$scratch/moved/share" bash --norc --noprofile -c '
    source /usr/share/bash-completion/bash_completion
    __load_completion tabimport && complete -p tabimport' 2>&1)"
grep -q -- "-F _tabimport tabimport" <<<"$loaded" ||
    fail "bash-completion does not load the installed completion: $loaded"

finish
