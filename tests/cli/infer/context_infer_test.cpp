/*
 * context_infer_test.cpp - infer proposes page context fields: the charge
 * report's page number (a header line that varies from page to page) and
 * "REGION:" lines between groups of detail lines; the proposed layouts
 * import with the values on every document; label lines that are the
 * data itself and files without pages propose none.
 */
#include <gtest/gtest.h>

#include "cli/infer/infer_layout.h"
#include "tests/cli/infer/infer_support.h"
#include "tests/cli/cli_fixture.h"

namespace {

// The tests append bare file names to this, so the trailing slash has to stay.
const std::string kData = std::string(TABIMPORT_SOURCE_DIR) + "/tests/cli/infer/data/";

/* Three regions of detail lines, without pages. */
const char kGrouped[] = "REGION: EAST\n"
                        "1001   12.50  ALPHA\n"
                        "1002    7.25  BETA\n"
                        "REGION: WEST\n"
                        "1003  100.00  GAMMA\n"
                        "1004    3.00  DELTA\n"
                        "1005    4.00  EPSILON\n"
                        "REGION: NORTH\n"
                        "1006    5.00  ZETA\n"
                        "1007    6.00  ETA\n";

/* A payroll register: two pages of 66 lines without form feeds, a page
 * heading with the page number, "DEPARTMENT NUMBER:" before each
 * department's employees, a total under each, amounts like $1,040.00. */
std::string Payroll() {
    // The index is employee % 5, so the names cycle with the employee number: 10011 gives index 1,
    // "BAKER, MARY", which the import test expects on the first document.
    static const char *kNames[] = {"ADAMS, JOHN", "BAKER, MARY", "CLARK, ANN", "DAVIS, PAUL", "EVANS, RUTH"};
    std::vector<std::string> body;
    auto amount = [](double v) {
        char digits[32];
        std::snprintf(digits, sizeof digits, "%.2f", v);
        std::string text = digits;
        // Commas go in from the decimal point leftwards. "1040.00" has its point at 4, so a comma
        // goes in at 1, then at becomes 1 and the loop ends. The test at > 3 keeps a comma from
        // landing before the first digit ("750.00" stays as it is) and keeps the unsigned at from
        // wrapping below zero.
        for (size_t at = text.find('.'); at > 3; at -= 3) text.insert(at - 3, ",");
        return "$" + text;
    };
    int employee = 10011;
    // Department 100 gets 7 employees and each later one gets one more, so 7 + 8 + 9 + 10 + 11 =
    // 45, the document count the import test expects. With five other lines for each department
    // the body has 70 lines.
    for (int dept = 100; dept <= 500; dept += 100) {
        body.push_back("DEPARTMENT NUMBER: " + std::to_string(dept));
        body.emplace_back();
        double total = 0;
        for (int i = 0; i < 6 + dept / 100; ++i, ++employee) {
            // The highest pay is 40 hours at 15.00 + 4 * 2.75 = 26.00, which is 1040.00. Employee
            // 10014 (i is 3, remainder 4) earns it, so at least one amount has a thousands
            // separator.
            double hours = i % 3 == 0 ? 40.0 : 38.5 - i, rate = 15.0 + (employee % 5) * 2.75;
            char line[128];
            std::snprintf(line, sizeof line, "%6d  %-20s  %4d  %5.1f  %6s  %10s", employee,
                          kNames[employee % 5], dept, hours, amount(rate).c_str(), amount(hours * rate).c_str());
            body.push_back(line);
            total += hours * rate;
        }
        char line[128];
        // The text before the amount takes 24 characters and the amount 37, so the total ends at
        // column 61, right under the gross pay of the detail lines. Columns 1 to 8 hold blanks and
        // "DEPA" here, which is no employee number.
        std::snprintf(line, sizeof line, "    DEPARTMENT %d TOTAL%37s", dept, amount(total).c_str());
        body.emplace_back();
        body.push_back(line);
        body.emplace_back();
    }
    std::string text;
    size_t next = 0;
    for (int page = 1; page <= 2; ++page) {
        char title[96];
        // The empty strings printed at widths 24 and 12 are only runs of blanks. The page number
        // is the one part of the heading that differs between the pages.
        std::snprintf(title, sizeof title, "ACME CO.%24sPAYROLL REGISTER%12sPAGE %3d", "", "", page);
        std::string lines[] = {title,
                               "PERIOD ENDING 03/15/2024",
                               "",
                               "EMP NO  EMPLOYEE NAME         DEPT  HOURS    RATE   GROSS PAY",
                               "------  --------------------  ----  -----  ------  ----------",
                               ""};
        for (const std::string &l : lines) text += l + "\n";
        // Six heading lines and 60 more make the 66 lines of a page. Body text stops after 58 of
        // them, and the rest are blank. Page 1 therefore ends after the second employee of
        // department 500, and page 2 takes the last 12 body lines. A body of more than 116 lines
        // would be cut off without notice.
        for (int n = 6; n < 66; ++n) text += (n < 64 && next < body.size() ? body[next++] : std::string()) + "\n";
    }
    return text;
}

} // namespace

TEST(InferContext, ChargeReportPageNumberIsAPageHeaderField) {
    infer::InferResult r =
        infer::InferFile(kData + "gnucobol__sample_charge_report.txt", testinfer::Options());
    // This has to be an ASSERT, since the next line takes a reference to the first element.
    ASSERT_EQ(r.context.size(), 1u);
    const infer::InferColumn &page = r.context[0];
    EXPECT_EQ(page.name, "PAGE");
    EXPECT_EQ(page.pageHeader, 1u);
    EXPECT_EQ(page.start, 95u);
    EXPECT_EQ(page.end, 99u);
    EXPECT_EQ(page.type, 'N');
    std::string layout = infer::WriteFormatFile(r, "charges.txt");
    // The line breaks at both ends of the searched text make it match a whole line of the layout,
    // not a part of one.
    EXPECT_NE(layout.find("\nPAGE: START 95 END 99 TYPE N PAGEHEADER 1\n"), std::string::npos) << layout;
    EXPECT_LT(layout.find("PAGEHEADER"), layout.find("CUST_NO:")) << "context fields come first";
}

TEST(InferContext, LabelLinesBetweenGroupsAreGroupHeadings) {
    testsupport::TempDir dir;
    std::string path = dir.write("grouped.txt", kGrouped);
    infer::InferResult r = infer::InferFile(path, testinfer::Options());
    ASSERT_EQ(r.context.size(), 1u);
    EXPECT_EQ(r.context[0].name, "REGION");
    EXPECT_EQ(r.context[0].heading, "REGION:");
    EXPECT_EQ(r.context[0].headingPosition, 1u);
    // Positions count from 1. "REGION:" fills 1 to 7, so the value begins right after the colon
    // and takes in the blank.
    EXPECT_EQ(r.context[0].start, 8u);
    // The 3 headings and the 7 detail lines below add up to all ten lines of kGrouped.
    EXPECT_EQ(r.headingLines, 3u);
    EXPECT_EQ(r.misfitCount, 0u) << "heading lines are no misfits";
    EXPECT_EQ(r.dataLines, 7u);
    ASSERT_EQ(r.columns.size(), 3u) << "the columns come from the detail lines alone";
    EXPECT_EQ(r.columns[0].type, 'N');

    /* Label lines that are the data: every line, no groups. */
    std::string pairs = dir.write("pairs.txt", "NAME: Ann\nCITY: Rome\nNAME: Bob\nCITY: Oslo\n");
    // Both labels recur here as REGION does, but no detail lines stand between them.
    EXPECT_TRUE(infer::InferFile(pairs, testinfer::Options()).context.empty());
    /* A file without pages has no header line that could vary. */
    EXPECT_TRUE(infer::InferFile(kData + "readr__fwf-sample.txt", testinfer::Options()).context.empty());
}

TEST_F(TabimportTest, InferredContextFieldsImport) {
    dir.write("grouped.txt", kGrouped);
    auto r = Run({"infer", "grouped.txt", "-o", "grouped.col"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The summary is looked for in the error stream, although the layout itself goes to the file
    // named with -o.
    EXPECT_NE(r.err.find("grouped.txt: 3 column(s), 1 page context field(s); import with:"),
              std::string::npos)
        << r.err;
    ASSERT_EQ(Run({"check", "grouped.col"}).exitCode, 0);
    r = Run({"import", "--format", "grouped.col", "grouped.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("3 group heading"), std::string::npos) << r.err;
    auto docs = Export();
    // The loop below indexes regions by document, so a count other than 7 must stop the test
    // first.
    ASSERT_EQ(docs.size(), 7u);
    // One entry for each detail line in file order (2, 3 and 2 under the three headings), so the
    // check also relies on the export keeping that order.
    const char *regions[] = {"EAST", "EAST", "WEST", "WEST", "WEST", "NORTH", "NORTH"};
    for (size_t i = 0; i < docs.size(); i++) EXPECT_EQ(Item(docs[i], "REGION")["value"], regions[i]) << i;

    r = Run({"infer", std::string(kData) + "gnucobol__sample_charge_report.txt", "-o", "charges.col"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // A database of its own keeps the seven documents imported above out of the count of 55.
    r = Run({"import", "--db", "charges.db", "--format", "charges.col", "--quiet",
             std::string(kData) + "gnucobol__sample_charge_report.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    docs = Export({"--db", "charges.db"});
    ASSERT_EQ(docs.size(), 55u) << "55 detail and 7 total lines: the selection keeps the detail lines";
    // The expected value is a number, so a page exported as the text "1" would fail.
    EXPECT_EQ(Item(docs[0], "PAGE")["value"], 1);
    EXPECT_EQ(Item(docs[54], "PAGE")["value"], 2);
}

TEST_F(TabimportTest, APayrollReportImportsWithItsHeadingAndAmounts) {
    dir.write("payroll.txt", Payroll());
    auto r = Run({"infer", "payroll.txt", "-o", "payroll.col"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string layout = testinfer::ReadFile(dir.file("payroll.col"));
    /* Pages from the numbered title, the heading's label of two words,
     * the columns under the names, the amounts made numbers. */
    EXPECT_NE(layout.find("\nHEADERLINE 6 FOOTERLINE 0 LINESPERPAGE 66\n"), std::string::npos) << layout;
    EXPECT_NE(layout.find(" GROUPHEADING 1 'DEPARTMENT NUMBER:'\n"), std::string::npos) << layout;
    // The column is wider than the six-digit number: it runs through the two blanks before the
    // name, which starts at 9.
    EXPECT_NE(layout.find("\nEMP_NO: START 1 END 8 TYPE N\n"), std::string::npos) << layout;
    // Only the start of the formula is checked, so its right side may change without breaking this
    // test. The values it yields are checked after the import.
    EXPECT_NE(layout.find("\nFIELD GROSS_PAY := "), std::string::npos) << layout;
    EXPECT_NE(layout.find("\nSELECT @IsNumber(EMP_NO)\nFORMULAEND\n"), std::string::npos) << layout;
    r = Run({"import", "--format", "payroll.col", "payroll.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("5 group heading"), std::string::npos) << r.err;
    auto docs = Export();
    ASSERT_EQ(docs.size(), 45u) << "every employee, no total";
    EXPECT_EQ(Item(docs[0], "DEPARTMENT_NUMBER")["value"], 100);
    EXPECT_EQ(Item(docs[0], "EMPLOYEE_NAME")["value"], "BAKER, MARY");
    EXPECT_EQ(Item(docs[44], "DEPARTMENT_NUMBER")["value"], 500);
    // The heading of department 500 stands on page 1 and its last employee on page 2, so this
    // document shows that a group heading carries over a page break while the page number changes.
    EXPECT_EQ(Item(docs[44], "PAGE")["value"], 2);
    double pay = 0;
    // Reading each value as a double also makes the test fail if any gross pay was left as text.
    for (const auto &d : docs) pay = std::max(pay, Item(d, "GROSS_PAY")["value"].get<double>());
    EXPECT_GT(pay, 1000.0) << "an amount like $1,040.00 as a number";
}
