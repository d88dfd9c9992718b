/*
 * format_parser_test.cpp - ParseColumnFormatLine over a table of lines:
 * keyword matching (inside words, the trailing blank), operands, the
 * duplicate and conflict checks, page layout, the formula block's text,
 * and the trailing comment that faults.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/module_state_access.h"
#include "hostapi/platform.h"
#include "layout/format/format_test_support.h"

namespace {

using formattest::CaseName;
using formattest::FormulaText;
using formattest::LineParse;

// Marks a page value that a case expects to stay put; the test then compares with the 11, 22 or 33
// that SetUp stored in the job. It is negative so that it cannot be mistaken for a line count, 0
// included.
constexpr int kUntouched = -1;

// Rows fill these members by position and may stop early. {"START"}, 0, 0 leaves the numbers 0 and
// the delimiter null, so a new member belongs at the end with a default, or the existing rows
// shift.
struct ParseCase {
    const char *label;
    // The definition and the line flags start afresh for each line, so the column values expected
    // below are those of the last line parsed. File flags and formula text carry over.
    std::vector<std::string> lines; /* parsed in order, as the loader would */
    Status status;                  /* of the last line */
    // A keyword whose operand is bad still leaves its flag: "START " fails with KW_START set. A
    // keyword refused as conflicting does not: "START 1 UNTIL ','" leaves KW_START alone.
    uint32_t lineFlags;             /* KW_ line flags after the last line */
    // On a fault these hold what was stored before it. "START 1 WIDTH 5 ; the END of it" fails at
    // END, yet start is 1 and width is 5.
    uint16_t start, end, width, dataType;
    // An empty string is not the same as null here: UNTIL '' must yield a delimiter of length 0,
    // not a missing one.
    const char *delimiter; /* null: none */
    /* kUntouched: left as they were */
    int header = kUntouched, footer = kUntouched, linesPerPage = kUntouched;
    // An empty string means that FORMULASTART made a buffer and no text has followed yet.
    const char *formula = nullptr; /* text collected; null: no buffer */
    // Lets a row begin behind a finished formula block without parsing one, so no buffer exists in
    // those rows.
    uint32_t fileFlagsBefore = 0;  /* KW_ file flags before the first line */
};

// clang-format off
const ParseCase kCases[] = {
    // Keywords, their case and their operands.
    {"start end", {"START 1 END 20"}, 0, KW_START | KW_END, 1, 20, 0, 0},
    {"lower case", {"start 1 end 20 type n"}, 0, KW_START | KW_END | KW_TYPE,
     1, 20, 0, DT_NUMBER},
    {"inside a word", {"BLEND 5"}, 0, KW_END, 0, 5, 0, 0},
    {"other words ignored", {"from START 3 on, WIDTH 4 wide"}, 0,
     KW_START | KW_WIDTH, 3, 0, 4, 0},
    {"width after start and end", {"START 1 END 10 WIDTH 4"}, 0,
     KW_START | KW_END, 1, 10, 0, 0},
    {"width twice after start end", {"start 1 END 5 width 4 width 3"}, 0,
     KW_START | KW_END, 1, 5, 0, 0},
    {"width between", {"START 1 WIDTH 4 END 10"}, 0,
     KW_START | KW_WIDTH | KW_END, 1, 10, 4, 0},
    {"several blanks", {"START  \t 7"}, 0, KW_START, 7, 0, 0, 0},
    {"leading zeros", {"WIDTH 007"}, 0, KW_WIDTH, 0, 0, 7, 0},
    {"zero", {"START 0"}, 0, KW_START, 0, 0, 0, 0},
    {"largest", {"END 65535"}, 0, KW_END, 0, 65535, 0, 0},

    // The trailing blank: without it the keyword is not recognised.
    {"no blank at end", {"START"}, 0, 0},
    {"tab instead of blank", {"START\t5"}, 0, 0},
    {"blank then end", {"START "}, FORMAT_INVALID_POSITION, KW_START},

    // Bad numbers.
    {"letter after digits", {"START 12x"}, FORMAT_INVALID_POSITION, KW_START},
    {"sign", {"START -3"}, FORMAT_INVALID_POSITION, KW_START},
    {"tab after digits", {"START 12\tEND 5"}, FORMAT_INVALID_POSITION, KW_START},
    {"comma after digits", {"WIDTH 4,"}, FORMAT_INVALID_POSITION, KW_WIDTH},
    {"above 65535", {"END 65536"}, FORMAT_INVALID_POSITION, KW_END},
    {"many digits", {"START 0000000000000000000001"}, 0, KW_START, 1, 0, 0, 0},
    {"trailing comment", {"START 1 WIDTH 5 ; the END of it"},
     FORMAT_INVALID_POSITION, KW_START | KW_WIDTH | KW_END, 1, 0, 5, 0},
    {"comment repeats a keyword", {"START 1 END 5 ; END here"},
     FORMAT_DUPLICATE_KEYWORD, KW_START | KW_END, 1, 5, 0, 0},

    // Type letters.
    {"type text", {"TYPE TEXT"}, 0, KW_TYPE, 0, 0, 0, DT_TEXT},
    {"type d", {"type d"}, 0, KW_TYPE, 0, 0, 0, DT_DATE},
    {"type auto", {"TYPE AUTO"}, 0, KW_TYPE, 0, 0, 0, DT_AUTO},
    {"type letter then text", {"TYPE NEND 3"}, 0, KW_TYPE | KW_END, 0, 3, 0,
     DT_NUMBER},
    {"type x", {"TYPE X"}, FORMAT_INVALID_DATATYPE, KW_TYPE},
    {"type at end", {"TYPE "}, FORMAT_INVALID_DATATYPE, KW_TYPE},
    {"type multibyte", {"TYPE \xC3\x89"}, FORMAT_INVALID_DATATYPE, KW_TYPE},

    // Quoted delimiters.
    {"semicolon blank", {"UNTIL '; '"}, 0, KW_UNTIL, 0, 0, 0, 0, "; "},
    {"empty", {"UNTIL ''"}, 0, KW_UNTIL, 0, 0, 0, 0, ""},
    {"any quote", {"UNTIL |a'b|"}, 0, KW_UNTIL, 0, 0, 0, 0, "a'b"},
    {"keywords inside", {"UNTIL 'START 1'"}, 0, KW_UNTIL, 0, 0, 0, 0, "START 1"},
    {"scan goes on", {"UNTIL ''TYPE T"}, 0, KW_UNTIL | KW_TYPE, 0, 0, 0,
     DT_TEXT, ""},
    {"multibyte quote", {"UNTIL \xC2\xAB" "x\xC2\xB0y\xC2\xAB TYPE N"}, 0,
     KW_UNTIL | KW_TYPE, 0, 0, 0, DT_NUMBER, "x\xC2\xB0y"},
    {"no closing quote", {"UNTIL 'abc"}, FORMAT_MISSING_DELIMITER, KW_UNTIL},
    {"no operand", {"UNTIL "}, FORMAT_MISSING_DELIMITER, KW_UNTIL},

    // Conflicts and duplicates.
    {"start then until", {"START 1 UNTIL ','"}, FORMAT_CONFLICTING_KEYWORD,
     KW_START, 1, 0, 0, 0},
    {"until then start", {"UNTIL ',' START 1"}, FORMAT_CONFLICTING_KEYWORD,
     KW_UNTIL, 0, 0, 0, 0, ","},
    {"until then width", {"UNTIL ',' WIDTH 3"}, FORMAT_CONFLICTING_KEYWORD,
     KW_UNTIL, 0, 0, 0, 0, ","},
    {"type twice", {"TYPE T TYPE N"}, FORMAT_DUPLICATE_KEYWORD, KW_TYPE, 0, 0,
     0, DT_TEXT},
    {"start twice", {"START 1 START 2"}, FORMAT_DUPLICATE_KEYWORD, KW_START, 1},
    {"width twice", {"WIDTH 5 WIDTH 6"}, FORMAT_DUPLICATE_KEYWORD, KW_WIDTH, 0,
     0, 5},
    {"until twice", {"UNTIL 'a' UNTIL 'b'"}, FORMAT_DUPLICATE_KEYWORD, KW_UNTIL,
     0, 0, 0, 0, "a"},
    {"type on two lines", {"TYPE T", "TYPE N"}, 0, KW_TYPE, 0, 0, 0, DT_NUMBER},

    // Page layout (file scope).
    {"page layout", {"HEADERLINE 4 FOOTERLINE 2 LINESPERPAGE 66"}, 0, 0, 0, 0,
     0, 0, nullptr, 4, 2, 66},
    {"header on two lines", {"HEADERLINE 2", "HEADERLINE 3"},
     FORMAT_DUPLICATE_KEYWORD, 0, 0, 0, 0, 0, nullptr, 2},
    {"page value too large", {"LINESPERPAGE 70000"}, FORMAT_INVALID_POSITION,
     0},
    {"page with column", {"WIDTH 3 footerline 1"}, 0, KW_WIDTH, 0, 0, 3, 0,
     nullptr, kUntouched, 1},

    // WKS-only keywords.
    {"range", {"RANGE 1"}, FORMAT_WKS_ONLY, 0},
    {"wkscol", {"WKSCOL 3"}, FORMAT_WKS_ONLY, 0},
    {"range in a word", {"ARRANGE 1"}, FORMAT_WKS_ONLY, 0},

    // The formula block.
    {"empty block", {"FORMULASTART"}, 0, 0, 0, 0, 0, 0, nullptr, kUntouched,
     kUntouched, kUntouched, ""},
    {"range in block", {"FORMULASTART", "RANGE 1"}, 0, 0, 0, 0, 0, 0, nullptr,
     kUntouched, kUntouched, kUntouched, "RANGE 1"},
    {"lines joined", {"FORMULASTART", "X", "Y"}, 0, 0, 0, 0, 0, 0, nullptr,
     kUntouched, kUntouched, kUntouched, "XY"},
    {"blanks kept", {"FORMULASTART", "  a := 1 ", "; b"}, 0, 0, 0, 0, 0, 0,
     nullptr, kUntouched, kUntouched, kUntouched, "  a := 1 ; b"},
    {"keywords in block", {"FORMULASTART", "START 1 TYPE Q HEADERLINE x"}, 0, 0,
     0, 0, 0, 0, nullptr, kUntouched, kUntouched, kUntouched,
     "START 1 TYPE Q HEADERLINE x"},
    {"formulastart in block", {"FORMULASTART", "FORMULASTART"}, 0, 0, 0, 0, 0,
     0, nullptr, kUntouched, kUntouched, kUntouched, "FORMULASTART"},
    {"definition opens block", {"START 1 WIDTH 3 FORMULASTART END 9"}, 0,
     KW_START | KW_WIDTH, 1, 0, 3, 0, nullptr, kUntouched, kUntouched,
     kUntouched, ""},
    {"end without start", {"FORMULAEND"}, FORMAT_CONFLICTING_KEYWORD, 0},
    {"start after the block", {"FORMULASTART"}, FORMAT_DUPLICATE_KEYWORD, 0,
     0, 0, 0, 0, nullptr, kUntouched, kUntouched, kUntouched, nullptr,
     KW_FORMULASTART | KW_FORMULAEND},
    {"end after the block", {"x FORMULAEND"}, FORMAT_DUPLICATE_KEYWORD, 0, 0,
     0, 0, 0, nullptr, kUntouched, kUntouched, kUntouched, nullptr,
     KW_FORMULASTART | KW_FORMULAEND},
    {"range after the block", {"RANGE 1"}, FORMAT_WKS_ONLY, 0, 0, 0, 0, 0,
     nullptr, kUntouched, kUntouched, kUntouched, nullptr,
     KW_FORMULASTART | KW_FORMULAEND},
};
// clang-format on

void PrintTo(const ParseCase &c, std::ostream *os) { *os << c.label; }

// Runs one table row per test. The page values live in the global importJob, so they are seeded
// before and zeroed after each row to keep the rows independent.
class FormatParserTable : public ::testing::TestWithParam<ParseCase> {
protected:
    void SetUp() override {
        // LineParse::Parse hands this charset to the parser, which needs it to find where
        // multibyte quotes and delimiters end.
        nativeCharset = CharsetGetNative();
        // Three different values, none of them 0, show both a keyword that stores into the wrong
        // member and a parse that clears a value it should leave.
        importJob.headerLines = 11;
        importJob.footerLines = 22;
        importJob.linesPerPage = 33;
        // Taken last, so that only what the test itself allocates counts as held.
        mark_ = HostMemMark();
    }
    void TearDown() override {
        importJob.headerLines = importJob.footerLines = importJob.linesPerPage = 0;
        if (importJob.formula) MemFreeHandle(importJob.formula);
        // Cleared after the free, so that the next TearDown does not free the same handle again.
        importJob.formula = 0;
    }
    uint64_t mark_ = 0;
};

// Parses the lines of a row through one LineParse, then compares everything the parser can write:
// status, flags, column, page values and formula buffer.
TEST_P(FormatParserTable, Line) {
    const ParseCase &c = GetParam();
    LineParse p;
    // Set before the loop because NextLine clears only the bits of KW_LINE_MASK; the file flags
    // given here survive it and reach the parser.
    p.seen = c.fileFlagsBefore;
    Status status = 0;
    for (const std::string &line : c.lines) {
        // Without this reset "TYPE T" followed by "TYPE N" would be a duplicate. HEADERLINE on two
        // lines still is one, since its flag belongs to the file.
        p.NextLine();
        status = p.Parse(line.c_str());
        // Stops at the fault so that the checks see the state it left; another NextLine would wipe
        // the definition and the line flags.
        if (status) break;
    }
    const ColumnDef &def = p.def;
    EXPECT_EQ(status, c.status);
    // File flags are masked out, which is why the page layout and formula rows expect 0 although
    // their keywords were seen.
    EXPECT_EQ(p.seen & KW_LINE_MASK, c.lineFlags);
    EXPECT_EQ(def.start, c.start);
    EXPECT_EQ(def.end, c.end);
    EXPECT_EQ(def.width, c.width);
    EXPECT_EQ(def.dataType, c.dataType);
    if (c.delimiter) {
        // Ends the test here on null, because building a std::string from a null pointer is
        // undefined.
        ASSERT_NE(def.delimiter, nullptr);
        EXPECT_EQ(std::string(def.delimiter), c.delimiter);
        // The length counts bytes without the terminator: "x\xC2\xB0y" is three characters but has
        // length 4.
        EXPECT_EQ(def.delimiterLength, std::string(c.delimiter).size());
    } else {
        EXPECT_EQ(def.delimiter, nullptr);
        EXPECT_EQ(def.delimiterLength, 0);
    }
    // Values stored before a fault count too: HEADERLINE 2 then HEADERLINE 3 fails on the second
    // line and leaves 2, not 11.
    EXPECT_EQ(importJob.headerLines, c.header == kUntouched ? 11 : c.header);
    EXPECT_EQ(importJob.footerLines, c.footer == kUntouched ? 22 : c.footer);
    EXPECT_EQ(importJob.linesPerPage, c.linesPerPage == kUntouched ? 33 : c.linesPerPage);
    if (c.formula) {
        // Handle 0 means no buffer, and FormulaText would lock it, so the test must end first.
        ASSERT_NE(p.formulaText, 0u);
        // Lines are appended with nothing between them, so "X" and "Y" collect as "XY", and the
        // text is cut by its length rather than by a terminator.
        EXPECT_EQ(FormulaText(p.formulaText, p.formulaLength), c.formula);
    } else {
        // Also covers the rows that begin after a block: a refused second FORMULASTART must not
        // leave a new buffer behind.
        EXPECT_EQ(p.formulaText, 0u);
    }
    // Linking and naming the column is not done by parsing a line, so both pointers stay null.
    EXPECT_EQ(def.next, nullptr);
    EXPECT_EQ(def.name, nullptr);
    EXPECT_EQ(def.kind, 0); // the loader decides the kind
    // Comes after the checks, since it nulls the delimiter they read, and before the count below,
    // which would otherwise include the delimiter and the formula text.
    p.Release();
    EXPECT_EQ(HostMemHeldSince(mark_, nullptr, nullptr), 0u);
}

// CaseName turns blanks and punctuation into "_", and test names must be unique, so two labels may
// not differ in punctuation alone.
INSTANTIATE_TEST_SUITE_P(Lines, FormatParserTable, ::testing::ValuesIn(kCases), CaseName<ParseCase>);

// For tests that need more than a table row. The page values are not seeded, as no test on this
// fixture compares them.
class FormatParser : public ::testing::Test {
protected:
    void SetUp() override {
        nativeCharset = CharsetGetNative();
        mark_ = HostMemMark();
    }
    uint64_t mark_ = 0;
};

// The fault position names the keyword whose handling failed.
TEST_F(FormatParser, FaultPositionIsTheKeyword) {
    // Offsets count bytes from the start of the line to the keyword, not to its operand. In the
    // first line "TYPE T " takes 7 and "START 4 " takes 8, so the second START is at 15.
    struct {
        const char *line;
        size_t offset;
    } cases[] = {{"TYPE T START 4 START 5", 15}, {"  UNTIL 'x", 2}, {"WIDTH 3 RANGE ", 8}};
    for (const auto &c : cases) {
        LineParse p;
        // The fault position points into the parsed text, so the string must stay alive and
        // unchanged until the subtraction below.
        std::string line = c.line;
        EXPECT_NE(p.Parse(line.c_str()), 0) << c.line;
        ASSERT_NE(formatFaultPosition, nullptr) << c.line;
        EXPECT_EQ(static_cast<size_t>(formatFaultPosition - line.c_str()), c.offset) << c.line;
        p.Release();
    }
    // Parsed after three faults, so a null position here shows that a good line replaces the old
    // one instead of leaving it.
    LineParse p;
    EXPECT_EQ(p.Parse("START 1"), 0);
    EXPECT_EQ(formatFaultPosition, nullptr);
}

// A line of 1534 bytes of three-byte characters with a delimiter that
// takes most of it: the copy is exact and stays inside its block.
TEST_F(FormatParser, LongMultibyteDelimiter) {
    std::string euro = "\xE2\x82\xAC";
    std::string body;
    while (body.size() + euro.size() <= 1500) body += euro;
    // The loop stops at exactly 1500 bytes, which is 500 characters of three bytes. TYPE T behind
    // the closing quote shows whether the scan resumes at the right byte.
    std::string line = "UNTIL '" + body + "' TYPE T";
    LineParse p;
    ASSERT_EQ(p.Parse(line.c_str()), 0);
    ASSERT_NE(p.def.delimiter, nullptr);
    EXPECT_EQ(std::string(p.def.delimiter), body);
    // 1500 bytes, not 500 characters.
    EXPECT_EQ(p.def.delimiterLength, body.size());
    EXPECT_EQ(p.def.dataType, DT_TEXT);
    p.Release();
    EXPECT_EQ(HostMemHeldSince(mark_, nullptr, nullptr), 0u);
}

// Formula text stops at 65535 bytes: the line that would pass it fails
// with "formula is too long" and the text keeps what it had.
TEST_F(FormatParser, FormulaTextLimit) {
    LineParse p;
    // Opens the block; the lines that follow are then collected as text instead of being searched
    // for column keywords.
    ASSERT_EQ(p.Parse("FORMULASTART"), 0);
    const std::string line(1500, 'x');
    Status status = 0;
    int appended = 0;
    while ((status = p.Parse(line.c_str())) == 0) ++appended;
    EXPECT_EQ(status, ERR_FORMULA_TOO_LONG);
    // 43 lines make 64500 bytes; the 44th would make 66000 and is refused.
    EXPECT_EQ(appended, 65535 / 1500);
    // The length has 16 bits, so accepting the 44th line would wrap it to 464.
    EXPECT_EQ(p.formulaLength, appended * 1500);
    // The refused line must add nothing, not even the part that would still have fitted.
    EXPECT_EQ(FormulaText(p.formulaText, p.formulaLength), std::string(p.formulaLength, 'x'));
    // No FORMULAEND was parsed, so there is no compiled formula.
    EXPECT_EQ(p.compiled, 0u);
    p.Release();
    EXPECT_EQ(HostMemHeldSince(mark_, nullptr, nullptr), 0u);
}

// Allocation failures come back as the host gave them, nothing held.
TEST_F(FormatParser, AllocationFailures) {
    // Pairs each host service with a line that allocates through it: a block for the delimiter, a
    // handle for the formula buffer.
    struct {
        const char *service;
        const char *line;
    } cases[] = {{"MemAllocBlock", "UNTIL ','"}, {"MemAllocHandle", "FORMULASTART"}};
    for (const auto &c : cases) {
        LineParse p;
        // Armed just before the parse and cleared right after it, so that the failure cannot reach
        // the checks or the next case.
        HostFaultSet(c.service, 1, ERR_MEMORY, 0);
        EXPECT_EQ(p.Parse(c.line), ERR_MEMORY) << c.line;
        HostFaultClear();
        // Both are checked for both lines. With neither set there is nothing to release, which is
        // why this loop does without Release.
        EXPECT_EQ(p.def.delimiter, nullptr);
        EXPECT_EQ(p.formulaText, 0u);
    }
    EXPECT_EQ(HostMemHeldSince(mark_, nullptr, nullptr), 0u);
}

} // namespace
