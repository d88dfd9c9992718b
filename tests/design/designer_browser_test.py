"""designer_browser_test.py - the layout designer end to end in headless
Chromium: open it on a small report, drag a boundary, make a field by
dragging over the text, name it (a name the loader refuses first), set
the page header by clicking a line, mark a group heading, save; the saved
layout must be the expected one and import the same documents.
Screenshots of each step go to the output folder given.

    python3 designer_browser_test.py TABIMPORT SOURCE_DIR OUTPUT_DIR
"""
import json
import os
import subprocess
import sys
import tempfile
import time
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.actions.action_builder import ActionBuilder
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

from designer_session import Designer

PROGRAM, SOURCE, OUTPUT = sys.argv[1], sys.argv[2], sys.argv[3]
DATA = os.path.join(SOURCE, "tests", "design", "data")


def browser():
    options = webdriver.ChromeOptions()
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--window-size=1500,900", "--disable-extensions", "--no-first-run"):
        options.add_argument(argument)
    options.binary_location = "/usr/bin/chromium"
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def layout_lines(path):
    """The keyword lines of a format file: its comments left out."""
    with open(path, encoding="utf-8") as f:
        return [line.rstrip("\n") for line in f if line.strip() and not line.startswith(";")]


def documents(layout, data, home):
    """The documents an import with layout makes, without their identities."""
    db = os.path.join(home, "check-%d.db" % time.monotonic_ns())
    env = dict(os.environ, TABIMPORT_SETTINGS=os.path.join(home, "import-settings"))
    subprocess.run([PROGRAM, "import", "--db", db, "--format", layout, "--quiet", data], check=True, env=env,
                   stdout=subprocess.DEVNULL)
    out = subprocess.run([PROGRAM, "export", "--db", db], check=True, env=env, capture_output=True, text=True)
    rows = [json.loads(line) for line in out.stdout.splitlines()]
    return [row["items"] for row in rows]


class DesignerInTheBrowser(unittest.TestCase):
    def setUp(self):
        os.makedirs(OUTPUT, exist_ok=True)
        self.work = tempfile.mkdtemp(prefix="designer-e2e-")
        self.saved = os.path.join(self.work, "report.col")
        self.designer = Designer(PROGRAM, os.path.join(DATA, "report.txt"), "--format",
                                 os.path.join(DATA, "start.col"), "-o", self.saved)
        self.driver = browser()
        self.step = 0

    def tearDown(self):
        self.driver.quit()
        self.designer.stop()

    def shot(self, name):
        self.step += 1
        self.driver.save_screenshot(os.path.join(OUTPUT, "%02d-%s.png" % (self.step, name)))

    def ready(self):
        return int(self.driver.find_element(By.TAG_NAME, "body").get_attribute("data-ready") or 0)

    def wait_update(self, before):
        WebDriverWait(self.driver, 20).until(lambda d: self.ready() > before)

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def point(self, line, position):
        """Viewport coordinates of character position `position` of line `line`."""
        return self.js("""
            const row = document.querySelector(`.row[data-line="${arguments[0]}"] .text`);
            const r = row.getBoundingClientRect(), cw = designerState.charWidth;
            return [r.left + (arguments[1] - 0.5) * cw, r.top + r.height / 2];""", line, position)

    def drag(self, start, end):
        actions = ActionBuilder(self.driver)
        actions.pointer_action.move_to_location(*[int(v) for v in start]).pointer_down()
        actions.pointer_action.move_to_location(int((start[0] + end[0]) / 2), int(start[1]))
        actions.pointer_action.move_to_location(*[int(v) for v in end]).pointer_up()
        actions.perform()

    def document_rows(self):
        return self.js("""return Array.from(document.querySelectorAll('#documents tr')).map(
            (tr) => Array.from(tr.children).map((c) => c.textContent));""")

    def fate(self, line):
        return self.js("return designerState.lines.get(arguments[0]).fate", line)

    def test_design_save_and_import(self):
        d = self.driver
        d.get(self.designer.url)
        WebDriverWait(d, 20).until(lambda _: self.ready() > 0)
        self.shot("opened")
        # The start layout cuts "1200.00" at its boundary: Name holds its "1".
        self.assertIn('"Gil Hart      1"', [r[1] for r in self.document_rows() if len(r) > 1])

        # Drag Amount's left edge from position 21 to 19: Name gives way.
        before = self.ready()
        handle = d.find_element(By.CSS_SELECTOR, '.band-head[data-field="1"] .handle.left')
        box = self.js("const r = arguments[0].getBoundingClientRect(); return [r.left + 2, r.top + r.height / 2];",
                      handle)
        self.drag(box, (box[0] - 2 * self.js("return designerState.charWidth"), box[1]))
        self.wait_update(before)
        self.shot("boundary-dragged")
        fields = self.js("return designerState.layout.fields")
        self.assertEqual([(f["name"], f["start"], f["end"]) for f in fields][:2], [("Name", 6, 18), ("Amount", 19, 26)])
        self.assertIn("1200", " ".join(c for r in self.document_rows() for c in r))

        # Drag over positions 1 to 4 of a detail line, where no field is: a new field.
        before = self.ready()
        self.drag(self.point(5, 1), self.point(5, 4))
        self.wait_update(before)
        self.shot("field-made")
        fields = self.js("return designerState.layout.fields")
        self.assertEqual((fields[0]["start"], fields[0]["end"]), (1, 4))
        self.assertEqual(self.js("return designerState.selected"), 0)

        # A name the loader reads otherwise is refused with its message; then a good one.
        name = d.find_element(By.ID, "field-name")
        refused = d.find_element(By.TAG_NAME, "body").get_attribute("data-refused")
        name.clear()
        name.send_keys("Acct No\n")
        d.find_element(By.ID, "field-type").click()  # leaves the name box: its change is sent
        WebDriverWait(d, 20).until(
            lambda _: d.find_element(By.TAG_NAME, "body").get_attribute("data-refused") != refused)
        self.assertIn('is read as "Acct"', d.find_element(By.ID, "field-error").text)
        self.shot("name-refused")
        before = self.ready()
        name = d.find_element(By.ID, "field-name")
        name.clear()
        name.send_keys("Acct\n")
        d.find_element(By.ID, "field-type").click()
        self.wait_update(before)
        self.assertEqual(self.js("return designerState.layout.fields[0].name"), "Acct")
        self.assertEqual(d.find_element(By.ID, "field-error").text, "")

        # Click line 3's number: the page header ends there.
        self.assertEqual(self.fate(2), "document")
        before = self.ready()
        d.find_element(By.CSS_SELECTOR, '.gutter[data-line="3"]').click()
        d.find_element(By.CSS_SELECTOR, '#line-menu button[data-act="header"]').click()
        self.wait_update(before)
        self.shot("header-set")
        self.assertEqual(d.find_element(By.ID, "header-lines").get_attribute("value"), "3")
        self.assertEqual([self.fate(n) for n in (1, 2, 3, 13, 14, 15)], ["page header"] * 6)

        # Line 4's "REGION: EAST" becomes a group heading.
        before = self.ready()
        d.find_element(By.CSS_SELECTOR, '.gutter[data-line="4"]').click()
        d.find_element(By.CSS_SELECTOR, '#line-menu button[data-act="heading"]').click()
        self.wait_update(before)
        self.shot("group-heading")
        self.assertEqual([self.fate(n) for n in (4, 7, 16)], ["group heading"] * 3)
        rows = self.document_rows()
        self.assertEqual(rows[0][:3], ["line", "REGION", "Acct"])
        self.assertEqual(rows[1][:3], ["5", '"EAST"', "1001"])
        self.assertEqual(rows[-1][:3], ["19", '"NORTHWEST"', "3003"])

        # Save, then the saved file against the expected layout and its documents.
        d.find_element(By.ID, "save").click()
        WebDriverWait(d, 20).until(lambda _: d.find_element(By.TAG_NAME, "body").get_attribute("data-saved"))
        self.shot("saved")
        self.assertIn("tabimport import --format", d.find_element(By.ID, "saved").text)
        self.assertEqual(layout_lines(self.saved), layout_lines(os.path.join(DATA, "expected.col")))
        with open(self.saved, encoding="utf-8") as f:
            text = f.read()
        self.assertTrue(text.startswith("; Format file for "), text)
        self.assertIn("; import with: tabimport import --format", text)
        check = subprocess.run([PROGRAM, "check", self.saved], capture_output=True, text=True)
        self.assertEqual(check.returncode, 0, check.stderr)
        report = os.path.join(DATA, "report.txt")
        made = documents(self.saved, report, self.work)
        self.assertEqual(made, documents(os.path.join(DATA, "expected.col"), report, self.work))
        self.assertEqual(len(made), 7)

        # Done stops the server, which leaves no scratch folder behind.
        d.find_element(By.ID, "done").click()
        self.designer.process.wait(timeout=10)
        self.assertEqual(self.designer.process.returncode, 0)
        self.assertEqual(self.designer.scratch_folders(), [])


class ChargeReportInTheBrowser(unittest.TestCase):
    """A real report-writer printout: the layout made in the designer from
    what infer proposes, without editing any file, imports the documents
    of the project's reference layout for it (the steps of docs/designer.md)."""

    def setUp(self):
        os.makedirs(OUTPUT, exist_ok=True)
        self.work = tempfile.mkdtemp(prefix="designer-charge-")
        self.data = os.path.join(SOURCE, "tests", "cli", "infer", "data", "gnucobol__sample_charge_report.txt")
        self.saved = os.path.join(self.work, "charge.col")
        self.designer = Designer(PROGRAM, self.data, "-o", self.saved)
        self.driver = browser()

    def tearDown(self):
        self.driver.quit()
        self.designer.stop()

    def test_the_reference_documents_from_the_designer(self):
        d = self.driver
        ready = lambda: int(d.find_element(By.TAG_NAME, "body").get_attribute("data-ready") or 0)
        d.get(self.designer.url)
        WebDriverWait(d, 20).until(lambda _: ready() > 0)
        d.save_screenshot(os.path.join(OUTPUT, "charge-1-opened.png"))
        # 1. The page number and customer total fields infer proposes are no
        # items of the reference: delete them.
        fields = d.execute_script("return designerState.layout.fields")
        self.assertIn("footer", [f["source"] for f in fields])
        page_fields = [k for k, f in enumerate(fields) if f["source"] in ("pageheader", "footer")]
        for k in reversed(page_fields):
            before = ready()
            d.find_element(By.CSS_SELECTOR, '.band-head[data-field="%d"]' % k).click()
            d.find_element(By.ID, "field-delete").click()
            WebDriverWait(d, 20).until(lambda _: ready() > before)
        # 2. Every field's type back to "inferred", as the reference leaves them.
        count = d.execute_script("return designerState.layout.fields.length")
        for k in range(count):
            if d.execute_script("return designerState.layout.fields[arguments[0]].type", k) == "A":
                continue
            before = ready()
            d.find_element(By.CSS_SELECTOR, '.band-head[data-field="%d"]' % k).click()
            Select(d.find_element(By.ID, "field-type")).select_by_value("A")
            WebDriverWait(d, 20).until(lambda _: ready() > before)
        d.save_screenshot(os.path.join(OUTPUT, "charge-2-designed.png"))
        # 3. Save.
        d.find_element(By.ID, "save").click()
        WebDriverWait(d, 20).until(lambda _: d.find_element(By.TAG_NAME, "body").get_attribute("data-saved"))
        d.save_screenshot(os.path.join(OUTPUT, "charge-3-saved.png"))
        reference = os.path.join(SOURCE, "tests", "cli", "infer", "reference", "gnucobol__sample_charge_report.col")
        made = documents(self.saved, self.data, self.work)
        self.assertEqual(made, documents(reference, self.data, self.work))
        self.assertGreater(len(made), 50)


class PrintedReportInTheBrowser(unittest.TestCase):
    """Reports as printed: a record over two lines, record types and a group
    footer are marked on the lines; a record type and the footer are made
    from lines by clicking their numbers, and the saved layout imports
    every document with the footer's total."""

    def setUp(self):
        os.makedirs(OUTPUT, exist_ok=True)
        self.work = tempfile.mkdtemp(prefix="designer-printed-")
        self.data = os.path.join(DATA, "printed.txt")
        self.saved = os.path.join(self.work, "printed.col")
        self.designer = Designer(PROGRAM, self.data, "--format", os.path.join(DATA, "printed-start.col"), "-o",
                                 self.saved)
        self.driver = browser()

    def tearDown(self):
        self.driver.quit()
        self.designer.stop()

    def ready(self):
        return int(self.driver.find_element(By.TAG_NAME, "body").get_attribute("data-ready") or 0)

    def lines(self):
        """Each line's fate letter and record type as the gutter shows them."""
        return self.driver.execute_script("""return Array.from(document.querySelectorAll('.row')).map((r) =>
            [+r.dataset.line, r.querySelector('.fate').textContent, r.querySelector('.rtype').textContent]);""")

    def menu(self, line, act):
        before = self.ready()
        self.driver.find_element(By.CSS_SELECTOR, '.gutter[data-line="%d"]' % line).click()
        self.driver.find_element(By.CSS_SELECTOR, '#line-menu button[data-act="%s"]' % act).click()
        WebDriverWait(self.driver, 20).until(lambda _: self.ready() > before)

    def test_records_types_and_footer_marked_and_made(self):
        d = self.driver
        d.get(self.designer.url)
        WebDriverWait(d, 20).until(lambda _: self.ready() > 0)
        d.save_screenshot(os.path.join(OUTPUT, "printed-1-opened.png"))
        # Two record types, the detail records' second lines (of their record's
        # type), no type for the rest.
        self.assertEqual(self.lines(), [[1, "D", "1"], [2, "D", "2"], [3, "+", "2"], [4, "D", "2"], [5, "+", "2"],
                                        [6, "X", ""], [7, "X", ""]])
        street = d.find_element(By.CSS_SELECTOR, '.band-head[data-record-line="2"]')
        self.assertEqual(street.text, "Street L2 [2]")
        self.assertEqual(len(d.find_elements(By.CSS_SELECTOR, '.band-head[data-record-type="1"]')), 1)

        # Line 6 "Z 2" makes a record type of its own.
        self.menu(6, "record-type")
        d.save_screenshot(os.path.join(OUTPUT, "printed-2-record-type.png"))
        types = d.execute_script("return designerState.layout.types")
        self.assertEqual([(t["position"], t["text"]) for t in types], [(1, "H"), (1, "D"), (1, "Z")])
        self.assertEqual(self.lines()[5], [6, "D", ""])  # a type without fields of its own: a document

        # Line 7 "TOTAL    19.75" becomes the group footer: its total goes to every document.
        self.menu(7, "footer-field")
        d.save_screenshot(os.path.join(OUTPUT, "printed-3-group-footer.png"))
        self.assertEqual(self.lines()[6], [7, "T", ""])
        rows = d.execute_script("""return Array.from(document.querySelectorAll('#documents tr')).map(
            (tr) => Array.from(tr.children).map((c) => c.textContent));""")
        total = rows[0].index("TOTAL")
        self.assertEqual([r[total] for r in rows[1:]], ['"19.75"'] * 4)
        footer = d.execute_script("return designerState.layout.fields[0]")
        self.assertEqual((footer["source"], footer["headingText"], footer["start"], footer["end"]),
                         ("footer", "TOTAL", 10, 14))

        # Save: the format file holds each rule, and imports as shown.
        d.find_element(By.ID, "save").click()
        WebDriverWait(d, 20).until(lambda _: d.find_element(By.TAG_NAME, "body").get_attribute("data-saved"))
        d.save_screenshot(os.path.join(OUTPUT, "printed-4-saved.png"))
        lines = layout_lines(self.saved)
        self.assertEqual(lines[0], "HEADERLINE 0 FOOTERLINE 0 LINESPERPAGE 0 CONTINUATION 1 ' '")
        for expected in ("TOTAL: START 10 END 14 TYPE T GROUPFOOTER 1 'TOTAL'", "RECORDWHEN 1 'H' FORMNAME 'Header'",
                         "RECORDWHEN 1 'Z'", "Street: START 3 END 20 TYPE T RECORDLINE 2"):
            self.assertIn(expected, lines)
        made = documents(self.saved, self.data, self.work)
        self.assertEqual(len(made), 4)
        for items in made:
            self.assertIn({"name": "TOTAL", "type": "text", "value": "19.75"}, items)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
