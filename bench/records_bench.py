#!/usr/bin/env python3
"""records_bench.py - the import of delimited and fixed-width files, timed
against another build of tabimport (the baseline), so that quoted fields and
long records are seen to cost the files that use neither nothing.

    records_bench.py --tabimport NEW --baseline OLD [--lines N] [--rounds R]

Generates, in a scratch folder, an unquoted comma-separated file and a
fixed-width file of N lines each (default 300,000), and a file of the same
records with every text field quoted, some of them over two lines. Each
round imports each unquoted file with each build in turn (a fresh database
each time), so that a change of the machine's load falls on both alike; the
best of R rounds (default 5) is printed with the ratio NEW/OLD of the bests,
and the median of the rounds' own ratios (on a shared machine the steadier
figure). The quoted file is imported by NEW only, for reference.
"""
import argparse
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time


def generate(folder, lines):
    rng = random.Random(27)
    words = ["North", "South", "East", "West", "Central", "Harbour", "Mill", "Station", "Market"]
    delimited, fixed, quoted = [], [], []
    for i in range(lines):
        region = rng.choice(words)
        city = rng.choice(words) + " " + rng.choice(words)
        amount = "%d.%02d" % (rng.randrange(100000), rng.randrange(100))
        day = "%02d/%02d/19%02d" % (rng.randrange(1, 13), rng.randrange(1, 29), rng.randrange(100))
        code = "%06d" % rng.randrange(1000000)
        delimited.append("%d,%s,%s,%s,%s,%s\n" % (i, region, city, amount, day, code))
        fixed.append("%8d%-10s%-20s%12s%10s%8s\n" % (i, region, city, amount, day, code))
        note = city if i % 10 else city.replace(" ", "\n")
        quoted.append('%d,"%s","%s, %s",%s,%s,"%s"\n' % (i, region, note, region, amount, day, code))
    paths = {}
    for name, rows in (("delimited", delimited), ("fixed", fixed), ("quoted", quoted)):
        paths[name] = os.path.join(folder, name + ".txt")
        with open(paths[name], "w") as f:
            f.writelines(rows)
    layouts = {
        "delimited": "Id: UNTIL ','\nRegion: UNTIL ','\nCity: UNTIL ','\nAmount: UNTIL ','\nDay: UNTIL ','\n"
                     "Code: UNTIL '' TYPE T\n",
        "fixed": "Id: START 1 END 8\nRegion: WIDTH 10\nCity: WIDTH 20\nAmount: WIDTH 12\nDay: WIDTH 10\n"
                 "Code: WIDTH 8 TYPE T\n",
        "quoted": "QUOTE\nId: UNTIL ','\nRegion: UNTIL ','\nCity: UNTIL ','\nAmount: UNTIL ','\nDay: UNTIL ','\n"
                  "Code: UNTIL '' TYPE T\n",
    }
    for name, text in layouts.items():
        with open(os.path.join(folder, name + ".col"), "w") as f:
            f.write(text)
    return paths


def run(tabimport, folder, name):
    db = os.path.join(folder, "bench.db")
    for stale in (db, db + "-wal", db + "-shm"):
        if os.path.exists(stale):
            os.remove(stale)
    env = dict(os.environ, TABIMPORT_SETTINGS=os.path.join(folder, "settings"))
    start = time.monotonic()
    subprocess.run([tabimport, "import", "--db", db, "--format", os.path.join(folder, name + ".col"), "--quiet",
                    os.path.join(folder, name + ".txt")], env=env, check=True, stdout=subprocess.DEVNULL)
    return time.monotonic() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tabimport", required=True)
    parser.add_argument("--baseline", required=True)
    parser.add_argument("--lines", type=int, default=300000)
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="records-bench.") as folder:
        generate(folder, args.lines)
        best, ratios = {}, {"delimited": [], "fixed": []}
        for _ in range(args.rounds):
            for name in ("delimited", "fixed"):
                times = {}
                for who, program in (("new", args.tabimport), ("baseline", args.baseline)):
                    t = times[who] = run(program, folder, name)
                    best[(name, who)] = min(best.get((name, who), t), t)
                ratios[name].append(times["new"] / times["baseline"])
            t = run(args.tabimport, folder, "quoted")
            best[("quoted", "new")] = min(best.get(("quoted", "new"), t), t)
        print("%d lines, best of %d rounds (the builds take turns)" % (args.lines, args.rounds))
        for name in ("delimited", "fixed"):
            new, old = best[(name, "new")], best[(name, "baseline")]
            print("%-10s new %.3f s  baseline %.3f s  ratio of the bests %.3f, median ratio of the rounds %.3f  "
                  "(target: at most 1.05)" % (name, new, old, new / old, statistics.median(ratios[name])))
        print("%-10s new %.3f s  (every text field quoted, one record in ten over two lines)" %
              ("quoted", best[("quoted", "new")]))


if __name__ == "__main__":
    sys.exit(main())
