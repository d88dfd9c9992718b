/*
 * formula_functions.cpp - the @function table: names, ids and the
 * argument counts that the compiler checks and the verifier re-checks.
 */
#include "formula_functions.h"

namespace formula {

namespace {

// Holds the fixed table of @functions and two linear searches over it. FindFunction goes from a
// written name to its row, and FunctionById goes from an id to the same row, so both directions
// share one set of argument limits. The table is constant, so the returned pointers stay valid for
// the whole run.
constexpr uint8_t kAny = 255;

// Columns are name, id, least and most arguments, nameArgument and oddArgs. For @If the count must
// be odd as well as at least 3, so 3 and 5 fit but 4 does not.
const FunctionInfo kFunctions[] = {
    {"@If", FN_IF, 3, kAny, false, true},
    {"@All", FN_ALL, 0, 0, false, false},
    {"@True", FN_TRUE, 0, 0, false, false},
    {"@False", FN_FALSE, 0, 0, false, false},
    {"@Contains", FN_CONTAINS, 2, 2, false, false},
    {"@Begins", FN_BEGINS, 2, 2, false, false},
    {"@Ends", FN_ENDS, 2, 2, false, false},
    {"@Left", FN_LEFT, 2, 2, false, false},
    {"@Right", FN_RIGHT, 2, 2, false, false},
    {"@Middle", FN_MIDDLE, 3, 3, false, false},
    {"@Length", FN_LENGTH, 1, 1, false, false},
    {"@Trim", FN_TRIM, 1, 1, false, false},
    {"@UpperCase", FN_UPPERCASE, 1, 1, false, false},
    {"@LowerCase", FN_LOWERCASE, 1, 1, false, false},
    {"@ProperCase", FN_PROPERCASE, 1, 1, false, false},
    {"@Text", FN_TEXT, 1, 1, false, false},
    {"@TextToNumber", FN_TEXTTONUMBER, 1, 1, false, false},
    {"@TextToTime", FN_TEXTTOTIME, 1, 1, false, false},
    {"@Date", FN_DATE, 1, 6, false, false},
    {"@Year", FN_YEAR, 1, 1, false, false},
    {"@Month", FN_MONTH, 1, 1, false, false},
    {"@Day", FN_DAY, 1, 1, false, false},
    {"@Today", FN_TODAY, 0, 0, false, false},
    {"@IsAvailable", FN_ISAVAILABLE, 1, 1, true, false},
    {"@IsUnavailable", FN_ISUNAVAILABLE, 1, 1, true, false},
    {"@IsNumber", FN_ISNUMBER, 1, 1, false, false},
    {"@IsText", FN_ISTEXT, 1, 1, false, false},
    {"@IsTime", FN_ISTIME, 1, 1, false, false},
    {"@IsError", FN_ISERROR, 1, 1, false, false},
    {"@Abs", FN_ABS, 1, 1, false, false},
    {"@Round", FN_ROUND, 1, 2, false, false},
    {"@Min", FN_MIN, 1, kAny, false, false},
    {"@Max", FN_MAX, 1, kAny, false, false},
    {"@Sum", FN_SUM, 1, kAny, false, false},
    {"@Replace", FN_REPLACE, 3, 3, false, false},
    {"@ReplaceSubstring", FN_REPLACESUBSTRING, 3, 3, false, false},
    {"@Elements", FN_ELEMENTS, 1, 1, false, false},
};

// Folds only the letters A to Z, independent of locale; other bytes must match exactly.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

} // namespace

// FN_COUNT follows the last id in an enum that starts at 0, so it equals the number of ids. An id
// added without a row stops the build.
static_assert(sizeof kFunctions / sizeof kFunctions[0] == FN_COUNT, "every function id has one table entry");

const FunctionInfo *FindFunction(std::string_view name) {
    for (const FunctionInfo &f : kFunctions)
        if (SameIgnoringCase(name, f.name)) return &f;
    return nullptr;
}

// Compares the stored id instead of indexing by it, so row order need not follow the enum.
const FunctionInfo *FunctionById(uint8_t id) {
    for (const FunctionInfo &f : kFunctions)
        if (f.id == id) return &f;
    return nullptr;
}

} // namespace formula
