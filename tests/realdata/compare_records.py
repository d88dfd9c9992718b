#!/usr/bin/env python3
"""compare_records.py - imports the delimited real files with the layouts of
layouts/ and checks every field of every document against what Python's csv
module reads from the same file.

    compare_records.py TABIMPORT REALDATA_DIR [WORK_DIR]

For each file the import runs into a database of its own (with the options a
user of that file needs), `export --jsonl` gives the documents, and
csv.reader (skipinitialspace=True, CR LF made LF, the file's delimiter, quote
and encoding) gives the records, without the header lines the layout skips
and the trailer its formula drops. Documents and records must match one to
one: text items equal to the field, number items equal to float(field). One
line per file; exit 1 when any file differs or does not import.
"""
import csv
import io
import json
import os
import subprocess
import sys
import tempfile

LAYOUTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "layouts")

# file, import options, delimiter, quote, Python encoding, header records
# skipped, and a test for records the layout's formula leaves out.
FILES = [
    ("jppost_13TOKYO.CSV", ["--encoding", "Shift_JIS"], ",", '"', "cp932", 0, None),
    ("usda_sr28_NUTR_DEF.txt", ["--encoding", "ISO-8859-1"], "^", "~", "latin-1", 0, None),
    ("csvkit__test_utf8_bom.csv", [], ",", '"', "utf-8-sig", 1, None),
    ("csvkit__realdata__event-notification-rpt-lastmonth.txt", ["--long-lines", "whole"], "|", '"', "utf-8", 1,
     None),
    ("ssa_yob1880.txt", [], ",", '"', "utf-8", 0, None),
    ("nasdaq_nasdaqlisted.txt", ["--on-missing-delimiter", "continue"], "|", '"', "utf-8", 1,
     lambda row: row[0].startswith("File Creation Time")),
]


def records(path, delimiter, quote, encoding, skip, dropped):
    with open(path, "rb") as f:
        text = f.read().replace(b"\r\n", b"\n").decode(encoding)
    rows = [r for r in csv.reader(io.StringIO(text, newline=""), delimiter=delimiter, quotechar=quote,
                                  skipinitialspace=True) if r]
    rows = rows[skip:]
    return [r for r in rows if dropped is None or not dropped(r)]


def same(item, field):
    if item["type"] == "text":
        return item["value"] == field
    if item["type"] == "number":
        return float(field) == item["value"]
    return False


def check(tabimport, realdata, work, entry):
    name, options, delimiter, quote, encoding, skip, dropped = entry
    db = os.path.join(work, name + ".db")
    for stale in (db, db + "-wal", db + "-shm"):
        if os.path.exists(stale):
            os.remove(stale)
    layout = os.path.join(LAYOUTS, name + ".col")
    env = dict(os.environ, TABIMPORT_SETTINGS=os.path.join(work, "settings"))
    run = subprocess.run([tabimport, "import", "--db", db, "--format", layout, "--quiet"] + options +
                         [os.path.join(realdata, name)], env=env, capture_output=True, text=True)
    if run.returncode != 0:
        return "import failed: " + run.stderr.strip().splitlines()[-1]
    out = subprocess.run([tabimport, "export", "--db", db, "--jsonl"], env=env, capture_output=True, text=True,
                         check=True).stdout
    docs = [json.loads(line) for line in out.splitlines() if line]
    rows = records(os.path.join(realdata, name), delimiter, quote, encoding, skip, dropped)
    if len(docs) != len(rows):
        return "%d documents, %d records" % (len(docs), len(rows))
    fields = 0
    for n, (doc, row) in enumerate(zip(docs, rows), 1):
        items = doc["items"]
        if len(items) != len(row):
            return "document %d has %d items, its record %d fields" % (n, len(items), len(row))
        for item, field in zip(items, row):
            if not same(item, field):
                return "document %d, %s: %r, the record has %r" % (n, item["name"], item["value"], field)
            fields += 1
    longest = max(sum(len(f.encode("utf-8")) for f in row) + len(row) - 1 for row in rows)
    return "ok: %d documents, %d fields, longest record %d bytes" % (len(docs), fields, longest)


def main():
    tabimport, realdata = sys.argv[1], sys.argv[2]
    work = sys.argv[3] if len(sys.argv) > 3 else tempfile.mkdtemp(prefix="compare-records.")
    os.makedirs(work, exist_ok=True)
    failed = False
    for entry in FILES:
        result = check(tabimport, realdata, work, entry)
        failed |= not result.startswith("ok")
        print("%s: %s" % (entry[0], result))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
