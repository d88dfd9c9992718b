/*
 * formula_functions.h - the table of @functions shared by the compiler
 * (name lookup, argument counts) and the evaluator (implementations).
 */
#ifndef PLATFORM_CORE_FORMULA_FORMULA_FUNCTIONS_H
#define PLATFORM_CORE_FORMULA_FORMULA_FUNCTIONS_H

#include <cstdint>
#include <string_view>

namespace formula {

enum FunctionId : uint8_t {
    FN_IF,
    FN_ALL,
    FN_TRUE,
    FN_FALSE,
    FN_CONTAINS,
    FN_BEGINS,
    FN_ENDS,
    FN_LEFT,
    FN_RIGHT,
    FN_MIDDLE,
    FN_LENGTH,
    FN_TRIM,
    FN_UPPERCASE,
    FN_LOWERCASE,
    FN_PROPERCASE,
    FN_TEXT,
    FN_TEXTTONUMBER,
    FN_TEXTTOTIME,
    FN_DATE,
    FN_YEAR,
    FN_MONTH,
    FN_DAY,
    FN_TODAY,
    FN_ISAVAILABLE,
    FN_ISUNAVAILABLE,
    FN_ISNUMBER,
    FN_ISTEXT,
    FN_ISTIME,
    FN_ISERROR,
    FN_ABS,
    FN_ROUND,
    FN_MIN,
    FN_MAX,
    FN_SUM,
    FN_REPLACE,
    FN_REPLACESUBSTRING,
    FN_ELEMENTS,
    FN_COUNT
};

struct FunctionInfo {
    const char *name; /* as written, with its @ */
    FunctionId id;
    uint8_t minArgs;
    uint8_t maxArgs;   /* 255: any number */
    bool nameArgument; /* takes an item name, not a value */
    bool oddArgs;      /* @If: an odd number of arguments */
};

/* The function named name (with its @, case ignored), or null. */
const FunctionInfo *FindFunction(std::string_view name);
/* The function of id, or null for an id that is not in the table. */
const FunctionInfo *FunctionById(uint8_t id);

} // namespace formula

#endif
