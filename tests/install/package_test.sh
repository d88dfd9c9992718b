#!/usr/bin/env bash
# package_test.sh BUILD_DIR - builds the Debian package from a release
# build (cpack -G DEB), checks that its computed dependencies name the
# libraries it links and resolve on this machine (apt-get --simulate),
# unpacks it into a temporary directory (dpkg-deb -x) and runs
# tabimport --version and the example import from the unpacked files.
# Nothing is installed: the machine is left as it was.
set -uo pipefail
source "$(dirname "$0")/common.sh"
state() { dpkg-query -W -f='${Status} ${Version}' tabimport 2>/dev/null; }
before="$(state)"

(cd "$build" && cpack -G DEB -B "$scratch/package") >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log" >&2; fail "cpack -G DEB"; finish; }
debs=("$scratch"/package/tabimport_*.deb)
deb="${debs[0]}"
[ -f "$deb" ] || { fail "cpack made no tabimport_*.deb"; finish; }

# Dependencies come from dpkg-shlibdeps: one for each library linked
# (SQLite, ICU, ncurses, the PostgreSQL client for server stores, the CSV
# parser of infer).
depends="$(dpkg-deb -f "$deb" Depends)"
for library in libc6 'libstdc\+\+6' libsqlite3-0 libpq5 'libicu[0-9]' libncursesw6 libcsv3; do
    grep -Eq "(^|, )$library" <<<"$depends" || fail "Depends lacks $library: $depends"
done
grep -q "tabimport\|hcore" <<<"$depends" && fail "Depends names the package's own libraries: $depends"

simulated="$(LC_ALL=C apt-get install --simulate --no-install-recommends "$deb" 2>&1)"
[ $? -eq 0 ] && grep -q "^Inst tabimport " <<<"$simulated" ||
    fail "apt-get install --simulate: $simulated"

contents="$(dpkg-deb -c "$deb" | awk '{print $6}')"
for file in ./usr/bin/tabimport ./usr/lib/tabimport/libtabfilter.so ./usr/share/man/man1/tabimport.1 \
    ./usr/share/bash-completion/completions/tabimport ./usr/share/doc/tabimport/examples/sales-report.txt; do
    grep -qxF "$file" <<<"$contents" || fail "not in the package: $file"
done

unpacked="$scratch/unpacked"
dpkg-deb -x "$deb" "$unpacked"
version="$(dpkg-deb -f "$deb" Version)"
shown="$(cd "$scratch" && "$unpacked/usr/bin/tabimport" --version 2>&1)"
[ "$shown" = "$version" ] || fail "tabimport --version says '$shown', the package is $version"

same_export "unpacked package" "$(reference_export)" "$(example_export "$unpacked/usr/bin/tabimport" \
    "$unpacked/usr/share/doc/tabimport/examples" "$scratch/run")"

[ "$(state)" = "$before" ] || fail "the package state of this machine changed: '$before' -> '$(state)'"
finish
