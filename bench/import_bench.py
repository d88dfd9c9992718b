#!/usr/bin/env python3
"""Times `tabimport import` of a generated fixed-width file against a gawk
pipeline into sqlite3 and pandas read_fwf + to_sql, in the same run, each
into a fresh SQLite file, and prints the times, the ratios and the peak
resident memory of tabimport at two sizes (to show it stays flat)."""
import argparse
import os
import random
import resource
import shutil
import subprocess
import sys
import tempfile
import time

# name, width, kind
COLUMNS = [("Region", 10, "text"), ("Customer", 20, "text"), ("Amount", 12, "number"),
           ("Qty", 6, "number"), ("Price", 10, "number"), ("Sold", 10, "date"),
           ("Rep", 14, "text"), ("Note", 16, "text")]
WIDTHS = [w for _, w, _ in COLUMNS]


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


def timed(command, shell=False, env=None):
    """Wall time and peak RSS (KiB) of one command run to its end."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    start = time.perf_counter()
    subprocess.run(command, shell=shell, check=True, env=env, stdout=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    return elapsed, max(peak, before)


def peak_rss_of(command, env):
    """Peak RSS of one command, measured in a fresh child so earlier runs do not mask it."""
    probe = ("import resource,subprocess,sys;"
             "subprocess.run(sys.argv[1:],check=True,stdout=subprocess.DEVNULL);"
             "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)")
    out = subprocess.run([sys.executable, "-c", probe] + command, check=True, env=env,
                         capture_output=True, text=True)
    return int(out.stdout.strip())


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--tabimport", required=True)
    parser.add_argument("--lines", type=int, default=1_000_000)
    parser.add_argument("--small", type=int, default=100_000)
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="tabimport-bench-")
    try:
        data, small, col = (os.path.join(work, n) for n in ("data.txt", "small.txt", "data.col"))
        generate(data, args.lines)
        generate(small, args.small)
        format_file(col)
        env = dict(os.environ, TABIMPORT_SETTINGS=os.path.join(work, "settings"))

        def tabimport(db, text):
            return [args.tabimport, "import", "--quiet", "--db", db, "--format", col, text]

        t_tab, _ = timed(tabimport(os.path.join(work, "tab.db"), data), env=env)
        rss_big = peak_rss_of(tabimport(os.path.join(work, "tab2.db"), data), env)
        rss_small = peak_rss_of(tabimport(os.path.join(work, "tab3.db"), small), env)

        header = ",".join(n for n, _, _ in COLUMNS)
        awk = ("{out=\"\"; for (i = 1; i <= NF; i++) { v = $i; gsub(/^ +| +$/, \"\", v); "
               "out = out (i > 1 ? \",\" : \"\") v } print out}")
        pipeline = (f"(echo '{header}'; gawk -v FIELDWIDTHS='{' '.join(map(str, WIDTHS))}' '{awk}' {data}) | "
                    f"sqlite3 {os.path.join(work, 'awk.db')} '.mode csv' '.import /dev/stdin sales'")
        t_awk, _ = timed(pipeline, shell=True)

        colspecs = []
        pos = 0
        for w in WIDTHS:
            colspecs.append((pos, pos + w))
            pos += w
        pandas = (f"import pandas as pd, sqlite3; df = pd.read_fwf({data!r}, colspecs={colspecs!r}, header=None, "
                  f"names={[n for n, _, _ in COLUMNS]!r}); con = sqlite3.connect({os.path.join(work, 'pd.db')!r}); "
                  f"df.to_sql('sales', con, index=False); con.close()")
        t_pd, _ = timed([sys.executable, "-c", pandas])

        print(f"lines: {args.lines}")
        print(f"tabimport import:         {t_tab:8.2f} s")
        print(f"gawk | sqlite3 .import:   {t_awk:8.2f} s")
        print(f"pandas read_fwf + to_sql: {t_pd:8.2f} s")
        print(f"ratio tabimport / gawk:   {t_tab / t_awk:8.2f}  (target <= 1.00)")
        print(f"ratio tabimport / pandas: {t_tab / t_pd:8.2f}  (target <= 0.35)")
        print(f"peak RSS tabimport, {args.small} lines: {rss_small / 1024:6.1f} MiB")
        print(f"peak RSS tabimport, {args.lines} lines: {rss_big / 1024:6.1f} MiB  (target < 32, flat)")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
