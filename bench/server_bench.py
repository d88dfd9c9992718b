#!/usr/bin/env python3
"""The server store against the SQLite file, in the same run: one
1,000,000-line file imported into each (target: the server at most 2.5x
the file's time), then 8 files of 250,000 lines into the server with
-j 1, 2, 4 and 8 (target: at least half of min(N, cores) times the
throughput of -j 1), and the peak resident memory of every import process
(target: under 32 MB). The server is the one whose address is given, with
its default durability settings (fsync on)."""
import argparse
import os
import subprocess
import tempfile
import time

from import_bench import format_file, generate, remove_db


def psql(psql_path, address, sql):
    subprocess.run([psql_path, "-X", "-q", "-v", "ON_ERROR_STOP=1", "-d", address, "-c", sql], check=True)


def database(address, name):
    at = address.index("/postgres?")
    return address[:at] + "/" + name + address[at + 9:]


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
