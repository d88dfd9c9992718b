/*
 * names_phase.cpp - the names. Takes the PageFinding (the tentative names
 * row, the lines under the layout, the group headings) and the
 * ColumnFinding; gives a NameFinding: whether that row is the header
 * (kept only when it differs from the body in kind or ends a heading),
 * the names it gives the columns, and the context fields (page header
 * fields, group headings) named apart from the columns.
 */
#include <algorithm>
#include <map>
#include <set>

#include "infer/line_classes.h"
#include "infer/phases.h"
#include "infer/text_scan.h"

namespace infer::detail {

namespace {

const Line *FindLine(const PageFinding &pages, uint64_t number) {
    const Line *row = nullptr;
    for (const Line &l : pages.lines)
        if (l.number == number) row = &l;
    return row;
}

/* Whether a column below the row holds numbers (or dates) where the row
 * holds a word. */
bool DiffersInKind(const std::string &text, const std::vector<const Line *> &data, const ColumnFinding &cf) {
    std::vector<std::string> names = Fields(cf.cut, cf.columns, text);
    /* One pass over the lines, each cut once: cutting every line again
     * for each column made a schema of many columns take minutes. */
    size_t columns = cf.columns.size();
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
        std::vector<std::string> f = Fields(cf.cut, cf.columns, l->text);
        for (size_t k = 0; k < columns && k < f.size(); ++k) {
            if (!word[k] || f[k].empty()) continue;
            ++filled[k];
            Kind kind = ValueKind(f[k], nullptr);
            if (kind == Kind::Number || kind == Kind::Code || kind == Kind::Date || kind == Kind::Time ||
                hasDigit(f[k]))
                ++numeric[k];
        }
    }
    for (size_t k = 0; k < columns; ++k)
        if (word[k] && filled[k] != 0 && numeric[k] * 10 >= filled[k] * 9) return true;
    return false;
}

/* The last line of a heading names the columns when it has a name over
 * half of them at least ("total 196" over a listing's nine columns does
 * not); else the heading stays skipped and the columns are numbered. */
bool NamesTheColumns(const Line &row, const ColumnFinding &cf, NameFinding &n) {
    if (cf.columns.size() < 3) return true;
    std::vector<std::string> names = Fields(cf.cut, cf.columns, WithoutCommentMark(row.text));
    size_t named = (size_t)std::count_if(names.begin(), names.end(),
                                         [](const std::string &name) { return !name.empty(); });
    if (named * 2 >= cf.columns.size()) return true;
    n.notes.push_back("line " + std::to_string(row.number) + " of the heading has names over " +
                      std::to_string(named) + " of the " + std::to_string(cf.columns.size()) +
                      " columns only: no names row, the columns are numbered");
    return false;
}

/* The tentative names row is the header when a column below it holds
 * numbers (or dates) where the row holds a word, or a rule line follows,
 * or it ends a heading or a page header; it names the columns unless it
 * ends a heading with too few names. Gives the row's text, "" when it
 * names nothing; n.rejected when it is no header. */
std::string ConfirmHeader(const PageFinding &pages, const ColumnFinding &cf, NameFinding &n) {
    const Line *row = FindLine(pages, pages.namesRow);
    if (row == nullptr) {
        n.rejected = true;
        return "";
    }
    if (pages.preambleHeader && !NamesTheColumns(*row, cf, n)) return "";
    bool confirmed = pages.layout.perPage != 0 || pages.formFeeds != 0 || pages.ruleUnderNames ||
                     pages.preambleHeader ||
                     DiffersInKind(WithoutCommentMark(row->text), DataLines(pages, pages.namesRow), cf);
    if (!confirmed) {
        n.rejected = true;
        return "";
    }
    n.headerRowLine = pages.namesRow;
    if (pages.layout.perPage == 0 && pages.formFeeds == 0 && n.headerLines < n.headerRowLine)
        n.headerLines = (uint16_t)n.headerRowLine;
    return WithoutCommentMark(row->text);
}

/* A column one position wide right after a value, without a blank
 * between, where the flags of the values line up ("8.4*"), is that
 * value's flag, and so is one a blank after such a flag (flags in a row,
 * one of them empty); one position after a blank that follows a wider
 * value is a column of its own (a listing's link count, a process's
 * terminal "?"). A flag is named after its value when the names row
 * leaves it unnamed. */
void NameFlagColumns(const std::vector<Span> &texts, std::vector<InferColumn> &cols) {
    if (texts.size() != cols.size()) return;
    for (size_t k = 1; k < cols.size(); ++k) {
        InferColumn &c = cols[k];
        const InferColumn &value = cols[k - 1];
        bool afterFlag = texts[k - 1].to - texts[k - 1].from == 1 && texts[k - 1].to + 1 == texts[k].from;
        if (texts[k].to - texts[k].from != 1 || (texts[k - 1].to != texts[k].from && !afterFlag)) continue;
        std::string of = value.name.empty() ? "the column before" : value.name;
        c.notes.push_back("one position after " + of +
                          ", where its values' flags line up: a flag in a field of its own");
        if (c.name.empty() && !value.name.empty()) c.name = value.name + " flag";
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

/* A column the names row leaves unnamed, its text a single blank away
 * from a named one's, is a part of that field ("J. LANGDON" under "CUST.
 * NAME"). A flag (one position wide) or a field after a wider gap keeps a
 * column of its own. */
void JoinUnnamedNeighbours(std::vector<Span> &texts, std::vector<InferColumn> &cols) {
    for (size_t k = 0; k + 1 < cols.size();) {
        if (cols[k].name.empty() && !cols[k + 1].name.empty() && texts[k].to + 1 == texts[k + 1].from &&
            texts[k].to - texts[k].from > 1) {
            cols[k + 1].start = cols[k].start;
            texts[k + 1].from = texts[k].from;
            cols.erase(cols.begin() + (long)k);
            texts.erase(texts.begin() + (long)k);
            continue;
        }
        ++k;
    }
}

void NameFixedColumns(const std::string &names, std::vector<Span> &texts, std::vector<InferColumn> &cols) {
    std::string text = names;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text = text.substr(3);
    std::vector<uint32_t> chars = Positions(text, true);
    std::vector<Word> words = Words(chars, 0), runs = Words(chars, 1);
    if (words.size() == cols.size()) {
        for (size_t k = 0; k < cols.size(); ++k) cols[k].name = words[k].text;
        return;
    }
    if (runs.size() == cols.size()) {
        for (size_t k = 0; k < cols.size(); ++k) cols[k].name = runs[k].text;
        return;
    }
    /* How much a word stands over a column: over the column's values
     * first (right-aligned names over right-aligned values, with the gap
     * before them in the column), then over the column. */
    bool valuesKnown = texts.size() == cols.size();
    auto overlap = [&](const Word &w, size_t k) {
        int64_t column = std::min<int64_t>(w.to, cols[k].end) - std::max<int64_t>(w.from, cols[k].start - 1);
        if (!valuesKnown) return column;
        int64_t values = std::min<int64_t>(w.to, texts[k].to) - std::max<int64_t>(w.from, texts[k].from);
        return std::max<int64_t>(values, 0) * 1024 + column;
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
    JoinUnnamedNeighbours(texts, cols);
}

/* The columns named from the names row's text ("" for none), each name
 * a valid item name unique among them (F1, F2, ... for the unnamed). */
void NameColumns(const std::string &row, const ColumnFinding &cf, const InferOptions &options,
                 NameFinding &n) {
    std::vector<Span> texts = cf.texts;
    if (!row.empty() && !options.useSchema) {
        if (cf.cut.delimited) {
            std::string text = row;
            if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text = text.substr(3);
            std::vector<std::string> names = Fields(cf.cut, cf.columns, text);
            for (size_t k = 0; k < n.columns.size() && k < names.size(); ++k) n.columns[k].name = names[k];
        } else {
            NameFixedColumns(row, texts, n.columns);
        }
    }
    if (!cf.cut.delimited && !options.useSchema) NameFlagColumns(texts, n.columns);
    std::set<std::string> used;
    size_t number = 0;
    for (InferColumn &c : n.columns) {
        if (c.skip) continue;
        ++number;
        std::string name = ItemName(c.name);
        if (name.empty()) name.append("F").append(std::to_string(number));
        std::string base = name, folded;
        for (int k = 2;; ++k) {
            folded = name;
            std::transform(folded.begin(), folded.end(), folded.begin(),
                           [](unsigned char ch) { return (char)std::tolower(ch); });
            if (used.insert(folded).second) break;
            name = base + "_" + std::to_string(k);
        }
        if (!c.name.empty() && name != c.name) c.notes.push_back("named after \"" + c.name + "\"");
        c.name = name;
    }
}

/* A context field's name: unique among the columns and fields so far. */
void AddContext(InferColumn column, NameFinding &n) {
    auto taken = [&](const std::string &name) {
        for (const InferColumn &c : n.columns)
            if (c.name == name) return true;
        for (const InferColumn &c : n.context)
            if (c.name == name) return true;
        return false;
    };
    if (column.name.empty()) column.name = "Context";
    std::string base = column.name;
    for (int k = 2; taken(column.name); ++k) column.name = base + "_" + std::to_string(k);
    n.context.push_back(std::move(column));
}

/* One header line's text on each page (positions after tab expansion)
 * and the line numbers it stands on. */
struct HeaderTexts {
    std::vector<std::vector<uint32_t>> texts;
    std::vector<uint64_t> numbers;
    uint32_t at(size_t page, size_t p) const {
        return p < texts[page].size() ? texts[page][p] : (uint32_t)' ';
    }
    bool anyVisible(size_t p) const {
        for (size_t k = 0; k < texts.size(); ++k)
            if (!IsBlankChar(at(k, p))) return true;
        return false;
    }
};

/* The places where the line differs from page to page, each widened to
 * the words around it. */
std::vector<Span> VaryingSpans(const HeaderTexts &h) {
    size_t width = 0;
    for (const auto &t : h.texts) width = std::max(width, t.size());
    std::vector<Span> spans;
    for (size_t p = 0; p < width; ++p) {
        bool differs = false;
        for (size_t k = 1; k < h.texts.size() && !differs; ++k) differs = h.at(k, p) != h.at(0, p);
        if (!differs) continue;
        size_t from = p, to = p + 1;
        while (from > 0 && h.anyVisible(from - 1)) --from;
        while (to < width && h.anyVisible(to)) ++to;
        if (!spans.empty() && from <= spans.back().to)
            spans.back().to = (uint32_t)std::max<size_t>(spans.back().to, to);
        else
            spans.push_back({(uint32_t)from, (uint32_t)to});
        p = to;
    }
    return spans;
}

/* The page header field of header line `line` over span s: named after
 * the word before it, starting one blank after that word, so that longer
 * values fit. */
InferColumn PageField(uint32_t line, const HeaderTexts &h, const Span &s) {
    size_t end = s.from;
    while (end > 0 && IsBlankChar(h.at(0, end - 1))) --end;
    size_t begin = end;
    while (begin > 0 && !IsBlankChar(h.at(0, begin - 1))) --begin;
    std::string word = FieldText(h.texts[0], begin, end);
    InferColumn c;
    c.pageHeader = (uint16_t)line;
    c.name = ItemName(word);
    if (c.name.empty()) c.name = "Header" + std::to_string(line);
    size_t from = end < s.from ? std::min<size_t>(end + 1, s.from) : s.from;
    c.start = (uint32_t)from + 1;
    c.end = s.to;
    std::set<Kind> kinds;
    std::string shown;
    for (size_t k = 0; k < h.texts.size(); ++k) {
        std::string value = FieldText(h.texts[k], from, s.to);
        char order = 0;
        kinds.insert(ValueKind(value, &order));
        if (k < 2)
            shown +=
                (k ? ", " : "") + std::string("line ") + std::to_string(h.numbers[k]) + ": \"" + value + "\"";
    }
    c.type = kinds.size() == 1 && *kinds.begin() == Kind::Number ? 'N'
             : kinds.size() == 1 && *kinds.begin() == Kind::Date ? 'D'
                                                                 : 'T';
    c.notes.push_back("header line " + std::to_string(line) + " varies from page to page here (" + shown +
                      "): a page header field, stored in every document of its page");
    return c;
}

/* A header line whose text differs from page to page in a few places
 * (a page number, a date) gives a page header field for each: from the
 * blank after the word before it to its last character on any page. */
void NamePageFields(const PageFinding &found, NameFinding &n) {
    if (n.headerLines == 0 || (found.layout.perPage == 0 && found.formFeeds == 0)) return;
    std::map<uint32_t, HeaderTexts> lines; /* header line -> its text per page */
    for (const Line &l : found.lines) {
        if (l.fate != LineFate::Header || l.blank) continue;
        lines[l.pageLine].texts.push_back(Positions(l.text, true));
        lines[l.pageLine].numbers.push_back(l.number);
    }
    for (const auto &entry : lines) {
        if (entry.second.texts.size() < 2) continue;
        std::vector<Span> spans = VaryingSpans(entry.second);
        /* A line that differs all over is no constant header with fields. */
        if (spans.empty() || spans.size() > kMostPageFields) continue;
        for (const Span &s : spans) AddContext(PageField(entry.first, entry.second, s), n);
    }
}

/* Each group heading gives a context field: its value from the blank
 * after the label to the longest heading. */
void NameHeadingFields(const PageFinding &p, NameFinding &n) {
    for (const Heading &h : p.headings) {
        InferColumn c;
        c.name = ItemName(h.text);
        c.heading = h.text;
        c.headingPosition = h.position;
        c.start = h.position + (uint32_t)h.label.size();
        uint32_t longest = c.start;
        std::set<Kind> kinds;
        uint64_t count = 0, first = 0;
        for (const Line &l : p.lines) {
            if (!IsHeading(p.headings, l.text)) continue;
            std::vector<uint32_t> chars = Positions(l.text, true);
            longest = std::max<uint32_t>(longest, (uint32_t)chars.size());
            char order = 0;
            kinds.insert(ValueKind(FieldText(chars, c.start - 1, chars.size()), &order));
            if (count++ == 0) first = l.number;
        }
        c.end = longest;
        c.type = kinds.size() == 1 && *kinds.begin() == Kind::Number ? 'N' : 'T';
        c.notes.push_back("a line starting \"" + h.text + "\" at position " + std::to_string(h.position) +
                          " recurs between groups of detail lines (" + std::to_string(count) +
                          " in the first lines, the first at line " + std::to_string(first) +
                          "): a group heading; its value goes into every document below it, and the "
                          "heading line itself is no document");
        AddContext(c, n);
    }
}

} // namespace

NameFinding FindNames(const PageFinding &pages, const ColumnFinding &columns, const InferOptions &options) {
    NameFinding n;
    n.headerLines = pages.layout.header;
    std::string row;
    if (pages.namesRow != 0) row = ConfirmHeader(pages, columns, n);
    if (n.rejected) return n;
    n.columns = columns.columns;
    NameColumns(row, columns, options, n);
    /* Context fields need START and END columns: in a delimited layout
     * they would turn tab expansion on. */
    if (columns.cut.delimited) return n;
    NamePageFields(pages, n);
    NameHeadingFields(pages, n);
    return n;
}

} // namespace infer::detail
