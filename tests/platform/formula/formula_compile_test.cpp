/*
 * formula_compile_test.cpp - compile errors (status, column, detail) and
 * hostile formula texts, which must each be refused or run within
 * bounds, never crash or hang (these tests run under the sanitizers).
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "formula_fixture.h"
#include "hostapi/formula.h"

using namespace formulatest;

namespace {

struct ErrorCase {
    const char *formula;
    Status status;
    uint16_t column;
    const char *detail; /* a part of the recorded detail */
};

class FormulaCompileError : public ::testing::TestWithParam<ErrorCase> {};

// The item table stays empty because these formulas never get as far as evaluation. Detail is
// matched as a substring, so a case pins only the words it lists.
TEST_P(FormulaCompileError, ReportsWhatAndWhere) {
    ItemTable doc;
    const ErrorCase &c = GetParam();
    Outcome o = RunFormula(c.formula, doc);
    EXPECT_EQ(o.compileStatus, c.status) << c.formula << ": " << o.detail;
    EXPECT_EQ(o.errorColumn, c.column) << c.formula;
    EXPECT_NE(o.detail.find(c.detail), std::string::npos) << o.detail;
    // RunFormulaBytes adds this mark when the status returned and the one stored through the
    // out-parameter disagree, so its absence proves that both report the same error.
    EXPECT_EQ(o.detail.find("[compileError differs]"), std::string::npos);
}

// Several rows fix which error wins or where it points. An unclosed "(" is reported at the bracket
// itself, column 8 in "SELECT (1 + 2", not at the end of the text. "1; FIELD Total := 2" points at
// column 4, the start of the last statement, since that is the one lacking a value.
const ErrorCase kErrorCases[] = {
    {"SELECT Amount > 1000 & @Foo(1)", ERR_FORMULA_UNKNOWN_FUNC, 24, "unknown @function @Foo at column 24"},
    {"SELECT (1 + 2", ERR_FORMULA_UNBALANCED, 8, "\"(\" without a matching \")\" at column 8"},
    {"SELECT 1 + 2)", ERR_FORMULA_UNBALANCED, 13, "without a matching \"(\" at column 13"},
    {"@Left(\"abc\"; 1", ERR_FORMULA_UNBALANCED, 6, "at column 6"},
    {"(", ERR_FORMULA_UNBALANCED, 1, "at column 1"},
    {")", ERR_FORMULA_UNBALANCED, 1, "at column 1"},
    {"@Left(\"abc\")", ERR_FORMULA_ARGUMENTS, 1, "@Left takes 2 arguments, not 1"},
    {"@If(1; 2)", ERR_FORMULA_ARGUMENTS, 1, "odd number"},
    {"@Date(1; 2)", ERR_FORMULA_ARGUMENTS, 1, "1, 3 or 6 arguments"},
    {"@All(1)", ERR_FORMULA_ARGUMENTS, 1, "takes 0 arguments"},
    {"@IsAvailable(1 + 2)", ERR_FORMULA_ARGUMENTS, 14, "takes an item name"},
    {"@IsAvailable", ERR_FORMULA_ARGUMENTS, 1, "needs an item name"},
    {"SELECT \"East", ERR_FORMULA_STRING, 8, "no closing quote at column 8"},
    {"\"a\\\"", ERR_FORMULA_STRING, 1, "no closing quote"},
    {"", ERR_FORMULA_NO_VALUE, 1, "empty"},
    {"  ;  ", ERR_FORMULA_NO_VALUE, 1, "empty"},
    {"x := 1", ERR_FORMULA_NO_VALUE, 1, "last statement is an assignment"},
    {"1; FIELD Total := 2", ERR_FORMULA_NO_VALUE, 4, "last statement is an assignment"},
    {"FIELD Total := Amount * Qty;", ERR_FORMULA_NO_VALUE, 1, "no value"},
    {"1 +", ERR_FORMULA_SYNTAX, 4, "expected a value, found the end of the formula"},
    {"1 2", ERR_FORMULA_SYNTAX, 3, "expected \";\" or the end of the formula, found \"2\""},
    {"SELECT", ERR_FORMULA_SYNTAX, 7, "expected a value"},
    {"FIELD := 1", ERR_FORMULA_SYNTAX, 7, "expected an item name after FIELD"},
    {"FIELD x 1", ERR_FORMULA_SYNTAX, 9, "expected \":=\""},
    {"SELECT := 1", ERR_FORMULA_SYNTAX, 8, "expected a value"},
    {"Field := 1", ERR_FORMULA_SYNTAX, 7, "expected an item name after FIELD"},
    {"1 + SELECT", ERR_FORMULA_SYNTAX, 5, "must begin a statement"},
    {"1 # 2", ERR_FORMULA_SYNTAX, 3, "unexpected character '#'"},
    {"1 + @", ERR_FORMULA_SYNTAX, 5, "@ without a function name"},
    {"1e999", ERR_FORMULA_SYNTAX, 1, "number out of range"},
    {"1 +\x01 2", ERR_FORMULA_SYNTAX, 4, "control character"},
    {"x := 1;\nSELECT @Nope", ERR_FORMULA_UNKNOWN_FUNC, 16, "at line 2, column 8"},
    {"\"caf\xC3\"", ERR_FORMULA_ENCODING, 5, "invalid UTF-8"},
    {"\"\xED\xA0\x80\"", ERR_FORMULA_ENCODING, 2, "invalid UTF-8"},
    {"\"\xC0\xAF\"", ERR_FORMULA_ENCODING, 2, "invalid UTF-8"},
    {"1 + \xFF", ERR_FORMULA_ENCODING, 5, "invalid UTF-8"},
};

INSTANTIATE_TEST_SUITE_P(Cases, FormulaCompileError, ::testing::ValuesIn(kErrorCases));

TEST(FormulaCompile, NulByteInsideTheLengthIsRefusedWithItsColumn) {
    ItemTable doc;
    const char text[] = "SELECT 1\0 + 2";
    // sizeof counts the terminator, so one is taken off; the NUL inside the text stays within the
    // length. It follows the eight characters of "SELECT 1", hence column 9.
    Outcome o = RunFormulaBytes(text, sizeof text - 1, doc);
    EXPECT_EQ(o.compileStatus, ERR_FORMULA_SYNTAX);
    EXPECT_EQ(o.errorColumn, 9);
    EXPECT_NE(o.detail.find("NUL byte"), std::string::npos) << o.detail;
}

TEST(FormulaCompile, HonoursTheLengthOfUnterminatedText) {
    /* Only the first 8 bytes are the formula: the rest would not compile. */
    const char text[] = "SELECT 1 )))) @Bad(";
    ItemTable doc;
    Outcome o = RunFormulaBytes(text, 8, doc);
    EXPECT_EQ(o.compileStatus, 0) << o.detail;
    EXPECT_TRUE(o.selected);
}

TEST(FormulaCompile, NoValueThenRetryWithOneSelectsEverything) {
    /* The format file's retry: append ";1" to a formula without a value. */
    std::string text = "FIELD Total := Amount * Qty";
    ItemTable doc({NumberItem("Amount", 2), NumberItem("Qty", 4)});
    EXPECT_EQ(RunFormula(text, doc).compileStatus, ERR_FORMULA_NO_VALUE);
    // Pins the number itself, so renumbering the status fails here even if every use of the name
    // still agrees.
    EXPECT_EQ(ERR_FORMULA_NO_VALUE, 1301);
    // The assignment still runs in the retried formula: Total becomes 2 * 4 = 8, while the
    // appended 1 supplies the value that selects the document.
    Outcome retried = RunFormula(text + ";1", doc);
    ASSERT_EQ(retried.compileStatus, 0) << retried.detail;
    EXPECT_TRUE(retried.selected);
    ASSERT_NE(doc.Get("Total"), nullptr);
    EXPECT_EQ(Render(doc.Get("Total")->type, doc.Get("Total")->bytes), "8");
    ItemTable empty;
    EXPECT_EQ(RunFormula("", empty).compileStatus, ERR_FORMULA_NO_VALUE);
    // An empty first statement is accepted as long as a value follows, so the same retry works for
    // an empty formula, which becomes ";1".
    EXPECT_TRUE(RunFormula(";1", empty).selected);
}

std::string Repeat(const std::string &piece, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

struct HostileCase {
    const char *what;
    std::string formula;
    Status status; /* 0: compiles; it must then evaluate within bounds */
};

class FormulaHostile : public ::testing::TestWithParam<HostileCase> {};

// A refused formula must name a column. An accepted one must evaluate with status 0, even if its
// value is an error, because an oversized value is reported through the value and not through the
// evaluation status.
TEST_P(FormulaHostile, RefusedOrBounded) {
    // T is long enough that a single doubling or replacement already exceeds the largest value.
    ItemTable doc({TextItem("T", std::string(60000, 'x'))});
    const HostileCase &c = GetParam();
    // RunFormula narrows the length to 16 bits, so a longer formula would be cut without notice
    // and a different text tested.
    ASSERT_LE(c.formula.size(), 65535u);
    Outcome o = RunFormula(c.formula, doc);
    EXPECT_EQ(o.compileStatus, c.status) << c.what << ": " << o.detail;
    if (c.status != 0) {
        EXPECT_GE(o.errorColumn, 1) << c.what;
        EXPECT_NE(o.detail.find("column"), std::string::npos) << o.detail;
    } else {
        EXPECT_EQ(o.evalStatus, 0) << c.what;
    }
}

// Nesting compiles at 200 levels and is refused at 201. The 150 nested @Sum calls stay below that,
// but each holds nine arguments before the inner call, 1350 in all, so they are refused as too
// complex instead. Without a bound, twenty doublings of the 60000-byte T would need about 63
// billion bytes. The 8000 assignments pass because they reuse one name, while 300 different names
// do not. An unterminated long literal reports the missing quote, not its length.
const HostileCase kHostileCases[] = {
    {"10000 open parentheses", Repeat("(", 10000) + "1", ERR_FORMULA_TOO_DEEP},
    {"10000 balanced parentheses", Repeat("(", 10000) + "1" + Repeat(")", 10000), ERR_FORMULA_TOO_DEEP},
    {"nesting at the limit", Repeat("(", 200) + "1" + Repeat(")", 200), 0},
    {"one level past the limit", Repeat("(", 201) + "1" + Repeat(")", 201), ERR_FORMULA_TOO_DEEP},
    {"10000 minus signs", Repeat("-", 10000) + "1", ERR_FORMULA_TOO_DEEP},
    {"10000 not signs", Repeat("!", 10000) + "1", ERR_FORMULA_TOO_DEEP},
    {"10000 nested calls", Repeat("@Abs(", 10000) + "1" + Repeat(")", 10000), ERR_FORMULA_TOO_DEEP},
    {"64 KB literal", "\"" + std::string(65000, 'a') + "\"", ERR_FORMULA_TOO_LONG},
    {"unterminated 64 KB literal", "\"" + std::string(65000, 'a'), ERR_FORMULA_STRING},
    {"long name", std::string(300, 'n'), ERR_FORMULA_TOO_LONG},
    {"too many arguments", "@Sum(" + Repeat("1;", 300) + "1)", ERR_FORMULA_ARGUMENTS},
    {"20000 list elements", "SELECT @Elements(" + Repeat("1:", 20000) + "1) > 0", 0},
    {"doubling texts", "x := T; " + Repeat("x := x + x; ", 20) + "SELECT @Length(x) > 0", 0},
    {"wide list comparison", "x := " + Repeat("1:", 4000) + "1; SELECT x = x", 0},
    {"many statements", Repeat("a := 1; ", 8000) + "a", 0},
    {"many temporaries",
     [] {
         std::string s;
         // Makes t0 to t299, each a new name, so the number of temporaries grows and not just the
         // number of statements.
         for (int i = 0; i < 300; ++i) s += "t" + std::to_string(i) + " := 1; ";
         return s + "1";
     }(),
     ERR_FORMULA_TOO_COMPLEX},
    {"deep stack of arguments", Repeat("@Sum(1; 2; 3; 4; 5; 6; 7; 8; 9; ", 150) + "1" + Repeat(")", 150),
     ERR_FORMULA_TOO_COMPLEX},
    {"replacement growth", "x := @ReplaceSubstring(T; \"x\"; \"yyyy\"); SELECT @IsError(x)", 0},
    {"invalid UTF-8 late in a long text", Repeat("1 + ", 5000) + "\xC3", ERR_FORMULA_ENCODING},
};

INSTANTIATE_TEST_SUITE_P(Cases, FormulaHostile, ::testing::ValuesIn(kHostileCases),
                         [](const ::testing::TestParamInfo<HostileCase> &testInfo) {
                             // The test framework accepts only letters, digits and underscores in
                             // a parameter name, so "10000 open parentheses" becomes
                             // "10000_open_parentheses". Descriptions must remain distinct after
                             // this change, because duplicate names are rejected.
                             std::string name;
                             // The uint8_t cast matters: isalnum is undefined for a negative char.
                             for (char ch : std::string(testInfo.param.what))
                                 name += (std::isalnum(uint8_t(ch)) ? ch : '_');
                             return name;
                         });

TEST(FormulaHostile, OversizedValuesBecomeErrorsNotCrashes) {
    ItemTable doc({TextItem("T", std::string(60000, 'x'))});
    Outcome doubled = RunFormula("T + T", doc);
    // The sum would be 120000 bytes. The column is that of the operator, 3 in "T + T"; for the
    // function call below it is 1, where the call begins.
    EXPECT_EQ(doubled.value, "error: value too large @3");
    Outcome grown = RunFormula("@ReplaceSubstring(T; \"x\"; \"yy\")", doc);
    EXPECT_EQ(grown.value, "error: value too large @1");
    Outcome many = RunFormula("x := " + Repeat("1:", 5000) + "1; x", doc);
    // Only the start of the text is compared, which leaves the column open; the message is cut so
    // that a failure does not print thousands of elements.
    EXPECT_EQ(many.value.rfind("error: value too large", 0), 0u) << many.value.substr(0, 40);
}

} // namespace
