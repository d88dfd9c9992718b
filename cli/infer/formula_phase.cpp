/*
 * formula_phase.cpp - the lines that fit the columns: the key columns,
 * and the selection formula that keeps the detail lines.
 */
#include <algorithm>
#include <cstdio>
#include <map>
#include <regex>
#include <set>
#include <unordered_map>

#include "infer/analyzer.h"
#include "infer/line_classes.h"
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

void Analyzer::DecideKeyColumns(const std::vector<const Line *> &data) {
    std::vector<uint64_t> filled(r_.columns.size(), 0);
    for (const Line *l : data) {
        if (!r_.delimited) {
            CountFilledColumns(r_.columns, l->text, filled);
            continue;
        }
        std::vector<std::string> f = Fields(l->text);
        for (size_t k = 0; k < f.size() && k < filled.size(); ++k)
            if (!f[k].empty()) ++filled[k];
    }
    key_.assign(r_.columns.size(), false);
    for (size_t k = 0; k < filled.size(); ++k)
        key_[k] = !data.empty() && (double)filled[k] >= kKeyFill * (double)data.size();
    keyCount_ = (size_t)std::count(key_.begin(), key_.end(), true);
    /* The kind of value the first key column mostly holds. */
    leadKey_ = SIZE_MAX;
    for (size_t k = 0; k < key_.size() && leadKey_ == SIZE_MAX; ++k)
        if (key_[k]) leadKey_ = k;
    std::map<char, uint64_t> kinds;
    for (const Line *l : data) {
        std::string lead;
        if (leadKey_ >= r_.columns.size()) {
            continue;
        } else if (!r_.delimited) {
            const InferColumn &c = r_.columns[leadKey_];
            lead = FieldText(Positions(l->text, true), c.start - 1, c.end);
        } else {
            std::vector<std::string> f = Fields(l->text);
            if (leadKey_ < f.size()) lead = f[leadKey_];
        }
        if (!lead.empty()) ++kinds[LeadClass(lead)];
    }
    uint64_t most = 0;
    for (const auto &k : kinds)
        if (k.second > most) most = k.second, leadKind_ = k.first;
}

/* The selection formula that leaves out the lines that fit no column
 * pattern: a test on a column most lines fill and the misfits leave
 * empty. It is applied when it keeps exactly the lines that fit (the
 * detail lines) and they are most of the data lines; else it is written
 * commented out, with the reason. */
void Analyzer::ConcludeMisfits() {
    if (r_.misfitCount == 0) return;
    uint64_t fits = r_.dataLines - r_.misfitCount;
    bool exact = false;
    for (size_t k = 0; k < r_.columns.size(); ++k) {
        const InferColumn &c = r_.columns[k];
        const ColumnStats &s = stats_[k];
        /* A test of the type needs no empty value on the misfits, only
         * none of that type ("dents:  133" cut from a total line). */
        bool typeTells = (c.type == 'N' && s.numberOnMisfits == 0) || (c.type == 'D' && s.dateOnMisfits == 0);
        if (c.skip || !key_[k] || !(s.emptyOnMisfits || typeTells)) continue;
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
        if (formula.empty() || (!r_.formula.empty() && (exact || !keepsFits))) continue;
        r_.formula = formula;
        exact = keepsFits;
    }
    if (r_.formula.empty() && !footerWord_.empty() && !r_.columns.empty() && r_.columns[0].type == 'T') {
        r_.formula = "SELECT !@Begins(" + r_.columns[0].name + "; \"" + footerWord_ + "\")";
        exact = footerOnFits_ == 0 && footerOnMisfits_ == r_.misfitCount;
    }
    if (r_.formula.empty() && labelMisfits_ == r_.misfitCount && leadKey_ < r_.columns.size()) {
        r_.formula = "SELECT !@Ends(" + r_.columns[leadKey_].name + "; \":\")";
        exact = true;
    }
    if (r_.formula.empty()) return;
    std::string kept = std::to_string(fits) + " line(s) that fit the columns";
    r_.formulaActive = exact && fits * 2 > r_.dataLines;
    if (r_.formulaActive)
        r_.formulaNote = "the selection below keeps exactly the " + kept + " and leaves out the " +
                         std::to_string(r_.misfitCount) + " listed above";
    else if (!exact)
        r_.formulaNote = "not applied, since it would not keep exactly the " + kept +
                         ": check it on the lines "
                         "listed above (check --data) before you take the ';' off the three lines below";
    else
        r_.formulaNote = "not applied, since the " + kept + " are not most of the " +
                         std::to_string(r_.dataLines) +
                         " data lines: to apply it, take the ';' off the three lines below";
}

} // namespace infer::detail
