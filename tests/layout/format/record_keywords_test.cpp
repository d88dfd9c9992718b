/*
 * record_keywords_test.cpp - the keywords of reports as printed through
 * LoadColumnFormatFile: records of several lines (LINESPERRECORD,
 * CONTINUATION, RECORDLINE), group footer fields (GROUPFOOTER,
 * GROUPFOOTERLIMIT, SAVEWITHOUTFOOTER) and record types (RECORDWHEN,
 * FORMNAME): what the layout holds, the faults and their lines, old
 * words that stay what they were, and that no block is left behind.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostapi/platform.h"
#include "layout/format/format_test_support.h"
#include "support/module_state_access.h"

namespace {

using formattest::CaseName;

/* A column as the case expects it. */
struct RuleDef {
    // recordLine is 0 in a layout whose records are single lines. With LINESPERRECORD or
    // CONTINUATION it is 1 for a column that names no line. recordType is 0 for columns above the
    // first RECORDWHEN and then counts up with each one: 0, 1, 2, 2, 3 in the row with three
    // types.
    uint16_t source, recordLine, recordType;
};

// The members after diagLine default to what a file without those keywords gives, so most rows
// stop early. Rows that fault leave them out, since the test compares them only on success.
struct RuleCase {
    const char *label;
    std::string content;
    Status status;
    // Empty for a fault, even when good columns stood above the faulty line.
    std::vector<RuleDef> defs;
    uint32_t diagLine = 0;
    /* The layout's rules (on success). */
    uint16_t linesPerRecord = 0, continuationPosition = 0;
    // Null means that the file has no CONTINUATION, which the test keeps apart from an empty text.
    const char *continuationText = nullptr;
    // A file without GROUPFOOTERLIMIT must load with LAYOUT_FOOTER_LIMIT, not 0; the keyword
    // itself refuses 0.
    uint16_t footerLimit = LAYOUT_FOOTER_LIMIT, footerFlags = 0;
    // Position 0 stands for a type chosen by a formula, whose source is then the text. Blanks in
    // the text count, as in "2:T :Trailer", and a type without FORMNAME ends in a bare colon, as
    // in "1:D:".
    std::vector<std::string> types; /* "position:text:form" */
};

// clang-format off
const RuleCase kCases[] = {
    {"three-line record", "LINESPERRECORD 3\nA: START 1 END 5\nB: START 1 END 5 RECORDLINE 3\nC: WIDTH 2 RECORDLINE 2\n", 0,
     {{COLUMN_FROM_LINE, 1, 0}, {COLUMN_FROM_LINE, 3, 0}, {COLUMN_FROM_LINE, 2, 0}}, 0, 3},
    {"continued while a blank leads", "a: UNTIL ',' \nb: UNTIL '' RECORDLINE 4\ncontinuation 1 ' '\n", 0,
     {{COLUMN_FROM_LINE, 1, 0}, {COLUMN_FROM_LINE, 4, 0}}, 0, 0, 1, " "},
    {"footer field, its limit and SAVEWITHOUTFOOTER",
     "GROUPFOOTERLIMIT 50 SAVEWITHOUTFOOTER\nItem: START 1 END 6\nTotal: START 8 END 14 GROUPFOOTER 1 'TOTAL'\n", 0,
     {{COLUMN_FROM_LINE, 0, 0}, {COLUMN_FROM_GROUP_FOOTER, 0, 0}}, 0, 0, 0, nullptr, 50, LAYOUT_SAVE_WITHOUT_FOOTER},
    {"two fields of one footer", "a: WIDTH 2\nt: START 1 END 3 GROUPFOOTER 4 '*'\nu: WIDTH 3 GROUPFOOTER 4 '*'\n", 0,
     {{COLUMN_FROM_LINE, 0, 0}, {COLUMN_FROM_GROUP_FOOTER, 0, 0}, {COLUMN_FROM_GROUP_FOOTER, 0, 0}}},
    {"three record types", "Code: START 1 END 1\nRECORDWHEN 1 'H' FORMNAME 'Header'\nB: WIDTH 4\n"
     "RECORDWHEN 1 'D'\nI: WIDTH 5\nJ: WIDTH 2\nrecordwhen 2 'T ' formname \"Trailer\"\nK: WIDTH 3\n", 0,
     {{COLUMN_FROM_LINE, 0, 0}, {COLUMN_FROM_LINE, 0, 1}, {COLUMN_FROM_LINE, 0, 2}, {COLUMN_FROM_LINE, 0, 2},
      {COLUMN_FROM_LINE, 0, 3}},
     0, 0, 0, nullptr, LAYOUT_FOOTER_LIMIT, 0, {"1:H:Header", "1:D:", "2:T :Trailer"}},
    {"record type by a formula", "Code: WIDTH 1\nRECORDWHEN |Code = \"T\"| FORMNAME 'T'\nK: WIDTH 3\n", 0,
     {{COLUMN_FROM_LINE, 0, 0}, {COLUMN_FROM_LINE, 0, 1}}, 0, 0, 0, nullptr, LAYOUT_FOOTER_LIMIT, 0,
     {"0:Code = \"T\":T"}},
    /* Words that only hold a keyword's text mean what they always meant. */
    {"RECORDLINES is no keyword", "a: START 1 END 2 RECORDLINES 3\n", 0, {{COLUMN_FROM_LINE, 0, 0}}},
    {"GROUPFOOTERS is no keyword", "a: START 1 END 2 GROUPFOOTERS 1 'x'\n", 0, {{COLUMN_FROM_LINE, 0, 0}}},

    {"record line beyond LINESPERRECORD", "LINESPERRECORD 2\na: WIDTH 1\nb: WIDTH 1 RECORDLINE 3\nc: WIDTH 1\n",
     FORMAT_RECORD_LINE, {}, 3},
    {"record line without records of several lines", "a: WIDTH 1 RECORDLINE 2\n", FORMAT_RECORD_LINE, {}, 1},
    {"record line 0", "LINESPERRECORD 2\na: WIDTH 1 RECORDLINE 0\n", FORMAT_INVALID_POSITION, {}, 2},
    {"LINESPERRECORD above 255", "LINESPERRECORD 256\na: WIDTH 1\n", FORMAT_INVALID_POSITION, {}, 1},
    {"record line on a line without a column", "LINESPERRECORD 2\na: RECORDLINE 2\n", FORMAT_INVALID_POSITION, {}, 2},
    {"LINESPERRECORD and CONTINUATION", "LINESPERRECORD 2\na: WIDTH 1\nCONTINUATION 1 ' '\n",
     FORMAT_CONFLICTING_KEYWORD, {}, 3},
    {"records of several lines with quotes", "QUOTE\na: UNTIL ','\nLINESPERRECORD 2\n", FORMAT_CONFLICTING_KEYWORD, {}, 3},
    {"CONTINUATION twice", "CONTINUATION 1 ' '\na: WIDTH 1\nCONTINUATION 2 'x'\n", FORMAT_DUPLICATE_KEYWORD, {}, 3},
    {"CONTINUATION without text", "CONTINUATION 1\na: WIDTH 1\n", FORMAT_LINE_TEST, {}, 1},
    {"footer with an empty text", "a: WIDTH 1 GROUPFOOTER 1 ''\n", FORMAT_LINE_TEST, {}, 1},
    {"footer at position 0", "a: WIDTH 1 GROUPFOOTER 0 'x'\n", FORMAT_LINE_TEST, {}, 1},
    {"footer and heading on one line", "a: WIDTH 1 GROUPHEADING 1 'x' GROUPFOOTER 1 'y'\n",
     FORMAT_CONFLICTING_KEYWORD, {}, 1},
    {"two different footers", "a: WIDTH 1 GROUPFOOTER 1 'x'\nb: WIDTH 1 GROUPFOOTER 1 'y'\n",
     FORMAT_CONFLICTING_KEYWORD, {}, 2},
    {"footer field without a column", "a: WIDTH 1\nb: GROUPFOOTER 1 'x'\n", FORMAT_INVALID_POSITION, {}, 2},
    {"footer field with a record line", "LINESPERRECORD 2\na: WIDTH 1 GROUPFOOTER 1 'x' RECORDLINE 2\n",
     FORMAT_CONFLICTING_KEYWORD, {}, 2},
    {"GROUPFOOTERLIMIT 0", "GROUPFOOTERLIMIT 0\na: WIDTH 1\n", FORMAT_INVALID_POSITION, {}, 1},
    {"record type on a column's line", "a: WIDTH 1 RECORDWHEN 1 'x'\n", FORMAT_CONFLICTING_KEYWORD, {}, 1},
    {"FORMNAME without RECORDWHEN", "a: WIDTH 1\nFORMNAME 'x'\n", FORMAT_CONFLICTING_KEYWORD, {}, 2},
    {"record type formula that does not compile", "a: WIDTH 1\nRECORDWHEN 'a = (1'\n", ERR_FORMULA_UNBALANCED, {}, 2},
    {"empty record type formula", "a: WIDTH 1\nRECORDWHEN ||\n", FORMAT_LINE_TEST, {}, 2},
    {"empty form name", "RECORDWHEN 1 'x' FORMNAME ''\na: WIDTH 1\n", FORMAT_LINE_TEST, {}, 1},
    {"context field inside a record type", "HEADERLINE 1\nRECORDWHEN 1 'x'\na: WIDTH 1 PAGEHEADER 1\n",
     FORMAT_CONFLICTING_KEYWORD, {}, 3},
    {"a later fault frees the record types", "RECORDWHEN 1 'x' FORMNAME 'X'\na: WIDTH 1\nb: TYPE Q\n",
     FORMAT_INVALID_DATATYPE, {}, 3},
};
// clang-format on

void PrintTo(const RuleCase &c, std::ostream *os) { *os << c.label; }

using RecordKeywords = formattest::FileLoadTest<RuleCase>;

// Loads the row's file, compares the columns in file order, then either the layout's rules or,
// after a fault, that none are left.
TEST_P(RecordKeywords, File) {
    const RuleCase &c = GetParam();
    EXPECT_EQ(Load(c.content), c.status);
    // Guards the walk below, which relies on both lists having the same length.
    ASSERT_EQ(columnLayout.count, c.defs.size());
    const ColumnDef *def = columnLayout.head;
    for (const RuleDef &e : c.defs) {
        ASSERT_NE(def, nullptr);
        EXPECT_EQ(def->source, e.source);
        EXPECT_EQ(def->recordLine, e.recordLine);
        EXPECT_EQ(def->recordType, e.recordType);
        def = def->next;
    }
    // A RECORDLINE that nothing in the file permits is still reported on its own line, 1 in "a:
    // WIDTH 1 RECORDLINE 2", although the lines below it could have permitted it.
    EXPECT_EQ(formatLoadDiagnostics.lineNumber, c.diagLine);
    // The rules mean something only for an installed layout; a failed load is checked for
    // leftovers instead.
    if (c.status == 0) {
        // LINESPERRECORD and CONTINUATION exclude each other, so at most one of this and the
        // position below is nonzero in a row.
        EXPECT_EQ(columnLayout.linesPerRecord, c.linesPerRecord);
        EXPECT_EQ(columnLayout.continuationPosition, c.continuationPosition);
        // Both sides replace null by "(none)", which avoids building a string from null and keeps
        // a missing text apart from an empty one.
        EXPECT_EQ(columnLayout.continuationText ? std::string(columnLayout.continuationText) : "(none)",
                  c.continuationText ? c.continuationText : "(none)");
        EXPECT_EQ(columnLayout.footerLimit, c.footerLimit);
        EXPECT_EQ(columnLayout.footerFlags, c.footerFlags);
        std::vector<std::string> types;
        // The list must be in the order of the file, because a column's recordType is the place of
        // its type counted from 1.
        for (const RecordType *t = columnLayout.types; t != nullptr; t = t->next) {
            // Checked in both directions: a type with a formula has position 0, and one that
            // compares text at a position has no compiled formula.
            EXPECT_EQ(t->formula != 0, t->position == 0) << "a formula type has its compiled formula";
            // The text is taken by its length, while a null form name is written as nothing.
            types.push_back(std::to_string(t->position) + ":" + std::string(t->text, t->textLength) + ":" +
                            (t->formName ? t->formName : ""));
        }
        EXPECT_EQ(types, c.types);
        // The stored count must agree with the list just walked.
        EXPECT_EQ(columnLayout.typeCount, c.types.size());
    } else {
        EXPECT_EQ(columnLayout.types, nullptr);
        EXPECT_EQ(columnLayout.continuationText, nullptr);
    }
    // Has to free the columns, the continuation text and the record types with their compiled
    // formulas and form names, or the count below is not 0.
    ReleaseModuleLayout();
    EXPECT_EQ(HostMemHeldSince(mark_, nullptr, nullptr), 0u);
}

// Each label must stay unique once its blanks and punctuation have become "_", since it names the
// test.
INSTANTIATE_TEST_SUITE_P(Files, RecordKeywords, ::testing::ValuesIn(kCases), CaseName<RuleCase>);

} // namespace
