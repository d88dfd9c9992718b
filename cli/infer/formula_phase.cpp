/*
 * formula_phase.cpp - the lines that fit the columns, in two steps around
 * the count of every line. FindKeys takes the pages (the sample's data
 * lines), the columns (how lines are cut) and the names (the named
 * columns, the names row) and gives the key columns, by which the count
 * tells whether a line fits. FindFormula takes the pages (the page
 * footer's word), the key columns and the types, and gives the selection
 * formula that keeps the detail lines, with whether it is applied and why.
 */
#include <algorithm>
#include <cstdio>
#include <map>
#include <regex>
#include <set>
#include <unordered_map>

#include "infer/line_classes.h"
#include "infer/phases.h"
#include "infer/text_scan.h"
#include "tabfilter.h"

namespace infer::detail {

/* Adds 1 to filled[k] for each fixed-width column k that holds a non-blank
 * character of the line. A count of the non-blank characters before each
 * position answers each column at once, so a layout of thousands of
 * columns costs no more than the line's length and its column count. */
static void CountFilledColumns(const std::vector<InferColumn> &columns, const std::string &text,
                               std::vector<uint64_t> &filled) {
    std::vector<uint32_t> chars = Positions(text, true);
    std::vector<uint32_t> before(chars.size() + 1, 0);
    for (size_t i = 0; i < chars.size(); ++i) before[i + 1] = before[i] + (IsBlankChar(chars[i]) ? 0 : 1);
    for (size_t k = 0; k < columns.size() && k < filled.size(); ++k) {
        size_t from = std::min<size_t>(columns[k].start - 1, chars.size());
        size_t to = std::min<size_t>(columns[k].end, chars.size());
        if (from < to && before[to] != before[from]) ++filled[k];
    }
}

KeyFinding FindKeys(const PageFinding &pages, const ColumnFinding &columns, const NameFinding &names) {
    const Cutting &cut = columns.cut;
    const std::vector<InferColumn> &cols = names.columns;
    std::vector<const Line *> data = DataLines(pages, names.headerRowLine);
    std::vector<uint64_t> filled(cols.size(), 0);
    for (const Line *l : data) {
        if (!cut.delimited) {
            CountFilledColumns(cols, l->text, filled);
            continue;
        }
        std::vector<std::string> f = Fields(cut, cols, l->text);
        for (size_t k = 0; k < f.size() && k < filled.size(); ++k)
            if (!f[k].empty()) ++filled[k];
    }
    KeyFinding keys;
    keys.key.assign(cols.size(), false);
    for (size_t k = 0; k < filled.size(); ++k)
        keys.key[k] = !data.empty() && (double)filled[k] >= kKeyFill * (double)data.size();
    keys.count = (size_t)std::count(keys.key.begin(), keys.key.end(), true);
    /* The kind of value the first key column mostly holds. */
    for (size_t k = 0; k < keys.key.size() && keys.lead == SIZE_MAX; ++k)
        if (keys.key[k]) keys.lead = k;
    std::map<char, uint64_t> kinds;
    for (const Line *l : data) {
        std::string lead;
        if (keys.lead >= cols.size()) {
            continue;
        } else if (!cut.delimited) {
            const InferColumn &c = cols[keys.lead];
            lead = FieldText(Positions(l->text, true), c.start - 1, c.end);
        } else {
            std::vector<std::string> f = Fields(cut, cols, l->text);
            if (keys.lead < f.size()) lead = f[keys.lead];
        }
        if (!lead.empty()) ++kinds[LeadClass(lead)];
    }
    uint64_t most = 0;
    for (const auto &k : kinds)
        if (k.second > most) most = k.second, keys.leadKind = k.first;
    return keys;
}

/* Why the selection is applied or not. */
static std::string FormulaNote(bool active, bool exact, uint64_t fits, const TypeFinding &t) {
    std::string kept = std::to_string(fits) + " line(s) that fit the columns";
    if (active)
        return "the selection below keeps exactly the " + kept + " and leaves out the " +
               std::to_string(t.misfitCount) + " listed above";
    if (!exact)
        return "not applied, since it would not keep exactly the " + kept +
               ": check it on the lines "
               "listed above (check --data) before you take the ';' off the three lines below";
    return "not applied, since the " + kept + " are not most of the " + std::to_string(t.dataLines) +
           " data lines: to apply it, take the ';' off the three lines below";
}

/* The selection formula that leaves out the lines that fit no column
 * pattern: a test on a column most lines fill and the misfits leave
 * empty. It is applied when it keeps exactly the lines that fit (the
 * detail lines) and they are most of the data lines; else it is written
 * commented out, with the reason. */
FormulaFinding FindFormula(const PageFinding &pages, const KeyFinding &keys, const TypeFinding &t) {
    FormulaFinding r;
    if (t.misfitCount == 0) return r;
    const std::string &footerWord = pages.footerWord;
    uint64_t fits = t.dataLines - t.misfitCount;
    bool exact = false;
    for (size_t k = 0; k < t.columns.size(); ++k) {
        const InferColumn &c = t.columns[k];
        const ColumnStats &s = t.stats[k];
        /* A test of the type needs no empty value on the misfits, only
         * none of that type ("dents:  133" cut from a total line). */
        bool typeTells = (c.type == 'N' && s.numberOnMisfits == 0) || (c.type == 'D' && s.dateOnMisfits == 0);
        if (c.skip || !keys.key[k] || !(s.emptyOnMisfits || typeTells)) continue;
        std::string formula;
        bool keepsFits = false;
        if (c.type == 'N') {
            formula = "SELECT @IsNumber(" + c.name + ")";
            keepsFits = s.numberOnFits == fits && s.numberOnMisfits == 0;
        } else if (c.type == 'D') {
            formula = "SELECT @IsTime(" + c.name + ")";
            keepsFits = s.dateOnFits == fits && s.dateOnMisfits == 0;
        } else if (c.type == 'T') {
            formula = "SELECT " + c.name + " != \"\"";
            keepsFits = s.filledOnFits == fits;
        }
        if (formula.empty() || (!r.formula.empty() && (exact || !keepsFits))) continue;
        r.formula = formula;
        exact = keepsFits;
    }
    if (r.formula.empty() && !footerWord.empty() && !t.columns.empty() && t.columns[0].type == 'T') {
        r.formula = "SELECT !@Begins(" + t.columns[0].name + "; \"" + footerWord + "\")";
        exact = t.footerOnFits == 0 && t.footerOnMisfits == t.misfitCount;
    }
    if (r.formula.empty() && t.labelMisfits == t.misfitCount && keys.lead < t.columns.size()) {
        r.formula = "SELECT !@Ends(" + t.columns[keys.lead].name + "; \":\")";
        exact = true;
    }
    if (r.formula.empty()) return r;
    r.active = exact && fits * 2 > t.dataLines;
    r.note = FormulaNote(r.active, exact, fits, t);
    return r;
}

} // namespace infer::detail
