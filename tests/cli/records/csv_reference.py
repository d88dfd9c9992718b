#!/usr/bin/env python3
"""csv_reference.py - the records of a delimited file as Python's csv module
reads them, the reference the quoted-field tests compare imports with.

    csv_reference.py FILE DELIMITER QUOTE [ENCODING]

Reads FILE's bytes, makes every CR LF an LF, decodes them (UTF-8 unless
ENCODING is given; a UTF-8 byte order mark is dropped) and prints the rows of
csv.reader(..., skipinitialspace=True) as one JSON array of arrays of texts.
Empty rows (blank lines) are left out: the import makes no document of them.
"""
import csv
import io
import json
import sys


def main():
    path, delimiter, quote = sys.argv[1], sys.argv[2], sys.argv[3]
    encoding = sys.argv[4] if len(sys.argv) > 4 else "utf-8-sig"
    with open(path, "rb") as f:
        data = f.read().replace(b"\r\n", b"\n")
    text = data.decode(encoding)
    reader = csv.reader(io.StringIO(text, newline=""), delimiter=delimiter, quotechar=quote,
                        skipinitialspace=True)
    rows = [row for row in reader if row]
    json.dump(rows, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
