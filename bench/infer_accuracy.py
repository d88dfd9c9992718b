#!/usr/bin/env python3
"""infer_accuracy.py - how well the layouts `tabimport infer` writes import
real files. For each file of a list (file, reference layout, import options,
schema), the file is imported twice into scratch databases: with its
reference layout and options, and with the layout infer writes and the
options infer prints. The documents are matched by the line they come from
(the import's --report lists every line that made none); a reference value
counts as kept when the document of the same line holds an equal value
(texts trimmed, numbers compared as numbers, whatever the item names).
Prints one row per file: the documents of each, the values kept, infer's
encoding confidence and the verdict (the reference's document count and
at least 95% of its values, 99% with a published schema).

usage: infer_accuracy.py TABIMPORT LIST DATADIR [--keep DIR]
LIST: one file a line, tab-separated: data file, reference layout, import
options (shell words, "-" for none), schema file ("-" for none); paths
relative to DATADIR, a reference layout not there relative to the list's
folder; '#' starts a comment line.
"""
import collections
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile


def run(args, cwd):
    return subprocess.run(args, cwd=cwd, capture_output=True, text=True, errors="replace")


def documents_by_line(program, db, report, stderr):
    """{line: [values]} of the documents an import made, from its report."""
    read = re.search(r"(\d+) line\(s\) read", stderr)
    if read is None:
        return None
    lines = int(read.group(1))
    skipped = set()
    with open(report, encoding="utf-8", errors="replace") as f:
        for row in f:
            entry = json.loads(row)
            if not entry.get("document", True):
                skipped.add(entry["line"])
    made = [n for n in range(1, lines + 1) if n not in skipped]
    out = run([program, "export", "--db", db, "--jsonl"], os.path.dirname(db))
    docs = [json.loads(row) for row in out.stdout.splitlines() if row.strip()]
    if len(docs) != len(made):
        return None
    return {line: [item for item in doc["items"]] for line, doc in zip(made, docs)}


def key(item):
    """A value as compared: numbers by value, texts trimmed."""
    value = item.get("value")
    if item.get("type") == "number":
        return ("n", float(value))
    text = str(value).strip()
    try:
        return ("n", float(text.replace(",", "")))
    except ValueError:
        return ("t", text)


def import_file(program, scratch, name, layout, options, data):
    db = os.path.join(scratch, name + ".db")
    report = os.path.join(scratch, name + ".jsonl")
    for path in (db, report):
        if os.path.exists(path):
            os.remove(path)
    args = [program, "import", "--db", db, "--format", layout, "--report", report] + options + [data]
    result = run(args, scratch)
    if result.returncode != 0:
        return None, result.stderr.strip().splitlines()[-1:] or ["failed"]
    return documents_by_line(program, db, report, result.stderr), None


def infer(program, scratch, data, schema):
    layout = os.path.join(scratch, "inferred.col")
    args = [program, "infer", data, "-o", layout] + (["--schema", schema] if schema else [])
    result = run(args, scratch)
    if result.returncode != 0:
        return None, None, result.stderr.strip()
    command = None
    lines = result.stderr.splitlines()
    for i, line in enumerate(lines):
        if line.endswith("import with:") and i + 1 < len(lines):
            command = shlex.split(lines[i + 1].strip())
    if command is None:
        return None, None, "no import command printed"
    # tabimport import --format LAYOUT OPTIONS... DATA
    words = command[2:-1]
    options, i = [], 0
    while i < len(words):
        if words[i] == "--format":
            i += 2
            continue
        options.append(words[i])
        i += 1
    with open(layout, encoding="utf-8", errors="replace") as f:
        text = f.read()
    confidence = "-"
    m = re.search(r"confidence (\d+)%", text)
    if m:
        confidence = m.group(1) + "%"
    return layout, options, confidence


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    program = os.path.abspath(sys.argv[1])
    listing = os.path.abspath(sys.argv[2])
    base = os.path.abspath(sys.argv[3])
    keep = sys.argv[sys.argv.index("--keep") + 1] if "--keep" in sys.argv else None
    rows = []
    with open(listing) as f:
        for line in f:
            if not line.strip() or line.startswith("#"):
                continue
            rows.append([w.strip() for w in line.rstrip("\n").split("\t")])
    print("%-52s %8s %8s %8s %7s %6s %s" % ("file", "ref docs", "inf docs", "values", "kept", "conf", "verdict"))
    passed = 0
    for data, reference, options, schema in rows:
        data_path = os.path.join(base, data)
        ref_path = os.path.join(base, reference)
        if not os.path.exists(ref_path):
            ref_path = os.path.join(os.path.dirname(listing), reference)
        schema_path = os.path.join(base, schema) if schema != "-" else None
        ref_options = shlex.split(options) if options != "-" else []
        scratch = tempfile.mkdtemp(prefix="infer-accuracy.")
        if keep:
            scratch = os.path.join(os.path.abspath(keep), os.path.basename(data))
            os.makedirs(scratch, exist_ok=True)
        ref, failure = import_file(program, scratch, "reference", ref_path, ref_options, data_path)
        if ref is None:
            print("%-52s reference import failed: %s" % (data[-52:], failure))
            continue
        layout, inf_options, confidence = infer(program, scratch, data_path, schema_path)
        got = None
        if layout is not None:
            got, failure = import_file(program, scratch, "inferred", layout, inf_options, data_path)
        else:
            failure = confidence
        values = kept = 0
        for line, items in ref.items():
            have = collections.Counter(key(i) for i in (got or {}).get(line, []) if str(i.get("value")).strip())
            for item in items:
                if not str(item.get("value")).strip():
                    continue
                values += 1
                k = key(item)
                if have[k] > 0:
                    have[k] -= 1
                    kept += 1
        share = 100.0 * kept / values if values else 100.0
        need = 99.0 if schema_path else 95.0
        good = got is not None and len(got) == len(ref) and share >= need
        passed += good
        verdict = "ok" if good else ("import failed: %s" % failure if got is None else "short")
        print("%-52s %8d %8s %8d %6.1f%% %6s %s" % (data[-52:], len(ref), "-" if got is None else len(got),
                                                   values, share, confidence if layout else "-", verdict))
        if not keep:
            subprocess.run(["rm", "-rf", scratch])
    print("%d of %d file(s) ok" % (passed, len(rows)))


if __name__ == "__main__":
    main()
