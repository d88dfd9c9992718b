/*
 * names_phase.cpp - the header row (kept only when it differs from the
 * body in kind or ends a heading) and the names it gives the columns.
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

/* The tentative names row is the header when a column below it holds
 * numbers (or dates) where the row holds a word, or a rule line follows. */
bool Analyzer::ConfirmHeader(const std::vector<const Line *> &data) {
    const Line *row = nullptr;
    for (const Line &l : kept_)
        if (l.number == headerRowLine_) row = &l;
    if (row == nullptr) return false;
    if (preambleHeader_ && !NamesTheColumns(*row)) return true;
    bool confirmed = r_.linesPerPage != 0 || r_.formFeeds != 0 || ruleUnderNames_ || preambleHeader_;
    if (!confirmed) {
        std::string text = WithoutCommentMark(row->text);
        std::vector<std::string> names = Fields(text);
        /* One pass over the lines, each cut once: cutting every line again
         * for each column made a schema of many columns take minutes. */
        size_t columns = r_.columns.size();
        /* A word without digits over a column whose values hold digits
         * (sizes like 12G, shares like 34%) differs in kind too. */
        auto hasDigit = [](const std::string &v) {
            return std::any_of(v.begin(), v.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
        };
        std::vector<bool> word(columns);
        for (size_t k = 0; k < columns; ++k) {
            const std::string name = k < names.size() ? names[k] : "";
            word[k] = ValueKind(name, nullptr) == Kind::Text && !hasDigit(name);
        }
        std::vector<uint64_t> numeric(columns, 0), filled(columns, 0);
        for (const Line *l : data) {
            std::vector<std::string> f = Fields(l->text);
            for (size_t k = 0; k < columns && k < f.size(); ++k) {
                if (!word[k] || f[k].empty()) continue;
                ++filled[k];
                Kind kind = ValueKind(f[k], nullptr);
                if (kind == Kind::Number || kind == Kind::Code || kind == Kind::Date || kind == Kind::Time ||
                    hasDigit(f[k]))
                    ++numeric[k];
            }
        }
        for (size_t k = 0; k < columns && !confirmed; ++k)
            confirmed = word[k] && filled[k] != 0 && numeric[k] * 10 >= filled[k] * 9;
    }
    if (!confirmed) {
        headerRowLine_ = 0;
        r_.headerLines = 0;
        return false;
    }
    r_.headerRowLine = headerRowLine_;
    if (r_.linesPerPage == 0 && r_.formFeeds == 0 && r_.headerLines < headerRowLine_)
        r_.headerLines = (uint16_t)headerRowLine_;
    headerNames_ = WithoutCommentMark(row->text);
    return true;
}

/* The last line of a heading names the columns when it has a name over
 * half of them at least ("total 196" over a listing's nine columns does
 * not); else the heading stays skipped and the columns are numbered. */
bool Analyzer::NamesTheColumns(const Line &row) {
    if (r_.columns.size() < 3) return true;
    std::vector<std::string> names = Fields(WithoutCommentMark(row.text));
    size_t named =
        (size_t)std::count_if(names.begin(), names.end(), [](const std::string &n) { return !n.empty(); });
    if (named * 2 >= r_.columns.size()) return true;
    r_.notes.push_back("line " + std::to_string(row.number) + " of the heading has names over " +
                       std::to_string(named) + " of the " + std::to_string(r_.columns.size()) +
                       " columns only: no names row, the columns are numbered");
    headerRowLine_ = 0;
    return false;
}

/* A column one position wide right after a value, where the flags of
 * the values line up ("8.4*"), is that value's flag: named after it when
 * the names row leaves it unnamed. */
void Analyzer::NameFlagColumns() {
    if (r_.delimited || options_.useSchema || texts_.size() != r_.columns.size()) return;
    for (size_t k = 1; k < r_.columns.size(); ++k) {
        InferColumn &c = r_.columns[k];
        const InferColumn &value = r_.columns[k - 1];
        if (texts_[k].to - texts_[k].from != 1 || texts_[k - 1].to + 1 < texts_[k].from) continue;
        std::string of = value.name.empty() ? "the column before" : value.name;
        c.notes.push_back("one position after " + of +
                          ", where its values' flags line up: a flag in a field of its own");
        if (c.name.empty() && !value.name.empty()) c.name = value.name + " flag";
    }
}

void Analyzer::NameColumns() {
    if (!headerNames_.empty() && !options_.useSchema) {
        if (r_.delimited) {
            std::string text = headerNames_;
            if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text = text.substr(3);
            std::vector<std::string> names = Fields(text);
            for (size_t k = 0; k < r_.columns.size() && k < names.size(); ++k) r_.columns[k].name = names[k];
        } else {
            NameFixedColumns(headerNames_);
        }
    }
    NameFlagColumns();
    std::set<std::string> used;
    size_t number = 0;
    for (InferColumn &c : r_.columns) {
        if (c.skip) continue;
        ++number;
        std::string name = ItemName(c.name);
        if (name.empty()) name.append("F").append(std::to_string(number));
        std::string base = name, folded;
        for (int n = 2;; ++n) {
            folded = name;
            std::transform(folded.begin(), folded.end(), folded.begin(),
                           [](unsigned char ch) { return (char)std::tolower(ch); });
            if (used.insert(folded).second) break;
            name = base + "_" + std::to_string(n);
        }
        if (!c.name.empty() && name != c.name) c.notes.push_back("named after \"" + c.name + "\"");
        c.name = name;
    }
}

struct Word {
    uint32_t from, to;
    std::string text;
};

static std::vector<Word> Words(const std::vector<uint32_t> &chars, uint32_t joinGap) {
    std::vector<Word> words;
    size_t p = 0;
    while (p < chars.size()) {
        while (p < chars.size() && IsBlankChar(chars[p])) ++p;
        if (p >= chars.size()) break;
        size_t end = p;
        for (;;) {
            while (end < chars.size() && !IsBlankChar(chars[end])) ++end;
            size_t next = end;
            while (next < chars.size() && IsBlankChar(chars[next])) ++next;
            if (next < chars.size() && next - end <= joinGap && joinGap != 0) {
                end = next;
                continue;
            }
            break;
        }
        words.push_back(Word{(uint32_t)p, (uint32_t)end, FieldText(chars, p, end)});
        p = end;
    }
    return words;
}

void Analyzer::NameFixedColumns(const std::string &names) {
    std::string text = names;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text = text.substr(3);
    std::vector<uint32_t> chars = Positions(text, true);
    std::vector<Word> words = Words(chars, 0), runs = Words(chars, 1);
    std::vector<InferColumn> &cols = r_.columns;
    if (words.size() == cols.size()) {
        for (size_t k = 0; k < cols.size(); ++k) cols[k].name = words[k].text;
        return;
    }
    if (runs.size() == cols.size()) {
        for (size_t k = 0; k < cols.size(); ++k) cols[k].name = runs[k].text;
        return;
    }
    auto overlap = [&](const Word &w, size_t k) {
        return std::min<int64_t>(w.to, cols[k].end) - std::max<int64_t>(w.from, cols[k].start - 1);
    };
    auto bestColumn = [&](const Word &w) {
        size_t best = 0;
        for (size_t k = 1; k < cols.size(); ++k)
            if (overlap(w, k) > overlap(w, best)) best = k;
        return best;
    };
    /* Each run of words (names with single blanks inside) goes to the
     * column it overlaps most. A run whose words stand over columns of
     * their own that no run names (right-aligned names over right-aligned
     * values: "PID %CPU %MEM", "TIME COMMAND") is split into its words,
     * so that those columns are named rather than joined to a neighbour. */
    std::vector<size_t> place;
    std::vector<bool> named(cols.size(), false);
    for (const Word &w : runs) {
        place.push_back(bestColumn(w));
        named[place.back()] = true;
    }
    std::vector<std::vector<std::string>> given(cols.size());
    for (size_t r = 0; r < runs.size(); ++r) {
        std::vector<size_t> own;
        bool split = false;
        for (const Word &w : words) {
            if (w.from < runs[r].from || w.to > runs[r].to) continue;
            size_t k = bestColumn(w);
            bool apart = k != place[r] && !named[k] && overlap(w, k) > 0;
            split = split || apart;
            own.push_back(apart ? k : place[r]);
        }
        if (!split) {
            given[place[r]].push_back(runs[r].text);
            continue;
        }
        size_t i = 0;
        for (const Word &w : words)
            if (w.from >= runs[r].from && w.to <= runs[r].to) given[own[i++]].push_back(w.text);
    }
    for (size_t k = 0; k < cols.size(); ++k)
        for (const std::string &part : given[k]) cols[k].name += cols[k].name.empty() ? part : " " + part;
    JoinUnnamedNeighbours();
}

/* A column the names row leaves unnamed, its text a single blank away
 * from a named one's, is a part of that field ("J. LANGDON" under "CUST.
 * NAME"). A flag (one position wide) or a field after a wider gap keeps a
 * column of its own. */
void Analyzer::JoinUnnamedNeighbours() {
    std::vector<InferColumn> &cols = r_.columns;
    for (size_t k = 0; k + 1 < cols.size();) {
        if (cols[k].name.empty() && !cols[k + 1].name.empty() && texts_[k].to + 1 == texts_[k + 1].from &&
            texts_[k].to - texts_[k].from > 1) {
            cols[k + 1].start = cols[k].start;
            texts_[k + 1].from = texts_[k].from;
            cols.erase(cols.begin() + (long)k);
            texts_.erase(texts_.begin() + (long)k);
            continue;
        }
        ++k;
    }
}

} // namespace infer::detail
