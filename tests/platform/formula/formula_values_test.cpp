/*
 * formula_values_test.cpp - what formulas compute: values, operators,
 * lists, every @function, statements and the selection rule, each case
 * run against one small document.
 */
#include <gtest/gtest.h>

#include "formula_fixture.h"
#include "hostapi/calendar.h"
#include "hostapi/formula.h"

using namespace formulatest;

namespace {

// A Julian day number: this one is 2460375, the number that the expected values below print.
const uint32_t kMarch5 = CalendarDay(2024, 3, 5);
// 13:45:10 in hundredths of a second since midnight: 46800 + 2700 + 10 = 49510 seconds, so
// 4951000.
const uint32_t k134510 = (13 * 3600 + 45 * 60 + 10) * 100;

// Builds the bytes of a text list: a 16-bit count, then for each text a 16-bit length and its
// characters, low byte first. The list red, green, blue takes 2 + (2 + 3) + (2 + 5) + (2 + 4) = 20
// bytes. The high bytes are fixed at 0, so the count and the lengths must stay below 256.
std::string TextList(std::initializer_list<std::string> texts) {
    std::string bytes;
    bytes.push_back(char(texts.size()));
    bytes.push_back(0);
    for (const std::string &t : texts) {
        bytes.push_back(char(t.size()));
        bytes.push_back(0);
        bytes += t;
    }
    return bytes;
}

// Builds a new table on each call, because formulas with FIELD write into it and a shared one
// would let cases affect each other. There is no item Missing, and the cases rely on that; Empty
// exists but has no text. Due has a day without a time of day. Ref has a type that formulas refuse
// to read, so its bytes do not matter.
ItemTable SampleDocument() {
    return ItemTable({
        TextItem("Region", "East"),
        NumberItem("Amount", 1500),
        NumberItem("Qty", 3),
        TextItem("Name", "  john   SMITH "),
        TimeItem("Sold", kMarch5, k134510),
        TimeItem("Due", kMarch5, TIME_NONE),
        {"Tags", ITEM_TEXT_LIST, TextList({"red", "green", "blue"})},
        TextItem("Code", "AB-12-CD"),
        TextItem("Count", " 42 "),
        TextItem("When", "2024-03-05"),
        TextItem("Empty", ""),
        {"Ref", ITEM_REFLIST, std::string(18, '\1')},
    });
}

struct ValueCase {
    const char *formula;
    // The rendered value, compared as exact text. After an error, @ gives a column counted from 1:
    // the operator in 1 / 0 is at 3, and a function's own error points at its @ sign. An error
    // passed on keeps its first place, so @Text(1 / 0) reports 9.
    const char *value;
};

class FormulaValue : public ::testing::TestWithParam<ValueCase> {};

TEST_P(FormulaValue, ComputesExpectedValue) {
    ItemTable doc = SampleDocument();
    Outcome o = RunFormula(GetParam().formula, doc);
    ASSERT_EQ(o.compileStatus, 0) << o.detail;
    // Formula errors such as division by zero are values, so the status is 0 for those cases as
    // well.
    ASSERT_EQ(o.evalStatus, 0);
    EXPECT_EQ(o.value, GetParam().value) << GetParam().formula;
}

// Lists pair up element by element, and the shorter one repeats its last element: (1 : 2 : 3) * (2
// : 3) is 1 * 2, 2 * 3, 3 * 3. The colon binds tighter than a sign, so -1 : 2 negates both. != is
// the opposite of =, so Tags != "green" is 0 because one tag is green. A missing item reads as
// empty text. @ReplaceSubstring does not replace its own output again, so aaa becomes bbb and not
// ccc. @Round takes halves away from zero.
const ValueCase kValueCases[] = {
    /* literals, items, names */
    {"42", "42"},
    {"1.5e3", "1500"},
    {".25", "0.25"},
    {"\"say \\\"hi\\\" \\\\ ok\"", "\"say \"hi\" \\ ok\""},
    {"\"\\n stays\"", "\"\\n stays\""},
    {"Region", "\"East\""},
    {"rEGION", "\"East\""},
    {"Missing", "\"\""},
    {"Amount", "1500"},
    {"Tags", "\"red\" : \"green\" : \"blue\""},
    /* arithmetic and precedence */
    {"1 + 2 * 3", "7"},
    {"(1 + 2) * 3", "9"},
    {"10 - 4 - 3", "3"},
    {"12 / 4 / 3", "1"},
    {"-2 * 3", "-6"},
    {"- -2", "2"},
    {"+5", "5"},
    {"Amount * Qty", "4500"},
    {"1 / 0", "error: division by zero @3"},
    {"\"a\" * 2", "error: type mismatch @5"},
    {"Region + 1", "error: type mismatch @8"},
    {"-Region", "error: type mismatch @1"},
    /* text */
    {"Region + \"-\" + Region", "\"East-East\""},
    {"\"x\" + Tags", "\"xred\" : \"xgreen\" : \"xblue\""},
    /* comparisons: case-sensitive text, any pair matches */
    {"Region = \"East\"", "1"},
    {"Region = \"east\"", "0"},
    {"Region != \"East\"", "0"},
    {"Region <> \"West\"", "1"},
    {"\"abc\" < \"abd\"", "1"},
    {"\"b\" >= \"a\"", "1"},
    {"Amount > 1000", "1"},
    {"Amount <= 1000", "0"},
    {"Amount >= 1500", "1"},
    {"Amount < 1500", "0"},
    {"Amount = \"1500\"", "error: type mismatch @8"},
    {"Missing > 1000", "error: type mismatch @9"},
    {"Tags = \"green\"", "1"},
    {"Tags = \"pink\" : \"blue\"", "1"},
    {"Tags != \"green\"", "0"},
    {"Region != \"North\" : \"West\"", "1"},
    {"1 : 2 < 2 : 3", "1"},
    {"Sold > Due", "1"},
    {"Due = @Date(2024; 3; 5)", "1"},
    /* logic */
    {"1 & 0", "0"},
    {"1 | 0", "1"},
    {"0 | 0", "0"},
    {"!0", "1"},
    {"!Amount > 1000", "0"},
    {"Amount > 1000 & Region = \"East\"", "1"},
    {"0 & 1 | 1", "1"},
    {"1 | 1 & 0", "1"},
    {"Region & 1", "error: type mismatch @8"},
    /* lists */
    {"1 : 2 : 3", "1 : 2 : 3"},
    {"(1 : 2) + 10", "11 : 12"},
    {"(1 : 2 : 3) * (2 : 3)", "2 : 6 : 9"},
    {"-1 : 2", "-1 : -2"},
    {"1 : \"a\"", "error: type mismatch @3"},
    {"Tags : \"white\"", "\"red\" : \"green\" : \"blue\" : \"white\""},
    /* conditionals and constants */
    {"@If(Amount > 1000; \"big\"; \"small\")", "\"big\""},
    {"@If(Amount > 5000; \"huge\"; Amount > 1000; \"big\"; \"small\")", "\"big\""},
    {"@If(0; 1 / 0; 7)", "7"},
    {"@If(Region; 1; 2)", "error: type mismatch @1"},
    {"@All", "1"},
    {"@True()", "1"},
    {"@False", "0"},
    /* text tests */
    {"@Contains(Region; \"as\")", "1"},
    {"@Contains(Region; \"AS\")", "0"},
    {"@Contains(Tags; \"ee\")", "1"},
    {"@Contains(Region; \"x\" : \"st\")", "1"},
    {"@Begins(Code; \"AB\")", "1"},
    {"@Begins(Code; \"12\")", "0"},
    {"@Ends(Code; \"CD\")", "1"},
    {"@Ends(\"a\"; \"abc\")", "0"},
    {"@Contains(Amount; \"1\")", "error: type mismatch @1"},
    /* slicing, by characters, not bytes */
    {"@Left(Code; 2)", "\"AB\""},
    {"@Left(Code; 99)", "\"AB-12-CD\""},
    {"@Left(Code; -1)", "\"\""},
    {"@Left(Code; \"-\")", "\"AB\""},
    {"@Left(Code; \"#\")", "\"\""},
    {"@Right(Code; 2)", "\"CD\""},
    {"@Right(Code; \"-\")", "\"12-CD\""},
    {"@Right(\"\xC3\xA9t\xC3\xA9\"; 2)", "\"t\xC3\xA9\""},
    {"@Left(\"\xC3\xA9t\xC3\xA9\"; 1)", "\"\xC3\xA9\""},
    {"@Middle(Code; 3; 2)", "\"12\""},
    {"@Middle(Code; 6; 10)", "\"CD\""},
    {"@Middle(\"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\"; 1; 1)", "\"\xE6\x9C\xAC\""},
    {"@Left(Tags; 1)", "\"r\" : \"g\" : \"b\""},
    {"@Length(Code)", "8"},
    {"@Length(\"\xE6\x97\xA5\xE6\x9C\xAC\")", "2"},
    {"@Length(Tags)", "3 : 5 : 4"},
    {"@Length(Amount)", "error: type mismatch @1"},
    {"@Trim(Name)", "\"john SMITH\""},
    {"@Trim(\" a \" : \"  \" : \"b\")", "\"a\" : \"b\""},
    /* case */
    {"@UpperCase(Name)", "\"  JOHN   SMITH \""},
    {"@LowerCase(\"\xC3\x89T\xC3\x89\")", "\"\xC3\xA9t\xC3\xA9\""},
    {"@UpperCase(\"stra\xC3\x9F"
     "e\")",
     "\"STRASSE\""},
    {"@ProperCase(@Trim(Name))", "\"John Smith\""},
    {"@ProperCase(\"o'neil mc-DONALD\")", "\"O'neil Mc-Donald\""},
    /* conversions */
    {"@Text(Amount)", "\"1500\""},
    {"@Text(2.5)", "\"2.5\""},
    {"@Text(1 : 2)", "\"1\" : \"2\""},
    {"@Text(Sold)", "\"2024-03-05 13:45:10\""},
    {"@Text(Due)", "\"2024-03-05\""},
    {"@Text(Region)", "\"East\""},
    {"@TextToNumber(Count) + 1", "43"},
    {"@TextToNumber(\"12abc\")", "error: text is not a number @1"},
    {"@TextToNumber(Amount)", "1500"},
    {"@TextToTime(When) = Due", "1"},
    {"@TextToTime(\"13:45:10\")", "time(-;4951000)"},
    {"@TextToTime(\"12\")", "error: text is not a time @1"},
    {"@TextToTime(Amount)", "error: type mismatch @1"},
    /* dates */
    {"@Date(2024; 3; 5)", "time(2460375;-)"},
    {"@Date(2000; 1; 1; 12; 0; 0)", "time(2451545;4320000)"},
    {"@Date(Sold)", "time(2460375;-)"},
    {"@Date(1998; 2; 30)", "error: invalid date @1"},
    {"@Date(2024; 2; 29)", "time(2460370;-)"},
    {"@Year(Sold) : @Month(Sold) : @Day(Sold)", "2024 : 3 : 5"},
    {"@Year(Region)", "error: type mismatch @1"},
    {"@Text(Due + 86400)", "\"2024-03-06\""},
    {"@Text(Sold - 3600)", "\"2024-03-05 12:45:10\""},
    {"@Date(2024; 3; 6) - Due", "86400"},
    /* availability and types */
    {"@IsAvailable(Region)", "1"},
    {"@IsAvailable(region)", "1"},
    {"@IsAvailable(Missing)", "0"},
    {"@IsUnavailable(Missing)", "1"},
    {"@IsAvailable(Empty)", "1"},
    {"@IsNumber(Amount) : @IsNumber(Region)", "1 : 0"},
    {"@IsText(Region) : @IsText(Missing) : @IsText(Qty)", "1 : 1 : 0"},
    {"@IsTime(Sold) : @IsTime(Amount)", "1 : 0"},
    {"@IsError(1 / 0) : @IsError(1)", "1 : 0"},
    {"Ref", "error: item has a type that formulas cannot read @1"},
    /* numbers */
    {"@Abs(-3 : 4)", "3 : 4"},
    {"@Round(2.5)", "3"},
    {"@Round(-2.5)", "-3"},
    {"@Round(1234; 100)", "1200"},
    {"@Round(1; 0)", "error: @Round by 0 @1"},
    {"@Min(4 : 2 : 8)", "2"},
    {"@Min(4; 9 : 1)", "1"},
    {"@Max(4; 9 : 1)", "9"},
    {"@Sum(1 : 2; 3)", "6"},
    {"@Sum(Region)", "error: type mismatch @1"},
    /* replacing and counting */
    {"@Replace(Tags; \"green\" : \"blue\"; \"GREEN\")", "\"red\" : \"GREEN\" : \"\""},
    {"@Replace(Region; \"West\"; \"W\")", "\"East\""},
    {"@ReplaceSubstring(Code; \"-\"; \"/\")", "\"AB/12/CD\""},
    {"@ReplaceSubstring(\"aaa\"; \"a\" : \"b\"; \"b\" : \"c\")", "\"bbb\""},
    {"@Elements(Tags)", "3"},
    {"@Elements(Missing)", "0"},
    {"@Elements(1 : 2)", "2"},
    /* errors travel through operators, functions and lists */
    {"(1 / 0) + 1", "error: division by zero @4"},
    {"@Text(1 / 0)", "error: division by zero @9"},
    {"1 : (2 / 0)", "error: division by zero @8"},
    /* statements */
    {"x := 2; x * 3", "6"},
    {"x := Region; x := x + \"!\"; x", "\"East!\""},
    {"SELECT Amount > 1000; 5", "1"},
    {"5; SELECT 0", "0"},
    {"SELECT 1; SELECT 0", "0"},
    {"select Amount > 1000", "1"},
    {"FIELD Total := Amount * Qty; Total", "4500"},
    {"FIELD Region := \"West\"; Region", "\"West\""},
    {"Region := \"temp\"; FIELD Region := Region + \"!\"; Region", "\"temp!\""},
    {"x := 1 / 0; @IsError(x)", "1"},
    {"x := 1;;1", "1"},
    {";1", "1"},
};

INSTANTIATE_TEST_SUITE_P(Cases, FormulaValue, ::testing::ValuesIn(kValueCases));

struct SelectCase {
    const char *formula;
    bool selected;
};

class FormulaSelection : public ::testing::TestWithParam<SelectCase> {};

TEST_P(FormulaSelection, SelectsOnlyOnNonzeroNumber) {
    ItemTable doc = SampleDocument();
    Outcome o = RunFormula(GetParam().formula, doc);
    ASSERT_EQ(o.compileStatus, 0) << o.detail;
    // Evaluation must succeed also where nothing is selected: an error value or a text means not
    // selected, not a failed run.
    ASSERT_EQ(o.evalStatus, 0);
    EXPECT_EQ(o.selected, GetParam().selected) << GetParam().formula;
}

// A number selects if it is not zero, so -0.5 does, and in a list one nonzero element is enough.
// Text, times and errors do not select: Missing > 1000 compares empty text with a number and is a
// type mismatch. Without a SELECT the last value decides, as in Amount > 1000. Once a SELECT has
// run, a later plain expression does not override it, so SELECT 0; Amount > 1000 stays false.
const SelectCase kSelectCases[] = {
    {"SELECT Amount > 1000 & @Contains(Region; \"East\")", true},
    {"SELECT Amount > 1000 & Region = \"West\"", false},
    {"SELECT @All", true},
    {"SELECT 2", true},
    {"SELECT -0.5", true},
    {"SELECT 0", false},
    {"SELECT 0 : 0 : 1", true},
    {"SELECT \"yes\"", false},
    {"SELECT Sold", false},
    {"SELECT Missing > 1000", false},
    {"SELECT 1 / 0", false},
    {"FIELD Total := Amount * Qty; SELECT @All", true},
    {"Amount > 1000", true},
    {"SELECT 0; Amount > 1000", false},
};

INSTANTIATE_TEST_SUITE_P(Cases, FormulaSelection, ::testing::ValuesIn(kSelectCases));

TEST(FormulaField, WritesItemsInTheirTypes) {
    ItemTable doc = SampleDocument();
    // The statements run in order on one document, so SELECT sees the Total that the first one
    // stored: 1500 * 3 = 4500, above 4000.
    Outcome o = RunFormula("FIELD Total := Amount * Qty; FIELD Label := \"R-\" + Region; "
                           "FIELD Colors := Tags : \"white\"; FIELD Day := @Date(Sold); "
                           "FIELD Sizes := 1 : 2; SELECT Total > 4000",
                           doc);
    ASSERT_EQ(o.compileStatus, 0) << o.detail;
    ASSERT_EQ(o.evalStatus, 0);
    EXPECT_TRUE(o.selected);
    ASSERT_NE(doc.Get("Total"), nullptr);
    EXPECT_EQ(Render(doc.Get("Total")->type, doc.Get("Total")->bytes), "4500");
    EXPECT_EQ(doc.Get("Label")->type, ITEM_TEXT);
    EXPECT_EQ(doc.Get("Label")->bytes, "R-East");
    EXPECT_EQ(Render(doc.Get("Colors")->type, doc.Get("Colors")->bytes),
              "\"red\" : \"green\" : \"blue\" : \"white\"");
    EXPECT_EQ(Render(doc.Get("Day")->type, doc.Get("Day")->bytes), "time(2460375;-)");
    // A list of numbers keeps the type ITEM_NUMBER. Its 16 bytes are two doubles of 8 bytes, with
    // no count in front.
    EXPECT_EQ(doc.Get("Sizes")->type, ITEM_NUMBER);
    EXPECT_EQ(doc.Get("Sizes")->bytes.size(), 16u);
}

TEST(FormulaField, TemporaryIsNotWrittenAndErrorStopsWriting) {
    ItemTable doc = SampleDocument();
    Outcome o = RunFormula("t := 5; FIELD A := t; FIELD B := Region * 2; FIELD C := 1; 1", doc);
    ASSERT_EQ(o.compileStatus, 0) << o.detail;
    ASSERT_EQ(o.evalStatus, 0);
    EXPECT_EQ(doc.Get("t"), nullptr);
    // A was written before the error and stays: a run cut short by an error does not undo its
    // earlier writes.
    ASSERT_NE(doc.Get("A"), nullptr);
    EXPECT_EQ(doc.Get("B"), nullptr) << "an error value is never stored";
    EXPECT_EQ(doc.Get("C"), nullptr) << "the run ends at the error";
    // The closing 1 would select the document if it were reached.
    EXPECT_FALSE(o.selected);
    // Column 41 is the * in Region * 2: the first two statements take 22 characters, the start of
    // the third up to Region takes 11, and Region with its space 7.
    EXPECT_EQ(o.value, "error: type mismatch @41");
}

TEST(FormulaField, TemporaryKeepsItsTextWhenTheItemChanges) {
    /* x points at the item's bytes until it is stored; rewriting the item
     * must not change (or invalidate) the temporary. */
    ItemTable doc = SampleDocument();
    // The replacement has 24 characters against 4, so the item has to grow. A temporary that still
    // pointed at the old bytes could show the new text or read memory no longer held.
    Outcome o =
        RunFormula("x := Region; FIELD Region := \"South-with-a-longer-text\"; x + \"/\" + Region", doc);
    ASSERT_EQ(o.evalStatus, 0);
    EXPECT_EQ(o.value, "\"East/South-with-a-longer-text\"");
}

TEST(FormulaToday, UsesTheFixedDay) {
    ItemTable doc;
    FormulaSetToday(kMarch5);
    Outcome o = RunFormula("@Today", doc);
    // The fixed day outlasts a single evaluation, so it is taken back before the checks. 0 returns
    // @Today to the real date, which the next formula needs.
    FormulaSetToday(0);
    EXPECT_EQ(o.value, "time(2460375;-)");
    Outcome live = RunFormula("@Year(@Today) >= 2024", doc);
    EXPECT_EQ(live.value, "1");
}

TEST(FormulaItems, HostFaultFailsTheEvaluation) {
    ItemTable doc = SampleDocument();
    // From here the calls on this table fail. A failing read must end the evaluation with its own
    // status, where a missing item would merely give empty text.
    doc.failWith = ERR_DB_READ;
    Outcome o = RunFormula("SELECT Region = \"East\"", doc);
    EXPECT_EQ(o.evalStatus, ERR_DB_READ);
    // @IsAvailable must not turn a failed lookup into 0, which would pass for an item that does
    // not exist.
    Outcome avail = RunFormula("SELECT @IsAvailable(Region)", doc);
    EXPECT_EQ(avail.evalStatus, ERR_DB_READ);
    // This table is empty and the formula reads no item, so the status can only come from the
    // write.
    ItemTable writable;
    writable.failWith = ERR_DB_WRITE;
    Outcome write = RunFormula("FIELD A := 1; 1", writable);
    EXPECT_EQ(write.evalStatus, ERR_DB_WRITE);
}

} // namespace
