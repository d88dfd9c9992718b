"""design_bench.py - the layout designer on a 1,000,000-line paginated
report: the time from a layout change (a boundary moved) to the view of
the lines in view (their fates, spans, documents and warnings, as the
module computes them), at three places in the file, once the page map is
there; against `tabimport check --data` showing the same lines. Prints
best and median of the runs; the target is at most 1 s."""
import argparse
import json
import os
import random
import re
import statistics
import subprocess
import tempfile
import time
import urllib.request

PAGE, HEADER, FOOTER = 66, 4, 1
COLUMNS = [("Region", 1, 8), ("Acct", 10, 15), ("Name", 17, 36), ("Amount", 38, 47), ("Qty", 49, 53),
           ("Sold", 55, 64), ("Rep", 66, 75), ("Code", 77, 84)]


def generate(path, lines):
    rnd = random.Random(1998)
    words = ["alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel"]
    with open(path, "w", encoding="ascii") as out:
        for i in range(lines):
            at = i % PAGE
            if at == 0:
                out.write("SALES REPORT".ljust(70) + "PAGE %6d\n" % (i // PAGE + 1))
            elif at < HEADER:
                out.write(("REGION   ACCT   NAME" if at == 2 else "") + "\n")
            elif at == PAGE - 1:
                out.write("-" * 84 + "\n")
            else:
                out.write("%-8s %6d %-20s %10.2f %5d %02d/%02d/%04d %-10s %-8s\n" % (
                    ["East", "West", "North", "South"][i % 4], i % 999999, rnd.choice(words) + " " + rnd.choice(words),
                    rnd.uniform(1, 99999), rnd.randint(1, 500), rnd.randint(1, 12), rnd.randint(1, 28),
                    rnd.randint(1990, 2020), rnd.choice(words), "C-%d" % (i % 31)))


def layout(start_of_amount):
    lines = ["HEADERLINE %d FOOTERLINE %d LINESPERPAGE %d" % (HEADER, FOOTER, PAGE)]
    for name, start, end in COLUMNS:
        if name == "Name":
            end = start_of_amount - 2
        if name == "Amount":
            start = start_of_amount
        lines.append("%s: START %d END %d" % (name, start, end))
    return "\n".join(lines) + "\n"


class Session:
    def __init__(self, program, data, col, work):
        env = dict(os.environ, TABIMPORT_SETTINGS=os.path.join(work, "settings"), TMPDIR=work)
        began = time.monotonic()
        self.process = subprocess.Popen([program, "design", data, "--format", col, "-o", os.path.join(work, "o.col")],
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, env=env)
        found = re.search(r"http://127\.0\.0\.1:(\d+)/\?token=(\w+)", self.process.stdout.readline())
        self.started = time.monotonic() - began
        self.base, self.token = "http://127.0.0.1:%s" % found.group(1), found.group(2)

    def call(self, method, path, body=None):
        req = urllib.request.Request(self.base + path, method=method,
                                     data=None if body is None else json.dumps(body).encode(),
                                     headers={"X-Tabimport-Token": self.token})
        with urllib.request.urlopen(req, timeout=600) as res:
            return json.loads(res.read())

    def stop(self):
        self.call("POST", "/api/done", {})
        self.process.wait(timeout=30)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tabimport", required=True)
    parser.add_argument("--lines", type=int, default=1_000_000)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--view", type=int, default=45, help="lines in view")
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="design-bench-")
    data, col = os.path.join(work, "report.txt"), os.path.join(work, "report.col")
    generate(data, args.lines)
    with open(col, "w") as f:
        f.write(layout(38))
    print("designer benchmark: %d lines (%.0f MB), pages of %d lines, %d lines in view; shared machine"
          % (args.lines, os.path.getsize(data) / 1e6, PAGE, args.view))

    s = Session(args.tabimport, data, col, work)
    print("start (infer's look at the file) until the address is printed: %.2f s" % s.started)
    began = time.monotonic()
    first = s.call("GET", "/api/view?from=%d&count=%d" % (args.lines - args.view, args.view))
    print("the end of the file before the page map is there (a run from line 1): %.2f s" % (time.monotonic() - began))
    began = time.monotonic()
    while s.call("GET", "/api/view?from=%d&count=1" % (args.lines - 1))["excerptStart"] == 1:
        time.sleep(0.05)
    print("page map ready (a background run over the whole file) %.2f s later" % (time.monotonic() - began))
    places = {"start": 1, "middle": args.lines // 2, "end": args.lines - args.view + 1}
    info = s.call("GET", "/api/layout")["layout"]
    figures = {}
    for place, line in places.items():
        times = []
        for run in range(args.runs):
            info["fields"][2]["end"] = 35 - run % 2
            info["fields"][3]["start"] = 37 - run % 2
            began = time.monotonic()
            s.call("PUT", "/api/layout", info)
            view = s.call("GET", "/api/view?from=%d&count=%d" % (line, args.view))
            times.append(time.monotonic() - began)
            assert len(view["lines"]) == args.view and view["documents"], view.get("error")
        figures[place] = times
    s.stop()
    assert first["lines"]

    peer = {}
    for place, line in places.items():
        times = []
        for _ in range(2):
            began = time.monotonic()
            subprocess.run([args.tabimport, "check", col, "--data", data, "--from", str(line), "--lines", str(args.view)],
                           check=True, stdout=subprocess.DEVNULL, env=dict(os.environ, TABIMPORT_SETTINGS=os.path.join(work, "s2")))
            times.append(time.monotonic() - began)
        peer[place] = min(times)
    print("\n| lines in view at | change to view, best | median | check --data, same lines | ratio | target |")
    print("|---|---|---|---|---|---|")
    for place in places:
        best, median = min(figures[place]), statistics.median(figures[place])
        print("| %s (line %d) | %.3f s | %.3f s | %.2f s | %.3fx | at most 1 s |"
              % (place, places[place], best, median, peer[place], best / peer[place]))
    worst = max(statistics.median(t) for t in figures.values())
    print("\nworst median: %.3f s (%s)" % (worst, "met" if worst <= 1.0 else "NOT met"))


if __name__ == "__main__":
    main()
