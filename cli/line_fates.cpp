/*
 * line_fates.cpp - the one table of the fates' words.
 */
#include "line_fates.h"

#include "tabfilter.h"

namespace cli {
namespace {

// Translates a line's fate code into display words through one constant table, which both public
// lookups search by way of the same helper. A code without a row gets a shared fallback entry, so
// the result is never null. The words are string literals: callers may keep the pointers and must
// not free them.
struct FateWords {
    uint32_t fate;
    const char *label; /* short, for a column */
    const char *name;  /* in full, for the report */
};

constexpr FateWords kFates[] = {
    {TABULAR_LINE_PAGE_HEADER, "page header", "page header"},
    {TABULAR_LINE_PAGE_FOOTER, "page footer", "page footer"},
    {TABULAR_LINE_BLANK, "blank", "blank"},
    {TABULAR_LINE_NOT_SELECTED, "not selected", "not selected"},
    {TABULAR_LINE_NO_ITEMS, "no items", "no items"},
    {TABULAR_LINE_SAVED, "document", "document"},
    {TABULAR_LINE_SAVED_NOT_RECOMPUTED, "not recomputed", "saved without recomputation"},
    {TABULAR_LINE_STOPPED, "stopped", "stopped"},
    {TABULAR_LINE_GROUP_HEADING, "group heading", "group heading"},
    {TABULAR_LINE_CONTINUATION, "continuation", "continuation"},
    {TABULAR_LINE_GROUP_FOOTER, "group footer", "group footer"},
    {TABULAR_LINE_NO_RECORD_TYPE, "no type", "no record type"},
    {TABULAR_LINE_NOT_SAVED, "not saved", "held for its group footer, not saved"},
};
// Kept out of kFates so that its 0 is never compared with a fate.
constexpr FateWords kOther = {0, "other", "other"};

// Returning a reference is sound because both kFates and kOther last for the whole run.
const FateWords &WordsOf(uint32_t fate) {
    for (const FateWords &w : kFates)
        if (w.fate == fate) return w;
    return kOther;
}

} // namespace

const char *FateLabel(uint32_t fate) { return WordsOf(fate).label; }
const char *FateName(uint32_t fate) { return WordsOf(fate).name; }

} // namespace cli
