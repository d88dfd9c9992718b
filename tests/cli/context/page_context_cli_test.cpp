/*
 * page_context_cli_test.cpp - page context fields end to end through
 * tabimport: the real charge report imported with its page number on
 * every detail document and its total lines left out; a small report of
 * two pages with branch, date and region; and `check` showing context
 * columns and naming a header line beyond HEADERLINE with its line.
 */
#include <sstream>

#include "cli/cli_fixture.h"

namespace {

// Points into the source tree through TABIMPORT_SOURCE_DIR, so the kept fixture is read in place,
// while the small inputs further down are written into the test's own directory.
std::string Fixture(const std::string &name) {
    return std::string(TABIMPORT_SOURCE_DIR) + "/tests/cli/context/fixtures/" + name;
}

/* The real report, kept with the other real files (origin in its README). */
std::string ChargeReport() {
    return std::string(TABIMPORT_SOURCE_DIR) + "/tests/cli/infer/data/gnucobol__sample_charge_report.txt";
}

} // namespace

// Imports with the fixture's format file and then walks the exported documents in file order. The
// count is asserted first because the checks after the loop index up to docs[54], which needs all
// 55 documents to be there.
TEST_F(TabimportTest, ChargeReportDetailLinesCarryTheirPageNumber) {
    auto r = Run({"import", "--format", Fixture("charge-report.col"), "--quiet", ChargeReport()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto docs = Export();
    /* 39 detail lines on page 1 and 16 on page 2; the 7 total lines and
     * the page headers make no document. */
    ASSERT_EQ(docs.size(), 55u);
    // The index alone decides the expected page: documents 0 to 38 are the 39 details of page 1,
    // documents 39 to 54 the 16 of page 2. This holds only while the export keeps the order of the
    // report's lines.
    for (size_t i = 0; i < docs.size(); i++) {
        SCOPED_TRACE("document " + std::to_string(i + 1));
        const auto &doc = docs[i];
        EXPECT_EQ(Item(doc, "Page")["type"], "number");
        EXPECT_EQ(Item(doc, "Page")["value"], i < 39 ? 1 : 2);
        EXPECT_EQ(Item(doc, "CustNo")["type"], "number") << "a total line was imported";
        EXPECT_EQ(doc["items"][0]["name"], "Page") << "the context item first, in layout order";
    }
    // The first and last document of each side of the page break are pinned by value. Charge is
    // compared with its dollar sign, so it is expected to stay a string, while CustNo is compared
    // as a number. Documents 38 and 39 share a customer name but not a page.
    EXPECT_EQ(Item(docs[0], "CustNo")["value"], 152);
    EXPECT_EQ(Item(docs[0], "Name")["value"], "J. LANGDON");
    EXPECT_EQ(Item(docs[0], "Charge")["value"], "$22.52");
    EXPECT_EQ(Item(docs[38], "Name")["value"], "Z. HAMPTON");
    EXPECT_EQ(Item(docs[39], "Name")["value"], "Z. HAMPTON") << "the customer goes on on page 2";
    EXPECT_EQ(Item(docs[54], "Charge")["value"], "$32.12");
}

TEST_F(TabimportTest, SmallReportWithBranchDateAndRegion) {
    // Columns are counted from 1. "BRANCH: " fills 1 to 8, so the branch is cut from 9 to 12 and
    // the date from 21 to 28. "REGION: " is as long as "BRANCH: ", so the region also starts at 9.
    dir.write("report.col", "HEADERLINE 1 LINESPERPAGE 6\n"
                            "Branch: START 9 END 12 PAGEHEADER 1 TYPE T\n"
                            "Date: START 21 END 28 PAGEHEADER 1 TYPE D\n"
                            "Region: START 9 END 20 GROUPHEADING 1 'REGION:' GROUPBYPAGE\n"
                            "Acct: START 1 END 4\n");
    dir.write("report.txt", "BRANCH: 0042  DATE: 03/12/98\n"
                            "1000\n"
                            "REGION: EAST\n"
                            "1001\n"
                            "\n"
                            "\n"
                            "BRANCH: 0043  DATE: 03/13/98\n"
                            "1002\n"
                            "REGION: WEST\n"
                            "1003\n");
    auto r = Run({"import", "--format", "report.col", "--report", "r.jsonl", "report.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    /* The report counts the heading lines and lists them. */
    EXPECT_NE(r.err.find("10 line(s) read: 2 page header, 0 page footer, 2 blank, 2 group heading, 0 not "
                         "selected, 4 document(s)"),
              std::string::npos)
        << r.err;
    // Collects the line numbers of the group headings from the JSON lines report. Other reasons,
    // such as blank lines and page headers, are passed over.
    std::vector<uint32_t> headingLines;
    std::istringstream report(testsupport::ReadFileBytes(dir.file("r.jsonl")));
    for (std::string line; std::getline(report, line);) {
        auto j = nlohmann::json::parse(line);
        if (j["reason"] != "group heading") continue;
        headingLines.push_back(j["line"].get<uint32_t>());
        EXPECT_EQ(j["document"], false);
    }
    // Lines are numbered through the whole file, not within a page: the second heading is the
    // third line of page 2, and 6 + 3 = 9.
    EXPECT_EQ(headingLines, (std::vector<uint32_t>{3, 9}));
    auto docs = Export();
    ASSERT_EQ(docs.size(), 4u);
    // Account 1000 stands above the first heading, so its region is empty. Account 1002 is empty
    // too, because GROUPBYPAGE ends EAST at the page break and WEST comes only one line later.
    // TYPE T keeps the zeros of 0042, and the year 98 is read as 1998.
    const struct {
        int acct;
        const char *branch, *date, *region;
    } expected[] = {{1000, "0042", "1998-03-12", ""},
                    {1001, "0042", "1998-03-12", "EAST"},
                    {1002, "0043", "1998-03-13", ""},
                    {1003, "0043", "1998-03-13", "WEST"}};
    for (size_t i = 0; i < docs.size(); i++) {
        SCOPED_TRACE("document " + std::to_string(i + 1));
        EXPECT_EQ(Item(docs[i], "Acct")["value"], expected[i].acct);
        EXPECT_EQ(Item(docs[i], "Branch")["value"], expected[i].branch);
        EXPECT_EQ(Item(docs[i], "Date")["type"], "time");
        EXPECT_EQ(Item(docs[i], "Date")["value"], expected[i].date);
        // An account without a region still has the item, as an empty text, so its type can be
        // checked for all four documents.
        EXPECT_EQ(Item(docs[i], "Region")["type"], "text");
        EXPECT_EQ(Item(docs[i], "Region")["value"], expected[i].region);
    }
}

TEST_F(TabimportTest, CheckShowsContextColumnsAndTheirFaults) {
    auto r = Run({"check", Fixture("charge-report.col")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(
        r.out.find("Page                 range  95-99 (width 5)           number  from page header line 1"),
        std::string::npos)
        << r.out;

    // The column line has to name where the heading text is looked for and, because of
    // GROUPBYPAGE, where its value ends. The second column A is an ordinary one.
    dir.write("heading.col", "Region: START 9 END 20 GROUPHEADING 1 'REGION:' GROUPBYPAGE\nA: WIDTH 2\n");
    r = Run({"check", "heading.col"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("from group heading \"REGION:\" at 1, ends at a page break"), std::string::npos)
        << r.out;

    const struct {
        const char *file, *lastLine;
    } faults[] = {
        {"HEADERLINE 2\nA: WIDTH 2\nB: WIDTH 2 PAGEHEADER 3\n",
         "line 3: Page Header Field Line is beyond HEADERLINE (status 0x9D2A)"},
        {"A: WIDTH 2 GROUPHEADING 1 ''\n",
         "line 1: Group Heading needs a Position and a Quoted Text (status 0x9D2B)"},
    };
    for (const auto &f : faults) {
        dir.write("f.col", f.file);
        r = Run({"check", "f.col"});
        EXPECT_EQ(r.exitCode, 1) << f.file;
        EXPECT_NE(LastLine(r.err).find(f.lastLine), std::string::npos) << f.file << "\n" << r.err;
    }
}

TEST_F(TabimportTest, PreviewMarksContextLinesAndTheirValues) {
    dir.write("r.col", "HEADERLINE 1 LINESPERPAGE 5\n"
                       "Branch: START 9 END 12 PAGEHEADER 1 TYPE T\n"
                       "Code: START 4 END 7 GROUPHEADING 1 'G:'\n"
                       "Zone: START 7 END 9 GROUPHEADING 1 'ZONE:'\n"
                       "A: START 1 END 8\n");
    dir.write("r.txt", "BRANCH: 0042\n"
                       "G: EAST\n"
                       "abcdefgh\n"
                       "ijklmnop\n"
                       "qrstuvwx\n");
    auto r = Run({"check", "r.col", "--data", "r.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const char *expected : {
             "5 line(s) read: 1 page header, 0 page footer, 0 blank, 1 group heading, 0 not selected, "
             "3 document(s)",
             "     1 page header   BRANCH: 0042\n                             {--}\n"
             "                     => Branch \"0042\"\n",
             "     2 group heading G: EAST\n                        {--}\n                     => Code "
             "\"EAST\"\n",
             "     3 document      abcdefgh\n                     [------]\n     4 document",
             "/r.col line 4: the group heading \"ZONE:\" at position 1 of column Zone matches no "
             "line",
         })
        EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out;
    /* Context fields are cut from their own lines: their positions are no
     * boundaries of the data lines (4 would cut every one of them). */
    EXPECT_EQ(r.out.find("boundary"), std::string::npos) << r.out;
}
