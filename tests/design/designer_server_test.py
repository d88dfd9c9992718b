"""designer_server_test.py - the rules of the layout designer's server:
it listens on 127.0.0.1 only, refuses every request without its token,
serves no file, answers bad JSON and out-of-range requests with a clear
error, refuses what the module's loader refuses with the loader's
message, writes only its output and leaves no scratch folder; and a view
of lines far into a file, read from an excerpt, is what a run over the
whole file makes of them.

    python3 designer_server_test.py TABIMPORT SOURCE_DIR
"""
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

from designer_session import Designer

PROGRAM, SOURCE = sys.argv[1], sys.argv[2]
DATA = os.path.join(SOURCE, "tests", "design", "data")
REPORT = os.path.join(DATA, "report.txt")
START = os.path.join(DATA, "start.col")


def listening_addresses(port):
    """The local addresses of the sockets listening on port (from /proc/net/tcp*)."""
    found = []
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        if not os.path.exists(table):
            continue
        with open(table) as f:
            for row in f.readlines()[1:]:
                local, state = row.split()[1], row.split()[3]
                address, hexport = local.rsplit(":", 1)
                if int(hexport, 16) == port and state == "0A":
                    found.append(address)
    return found


class ServerRules(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="designer-rules-")
        self.output = os.path.join(self.work, "out.col")
        self.designer = Designer(PROGRAM, REPORT, "--format", START, "-o", self.output, cwd=self.work)

    def tearDown(self):
        self.designer.stop()
        shutil.rmtree(self.work, ignore_errors=True)

    @staticmethod
    def read(path):
        with open(path, "rb") as f:
            return f.read()

    def layout(self):
        status, info = self.designer.request("GET", "/api/layout")
        self.assertEqual(status, 200)
        return info["layout"]

    def test_listens_on_loopback_only(self):
        self.assertEqual(listening_addresses(self.designer.port), ["0100007F"])
        others = [a for a in subprocess.run(["hostname", "-I"], capture_output=True, text=True).stdout.split()
                  if "." in a and not a.startswith("127.")]
        for address in others:
            with self.assertRaises(OSError, msg=address):
                socket.create_connection((address, self.designer.port), timeout=2).close()

    def test_requests_without_the_token_are_refused(self):
        wrong = "0" * len(self.designer.token)
        cases = [("GET", "/"), ("GET", "/designer.js"), ("GET", "/api/layout"), ("GET", "/api/view?from=1"),
                 ("PUT", "/api/layout"), ("POST", "/api/save"), ("POST", "/api/done")]
        for method, path in cases:
            for token in (None, wrong, self.designer.token[:-1]):
                with self.subTest(method=method, path=path, token=token):
                    query = "" if token is None else ("&" if "?" in path else "?") + "token=" + token
                    status, body = self.designer.request(method, path + query, {} if method != "GET" else None,
                                                         token=False)
                    self.assertEqual(status, 403)
                    self.assertIn("token", body["error"])
        self.assertFalse(os.path.exists(self.output))
        self.assertIsNone(self.designer.process.poll(), "a refused done stopped the designer")
        # The token in the query, as the printed address gives it, is enough.
        status, _ = self.designer.request("GET", "/api/layout?token=" + self.designer.token, token=False)
        self.assertEqual(status, 200)

    def test_no_file_is_served(self):
        for path in ("/etc/passwd", "/../../../../etc/passwd", "/%2e%2e/%2e%2e/%2e%2e/etc/passwd",
                     "/api/../../../etc/passwd", "/report.txt", "/" + os.path.basename(START),
                     "/designer.js/../../../../etc/passwd", "/api/view/../../../../etc/hostname"):
            with self.subTest(path=path):
                status, body = self.designer.request("GET", path)
                self.assertIn(status, (400, 404))
                self.assertNotIn("root:", str(body))

    def test_bad_requests_get_a_clear_error(self):
        cases = [
            ("PUT", "/api/layout", b"{x", 400, "not JSON"),
            ("PUT", "/api/layout", b"[]", 400, "an object"),
            ("PUT", "/api/layout", b'{"fields": 3}', 400, "fields: a list"),
            ("PUT", "/api/layout", b'{"fields": [{"start": "a"}]}', 400, "fields[0].start"),
            ("PUT", "/api/layout", b'{"fields": [{"start": 5, "end": 2}]}', 400, "the end not before the start"),
            ("PUT", "/api/layout", b'{"fields": [{"type": "X"}]}', 400, "fields[0].type"),
            ("PUT", "/api/layout", b'{"fields": [{"name": "A\\nB"}]}', 400, "line end"),
            ("PUT", "/api/layout", b'{"headerLines": 100000, "fields": []}', 400, "headerLines"),
            ("POST", "/api/save", b"nope", 400, "not a JSON object"),
            ("GET", "/api/view?from=0", None, 400, "count from 1"),
            ("GET", "/api/view?from=24", None, 400, "past the file's last line, 23"),
            ("GET", "/api/view?from=1&count=0", None, 400, "count: from 1 to 2000"),
            ("GET", "/api/view?from=1&count=5000", None, 400, "count: from 1 to 2000"),
            ("GET", "/api/view?from=abc", None, 400, "from: a whole number"),
            ("GET", "/api/view?from=-3", None, 400, "from: a whole number"),
        ]
        for method, path, body, status, text in cases:
            with self.subTest(path=path, body=body):
                got, answer = self.designer.request(method, path, raw=body)
                self.assertEqual(got, status, answer)
                self.assertIn(text, answer["error"])
        # None of them changed the layout.
        self.assertEqual([f["name"] for f in self.layout()["fields"]], ["Name", "Amount", "Sold"])

    def test_the_loader_refuses_with_its_message(self):
        def edited(change):
            layout = self.layout()
            change(layout)
            return layout

        def rename(name):
            return lambda layout: layout["fields"][0].update(name=name)

        cases = [
            (rename("Last Name"), 'is read as "Last"', 0),
            (lambda l: l.update(formula="SELECT (Amount > 1"), "", -1),
            (lambda l: l["fields"][1].update(source="pageheader", headerLine=2), "HEADERLINE", 1),
            (lambda l: l.update(footerLines=20), "Lines per Page", -1),
            # Reports as printed: a loader fault below a RECORDWHEN line names its field ...
            (lambda l: (l.update(types=[{"position": 1, "text": "X"}]), l["fields"][2].update(recordType=1, recordLine=3)),
             "Record Line is beyond the Lines of a Record", 2),
            # ... and a record type the layout lacks, or types out of order, are refused before it.
            (lambda l: l["fields"][1].update(recordType=2), "the layout has 0 record type(s)", 1),
            (lambda l: (l.update(types=[{"position": 1, "text": "X"}, {"position": 1, "text": "Y"}]),
                        l["fields"][0].update(recordType=2), l["fields"][1].update(recordType=1)),
             "come after those of the types before it", 1),
        ]
        for change, text, field in cases:
            with self.subTest(text=text):
                status, answer = self.designer.request("PUT", "/api/layout", edited(change))
                self.assertEqual(status, 422, answer)
                self.assertIn(text, answer["error"])
                self.assertNotEqual(answer["error"], "")
                self.assertEqual(answer["field"], field)
        status, answer = self.designer.request("PUT", "/api/layout", edited(rename("Customer")))
        self.assertEqual(status, 200, answer)
        self.assertEqual(answer["layout"]["fields"][0]["name"], "Customer")

    def test_writes_only_its_output_and_removes_its_scratch(self):
        before = {p: self.read(p) for p in (REPORT, START)}
        self.assertEqual(len(self.designer.scratch_folders()), 1)
        status, answer = self.designer.request("POST", "/api/save", {})
        self.assertEqual(status, 200, answer)
        status, answer = self.designer.request("POST", "/api/save", {})
        self.assertEqual(status, 200, "saving again over its own file asks nothing")
        self.assertEqual(os.listdir(self.work), ["out.col"])
        self.assertEqual({p: self.read(p) for p in (REPORT, START)}, before)
        self.designer.process.send_signal(signal.SIGINT)
        self.assertEqual(self.designer.process.wait(timeout=10), 0)
        self.assertEqual(self.designer.scratch_folders(), [])

    def test_every_stop_removes_the_scratch(self):
        for stop in (signal.SIGTERM, signal.SIGHUP, "done"):
            with self.subTest(stop=stop):
                other = Designer(PROGRAM, REPORT, "--format", START, "-o", self.output, cwd=self.work)
                self.assertEqual(len(other.scratch_folders()), 1)
                if stop == "done":
                    self.assertEqual(other.request("POST", "/api/done", {})[0], 200)
                else:
                    other.process.send_signal(stop)
                self.assertEqual(other.process.wait(timeout=10), 0)
                self.assertEqual(other.scratch_folders(), [])
                other.stop()

    def test_saving_over_the_format_file_asks_first(self):
        layout = os.path.join(self.work, "mine.col")
        shutil.copy(START, layout)
        other = Designer(PROGRAM, REPORT, "--format", layout, cwd=self.work)
        try:
            status, answer = other.request("POST", "/api/save", {})
            self.assertEqual(status, 409)
            self.assertTrue(answer["confirm"])
            self.assertEqual(self.read(layout), self.read(START))
            status, answer = other.request("POST", "/api/save", {"replace": True})
            self.assertEqual(status, 200, answer)
            self.assertEqual(answer["path"], layout)
            with open(layout) as f:
                self.assertIn("written by tabimport design", f.read())
        finally:
            other.stop()
        self.assertEqual(other.scratch_folders(), [])


def wait_for_excerpts(designer, line, count):
    """The view of lines from `line` once the page map is there (and lets it
    start past line 1, unless a record runs over the line)."""
    give_up = time.monotonic() + 3
    for _ in range(200):
        status, view = designer.request("GET", "/api/view?from=%d&count=%d" % (line, count))
        assert status == 200, view
        if view["pagesKnown"] and (view["excerptStart"] > 1 or time.monotonic() > give_up):
            return view
        time.sleep(0.05)
    raise AssertionError("the page map never came")


class ExcerptsReadAsTheWholeFile(unittest.TestCase):
    """Lines far into a file, read from an excerpt, against a run from line 1."""

    def file(self, name, text):
        path = os.path.join(self.work, name)
        with open(path, "wb") as f:
            f.write(text)
        return path

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="designer-excerpt-")

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def compare(self, data, layout, line, count, warning=None):
        col = self.file("layout.col", layout.encode())
        designer = Designer(PROGRAM, data, "--format", col, "-o", os.path.join(self.work, "o.col"))
        try:
            far = wait_for_excerpts(designer, line, count)
            status, whole = designer.request("GET", "/api/view?from=1&count=%d" % (line + count - 1))
            self.assertEqual(status, 200)
            self.assertEqual(whole["excerptStart"], 1)
            self.assertEqual(far["lines"], whole["lines"][line - 1:])
            self.assertEqual(far["documents"], [d for d in whole["documents"] if d["line"] >= line])
            self.assertGreater(len(far["documents"]), 0)
            if warning:
                self.assertIn(warning, " ".join(far["warnings"]))
                self.assertIn(warning, " ".join(whole["warnings"]))
            return far["excerptStart"]
        finally:
            designer.stop()

    def test_pages_and_headings(self):
        lines = []
        for page in range(1, 60):
            lines += [b"REPORT  PAGE %4d" % page, b"ACCT AMOUNT"]
            for k in range(6):
                if k % 3 == 0:
                    lines.append(b"REGION: R%d" % (page // 4))
                lines.append(b"%04d %8.2f" % (page * 10 + k, page + k / 10))
            lines += [b"", b"-- end of page --"]
        data = self.file("pages.txt", b"\n".join(lines) + b"\n")
        layout = ("HEADERLINE 2 FOOTERLINE 1 LINESPERPAGE %d\n"
                  "Page: START 13 END 17 PAGEHEADER 1\n"
                  "Region: START 9 END 12 GROUPHEADING 1 'REGION:'\n"
                  "Acct: START 1 END 4\nAmount: START 5 END 13 TYPE N\n") % (len(lines) // 59)
        self.compare(data, layout, 300, 40)

    def test_one_endless_page_with_crlf_zero_bytes_and_tabs(self):
        rows = [b"HEAD ONE", b"HEAD TWO"]
        for k in range(900):
            row = b"%05d\t%6d x" % (k, k * 7)
            if k % 50 == 0:
                row += b"\n\x00"
            rows.append(row)
        data = self.file("endless.txt", b"\r\n".join(rows) + b"\r\n")
        layout = "HEADERLINE 2 FOOTERLINE 0 LINESPERPAGE 0\nKey: START 1 END 5\nValue: START 9 END 16 TYPE N\n"
        self.compare(data, layout, 1201, 60)

    def test_warnings_count_lines_in_the_file(self):
        rows = [b"%05d %6d" % (k, k) for k in range(1, 401)]
        rows[349] = b"00350   oops"
        data = self.file("typed.txt", b"\n".join(rows) + b"\n")
        layout = "HEADERLINE 0 FOOTERLINE 0 LINESPERPAGE 0\nKey: START 1 END 5\nValue: START 6 END 12 TYPE N\n"
        self.compare(data, layout, 340, 20, 'stay text (first: line 350: "oops")')

    def test_quoted_records_over_several_lines(self):
        rows = []
        for k in range(500):
            note = '"two\nlines %d"' % k if k % 7 == 0 else "plain %d" % k
            rows.append('%d,%s,%d.5' % (k, note, k))
        data = self.file("quoted.csv", ("\n".join(rows) + "\n").encode())
        layout = ("HEADERLINE 0 FOOTERLINE 0 LINESPERPAGE 0\nQUOTE\nId: UNTIL ','\n"
                  "Note: UNTIL ',' TYPE T\nAmount: UNTIL '' TYPE N\n")
        # Record 350 goes on over lines 401 and 402: a view from its second
        # line cannot start there; the others start where they are.
        starts = [self.compare(data, layout, line, 30) for line in (401, 402, 403)]
        self.assertEqual(starts, [401, 1, 403])

    def test_form_feed_pages(self):
        rows = []
        for page in range(40):
            rows.append(b"\fTITLE %d" % page)
            rows += [b"%03d-%02d  %5d" % (page, k, k * page) for k in range(7)]
        data = self.file("feeds.txt", b"\n".join(rows) + b"\n")
        layout = "HEADERLINE 1 FOOTERLINE 0 LINESPERPAGE 0\nId: START 1 END 6\nN: START 8 END 13 TYPE N\n"
        self.compare(data, layout, 200, 30)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
