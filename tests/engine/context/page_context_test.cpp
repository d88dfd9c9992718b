/*
 * page_context_test.cpp - page header and group heading fields in whole
 * import runs: a small report of two pages and three region headings
 * whose documents carry the right branch, date, region and desk (a desk
 * heading ends at a page break, a region heading carries over it), the
 * items in layout order with "Form" after them, the selection formula
 * seeing context items, form-feed pages, context values cut like any
 * field, and what the trace hook is told of context lines.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/module_state_access.h"
#include "entry/module_exports.h"
#include "hostapi/platform.h"
#include "layout/format_file.h"
#include "support/module_host.h"

using namespace testsupport;

namespace {

/* Two pages of 9 lines, two header lines each: a branch and a date in the
 * first; region headings at position 1, desk headings at position 3. */
const char kReport[] = "BRANCH: 0042  DATE: 03/12/98\n" /*  1 page 1 header */
                       "ACCT  AMOUNT\n"                 /*  2 header */
                       "1000    1.00\n"                 /*  3 before any heading */
                       "REGION: EAST\n"                 /*  4 */
                       "  DESK: A1\n"                   /*  5 */
                       "1001   12.50\n"                 /*  6 */
                       "1002    7.25\n"                 /*  7 */
                       "REGION: WEST\n"                 /*  8 */
                       "1003  100.00\n"                 /*  9 */
                       "BRANCH: 0043  DATE: 03/13/98\n" /* 10 page 2 header */
                       "ACCT  AMOUNT\n"                 /* 11 */
                       "1004    3.00\n"                 /* 12 WEST carried over, no desk */
                       "  DESK: B7\n"                   /* 13 */
                       "1005    4.00\n"                 /* 14 */
                       "REGION: NORTH\n"                /* 15 */
                       "1006    5.00\n";                /* 16 */

const char kReportLayout[] = "HEADERLINE 2 LINESPERPAGE 9\n"
                             "Branch: START 9 END 12 PAGEHEADER 1 TYPE T\n"
                             "Date: START 21 END 28 PAGEHEADER 1 TYPE D\n"
                             "Region: START 9 END 20 GROUPHEADING 1 'REGION:'\n"
                             "Desk: START 9 END 12 GROUPHEADING 3 'DESK:' GROUPBYPAGE\n"
                             "Acct: START 1 END 4\n"
                             "Amount: START 5 END 12 TYPE N\n";

struct Span {
    uint32_t column, flags, first, last, sourceLine, sourceFirst, sourceLast;
    bool operator==(const Span &) const = default;
};

struct Seen {
    uint32_t line, fate;
    std::vector<Span> spans;
};

void Record(void *context, const TabularLineTrace *t) {
    auto *seen = static_cast<std::vector<Seen> *>(context);
    Seen s{t->lineNumber, t->fate, {}};
    EXPECT_GE(t->fieldSize, sizeof(TabularFieldSpan));
    for (uint32_t i = 0; i < t->fieldCount; i++) {
        const TabularFieldSpan *f = TabularFieldAt(t, i);
        s.spans.push_back(
            {f->column, f->flags, f->first, f->last, f->sourceLine, f->sourceFirst, f->sourceLast});
    }
    seen->push_back(s);
}

class PageContextTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(bench_.Begin(), 0); }
    void TearDown() override {
        TabularSetTraceHook(nullptr, nullptr);
        bench_.End();
    }
    /* Loads a format file as the settings dialog does. */
    void LoadLayout(const std::string &content) {
        std::string path = bench_.dir.write("layout.col", content);
        FileHandle file = 0;
        ASSERT_EQ(FileOpen(path.c_str(), &file), 0);
        Status status = LoadAndInstall(file);
        FileClose(file);
        ASSERT_EQ(status, 0) << "line " << formatLoadDiagnostics.lineNumber;
    }
    static std::vector<std::string> Names(const DocumentRecord &d) {
        std::vector<std::string> names;
        for (const ItemRecord &item : d) names.push_back(item.name);
        return names;
    }
    static uint16_t TypeOf(const DocumentRecord &d, const std::string &name) {
        for (const ItemRecord &item : d)
            if (item.name == name) return item.type;
        return 0;
    }

    ImportBench bench_;
};

TEST_F(PageContextTest, ReportDocumentsCarryBranchDateRegionAndDesk) {
    LoadLayout(kReportLayout);
    TextCopy(importJob.formName, "Sale");
    ASSERT_EQ(bench_.ImportText(kReport), 0);
    std::vector<DocumentRecord> docs = bench_.Saved();
    const struct {
        double acct;
        const char *branch, *region, *desk;
    } expected[] = {
        {1000, "0042", "", ""},        {1001, "0042", "EAST", "A1"}, {1002, "0042", "EAST", "A1"},
        {1003, "0042", "WEST", "A1"},  {1004, "0043", "WEST", ""},   {1005, "0043", "WEST", "B7"},
        {1006, "0043", "NORTH", "B7"},
    };
    ASSERT_EQ(docs.size(), std::size(expected)) << "heading lines make no document";
    for (size_t i = 0; i < docs.size(); i++) {
        SCOPED_TRACE("document " + std::to_string(i + 1));
        const DocumentRecord &d = docs[i];
        EXPECT_EQ(ItemNumber(d, "Acct"), expected[i].acct);
        EXPECT_EQ(ItemText(d, "Branch"), expected[i].branch);
        EXPECT_EQ(TypeOf(d, "Branch"), ITEM_TEXT) << "TYPE T keeps the leading zeros";
        EXPECT_EQ(TypeOf(d, "Date"), ITEM_TIME);
        EXPECT_EQ(ItemText(d, "Region"), expected[i].region);
        EXPECT_EQ(ItemText(d, "Desk"), expected[i].desk);
        EXPECT_EQ(TypeOf(d, "Region"), ITEM_TEXT);
        EXPECT_EQ(Names(d),
                  (std::vector<std::string>{"Branch", "Date", "Region", "Desk", "Acct", "Amount", "Form"}))
            << "every document has the same items, in layout order, Form after them";
        EXPECT_EQ(ItemText(d, "Form"), "Sale");
    }
    /* The two pages' dates differ. */
    EXPECT_NE(ItemText(docs[0], "Date"), ItemText(docs[4], "Date"));
    EXPECT_EQ(ItemText(docs[0], "Date"), ItemText(docs[3], "Date"));
    EXPECT_DOUBLE_EQ(ItemNumber(docs[3], "Amount"), 100.0);
}

TEST_F(PageContextTest, TheSelectionFormulaSeesContextItems) {
    LoadLayout(std::string(kReportLayout) +
               "FORMULASTART\nSELECT Region = \"WEST\" & Branch = \"0043\"\nFORMULAEND\n");
    ASSERT_EQ(bench_.ImportText(kReport), 0);
    std::vector<DocumentRecord> docs = bench_.Saved();
    ASSERT_EQ(docs.size(), 2u);
    EXPECT_EQ(ItemNumber(docs[0], "Acct"), 1004);
    EXPECT_EQ(ItemNumber(docs[1], "Acct"), 1005);
}

TEST_F(PageContextTest, FormFeedPagesAndFilesWithoutPages) {
    /* Without LINESPERPAGE and footer lines, a form feed starts a page
     * whose first lines are header lines again. */
    LoadLayout("HEADERLINE 1\nPage: START 6 END 8 PAGEHEADER 1\nV: START 1 END 3\n");
    ASSERT_EQ(bench_.ImportText("PAGE 1\naaa\n\f\nPAGE 2\nbbb\nccc\n"), 0);
    std::vector<DocumentRecord> docs = bench_.Saved();
    ASSERT_EQ(docs.size(), 3u);
    EXPECT_EQ(ItemNumber(docs[0], "Page"), 1);
    EXPECT_EQ(ItemNumber(docs[1], "Page"), 2);
    EXPECT_EQ(ItemNumber(docs[2], "Page"), 2);

    /* With footer lines form feeds do not count: the file's first header
     * line is the only one, and "PAGE 2" is a data line. */
    ASSERT_EQ(bench_.Restart(), 0);
    LoadLayout("HEADERLINE 1 FOOTERLINE 1\nPage: START 6 END 8 PAGEHEADER 1\nV: START 1 END 3\n");
    ASSERT_EQ(bench_.ImportText("PAGE 1\naaa\n\f\nPAGE 2\nbbb\n"), 0);
    docs = bench_.Saved();
    ASSERT_EQ(docs.size(), 3u);
    for (const DocumentRecord &d : docs) EXPECT_EQ(ItemNumber(d, "Page"), 1);
}

TEST_F(PageContextTest, ContextValuesAreCutLikeFields) {
    /* WIDTH and UNTIL columns of one heading run from its own position 1;
     * the data line's columns run on without them. A missing delimiter on
     * a heading gives an empty value and asks nothing. A tab is expanded
     * before the heading is tested. */
    InstallMessageRecorder(0x012A);
    LoadLayout("(tag): WIDTH 4 GROUPHEADING 1 'GRP'\n"
               "Name: UNTIL ',' GROUPHEADING 1 'GRP'\n"
               "Code: WIDTH 3 GROUPHEADING 1 'GRP'\n"
               "A: WIDTH 2\n"
               "B: WIDTH 2\n");
    ASSERT_EQ(bench_.ImportText("GRP North,N01\nx1y2\nGRP South\nz3w4\n\tGRP\n"), 0);
    std::vector<DocumentRecord> docs = bench_.Saved();
    ASSERT_EQ(docs.size(), 3u);
    EXPECT_FALSE(HasItem(docs[0], "(tag)")) << "a skipped context column stores nothing";
    EXPECT_EQ(ItemText(docs[0], "Name"), "North");
    EXPECT_EQ(ItemText(docs[0], "Code"), "N01");
    EXPECT_EQ(ItemText(docs[0], "A"), "x1");
    EXPECT_EQ(ItemText(docs[0], "B"), "y2");
    EXPECT_EQ(ItemText(docs[1], "Name"), "");
    EXPECT_TRUE(HasItem(docs[1], "Name"));
    EXPECT_EQ(ItemText(docs[1], "A"), "z3");
    EXPECT_TRUE(RecordedMessages().empty()) << "a heading's missing delimiter asks nothing";
    /* "\tGRP" expands to blanks before GRP: no heading but a data line. */
    EXPECT_EQ(ItemText(docs[2], "A"), "");
    EXPECT_EQ(ItemText(docs[2], "Name"), "");
}

TEST_F(PageContextTest, TraceMarksContextLinesAndWhereValuesCameFrom) {
    std::vector<Seen> seen;
    TabularSetTraceHook(Record, &seen);
    LoadLayout(kReportLayout);
    ASSERT_EQ(bench_.ImportText(kReport), 0);
    ASSERT_EQ(seen.size(), 16u);
    constexpr uint32_t C = TABULAR_FIELD_CONTEXT, S = TABULAR_FIELD_STORED;
    /* Header line 1 gives Branch and Date: their spans on it. */
    EXPECT_EQ(seen[0].fate, TABULAR_LINE_PAGE_HEADER);
    EXPECT_EQ(seen[0].spans, (std::vector<Span>{{1, C, 9, 12, 1, 9, 12}, {2, C, 21, 28, 1, 21, 28}}));
    EXPECT_EQ(seen[1].fate, TABULAR_LINE_PAGE_HEADER);
    EXPECT_TRUE(seen[1].spans.empty()) << "header line 2 gives no value";
    /* Line 3: no heading yet. Context spans are empty on the data line. */
    EXPECT_EQ(seen[2].fate, TABULAR_LINE_SAVED);
    ASSERT_EQ(seen[2].spans.size(), 6u);
    EXPECT_EQ(seen[2].spans[0], (Span{1, C | S, 1, 0, 1, 9, 12}));
    EXPECT_EQ(seen[2].spans[2], (Span{3, C | S, 1, 0, 0, 0, 0}));
    EXPECT_EQ(seen[2].spans[4], (Span{5, S, 1, 4, 0, 0, 0}));
    /* Heading lines: their fate and the spans of their columns. */
    EXPECT_EQ(seen[3].fate, TABULAR_LINE_GROUP_HEADING);
    EXPECT_EQ(seen[3].spans, (std::vector<Span>{{3, C, 9, 12, 4, 9, 12}}));
    EXPECT_EQ(seen[4].fate, TABULAR_LINE_GROUP_HEADING);
    EXPECT_EQ(seen[4].spans, (std::vector<Span>{{4, C, 9, 10, 5, 9, 10}}));
    /* Line 12 (page 2): Region from line 8, Desk ended at the page break. */
    EXPECT_EQ(seen[11].fate, TABULAR_LINE_SAVED);
    EXPECT_EQ(seen[11].spans[2], (Span{3, C | S, 1, 0, 8, 9, 12}));
    EXPECT_EQ(seen[11].spans[3], (Span{4, C | S, 1, 0, 0, 0, 0}));
    EXPECT_EQ(seen[11].spans[0].sourceLine, 10u);
    size_t headings = 0;
    for (const Seen &s : seen) headings += s.fate == TABULAR_LINE_GROUP_HEADING;
    EXPECT_EQ(headings, 5u) << "three region and two desk headings";
}

TEST_F(PageContextTest, AFailingServiceOnAContextLineStopsTheRun) {
    /* A delimited heading field copies its text; when the copy fails the
     * run stops on the heading line instead of storing an empty value. */
    std::vector<Seen> seen;
    TabularSetTraceHook(Record, &seen);
    LoadLayout("Name: UNTIL ',' GROUPHEADING 1 'GRP'\nA: START 1 END 2\n");
    HostFaultSet("TextCopyN", 1, ERR_MEMORY, 1);
    Status status = bench_.ImportText("GRP x,\nab\n");
    HostFaultClear();
    EXPECT_EQ(status, ERR_MEMORY);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].line, 1u);
    EXPECT_EQ(seen[0].fate, TABULAR_LINE_STOPPED);
    EXPECT_TRUE(bench_.Saved().empty());
}

} // namespace
