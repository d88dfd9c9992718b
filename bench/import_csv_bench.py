#!/usr/bin/env python3
"""Times `tabimport import` of a generated quoted CSV file (a header row;
names with commas, doubled quotes, some notes that hold a line break;
numbers and dates) against `sqlite3 .import --csv` of the same file into
a typed table and against pandas read_csv + to_sql, in the same run, each
into a fresh SQLite file (best of three runs each, the three taking turns
so that the machine's load falls on each alike), checks that the import
holds what the table holds (the count of rows and the sum of Amount), and
prints the times, their ratios and the peak resident memory of tabimport
at two sizes (to show it stays flat)."""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile

from import_bench import best_of_interleaved, peak_rss_of, row

# name, type letter of the layout, SQL type of the sqlite3 table
COLUMNS = [("Id", "N", "INTEGER"), ("Customer", "T", "TEXT"), ("Company", "T", "TEXT"), ("City", "T", "TEXT"),
           ("Amount", "N", "REAL"), ("Qty", "N", "INTEGER"), ("Ordered", "D", "TEXT"), ("Note", "T", "TEXT")]

TABIMPORT_SUM = "SELECT count(*), sum(number) FROM items WHERE name = 'Amount';"
TABLE_SUM = "SELECT count(*), sum(Amount) FROM sales;"


def quoted(text):
    return '"' + text.replace('"', '""') + '"'


def generate(path, rows):
    """A CSV export as spreadsheets and databases write it: text fields
    quoted when they hold a comma or a quote and often when not, numbers
    and ISO dates bare, about one row in thirteen with a note that holds
    a line break."""
    rnd = random.Random(2029)
    last = ["Smith", "Jones", "O'Brien", "Garcia", "Miller", "Davis", "Martinez", "Lee", "Walker", "Young"]
    first = ["Anna", "Ben", "Carla", "David", "Emma", "Frank", "Grace", "Henry", "Iris", "Jack"]
    companies = ["Acme Tools", "Northwind", "Blue Sky Ltd", "Hill & Dale", "Smith, Barnes and Co",
                 'The "Best" Bakery', "Riverside Inc", "Oak, Elm & Pine"]
    cities = ["New York, NY", "Austin, TX", "Portland, OR", "Boston, MA", "Denver, CO", "Miami, FL"]
    notes = ["", "call back", 'said "not now", try in May', "paid in full", "fragile, handle with care",
             "first order", "second line follows\nand here it is", 'ship to the "back" door']
    with open(path, "w", encoding="utf-8", newline="") as out:
        out.write(",".join(name for name, _, _ in COLUMNS) + "\n")
        for i in range(rows):
            company = rnd.choice(companies)
            if "," in company or '"' in company or rnd.random() < 0.5:
                company = quoted(company)
            note = rnd.choice(notes) if rnd.random() < 0.6 else rnd.choice(notes[:6])
            fields = [str(i + 1), quoted(f"{rnd.choice(last)}, {rnd.choice(first)}"), company,
                      quoted(rnd.choice(cities)), f"{rnd.uniform(1, 99999):.2f}", str(rnd.randint(1, 500)),
                      f"{rnd.randint(1990, 2024)}-{rnd.randint(1, 12):02d}-{rnd.randint(1, 28):02d}",
                      quoted(note) if note else ""]
            out.write(",".join(fields) + "\n")


def format_file(path):
    with open(path, "w") as out:
        out.write("HEADERLINE 1\nQUOTE\n")
        for i, (name, letter, _) in enumerate(COLUMNS):
            delimiter = "," if i + 1 < len(COLUMNS) else ""
            out.write(f"{name}: UNTIL '{delimiter}' TYPE {letter}\n")


def answer(db, sql):
    out = subprocess.run(["sqlite3", db, sql], check=True, capture_output=True, text=True)
    count, total = out.stdout.strip().split("|")
    return int(count), float(total or 0)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--tabimport", required=True)
    parser.add_argument("--rows", type=int, default=1_000_000)
    parser.add_argument("--small", type=int, default=100_000)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--sum-sql", default=TABIMPORT_SUM,
                        help="the query counting and summing Amount in tabimport's db")
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="tabimport-csv-bench-")
    try:
        data, small, col = (os.path.join(work, n) for n in ("data.csv", "small.csv", "data.col"))
        generate(data, args.rows)
        generate(small, args.small)
        format_file(col)
        env = dict(os.environ, TABIMPORT_SETTINGS=os.path.join(work, "settings"))
        tab_db, sql_db, pd_db = (os.path.join(work, n) for n in ("tab.db", "sql.db", "pd.db"))

        # Without --quiet: the import report and its summary stay on.
        def tabimport(db, text):
            return [args.tabimport, "import", "--db", db, "--format", col, text]

        columns = ", ".join(f"{n} {t}" for n, _, t in COLUMNS)
        sqlite = (f"sqlite3 {sql_db} 'CREATE TABLE sales({columns});' && "
                  f"sqlite3 {sql_db} '.import --csv --skip 1 {data} sales'")
        pandas = (f"import pandas as pd, sqlite3; df = pd.read_csv({data!r}); con = sqlite3.connect({pd_db!r}); "
                  f"df.to_sql('sales', con, index=False); con.close()")
        py = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
        t_tab, t_sql, t_pd = best_of_interleaved(args.runs, [
            (tab_db, tabimport(tab_db, data), False, env),
            (sql_db, sqlite, True, None),
            (pd_db, [py, "-c", pandas], False, None),
        ])

        held_tab, held_sql = answer(tab_db, args.sum_sql), answer(sql_db, TABLE_SUM)
        if held_tab[0] != held_sql[0] or abs(held_tab[1] - held_sql[1]) > 1e-6 * abs(held_sql[1] or 1):
            print(f"warning: the import holds {held_tab[0]} Amounts summing to {held_tab[1]}, "
                  f"the table {held_sql[0]} summing to {held_sql[1]}")

        rss_big = peak_rss_of(tabimport(os.path.join(work, "tab2.db"), data), env)
        rss_small = peak_rss_of(tabimport(os.path.join(work, "tab3.db"), small), env)

        print(f"quoted CSV: {args.rows} rows, {os.path.getsize(data) / 1e6:.0f} MB; best of {args.runs} runs each,"
              " the three imports taking turns")
        print(f"{'':<44} {'tabimport':>13} {'peer':>13} {'ratio':>7}  target")
        row("quoted CSV vs sqlite3 .import --csv", t_tab, t_sql, 1.2)
        row("quoted CSV vs pandas read_csv + to_sql", t_tab, t_pd, 0.35)
        small_mib, big_mib = rss_small / 1024, rss_big / 1024
        flat = big_mib <= 1.5 * small_mib + 4
        print(f"quoted CSV peak RSS: {args.small} rows {small_mib:.1f} MiB, {args.rows} rows {big_mib:.1f} MiB"
              f"  (flat: <= 1.5x + 4 MiB) {'ok' if flat else 'MISSED'}")
        print(f"(sqlite3 .import {t_sql:.2f} s, pandas {t_pd:.2f} s, rows held {held_tab[0]} / {held_sql[0]})")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
