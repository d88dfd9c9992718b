#!/usr/bin/env python3
"""The server store, in the same run: a 1,000,000-line file imported into
the server against gawk piped into `psql \\copy` of a typed table on the
same server (best of three, the two taking turns; target: at most 1.5x),
with the server's own durability (synchronous_commit as the server has
it) and, for reference, with the address asking for
synchronous_commit=off; then the server against the SQLite file (target:
the server at most 2.5x the file's time), 8 files of 250,000 lines into
the server with -j 1, 2, 4 and 8 (target: at least half of min(N, cores)
times the throughput of -j 1), and the peak resident memory of every
import process (target: under 32 MB). The server is the one whose
address is given, with its default durability settings (fsync on).
--peer-only runs the first part alone (bench/import_bench.sh does)."""
import argparse
import os
import subprocess
import tempfile
import time

from import_bench import COLUMNS, WIDTHS, format_file, generate, remove_db, row


QUIET = dict(os.environ, PGOPTIONS="-c client_min_messages=warning")


def psql(psql_path, address, sql):
    subprocess.run([psql_path, "-X", "-q", "-v", "ON_ERROR_STOP=1", "-d", address, "-c", sql], check=True,
                   env=QUIET)


def database(address, name):
    at = address.index("/postgres?")
    return address[:at] + "/" + name + address[at + 9:]


PG_TYPES = {"TEXT": "text", "REAL": "double precision", "INTEGER": "integer"}


def with_option(address, option):
    return address + ("&" if "?" in address else "?") + option


def answer(psql_path, address, sql):
    out = subprocess.run([psql_path, "-X", "-q", "-At", "-d", address, "-c", sql], check=True,
                         capture_output=True, text=True)
    return out.stdout.strip()


def versus_psql(args, data, col, env):
    """tabimport into the server against gawk | psql \\copy of a typed
    table, best of args.runs each taking turns, every run into a new
    database; prints the times, the ratio and the counts and sums each
    holds."""
    columns = ", ".join(f"{n} {PG_TYPES[t]}" for n, _, t in COLUMNS)
    awk = ("{out=\"\"; for (i = 1; i <= NF; i++) { v = $i; gsub(/^ +| +$/, \"\", v); "
           "out = out (i > 1 ? \",\" : \"\") v } print out}")
    tab_db, peer_db, off_db = (database(args.address, n) for n in ("bench_tab", "bench_peer", "bench_off"))
    peer = (f"set -o pipefail; gawk -v FIELDWIDTHS='{' '.join(map(str, WIDTHS))}' '{awk}' {data} | "
            f"{args.psql} -X -q -v ON_ERROR_STOP=1 -d '{peer_db}' -c '\\copy sales from stdin csv'")
    contenders = [
        ("bench_tab", [args.tabimport, "import", "--db", tab_db, "--format", col, data], False),
        ("bench_peer", peer, True),
        ("bench_off", [args.tabimport, "import", "--db", with_option(off_db, "options=-csynchronous_commit%3Doff"),
                       "--format", col, data], False),
    ]
    best = [None] * len(contenders)
    for _ in range(args.runs):
        for i, (name, command, shell) in enumerate(contenders):
            psql(args.psql, args.address, f"DROP DATABASE IF EXISTS {name}")
            psql(args.psql, args.address, f"CREATE DATABASE {name}")
            if name == "bench_peer":
                psql(args.psql, peer_db, f"CREATE TABLE sales({columns})")
            start = time.perf_counter()
            subprocess.run(command, shell=shell, check=True, env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, executable="/bin/bash" if shell else None)
            elapsed = time.perf_counter() - start
            best[i] = elapsed if best[i] is None else min(best[i], elapsed)
    t_tab, t_peer, t_off = best
    setting = answer(args.psql, args.address, "SHOW synchronous_commit")
    held_tab = answer(args.psql, tab_db, "SELECT count(DISTINCT note_id), round(sum(number)::numeric, 2)"
                                         " FROM items WHERE name = 'Amount'")
    held_peer = answer(args.psql, peer_db, "SELECT count(*), round(sum(Amount)::numeric, 2) FROM sales")
    print(f"{args.lines} lines into the server (synchronous_commit {setting}), best of {args.runs},"
          " taking turns")
    print(f"{'':<44} {'tabimport':>13} {'peer':>13} {'ratio':>7}  target")
    row("server import vs gawk | psql \\copy", t_tab, t_peer, 1.5)
    print(f"(the same with synchronous_commit=off in the address: {t_off:.2f} s, {t_off / t_peer:.2f}x;"
          f" rows and sum of Amount held: tabimport {held_tab}, peer {held_peer}"
          f"{'' if held_tab == held_peer else ' DIFFERENT'})")
    for name in ("bench_tab", "bench_peer", "bench_off"):
        psql(args.psql, args.address, f"DROP DATABASE IF EXISTS {name}")


def timed(command, env):
    """Wall time and the peak RSS (KiB) of the largest process of command's tree."""
    start = time.perf_counter()
    child = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    elapsed = time.perf_counter() - start
    if status != 0:
        raise SystemExit(f"failed ({status}): {' '.join(command)}")
    return elapsed, usage.ru_maxrss


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tabimport", required=True)
    parser.add_argument("--address", required=True, help="postgresql://... of the server's postgres database")
    parser.add_argument("--psql", required=True)
    parser.add_argument("--lines", type=int, default=1000000)
    parser.add_argument("--file-lines", type=int, default=250000)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--peer-only", action="store_true", help="only the import against gawk | psql \\copy")
    args = parser.parse_args()
    cores = os.cpu_count() or 1
    env = dict(os.environ, TABIMPORT_SETTINGS=os.devnull + ".settings")
    with tempfile.TemporaryDirectory() as work:
        env["TABIMPORT_SETTINGS"] = os.path.join(work, "settings")
        data, col = os.path.join(work, "data.txt"), os.path.join(work, "data.col")
        generate(data, args.lines)
        format_file(col)

        def imp(db, *files, jobs=1):
            return [args.tabimport, "import", "--quiet", "-j", str(jobs), "--db", db, "--format", col, *files]

        versus_psql(args, data, col, env)
        if args.peer_only:
            return
        print(f"cores {cores}")
        file_db = os.path.join(work, "bench.db")
        remove_db(file_db)
        file_time, file_rss = timed(imp(file_db, data), env)
        psql(args.psql, args.address, "DROP DATABASE IF EXISTS bench_one")
        psql(args.psql, args.address, "CREATE DATABASE bench_one")
        server_time, server_rss = timed(imp(database(args.address, "bench_one"), data), env)
        ratio = server_time / file_time
        print(f"{args.lines} lines into the file     {file_time:8.2f} s  peak RSS {file_rss / 1024:5.1f} MB")
        print(f"{args.lines} lines into the server   {server_time:8.2f} s  peak RSS {server_rss / 1024:5.1f} MB")
        print(f"server / file                    {ratio:8.2f}x  (target: at most 2.50) "
              f"{'ok' if ratio <= 2.5 else 'MISSED'}")

        files = []
        for i in range(8):
            path = os.path.join(work, f"part{i}.txt")
            generate(path, args.file_lines)
            files.append(path)
        total = 8 * args.file_lines
        base = None
        worst_rss = max(file_rss, server_rss)
        for jobs in (1, 2, 4, 8):
            name = f"bench_j{jobs}"
            psql(args.psql, args.address, f"DROP DATABASE IF EXISTS {name}")
            psql(args.psql, args.address, f"CREATE DATABASE {name}")
            seconds, rss = timed(imp(database(args.address, name), *files, jobs=jobs), env)
            worst_rss = max(worst_rss, rss)
            throughput = total / seconds
            if base is None:
                base = throughput
            speedup = throughput / base
            target = 0.5 * min(jobs, cores)
            verdict = "ok" if jobs == 1 or speedup >= target else "MISSED"
            print(f"-j {jobs}: {total} lines in {seconds:7.2f} s, {throughput:9.0f} lines/s, "
                  f"{speedup:5.2f}x -j 1 (target: at least {target:.1f}) {verdict}; "
                  f"largest process {rss / 1024:5.1f} MB")
        print(f"peak RSS of any import process   {worst_rss / 1024:5.1f} MB (target: under 32) "
              f"{'ok' if worst_rss < 32 * 1024 else 'MISSED'}")
        for name in ["bench_one"] + [f"bench_j{j}" for j in (1, 2, 4, 8)]:
            psql(args.psql, args.address, f"DROP DATABASE IF EXISTS {name}")


if __name__ == "__main__":
    main()
