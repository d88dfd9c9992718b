#!/usr/bin/env python3
"""Times `tabimport import` of a generated fixed-width file against a gawk
pipeline into sqlite3, against pandas read_fwf + to_sql and against a
program that saves the same rows into a typed SQLite table in one
transaction (store_bench typed), in the same run, each into a fresh SQLite file (best of three runs each, the three
taking turns so that the machine's load falls on each alike), and prints
one table: the times and their ratios, the database sizes (the -wal and
-shm files included), the time of summing one item over all documents
against the sum of a column of the gawk pipeline's typed table, and the
peak resident memory of tabimport at two sizes (to show it stays flat)."""
import argparse
import os
import random
import resource
import shutil
import subprocess
import sys
import tempfile
import time

# name, width, SQL type of the gawk pipeline's table
COLUMNS = [("Region", 10, "TEXT"), ("Customer", 20, "TEXT"), ("Amount", 12, "REAL"),
           ("Qty", 6, "INTEGER"), ("Price", 10, "REAL"), ("Sold", 10, "TEXT"),
           ("Rep", 14, "TEXT"), ("Note", 16, "TEXT")]
WIDTHS = [w for _, w, _ in COLUMNS]

# The documented query of docs/database.md that sums one item over all
# documents, and the same sum over the typed table.
TABIMPORT_SUM = "SELECT sum(number) FROM items WHERE name = 'Amount';"
TABLE_SUM = "SELECT sum(Amount) FROM sales;"


def generate(path, lines):
    rnd = random.Random(1998)
    regions = ["East", "West", "North", "South", "Central"]
    words = ["alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel"]
    with open(path, "w", encoding="utf-8") as out:
        for i in range(lines):
            fields = [regions[i % 5], f"{rnd.choice(words)} {rnd.choice(words)} {i % 997}",
                      f"{rnd.uniform(1, 99999):.2f}", str(rnd.randint(1, 500)), f"{rnd.uniform(1, 999):.2f}",
                      f"{rnd.randint(1, 12):02d}/{rnd.randint(1, 28):02d}/{rnd.randint(1990, 2020)}",
                      rnd.choice(words).title(), rnd.choice(words) + "-" + str(i % 31)]
            out.write("".join(f.ljust(w)[:w] for f, w in zip(fields, WIDTHS)) + "\n")


def format_file(path):
    with open(path, "w") as out:
        for name, width, _ in COLUMNS:
            out.write(f"{name}: WIDTH {width}\n")


def remove_db(db):
    for suffix in ("", "-wal", "-shm", "-journal"):
        if os.path.exists(db + suffix):
            os.remove(db + suffix)


def db_size(db):
    return sum(os.path.getsize(db + s) for s in ("", "-wal", "-shm") if os.path.exists(db + s))


def timed(db, command, shell=False, env=None):
    """Wall time of one run of command into a fresh db."""
    remove_db(db)
    start = time.perf_counter()
    subprocess.run(command, shell=shell, check=True, env=env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, executable="/bin/bash" if shell else None)
    return time.perf_counter() - start


def best_of_interleaved(runs, contenders):
    """Best wall time of each contender (db, command, shell, env) over runs
    rounds, one run of each per round, so that a change in the machine's
    load during the benchmark falls on every contender alike."""
    best = [None] * len(contenders)
    for _ in range(runs):
        for i, (db, command, shell, env) in enumerate(contenders):
            elapsed = timed(db, command, shell, env)
            best[i] = elapsed if best[i] is None else min(best[i], elapsed)
    return best


def best_query(runs, db, sql):
    """Best wall time of the sqlite3 shell running sql on db, and its answer."""
    best, answer = None, None
    for _ in range(runs):
        start = time.perf_counter()
        out = subprocess.run(["sqlite3", db, sql], check=True, capture_output=True, text=True)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
        answer = out.stdout.strip()
    return best, answer


def peak_rss_of(command, env):
    """Peak RSS (KiB) of one command, measured in a fresh child so earlier runs do not mask it."""
    probe = ("import resource,subprocess,sys;"
             "subprocess.run(sys.argv[1:],check=True,stdout=subprocess.DEVNULL,stderr=subprocess.DEVNULL);"
             "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)")
    out = subprocess.run([sys.executable, "-c", probe] + command, check=True, env=env,
                         capture_output=True, text=True)
    return int(out.stdout.strip())


def row(label, value, peer, target, unit="s"):
    ratio = value / peer
    verdict = "ok" if ratio <= target else "MISSED"
    print(f"{label:<44} {value:9.2f} {unit:<3} {peer:9.2f} {unit:<3} {ratio:6.2f}x  <= {target:<4} {verdict}")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--tabimport", required=True)
    parser.add_argument("--store-bench", help="store_bench, to time SQLite alone with the import's commits")
    parser.add_argument("--lines", type=int, default=1_000_000)
    parser.add_argument("--small", type=int, default=100_000)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--sum-sql", default=TABIMPORT_SUM, help="the query summing Amount in tabimport's db")
    parser.add_argument("--huge", type=int, default=0, metavar="LINES",
                        help="also import a file of LINES lines (10000000) once: its time against the "
                             "--lines import's (linear: at most LINES / lines * 1.1) and its peak RSS")
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="tabimport-bench-")
    try:
        data, small, col = (os.path.join(work, n) for n in ("data.txt", "small.txt", "data.col"))
        generate(data, args.lines)
        generate(small, args.small)
        format_file(col)
        env = dict(os.environ, TABIMPORT_SETTINGS=os.path.join(work, "settings"))
        tab_db, awk_db, pd_db = (os.path.join(work, n) for n in ("tab.db", "awk.db", "pd.db"))

        # Without --quiet: the import report and its summary stay on (the
        # summary and the progress line go to the discarded error stream).
        def tabimport(db, text):
            return [args.tabimport, "import", "--db", db, "--format", col, text]

        columns = ", ".join(f"{n} {t}" for n, _, t in COLUMNS)
        awk = ("{out=\"\"; for (i = 1; i <= NF; i++) { v = $i; gsub(/^ +| +$/, \"\", v); "
               "out = out (i > 1 ? \",\" : \"\") v } print out}")
        pipeline = (f"set -o pipefail; sqlite3 {awk_db} 'CREATE TABLE sales({columns});' && "
                    f"gawk -v FIELDWIDTHS='{' '.join(map(str, WIDTHS))}' '{awk}' {data} | "
                    f"sqlite3 {awk_db} '.mode csv' '.import /dev/stdin sales'")
        colspecs = []
        pos = 0
        for w in WIDTHS:
            colspecs.append((pos, pos + w))
            pos += w
        pandas = (f"import pandas as pd, sqlite3; df = pd.read_fwf({data!r}, colspecs={colspecs!r}, header=None, "
                  f"names={[n for n, _, _ in COLUMNS]!r}); con = sqlite3.connect({pd_db!r}); "
                  f"df.to_sql('sales', con, index=False); con.close()")
        py = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
        contenders = [
            (tab_db, tabimport(tab_db, data), False, env),
            (awk_db, pipeline, True, None),
            (pd_db, [py, "-c", pandas], False, None),
        ]
        # SQLite alone saving as many rows of the same kind, committing
        # every tenth: the least the store's save pattern costs here.
        # A program that cuts the same file and saves its rows into a
        # typed table in one transaction: the floor of an import into
        # SQLite. And SQLite alone with the store's save pattern.
        typed_db, plain_db = os.path.join(work, "typed.db"), os.path.join(work, "plain.db")
        layout = ",".join({"TEXT": "T", "REAL": "R", "INTEGER": "I"}[t] + str(w) for _, w, t in COLUMNS)
        if args.store_bench:
            contenders.append((typed_db, [args.store_bench, "typed", typed_db, data, layout], False, None))
            contenders.append((plain_db, [args.store_bench, "plain", plain_db, str(args.lines)], False, None))
        times = best_of_interleaved(args.runs, contenders)
        t_tab, t_awk, t_pd = times[:3]

        size_tab, size_awk = db_size(tab_db), db_size(awk_db)
        q_tab, sum_tab = best_query(args.runs, tab_db, args.sum_sql)
        q_awk, sum_awk = best_query(args.runs, awk_db, TABLE_SUM)
        if abs(float(sum_tab or 0) - float(sum_awk or 0)) > 1e-6 * abs(float(sum_awk or 1)):
            print(f"warning: the sums differ: tabimport {sum_tab}, table {sum_awk}")

        rss_big = peak_rss_of(tabimport(os.path.join(work, "tab2.db"), data), env)
        rss_small = peak_rss_of(tabimport(os.path.join(work, "tab3.db"), small), env)

        print(f"{args.lines} lines, {os.path.getsize(data) / 1e6:.0f} MB; best of {args.runs} runs each,"
              " the contenders taking turns")
        print(f"{'':<44} {'tabimport':>13} {'peer':>13} {'ratio':>7}  target")
        row("import vs gawk | sqlite3 .import", t_tab, t_awk, 0.5)
        row("import vs pandas read_fwf + to_sql", t_tab, t_pd, 0.35)
        if args.store_bench:
            row("import vs typed table, one transaction", t_tab, times[3], 1.5)
        row("database size vs gawk's typed table", size_tab / 1e6, size_awk / 1e6, 2.0, "MB")
        row("sum of Amount vs sum over the typed table", q_tab, q_awk, 8.0)
        small_mib, big_mib = rss_small / 1024, rss_big / 1024
        flat = big_mib <= 1.5 * small_mib + 4
        verdict = "ok" if big_mib < 32 and flat else "MISSED"
        print(f"peak RSS: {args.small} lines {small_mib:.1f} MiB, {args.lines} lines {big_mib:.1f} MiB"
              f"  (target < 32 MiB, flat: <= 1.5x + 4 MiB) {verdict}")
        print(f"(gawk pipeline {t_awk:.2f} s, pandas {t_pd:.2f} s, sum answers {sum_tab} / {sum_awk})")
        if args.store_bench:
            t_plain = times[4]
            print(f"(typed table in one transaction (store_bench typed) {times[3]:.2f} s; SQLite alone with the"
                  f" store's commit every tenth row (store_bench plain) {t_plain:.2f} s)")
        if args.huge:
            huge = os.path.join(work, "huge.txt")
            generate(huge, args.huge)
            huge_db = os.path.join(work, "huge.db")
            t_huge = timed(huge_db, tabimport(huge_db, huge), False, env)
            remove_db(huge_db)
            rss_huge = peak_rss_of(tabimport(huge_db, huge), env) / 1024
            limit = args.huge / args.lines * 1.1
            row(f"{args.huge} lines vs {args.lines} lines", t_huge, t_tab, limit)
            verdict = "ok" if rss_huge <= 1.5 * big_mib + 4 and rss_huge < 32 else "MISSED"
            print(f"peak RSS: {args.huge} lines {rss_huge:.1f} MiB (flat against {big_mib:.1f} MiB) {verdict}")
            os.remove(huge)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
