/*
 * quote_keyword_test.cpp - the QUOTE keyword of format files through
 * LoadColumnFormatFile: the quote each column gets (its own, the file's
 * from above or below, none with QUOTE ''), the operand forms, the
 * faults and the lines they are reported on, words that hold the
 * keyword's text, and that a failed load holds nothing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout/format/format_test_support.h"

namespace {

using formattest::CaseName;

// Rows that fault list no quotes, because a failed load must leave the layout without columns.
struct QuoteCase {
    const char *label;
    std::string content;
    Status status;
    // Its size is also the expected number of columns, so an unquoted column still needs its
    // entry, an empty string.
    std::vector<std::string> quotes; /* each column's quote, in order */
    // Counted from 1, with 0 for a load that succeeds. A second QUOTE for the file is reported on
    // its own line, 3, not on the first one's.
    uint32_t diagLine = 0;
};

// clang-format off
const QuoteCase kCases[] = {
    {"a column's own, '\"' without operand", "a: UNTIL ',' QUOTE\nb: UNTIL ''\n", 0, {"\"", ""}},
    {"an operand, any case", "a: UNTIL '^' quote '~' TYPE T\n", 0, {"~"}},
    {"a keyword after QUOTE is no operand", "a: UNTIL ',' QUOTE TYPE T\n", 0, {"\""}},
    {"the file's, above and below its line", "a: UNTIL ','\nQUOTE \"'\"\nb: UNTIL ''\n", 0, {"'", "'"}},
    {"QUOTE '' keeps a column unquoted", "QUOTE\na: UNTIL ',' QUOTE ''\nb: UNTIL ''\n", 0, {"", "\""}},
    {"a column's own wins over the file's", "QUOTE '~'\na: UNTIL ',' QUOTE '|'\n", 0, {"|"}},
    {"a multi-byte quote", "a: UNTIL ',' QUOTE '\xC2\xAB'\n", 0, {"\xC2\xAB"}},
    {"the file's passes context columns by", "HEADERLINE 1\nQUOTE\np: UNTIL ',' PAGEHEADER 1\nb: UNTIL ''\n",
     0, {"", "\""}},
    {"UNQUOTED is no keyword", "a: UNTIL ',' UNQUOTED\n", 0, {""}},
    {"a name holding QUOTE", "QUOTE: UNTIL ','\n", 0, {""}},

    {"two characters", "a: UNTIL ',' QUOTE '\"\"'\n", FORMAT_QUOTE_CHARACTER, {}, 1},
    {"no closing quote", "a: UNTIL ',' QUOTE '~\n", FORMAT_MISSING_DELIMITER, {}, 1},
    {"twice on a line", "a: UNTIL ',' QUOTE QUOTE\n", FORMAT_DUPLICATE_KEYWORD, {}, 1},
    {"twice in the file", "QUOTE\na: UNTIL ','\nQUOTE '~'\n", FORMAT_DUPLICATE_KEYWORD, {}, 3},
    {"on a fixed-width column", "a: START 1 END 4 QUOTE\n", FORMAT_CONFLICTING_KEYWORD, {}, 1},
    {"the file's with a fixed-width column above", "a: WIDTH 3\nb: UNTIL ','\nQUOTE\n",
     FORMAT_CONFLICTING_KEYWORD, {}, 3},
    {"a fixed-width column below the file's", "QUOTE\nb: UNTIL ','\na: WIDTH 3\n", FORMAT_CONFLICTING_KEYWORD,
     {}, 3},
    {"on a context column", "HEADERLINE 1\np: UNTIL ',' PAGEHEADER 1 QUOTE\n", FORMAT_CONFLICTING_KEYWORD, {}, 2},
    {"a quote that begins the delimiter", "a: UNTIL '\",\"' QUOTE\n", FORMAT_CONFLICTING_KEYWORD, {}, 1},
    {"the file's begins a delimiter above", "a: UNTIL '~^~'\nQUOTE '~'\n", FORMAT_CONFLICTING_KEYWORD, {}, 2},
};
// clang-format on

void PrintTo(const QuoteCase &c, std::ostream *os) { *os << c.label; }

using QuoteKeyword = formattest::FileLoadTest<QuoteCase>;

// Loads the text of a row as a file and walks the installed columns next to the expected quotes.
TEST_P(QuoteKeyword, File) {
    const QuoteCase &c = GetParam();
    EXPECT_EQ(Load(c.content), c.status);
    // Ends the test on a mismatch, so the walk below does not run over lists of different lengths.
    // For a fault it compares with 0.
    ASSERT_EQ(columnLayout.count, c.quotes.size());
    const ColumnDef *def = columnLayout.head;
    for (const std::string &quote : c.quotes) {
        ASSERT_NE(def, nullptr);
        // The length ends the quote, so \xC2\xAB is compared as its two bytes and an unquoted
        // column gives an empty string.
        EXPECT_EQ(std::string(def->quote, def->quoteLength), quote);
        def = def->next;
    }
    EXPECT_EQ(formatLoadDiagnostics.lineNumber, c.diagLine);
    // The installed layout holds memory of its own and must go before the count. TearDown releases
    // it once more, so releasing an empty layout has to work.
    ReleaseModuleLayout();
    EXPECT_EQ(HostMemHeldSince(mark_, nullptr, nullptr), 0u);
}

// The labels become test names with punctuation replaced by "_", so they must differ in letters,
// digits or length.
INSTANTIATE_TEST_SUITE_P(Files, QuoteKeyword, ::testing::ValuesIn(kCases), CaseName<QuoteCase>);

} // namespace
