#!/usr/bin/env bash
# A throwaway PostgreSQL server for the tests and benchmarks:
#   pg_test_server.sh start STATE   initdb in a new temporary directory, start
#                                   the server on a Unix socket there only, and
#                                   write its address to STATE.address and its
#                                   psql to STATE.psql
#   pg_test_server.sh stop STATE    stop it and remove the directory
#   pg_test_server.sh pause STATE   stop it (fast shutdown), keep its data
#   pg_test_server.sh crash STATE   stop it as a crash does (immediate
#                                   shutdown: no checkpoint, the next start
#                                   recovers from the WAL), keep its data
#   pg_test_server.sh resume STATE  start it again on the same data
# As root (CI) the server runs as the user nobody: initdb refuses root.
set -euo pipefail
action=${1:?start or stop}
state=${2:?state file prefix}

bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
if [ -z "$bindir" ] || [ ! -x "$bindir/initdb" ]; then
  echo "pg_test_server: no PostgreSQL server under /usr/lib/postgresql (scripts/install-deps.sh installs it)" >&2
  exit 1
fi

# From / : the checkout may lie in a directory that nobody cannot enter.
as_server() {
  if [ "$(id -u)" -eq 0 ]; then (cd / && runuser -u nobody -- "$@"); else "$@"; fi
}

stop() {
  [ -f "$state.dir" ] || return 0
  local dir
  dir=$(cat "$state.dir")
  if [ -d "$dir/data" ]; then as_server "$bindir/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true; fi
  rm -rf "$dir"
  rm -f "$state.dir" "$state.address" "$state.psql"
}

case $action in
  start)
    stop
    dir=$(mktemp -d /tmp/tabimport-pg.XXXXXX)
    chmod 755 "$dir"
    echo "$dir" >"$state.dir"
    if [ "$(id -u)" -eq 0 ]; then chown nobody "$dir"; fi
    trap 'stop' ERR
    as_server "$bindir/initdb" -D "$dir/data" -U tabimport --auth=trust -E UTF8 --locale=C -N >"$dir/initdb.log" 2>&1 ||
      { cat "$dir/initdb.log" >&2; exit 1; }
    as_server "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
      -o "-c listen_addresses='' -k $dir -c max_connections=60" start >/dev/null ||
      { cat "$dir/server.log" >&2; exit 1; }
    echo "postgresql://tabimport@/postgres?host=$dir" >"$state.address"
    echo "$bindir/psql" >"$state.psql"
    echo "PostgreSQL server running on $dir"
    ;;
  stop) stop ;;
  pause)
    dir=$(cat "$state.dir")
    as_server "$bindir/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null
    ;;
  crash)
    dir=$(cat "$state.dir")
    as_server "$bindir/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null
    ;;
  resume)
    dir=$(cat "$state.dir")
    as_server "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
      -o "-c listen_addresses='' -k $dir -c max_connections=60" start >/dev/null
    ;;
  *) echo "usage: pg_test_server.sh start|stop|pause|crash|resume STATE" >&2; exit 2 ;;
esac
