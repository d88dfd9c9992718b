/*
 * context_keywords_test.cpp - the page context keywords of format files
 * (PAGEHEADER, GROUPHEADING, GROUPBYPAGE) through LoadColumnFormatFile:
 * the columns they define, the faults and the lines they are reported on,
 * words that hold keyword texts without being keywords, and that a failed
 * load holds no heading text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/module_state_access.h"
#include "hostapi/platform.h"
#include "layout/format/format_test_support.h"
#include "support/test_files.h"

namespace {

using formattest::CaseName;

// Loads small format files that use the page context keywords and compares each resulting column
// with a table row. A row gives the file's text, the expected status, the expected columns in file
// order and the line a fault is reported on. One parameterized test handles both outcomes: a
// rejected file is expected to leave no columns, so its row has an empty list. The test reads the
// results from the module's columnLayout and formatLoadDiagnostics, then releases the layout and
// checks that no block is held since the fixture's mark.
struct ContextDef {
    uint16_t source, headerLine, headingPosition;
    const char *headingText; /* null: none */
    // Compared as a whole, so a row must name every bit: a skipped column with GROUPBYPAGE expects
    // COLUMN_SKIP and COLUMN_GROUP_BY_PAGE together.
    uint32_t flags;
    // Counted from 1 over all lines of the file, including those that define no column: a field
    // below a HEADERLINE line has 2.
    uint32_t formatLine;
};

// For a successful load the diagnostic line stays 0, which is why those rows leave it out.
struct ContextCase {
    const char *label;
    std::string content;
    Status status;
    std::vector<ContextDef> defs;
    uint32_t diagLine = 0;
};

// clang-format off
const ContextCase kCases[] = {
    {"page header field", "HEADERLINE 2\nBranch: START 9 END 12 PAGEHEADER 1\nAmt: START 1 END 5\n", 0,
     {{COLUMN_FROM_PAGE_HEADER, 1, 0, nullptr, 0, 2}, {COLUMN_FROM_LINE, 0, 0, nullptr, 0, 3}}},
    {"HEADERLINE after the field", "P: WIDTH 3 PAGEHEADER 2\nHEADERLINE 2\n", 0,
     {{COLUMN_FROM_PAGE_HEADER, 2, 0, nullptr, 0, 1}}},
    {"group heading", "Region: START 9 END 20 GROUPHEADING 1 'REGION:'\n", 0,
     {{COLUMN_FROM_GROUP_HEADING, 0, 1, "REGION:", 0, 1}}},
    {"ends at a page break, any case", "d: UNTIL ',' groupheading 3 \"A B\" groupbypage\n", 0,
     {{COLUMN_FROM_GROUP_HEADING, 0, 3, "A B", COLUMN_GROUP_BY_PAGE, 1}}},
    {"keyword texts inside the heading text", "x: START 1 END 2 GROUPHEADING 1 'END TYPE X'\n", 0,
     {{COLUMN_FROM_GROUP_HEADING, 0, 1, "END TYPE X", 0, 1}}},
    {"skipped heading column", "(f): WIDTH 2 GROUPBYPAGE GROUPHEADING 2 '*'\n", 0,
     {{COLUMN_FROM_GROUP_HEADING, 0, 2, "*", COLUMN_SKIP | COLUMN_GROUP_BY_PAGE, 1}}},
    /* Words that only hold a keyword's text mean what they always meant. */
    {"GROUPBYPAGES is no keyword", "a: START 1 END 2 GROUPBYPAGES\n", 0,
     {{COLUMN_FROM_LINE, 0, 0, nullptr, 0, 1}}},
    {"PAGEHEADERLINE is HEADERLINE", "PAGEHEADERLINE 1\na: START 1 END 2 PAGEHEADER 1\n", 0,
     {{COLUMN_FROM_PAGE_HEADER, 1, 0, nullptr, 0, 2}}},

    {"header line beyond HEADERLINE", "HEADERLINE 2\na: WIDTH 1\nb: WIDTH 1 PAGEHEADER 3\n",
     FORMAT_PAGE_HEADER_LINE, {}, 3},
    {"the highest header line is reported",
     "b: WIDTH 1 PAGEHEADER 4\nc: WIDTH 1 PAGEHEADER 5\nd: WIDTH 1 PAGEHEADER 2\nHEADERLINE 3\n",
     FORMAT_PAGE_HEADER_LINE, {}, 2},
    {"page header without HEADERLINE", "a: START 1 END 2 PAGEHEADER 1\n", FORMAT_PAGE_HEADER_LINE, {}, 1},
    {"page header line 0", "HEADERLINE 1\na: WIDTH 1 PAGEHEADER 0\n", FORMAT_INVALID_POSITION, {}, 2},
    {"page header line not a number", "HEADERLINE 1\na: WIDTH 1 PAGEHEADER x\n", FORMAT_INVALID_POSITION, {}, 2},
    {"page header and heading on one line", "HEADERLINE 1\na: WIDTH 1 PAGEHEADER 1 GROUPHEADING 1 'x'\n",
     FORMAT_CONFLICTING_KEYWORD, {}, 2},
    {"heading and page header on one line", "HEADERLINE 1\na: WIDTH 1 GROUPHEADING 1 'x' PAGEHEADER 1\n",
     FORMAT_CONFLICTING_KEYWORD, {}, 2},
    {"GROUPBYPAGE without heading", "a: WIDTH 1\nb: WIDTH 1 GROUPBYPAGE\n", FORMAT_CONFLICTING_KEYWORD, {}, 2},
    {"duplicate PAGEHEADER", "HEADERLINE 2\na: WIDTH 1 PAGEHEADER 1 PAGEHEADER 2\n",
     FORMAT_DUPLICATE_KEYWORD, {}, 2},
    {"duplicate GROUPHEADING", "a: WIDTH 1 GROUPHEADING 1 'x' GROUPHEADING 1 'y'\n",
     FORMAT_DUPLICATE_KEYWORD, {}, 1},
    {"empty heading text", "a: WIDTH 1 GROUPHEADING 1 ''\n", FORMAT_GROUP_HEADING_TEST, {}, 1},
    {"heading without position", "a: WIDTH 1 GROUPHEADING 'x'\n", FORMAT_GROUP_HEADING_TEST, {}, 1},
    {"heading position 0", "a: WIDTH 1 GROUPHEADING 0 'x'\n", FORMAT_GROUP_HEADING_TEST, {}, 1},
    {"heading text not closed", "a: WIDTH 1 GROUPHEADING 1 'x\n", FORMAT_GROUP_HEADING_TEST, {}, 1},
    {"heading without text", "a: WIDTH 1 GROUPHEADING 1\n", FORMAT_GROUP_HEADING_TEST, {}, 1},
    {"context keyword without a column", "HEADERLINE 1\na: PAGEHEADER 1\nb: WIDTH 2\n",
     FORMAT_INVALID_POSITION, {}, 2},
    {"a later fault frees the heading text", "a: WIDTH 1 GROUPHEADING 1 'x'\nb: TYPE Q\n",
     FORMAT_INVALID_DATATYPE, {}, 2},
};
// clang-format on

void PrintTo(const ContextCase &c, std::ostream *os) { *os << c.label; }

using ContextKeywords = formattest::FileLoadTest<ContextCase>;

TEST_P(ContextKeywords, File) {
    const ContextCase &c = GetParam();
    EXPECT_EQ(Load(c.content), c.status);
    // Stops the test on a wrong count, before the list is walked. Rows that expect a fault have no
    // definitions, so this also demands an empty layout after a failed load.
    ASSERT_EQ(columnLayout.count, c.defs.size());
    const ColumnDef *def = columnLayout.head;
    for (const ContextDef &e : c.defs) {
        ASSERT_NE(def, nullptr);
        EXPECT_EQ(def->source, e.source);
        EXPECT_EQ(def->headerLine, e.headerLine);
        EXPECT_EQ(def->headingPosition, e.headingPosition);
        // A std::string cannot be built from a null pointer, so null is replaced by a marker on
        // both sides. The marker also keeps a missing heading text distinct from an empty one.
        EXPECT_EQ(def->headingText ? std::string(def->headingText) : "(none)",
                  e.headingText ? e.headingText : "(none)");
        // The length excludes the quotes and the terminating zero: 'REGION:' gives 7, and a column
        // without heading text must have 0.
        EXPECT_EQ(def->headingTextLength, e.headingText ? std::string(e.headingText).size() : 0u);
        EXPECT_EQ(def->flags, e.flags);
        EXPECT_EQ(def->formatLine, e.formatLine);
        def = def->next;
    }
    // Checked for every row, so a successful load must also leave the line number at 0.
    EXPECT_EQ(formatLoadDiagnostics.lineNumber, c.diagLine);
    if (c.status == FORMAT_PAGE_HEADER_LINE) {
        /* The line's text is that of the column's line, not the last one read. */
        std::string text = formatLoadDiagnostics.lineText;
        // In the row where HEADERLINE 3 is the last line, text kept from that line would not
        // contain PAGEHEADER and would fail here.
        EXPECT_NE(text.find("PAGEHEADER"), std::string::npos) << text;
    }
    // Needed for the rows that load, whose columns and heading texts are still held at this point.
    // After a rejected file the layout is already empty, and the check below then shows whether
    // the failed load itself kept a block, such as the heading text read before a fault on a later
    // line.
    ReleaseModuleLayout();
    EXPECT_EQ(HostMemHeldSince(mark_, nullptr, nullptr), 0u);
}

// Each row becomes a test of its own, so a new keyword case needs only a new entry in kCases.
INSTANTIATE_TEST_SUITE_P(Files, ContextKeywords, ::testing::ValuesIn(kCases), CaseName<ContextCase>);

} // namespace
