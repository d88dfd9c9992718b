/*
 * columns_phase.cpp - the columns. Takes the PageFinding (its data lines,
 * the tentative names row left out, and that row's positions); gives a
 * ColumnFinding: a delimiter most lines hold (and quotes), or fixed-width
 * columns from the gaps of the detail lines and the edges of fields
 * without a blank between them, or the schema's columns. Also how a line
 * is cut into the fields of columns, for the later phases.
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

size_t CountDelimiter(const std::string &text, char d) {
    size_t n = 0;
    /* In a line whose columns are aligned with runs of blanks, 1,234 is a
     * number, not two fields; a line of comma-separated values has no such
     * runs, and 19580329,316.1 is two fields there. */
    bool aligned = text.find("  ") != std::string::npos;
    /* A colon separates fields only in lines without such runs (a list of
     * accounts); in aligned lines it ends a label ("Mem:") or is a time's. */
    if (d == ':' && (aligned || text.find('\t') != std::string::npos)) return 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != d) continue;
        /* There too, a comma with a blank after it is a comma in a text
         * ("DAVIS, PAUL"). */
        if (d == ',' && aligned && i + 1 < text.size() && text[i + 1] == ' ') continue;
        if (d == ',' && aligned && i > 0 && i + 3 < text.size() + 0 &&
            std::isdigit((unsigned char)text[i - 1]) && std::isdigit((unsigned char)text[i + 1]) &&
            std::isdigit((unsigned char)text[i + 2]) && std::isdigit((unsigned char)text[i + 3]) &&
            (i + 4 >= text.size() || !std::isdigit((unsigned char)text[i + 4])))
            continue;
        ++n;
    }
    return n;
}

/* The fields of a line between every delimiter d, untrimmed. */
static std::vector<std::string> RawFields(const std::string &text, char d) {
    std::vector<std::string> fields;
    size_t at = 0;
    for (;;) {
        size_t end = text.find(d, at);
        fields.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) return fields;
        at = end + 1;
    }
}

/* The fields of a line as a quoted layout cuts them: blanks before a
 * field dropped, a field that begins with q up to its closing quote (a
 * doubled quote is one) and on to the delimiter, its quotes left out. A
 * quote still open at the end of the line ends the field there. */
static std::vector<std::string> QuotedFields(const std::string &text, char d, char q) {
    std::vector<std::string> fields;
    size_t at = 0;
    for (;;) {
        while (at < text.size() && text[at] == ' ') ++at;
        std::string field;
        if (at < text.size() && text[at] == q) {
            for (++at; at < text.size(); ++at) {
                if (text[at] != q) {
                    field += text[at];
                } else if (at + 1 < text.size() && text[at + 1] == q) {
                    field += q;
                    ++at;
                } else {
                    ++at;
                    break;
                }
            }
        }
        size_t end = text.find(d, at);
        field += text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        fields.push_back(field);
        if (end == std::string::npos) return fields;
        at = end + 1;
    }
}

/* The number of fields of a line that begin with q (after blanks). */
static uint64_t QuotedFieldCount(const std::string &text, char d, char q) {
    uint64_t n = 0;
    for (const std::string &f : RawFields(text, d)) {
        size_t first = f.find_first_not_of(' ');
        n += first != std::string::npos && f[first] == q;
    }
    return n;
}

/* The quote character the file's fields use ('"' or '~'): the one that
 * begins the most fields, 0 when none begins one. */
static char GuessQuote(const std::vector<const Line *> &data, char d) {
    char best = 0;
    uint64_t bestFields = 0;
    for (char q : {'"', '~'}) {
        uint64_t fields = 0;
        for (const Line *l : data) fields += QuotedFieldCount(l->text, d, q);
        if (fields > bestFields) best = q, bestFields = fields;
    }
    return best;
}

/* The delimiter that most lines hold the same number of times (at least
 * once), and that number; 0 when none does. */
char GuessDelimiter(const std::vector<const Line *> &data, size_t *count) {
    /* A colon last: it separates the fields of account lists and of
     * "name: value" lines (passwd, /proc/meminfo). */
    const char candidates[] = {'\t', ';', '|', ',', '^', ':'};
    double bestShare = 0;
    size_t bestCount = 0;
    char best = 0;
    for (char d : candidates) {
        std::map<size_t, uint64_t> histogram;
        /* Delimiters inside quoted fields are text. */
        char q = GuessQuote(data, d);
        for (const Line *l : data)
            ++histogram[q != 0 ? QuotedFields(l->text, d, q).size() - 1 : CountDelimiter(l->text, d)];
        size_t mode = 0;
        uint64_t modeLines = 0;
        for (const auto &h : histogram)
            if (h.first != 0 && h.second > modeLines) mode = h.first, modeLines = h.second;
        double share = data.empty() ? 0 : (double)modeLines / (double)data.size();
        if (mode != 0 && share >= 0.8 && (share > bestShare || (share == bestShare && mode > bestCount)))
            bestShare = share, bestCount = mode, best = d;
    }
    /* Words between single blanks, as many on most lines, and no runs of
     * blanks: fields separated by a blank, not aligned in columns. */
    if (best == 0) {
        std::map<size_t, uint64_t> histogram;
        uint64_t single = 0;
        for (const Line *l : data) {
            const std::string &t = l->text;
            bool plain = !t.empty() && !IsBlankChar((unsigned char)t.front()) &&
                         !IsBlankChar((unsigned char)t.back()) && t.find("  ") == std::string::npos &&
                         t.find('\t') == std::string::npos;
            if (!plain) continue;
            ++single;
            ++histogram[(size_t)std::count(t.begin(), t.end(), ' ')];
        }
        size_t mode = 0;
        uint64_t modeLines = 0;
        for (const auto &h : histogram)
            if (h.first != 0 && h.second > modeLines) mode = h.first, modeLines = h.second;
        if (mode != 0 && !data.empty() && single == data.size() && modeLines * 10 >= data.size() * 8 &&
            data.size() >= 2)
            best = ' ', bestCount = mode;
    }
    *count = bestCount;
    return best;
}

/* Quoted fields: a file whose fields begin with a quote gets QUOTE, so
 * that the import reads them as exports write them (delimiters and line
 * ends inside quotes are text, a doubled quote one quote); the columns
 * are counted outside the quotes. */
static void ProposeQuoting(const std::vector<const Line *> &data, ColumnFinding &f) {
    char q = f.cut.quote = GuessQuote(data, f.cut.delimiter);
    if (q == 0) return;
    uint64_t quoted = 0, lines = 0;
    for (const Line *l : data) {
        uint64_t n = QuotedFieldCount(l->text, f.cut.delimiter, q);
        quoted += n;
        lines += n != 0;
    }
    f.notes.push_back(std::to_string(quoted) + " field(s) on " + std::to_string(lines) +
                      " line(s) begin with the quote " + std::string(1, q) +
                      ": QUOTE reads them without their quotes, a delimiter or line end inside them "
                      "as text");
}

/* Delimited columns: as many as the line with the most delimiters has
 * (a column most lines leave empty is a column still); closed when every
 * such line ends with the delimiter. */
static bool FindDelimited(const std::vector<const Line *> &data, ColumnFinding &f) {
    if (data.empty()) return false;
    size_t modal = 0;
    char best = GuessDelimiter(data, &modal);
    if (best == 0) return false;
    f.cut.delimited = true;
    f.cut.delimiter = best;
    ProposeQuoting(data, f);
    /* Delimiters inside quotes are text. */
    auto delimiters = [&](const std::string &text) {
        if (f.cut.quote != 0) return QuotedFields(text, best, f.cut.quote).size() - 1;
        return (size_t)std::count(text.begin(), text.end(), best);
    };
    size_t most = 0;
    uint64_t mostLines = 0, mostClosed = 0, fewer = 0;
    for (const Line *l : data) {
        size_t n = delimiters(l->text);
        if (n > most) most = n, mostLines = 0, mostClosed = 0;
        if (n == most) ++mostLines, mostClosed += !l->text.empty() && l->text.back() == best;
    }
    for (const Line *l : data) fewer += delimiters(l->text) < most;
    bool closed = mostClosed == mostLines;
    size_t fields = closed ? most : most + 1;
    for (size_t i = 0; i < fields; ++i) {
        InferColumn c;
        c.until = true;
        c.rest = !closed && i + 1 == fields;
        f.columns.push_back(c);
    }
    if (most > modal)
        f.notes.push_back(
            std::to_string(fields) + " column(s): the most any line has (" + std::to_string(most) +
            " delimiter(s)); " + std::to_string(fewer) +
            " data line(s) have fewer: the import leaves out the field whose delimiter is missing "
            "and gives the rest of the line to the next field, the last one (check those lines)");
    return true;
}

/* A one-position gap with a word on either side on most lines ("John
 * Smith", "J. LANGDON") is a blank between words, not between columns.
 * Where most lines have text on one side only (a column that starts right
 * after it, a short value before it), it is between columns. */
static bool IsWordGap(const std::vector<const Line *> &data, size_t p) {
    uint64_t both = 0, words = 0, lefts = 0, rights = 0;
    for (const Line *l : data) {
        std::vector<uint32_t> chars = Positions(l->text, true);
        if (p == 0 || p + 1 >= chars.size()) continue;
        uint32_t left = chars[p - 1], right = chars[p + 1];
        lefts += !IsBlankChar(left);
        rights += !IsBlankChar(right);
        if (IsBlankChar(left) || IsBlankChar(right)) continue;
        ++both;
        if ((IsWordChar(left) || left == '.' || left == ',') && IsWordChar(right)) ++words;
    }
    return both != 0 && words * 2 > both && both * 2 > std::max(lefts, rights);
}

/* A one-position gap after which the words vary, before which every line
 * holds one and the same word from the same position (an owner that is
 * "root" on every line of a listing, before the group): a column of one
 * value, not the first word of a text. *word gets that word. */
static bool IsConstantWordGap(const std::vector<const Line *> &data, size_t p, std::string *word) {
    constexpr uint64_t kLeast = 3;
    std::vector<uint32_t> first, firstRight;
    size_t firstFrom = SIZE_MAX;
    uint64_t lines = 0;
    bool rightVaries = false;
    for (const Line *l : data) {
        std::vector<uint32_t> chars = Positions(l->text, true);
        if (p == 0 || p + 1 >= chars.size() || IsBlankChar(chars[p - 1]) || IsBlankChar(chars[p + 1]))
            return false;
        size_t from = p - 1;
        while (from > 0 && !IsBlankChar(chars[from - 1])) --from;
        size_t to = p + 1;
        while (to < chars.size() && !IsBlankChar(chars[to])) ++to;
        std::vector<uint32_t> left(chars.begin() + (long)from, chars.begin() + (long)p),
            right(chars.begin() + (long)p + 1, chars.begin() + (long)to);
        if (firstFrom == SIZE_MAX) firstFrom = from, first = left, firstRight = right;
        if (from != firstFrom || left != first) return false;
        rightVaries = rightVaries || right != firstRight;
        ++lines;
    }
    if (lines < kLeast || !rightVaries) return false;
    word->clear();
    for (uint32_t c : first) AppendUtf8(*word, c);
    return true;
}

/* Where a region of text holds more than one field without a blank
 * that every line has between them. At position p (0-based, the first
 * position of the next field):
 * - Abutting fields: every line with text on both sides turns from
 *   digits to a word there ("00660861AGNEW"), and not every line holds
 *   the same characters there. Letters before digits ("LM050") are a code,
 *   and so is a single letter after them ("12A").
 * - A field's right edge: on most lines a value ends just before p, and
 *   on some another field follows without a blank: a flag after the value
 *   ("8.4*" among "12.5 "), a code of fixed length before a number that
 *   sometimes reaches it ("TMAX-9999" among "TMAX  106"), or a flag
 *   before a value ("0-9999" among "0  111"). A value that runs on past
 *   p on more than a few lines (a longer number, a longer word), or a
 *   word of the names row across p, keeps the region whole. */
static std::vector<Span> SplitRegions(const std::vector<const Line *> &data, const std::vector<Span> &regions,
                                      const std::vector<uint32_t> &names) {
    std::vector<std::vector<uint32_t>> lines;
    lines.reserve(data.size());
    for (const Line *l : data) lines.push_back(Positions(l->text, true));
    auto at = [&](size_t line, size_t p) -> uint32_t {
        return p < lines[line].size() ? lines[line][p] : (uint32_t)' ';
    };
    auto digit = [](uint32_t c) { return c >= '0' && c <= '9'; };
    std::vector<Span> out;
    for (const Span &region : regions) {
        uint64_t withText = 0;
        for (size_t i = 0; i < lines.size(); ++i)
            for (size_t p = region.from; p < region.to; ++p)
                if (!IsBlankChar(at(i, p))) {
                    ++withText;
                    break;
                }
        uint32_t from = region.from;
        for (uint32_t p = region.from + 1; p < region.to && withText >= 3; ++p) {
            uint64_t both = 0, toWord = 0, wordRuns = 0, ends = 0, runsOn = 0, crosses = 0;
            bool same = true;
            for (size_t i = 0; i < lines.size(); ++i) {
                uint32_t left = at(i, p - 1), right = at(i, p);
                same = same && left == at(0, p - 1) && right == at(0, p);
                if (!IsBlankChar(left) && !IsBlankChar(right)) {
                    ++both;
                    toWord += digit(left) && IsWordChar(right);
                    wordRuns += digit(left) && IsWordChar(right) && !IsBlankChar(at(i, p + 1));
                }
                ends += !IsBlankChar(left) && IsBlankChar(right);
                bool runs = (digit(left) && (digit(right) || right == '.' || right == ',')) ||
                            (IsWordChar(left) && IsWordChar(right));
                runsOn += runs;
                crosses += !IsBlankChar(left) && !IsBlankChar(right) && !runs;
            }
            bool abutting = !same && both * 10 >= withText * 9 && toWord == both && wordRuns * 2 > both;
            /* A word of the names row across p names one field there (a
             * state "S" among "S<Ll" under "STAT"): no edge splits it, but
             * for a one-character flag at the region's end ("3.1*" under
             * "RAIN"). */
            bool named =
                p < names.size() && !IsBlankChar(names[p - 1]) && !IsBlankChar(names[p]) && p + 1 < region.to;
            bool edge = ends * 2 > withText && crosses != 0 && runsOn * 50 < withText && !named;
            if (!abutting && !edge) continue;
            out.push_back(Span{from, p});
            from = p;
        }
        out.push_back(Span{from, region.to});
    }
    return out;
}

/* A year and a month written together ("194904") within a run of digits
 * that abuts other fields (records of a fixed length): on every line of
 * ten or more the same six positions read as a year from 1700 to 2200
 * and a month from 01 to 12, not the same on all of them, and no day
 * follows (a date YYYYMMDD is one field). They become a year field and a
 * month field; *years gets the year's first position (0-based). */
static std::vector<Span> SplitYearMonth(const std::vector<const Line *> &data, const std::vector<Span> &spans,
                                        std::vector<uint32_t> *years) {
    constexpr uint64_t kLeast = 10;
    std::vector<std::vector<uint32_t>> lines;
    for (const Line *l : data) lines.push_back(Positions(l->text, true));
    auto number = [&](const std::vector<uint32_t> &chars, size_t at, size_t size) -> int {
        int value = 0;
        for (size_t p = at; p < at + size; ++p) {
            if (p >= chars.size() || chars[p] < '0' || chars[p] > '9') return -1;
            value = value * 10 + (int)(chars[p] - '0');
        }
        return value;
    };
    std::vector<Span> out;
    for (const Span &span : spans) {
        uint32_t found = UINT32_MAX;
        for (uint32_t at = span.from; at + 6 <= span.to && found == UINT32_MAX; ++at) {
            if (at == span.from && at + 6 == span.to) break; /* a field of its own already */
            uint64_t seen = 0, days = 0;
            bool all = true, varies = false;
            std::vector<uint32_t> first; /* the first line's six positions */
            for (const std::vector<uint32_t> &chars : lines) {
                int year = number(chars, at, 4), month = number(chars, at + 4, 2),
                    day = number(chars, at + 6, 2);
                if (year < 0 && month < 0) continue;
                ++seen;
                all = all && year >= 1700 && year <= 2200 && month >= 1 && month <= 12;
                if (!all) break;
                /* Both read: the line holds the six positions. */
                std::vector<uint32_t> window(chars.begin() + at, chars.begin() + at + 6);
                if (first.empty()) first = window;
                varies = varies || window != first;
                days += day >= 1 && day <= 31;
            }
            if (all && varies && seen >= kLeast && seen * 10 >= lines.size() * 9 && days != seen) found = at;
        }
        if (found == UINT32_MAX) {
            out.push_back(span);
            continue;
        }
        if (found > span.from) out.push_back(Span{span.from, found});
        out.push_back(Span{found, found + 4});
        out.push_back(Span{found + 4, found + 6});
        if (found + 6 < span.to) out.push_back(Span{found + 6, span.to});
        years->push_back(found);
    }
    return out;
}

/* A gap of the detail lines (the lines shaped like the body, when they
 * are most of the lines) that other lines only run across, a word over
 * the whole of it and its edges ("    DEPARTMENT 100 TOTAL" over the gap
 * between a number and a name), is a gap still: those lines are of
 * another kind. A longer value that only reaches into it closes it. */
static void OpenCrossedGaps(const std::vector<const Line *> &data, std::vector<uint64_t> &occupied) {
    std::vector<uint64_t> details(occupied.size(), 0);
    uint64_t bodyLines = 0;
    for (const Line *l : data) {
        if (l->body < kBodyLike) continue;
        ++bodyLines;
        std::vector<uint32_t> chars = Positions(l->text, true);
        for (size_t p = 0; p < chars.size() && p < details.size(); ++p) details[p] += !IsBlankChar(chars[p]);
    }
    if (bodyLines * 2 <= data.size()) return;
    for (size_t a = 1; a < occupied.size();) {
        if (details[a] != 0 || occupied[a] == 0) {
            ++a;
            continue;
        }
        size_t b = a;
        while (b < occupied.size() && details[b] == 0) ++b;
        if (b >= occupied.size() || details[a - 1] == 0 || details[b] == 0) {
            a = b;
            continue;
        }
        bool crossed = true;
        for (const Line *l : data) {
            if (l->body >= kBodyLike) continue;
            std::vector<uint32_t> chars = Positions(l->text, true);
            bool any = false, all = b < chars.size();
            for (size_t p = a - 1; p <= b; ++p) {
                bool text = p < chars.size() && !IsBlankChar(chars[p]);
                if (p >= a && p < b) any = any || text;
                all = all && text;
            }
            if (any && !all) crossed = false;
        }
        if (crossed)
            for (size_t p = a; p < b; ++p) occupied[p] = 0;
        a = b;
    }
}

/* A column that most lines leave empty: after a gap of every line, the
 * text of the lines that reach past it (two or more) begins at its end on
 * every one of them, as a left-aligned column's values do ("late", "paid
 * twice" under NOTE), not wherever a long value happens to end. */
static bool IsAlignedAfter(const std::vector<const Line *> &data, size_t gapEnd) {
    uint64_t reach = 0;
    for (const Line *l : data) {
        std::vector<uint32_t> chars = Positions(l->text, true);
        size_t p = gapEnd;
        while (p < chars.size() && IsBlankChar(chars[p])) ++p;
        if (p >= chars.size()) continue;
        if (p != gapEnd) return false;
        ++reach;
    }
    return reach >= 2;
}

/* How many data lines have text at each position (the gaps that other
 * lines only run across open), each line's first and last position with
 * text, and the longest line. */
struct Occupancy {
    std::vector<uint64_t> occupied;
    std::vector<std::pair<uint32_t, uint32_t>> extents;
    size_t longest = 0;
};

static Occupancy Occupy(const std::vector<const Line *> &data) {
    Occupancy o;
    for (const Line *l : data) {
        std::vector<uint32_t> chars = Positions(l->text, true);
        o.longest = std::max(o.longest, chars.size());
        if (o.occupied.size() < chars.size()) o.occupied.resize(chars.size(), 0);
        uint32_t first = UINT32_MAX, last = 0;
        for (size_t p = 0; p < chars.size(); ++p)
            if (!IsBlankChar(chars[p])) {
                ++o.occupied[p];
                if (first == UINT32_MAX) first = (uint32_t)p;
                last = (uint32_t)p;
            }
        if (first != UINT32_MAX) o.extents.emplace_back(first, last);
    }
    OpenCrossedGaps(data, o.occupied);
    return o;
}

/* The region's values: left-aligned (most start at its first position)
 * or right-aligned (most end at its last, and do not all start at its
 * first). */
static void Alignment(const std::vector<const Line *> &data, const Span &region, bool *left, bool *right) {
    uint64_t atStart = 0, atEnd = 0, filled = 0;
    for (const Line *l : data) {
        std::vector<uint32_t> chars = Positions(l->text, true);
        size_t from = region.from, to = std::min<size_t>(region.to, chars.size());
        if (from >= to) continue;
        size_t a = from, b = to;
        while (a < b && IsBlankChar(chars[a])) ++a;
        while (b > a && IsBlankChar(chars[b - 1])) --b;
        if (a == b) continue;
        ++filled;
        if (a == from) ++atStart;
        if (b == region.to) ++atEnd;
    }
    *right = filled != 0 && atEnd * 10 >= filled * 9 && atStart * 10 < filled * 9;
    *left = filled != 0 && atStart * 10 >= filled * 9;
}

/* Columns are contiguous: a gap goes to a right-aligned column after it,
 * else to a left-aligned one before it, else half to each. The 0-based
 * start of each region's column. */
static std::vector<uint32_t> ColumnStarts(const std::vector<const Line *> &data,
                                          const std::vector<Span> &regions) {
    std::vector<bool> rightAligned(regions.size(), false), leftAligned(regions.size(), false);
    for (size_t k = 0; k < regions.size(); ++k) {
        bool left = false, right = false;
        Alignment(data, regions[k], &left, &right);
        leftAligned[k] = left, rightAligned[k] = right;
    }
    std::vector<uint32_t> starts(regions.size());
    starts[0] = 0;
    for (size_t k = 1; k < regions.size(); ++k) {
        uint32_t gapFrom = regions[k - 1].to, gapTo = regions[k].from;
        if (rightAligned[k])
            starts[k] = gapFrom;
        else if (leftAligned[k - 1] || !rightAligned[k - 1])
            starts[k] = leftAligned[k - 1] ? gapTo : gapFrom + (gapTo - gapFrom) / 2;
        else
            starts[k] = gapTo;
    }
    return starts;
}

static void FindFixed(const PageFinding &pages, const std::vector<const Line *> &data, ColumnFinding &f) {
    Occupancy o = Occupy(data);
    std::vector<uint64_t> &occupied = o.occupied;
    const std::vector<std::pair<uint32_t, uint32_t>> &extents = o.extents;
    size_t longest = o.longest;
    std::vector<uint32_t> names;
    for (const Line &l : pages.lines)
        if (pages.namesRow != 0 && l.number == pages.namesRow)
            names = Positions(WithoutCommentMark(l.text), true);
    /* A gap of every data line over which the names row has two blanks
     * in a row, with names before and after them, is between columns
     * even where few lines reach past it (free's Swap line has three of
     * the six values its Mem line has). */
    auto namesApart = [&](size_t from, size_t to) {
        for (size_t q = from; q + 1 < to && q + 1 < names.size(); ++q) {
            if (!IsBlankChar(names[q]) || !IsBlankChar(names[q + 1])) continue;
            bool before = std::any_of(names.begin(), names.begin() + (long)q,
                                      [](uint32_t c) { return !IsBlankChar(c); });
            bool after = std::any_of(names.begin() + (long)q + 2, names.end(),
                                     [](uint32_t c) { return !IsBlankChar(c); });
            if (before && after) return true;
        }
        return false;
    };
    /* A one-blank gap of every data line where a name of the names row
     * ends and the next one begins (lsblk's "TYPE MOUNTPOINTS" over "disk
     * /"): the names' edges are the values' edges, between columns. */
    auto namesEdge = [&](size_t at) {
        return at > 0 && at + 1 < names.size() && IsBlankChar(names[at]) && !IsBlankChar(names[at - 1]) &&
               !IsBlankChar(names[at + 1]);
    };
    /* Regions of text between gaps that most lines have text on both sides of. */
    std::vector<Span> regions;
    std::map<uint32_t, std::string> constantBefore; /* a region's start: the word before it */
    size_t p = 0;
    while (p < occupied.size() && occupied[p] == 0) ++p;
    Span current{(uint32_t)p, (uint32_t)p};
    while (p < occupied.size()) {
        if (occupied[p] != 0) {
            current.to = (uint32_t)p + 1;
            ++p;
            continue;
        }
        size_t gapEnd = p;
        while (gapEnd < occupied.size() && occupied[gapEnd] == 0) ++gapEnd;
        uint64_t both = 0;
        for (const auto &e : extents)
            if (e.first < p && e.second >= gapEnd) ++both;
        std::string constant;
        bool wordGap = gapEnd == p + 1 && IsWordGap(data, p);
        if (wordGap && IsConstantWordGap(data, p, &constant)) {
            wordGap = false;
            constantBefore[(uint32_t)gapEnd] = constant;
        }
        if (gapEnd < occupied.size() &&
            ((both * 2 > extents.size() && !wordGap) || (gapEnd == p + 1 && !wordGap && namesEdge(p)) ||
             (gapEnd >= p + 2 && (IsAlignedAfter(data, gapEnd) || namesApart(p, gapEnd))))) {
            regions.push_back(current);
            current = Span{(uint32_t)gapEnd, (uint32_t)gapEnd};
        }
        p = gapEnd;
    }
    if (current.to > current.from) regions.push_back(current);
    if (regions.empty()) regions.push_back(Span{0, (uint32_t)std::max<size_t>(longest, 1)});
    regions = SplitRegions(data, regions, names);
    std::vector<uint32_t> years;
    regions = SplitYearMonth(data, regions, &years);
    /* Each region from its first to its last position with text. */
    for (Span &g : regions) {
        while (g.from + 1 < g.to && occupied[g.from] == 0) ++g.from;
        while (g.to > g.from + 1 && (g.to > occupied.size() || occupied[g.to - 1] == 0)) --g.to;
    }
    f.texts = regions;

    std::vector<uint32_t> starts = ColumnStarts(data, regions);
    for (size_t k = 0; k < regions.size(); ++k) {
        InferColumn c;
        c.start = starts[k] + 1;
        c.end = k + 1 < regions.size() ? starts[k + 1] : (uint32_t)std::max<size_t>(longest, regions[k].to);
        bool year = std::find(years.begin(), years.end(), regions[k].from) != years.end();
        bool month = k > 0 && std::find(years.begin(), years.end(), regions[k - 1].from) != years.end();
        auto constant = constantBefore.find(regions[k].from);
        if (k > 0 && constant != constantBefore.end())
            c.notes.push_back("the column before holds \"" + constant->second +
                              "\" on every line, one blank before this one's words: two columns, unsure "
                              "(if \"" +
                              constant->second + " ...\" is one value, join them)");
        if (year || month)
            c.notes.push_back(
                std::string(year ? "the year" : "the month") + " of a year and a month written " +
                "together (YYYYMM) among fields without a blank between them: a field of its own");
        f.columns.push_back(c);
    }
}

ColumnFinding FindColumns(const PageFinding &pages, const InferOptions &options) {
    ColumnFinding f;
    if (options.useSchema) {
        for (const SchemaColumn &s : options.schema) {
            InferColumn c;
            c.name = s.name;
            c.start = s.start;
            c.end = s.start + s.length - 1;
            f.columns.push_back(c);
        }
        return f;
    }
    std::vector<const Line *> data = DataLines(pages, pages.namesRow);
    if (!FindDelimited(data, f)) FindFixed(pages, data, f);
    return f;
}

bool HasEveryDelimiter(const Cutting &cut, const std::vector<InferColumn> &columns, const std::string &text) {
    if (cut.quote != 0) {
        /* Every column's delimiter: as many fields as columns (the last
         * one, up to the end, needs none of its own). */
        size_t fields = QuotedFields(text, cut.delimiter, cut.quote).size();
        bool rest = !columns.empty() && columns.back().rest;
        return fields >= columns.size() + (rest ? 0 : 1);
    }
    size_t at = 0;
    for (const InferColumn &c : columns) {
        if (c.rest) return true;
        std::string d = c.delimiter.empty() ? std::string(1, cut.delimiter) : c.delimiter;
        size_t end = text.find(d, at);
        if (end == std::string::npos) return false;
        at = end + d.size();
    }
    return true;
}

std::vector<std::string> Fields(const Cutting &cut, const std::vector<InferColumn> &columns,
                                const std::string &text) {
    std::vector<std::string> fields;
    if (cut.delimited && cut.quote != 0) {
        fields = QuotedFields(text, cut.delimiter, cut.quote);
        for (std::string &f : fields) f = Trim(f);
        fields.resize(columns.size());
        return fields;
    }
    if (cut.delimited) {
        size_t at = 0;
        for (const InferColumn &c : columns) {
            if (at > text.size()) {
                fields.emplace_back();
                continue;
            }
            std::string d = c.delimiter.empty() ? std::string(1, cut.delimiter) : c.delimiter;
            size_t end = c.rest ? text.size() : text.find(d, at);
            /* As the import reads a line with fewer delimiters: the field
             * whose delimiter is missing is left out, and the rest of the
             * line goes on to the next field (the last one takes it). */
            if (end == std::string::npos) {
                fields.emplace_back();
                continue;
            }
            fields.push_back(c.skip ? std::string() : Trim(text.substr(at, end - at)));
            at = end + d.size();
        }
        return fields;
    }
    std::vector<uint32_t> chars = Positions(text, true);
    for (const InferColumn &c : columns) fields.push_back(FieldText(chars, c.start - 1, c.end));
    return fields;
}

} // namespace infer::detail
