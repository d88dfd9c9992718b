/*
 * types_phase.cpp - the types. A TypeCount is built from the pages (the
 * headings, the page footer's word), the columns (how lines are cut), the
 * names (the named columns, the names row) and the key columns; every
 * line of the file is added to it, read with the layout decided; it
 * concludes a TypeFinding: the kinds of values of each column and the
 * types concluded from them, the data lines and those that fit no column
 * pattern, a group footer field, and what the import needs to read the
 * values (date order and separator, decimal comma, conversions).
 */
#include <algorithm>
#include <cassert>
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

/* A numeric date's separator as an index into "/.-", or -1 for an ISO
 * date (YYYY-MM-DD, read whatever the separator) and a month name. */
static int DateSeparatorIndex(const std::string &value) {
    size_t at = value.find_first_of("/.-");
    if (at == std::string::npos || !std::isdigit((unsigned char)value[at + 1])) return -1;
    if (value[at] == '-' && at == 4) return -1;
    return value[at] == '/' ? 0 : value[at] == '.' ? 1 : 2;
}

/* A number written with a decimal comma: "12,5", "-0,25", "1.234,5". A
 * comma before exactly three digits ("1,234") reads as a thousands
 * group as well, so it proves nothing. */
static bool IsCommaNumber(const std::string &value) {
    static const std::regex kComma(R"([+-]?(\d+|\d{1,3}(\.\d{3})+),\d+)");
    size_t comma = value.find(',');
    return comma != std::string::npos && value.size() - comma - 1 != 3 && std::regex_match(value, kComma);
}

/* A number whose point is a decimal point, not a thousands group. */
static bool IsPointDecimal(const std::string &value) {
    size_t point = value.find('.');
    return point != std::string::npos && value.find(',') == std::string::npos &&
           value.size() - point - 1 != 3;
}

/* A time as a duration writes it ("0:03", "12:07.5"): two parts, the
 * first not two digits or the second with a fraction, and no AM or PM.
 * Hours, minutes and seconds ("4:14:00") read as a time of day. */
static bool IsShortTime(const std::string &value) {
    size_t colon = value.find(':');
    if (colon == std::string::npos || value.find(':', colon + 1) != std::string::npos) return false;
    bool clock = value.find_first_of("AaPp") != std::string::npos;
    return !clock && (colon != 2 || value.find('.') != std::string::npos);
}

/* A value's class for the leading key column: a label (words ending in
 * a colon) is one of its own. */
char LeadClass(const std::string &value) {
    if (value.size() > 1 && value.back() == ':' &&
        std::any_of(value.begin(), value.end(), [](char c) { return std::isalpha((unsigned char)c) != 0; }))
        return 'L';
    return KindClass(ValueKind(value, nullptr));
}

char KindClass(Kind kind) {
    switch (kind) {
        case Kind::Number:
        case Kind::Code: return 'N';
        case Kind::Date:
        case Kind::Time: return 'D';
        case Kind::Text: return 'T';
        case Kind::Empty: break;
    }
    return 'E';
}

TypeCount::TypeCount(const PageFinding &pages, const ColumnFinding &columns, const NameFinding &names,
                     const KeyFinding &keys)
    : cut_(columns.cut), skipLine_(names.headerRowLine), headings_(pages.headings),
      footerWord_(pages.footerWord), keys_(keys), stats_(names.columns.size()) {
    r_.columns = names.columns;
}

void TypeCount::Add(const ModuleLine &m) {
    r_.lines = std::max(r_.lines, m.number);
    if ((m.cut || m.longLine) && r_.longRecords++ == 0) r_.firstLongLine = m.number;
    if (m.fate != LineFate::Data || m.number == skipLine_) return;
    Line line;
    line.number = m.number;
    line.text.assign(m.text.data(), m.text.size());
    if (IsHeading(headings_, line.text)) {
        ++r_.headingLines;
        return;
    }
    CountData(line);
}

/* Counts a value of a column: its kind and what else it shows (a compact
 * date, a decimal point or comma, a short time, a date's order and
 * separator). */
static Kind CountValue(const std::string &value, uint64_t line, ColumnStats &s, bool *comma) {
    char order = 0;
    Kind kind = ValueKind(value, &order);
    KindCount &kc = s.kinds[(int)kind];
    if (kc.count++ == 0) {
        kc.firstLine = line;
        kc.sample = value.substr(0, 40);
    }
    if (kind == Kind::Number && LooksLikeCompactDate(value)) ++s.compactDates;
    if (kind == Kind::Number && IsPointDecimal(value)) ++s.pointNumbers;
    *comma = kind == Kind::Text && IsCommaNumber(value);
    if (*comma && s.commaNumbers.count++ == 0) {
        s.commaNumbers.firstLine = line;
        s.commaNumbers.sample = value.substr(0, 40);
    }
    if (kind == Kind::Time && IsShortTime(value) && s.shortTimes.count++ == 0) {
        s.shortTimes.firstLine = line;
        s.shortTimes.sample = value.substr(0, 40);
    }
    if (kind == Kind::Date) {
        int separator = DateSeparatorIndex(value);
        if (separator >= 0) ++s.dateSeparators[separator];
        if (separator < 0 && order == 'Y') order = 0; /* ISO: read in any order */
        if (order == 'D' && s.dayFirst++ == 0) s.dayFirstLine = line;
        if (order == 'M' && s.monthFirst++ == 0) s.monthFirstLine = line;
        if (order == 'Y') ++s.yearFirst;
        if (order == '?') ++s.undecided;
    }
    return kind;
}

/* Counts a value of a column on a line that fits the columns or not:
 * what the types and the selection formulas go by. */
static void CountFit(const std::string &value, Kind kind, bool comma, bool fits, uint64_t line,
                     ColumnStats &s) {
    if (fits) {
        s.amounts += kind == Kind::Text && IsAmount(value);
        s.commaOnFits += comma;
        KindCount &kc = s.fitKinds[(int)kind];
        if (kc.count++ == 0) {
            kc.firstLine = line;
            kc.sample = value.substr(0, 40);
        }
    }
    bool number = kind == Kind::Number || kind == Kind::Code;
    bool date = kind == Kind::Date || kind == Kind::Time;
    if (fits) {
        s.filledOnFits += !value.empty();
        s.numberOnFits += number;
        s.dateOnFits += date;
    } else {
        s.numberOnMisfits += number;
        s.dateOnMisfits += date;
    }
}

/* A fixed-width line with text past the last column's end. */
void TypeCount::CountPastEnd(const Line &line) {
    std::vector<uint32_t> chars = Positions(line.text, true);
    size_t end = r_.columns.back().end;
    for (size_t p = end; p < chars.size(); ++p)
        if (!IsBlankChar(chars[p])) {
            if (pastEnd_++ == 0) pastEndLine_ = line.number;
            break;
        }
}

void TypeCount::CountData(const Line &line) {
    ++r_.dataLines;
    std::vector<std::string> fields = Fields(cut_, r_.columns, line.text);
    bool fits = true;
    size_t emptyKeys = 0;
    if (cut_.delimited) fits = HasEveryDelimiter(cut_, r_.columns, line.text);
    std::vector<Kind> kinds(fields.size(), Kind::Empty);
    std::vector<bool> commas(fields.size(), false);
    for (size_t k = 0; k < fields.size() && k < stats_.size(); ++k) {
        ColumnStats &s = stats_[k];
        if (!fields[k].empty()) ++s.filled;
        if (keys_.key[k] && fields[k].empty()) ++emptyKeys;
        bool comma = false;
        kinds[k] = CountValue(fields[k], line.number, s, &comma);
        commas[k] = comma;
    }
    /* A line that lacks half the columns most lines fill is of another
     * kind (a total, a heading), unless it keeps the leading one with its
     * kind of value: a record with values left empty. */
    size_t lead = keys_.lead;
    bool leads = lead < fields.size() && !fields[lead].empty() && LeadClass(fields[lead]) == keys_.leadKind;
    if (keys_.count != 0 && emptyKeys * 2 >= keys_.count && !leads) fits = false;
    /* A label ("Total Students:") where the records have values: a total
     * or a note, no record. */
    bool label = lead < fields.size() && keys_.leadKind != 'L' && LeadClass(fields[lead]) == 'L';
    if (label) fits = false;
    if (!footerWord_.empty() && Trim(line.text).compare(0, footerWord_.size(), footerWord_) == 0)
        fits = false;
    if (!cut_.delimited && !r_.columns.empty()) CountPastEnd(line);
    bool footer = !footerWord_.empty() && Trim(line.text).compare(0, footerWord_.size(), footerWord_) == 0;
    for (size_t k = 0; k < fields.size() && k < stats_.size(); ++k)
        CountFit(fields[k], kinds[k], commas[k], fits, line.number, stats_[k]);
    footers_.See(line.number, line.text, fits);
    if (fits) {
        r_.footerOnFits += footer;
        return;
    }
    r_.footerOnMisfits += footer;
    r_.labelMisfits += label;
    if (r_.misfitCount++ < kMisfitsListed) r_.misfits.push_back(line.number);
    CountMisfitShape(line);
    for (size_t k = 0; k < fields.size() && k < stats_.size(); ++k)
        if (!fields[k].empty()) stats_[k].emptyOnMisfits = false;
}

void TypeCount::CountMisfitShape(const Line &line) {
    std::string shape = LineShape(line.text, cut_.delimited ? cut_.delimiter : '\0');
    auto at = misfitShapes_.find(shape);
    if (at == misfitShapes_.end()) {
        if (misfitShapes_.size() >= kShapesKept) shape = "?";
        at = misfitShapes_.emplace(shape, InferLineClass()).first;
    }
    if (at->second.count++ == 0) {
        at->second.firstLine = line.number;
        at->second.sample = Trim(line.text).substr(0, 60);
    }
}

static std::string Quoted(const std::string &s) { return "\"" + s + "\""; }

/* A date column's order and separators, with notes where they are not
 * clear. */
static void ConcludeDates(const ColumnStats &s, InferColumn &c, std::set<std::string> &orders,
                          std::set<char> &separators) {
    if (s.dayFirst != 0 && s.monthFirst != 0) {
        c.notes.push_back("ambiguous date order: the day comes first on line " +
                          std::to_string(s.dayFirstLine) + ", the month on line " +
                          std::to_string(s.monthFirstLine));
    } else if (s.dayFirst != 0) {
        orders.insert("DMY");
        c.notes.push_back("dates with the day first (line " + std::to_string(s.dayFirstLine) +
                          " has a first part above 12)");
    } else if (s.monthFirst != 0) {
        orders.insert("MDY");
        c.notes.push_back("dates with the month first (line " + std::to_string(s.monthFirstLine) +
                          " has a second part above 12)");
    } else if (s.yearFirst != 0) {
        orders.insert("YMD");
        c.notes.push_back("dates with the year first");
    } else if (s.undecided != 0) {
        c.notes.push_back("ambiguous date order: no day above 12 in " + std::to_string(s.undecided) +
                          " date(s); --date-order decides (MDY unless given)");
    }
    static const char kSeparators[] = "/.-";
    size_t used = 0;
    for (int i = 0; i < 3; ++i)
        if (s.dateSeparators[i] != 0) {
            ++used;
            separators.insert(kSeparators[i]);
        }
    if (used > 1)
        c.notes.push_back("the dates are written with more than one separator: only those with the "
                          "separator given to the import are read as dates");
}

/* One column's type, from the kinds of its values; the date orders and
 * separators its dates use go into orders and separators. */
void TypeCount::ConcludeColumn(size_t k, bool pointSeen, std::set<std::string> &orders,
                               std::set<char> &separators) {
    InferColumn &c = r_.columns[k];
    const ColumnStats &s = stats_[k];
    if (c.skip) {
        c.type = 'A';
        return;
    }
    /* The detail lines' values decide, when there are any: a total
     * or a heading in the column says nothing of its type. */
    const KindCount *kinds = r_.dataLines > r_.misfitCount ? s.fitKinds : s.kinds;
    auto n = [&](Kind kind) { return kinds[(int)kind].count; };
    auto example = [&](Kind kind) {
        const KindCount &kc = kinds[(int)kind];
        return "line " + std::to_string(kc.firstLine) + ": " + Quoted(kc.sample);
    };
    uint64_t numbers = n(Kind::Number), codes = n(Kind::Code), dates = n(Kind::Date), times = n(Kind::Time),
             texts = n(Kind::Text);
    uint64_t values = numbers + codes + dates + times + texts;
    if (values == 0) {
        c.type = 'T';
        c.notes.push_back("empty on every data line");
        return;
    }
    /* A value with leading zeros is a code that must keep them (a
     * postal code, an account number), however few of them there are:
     * as a number it would lose them. */
    if (codes != 0 && texts == 0 && dates == 0 && times == 0) {
        c.type = 'T';
        c.notes.push_back((numbers != 0 ? "some values have leading zeros (" : "codes with leading zeros (") +
                          example(Kind::Code) + "): kept as text, a number would drop the zeros");
        return;
    }
    uint64_t commas = kinds == s.fitKinds ? s.commaOnFits : s.commaNumbers.count;
    if (!pointSeen && texts != 0 && commas == texts && codes == 0 && dates == 0 && times == 0) {
        c.type = 'N';
        r_.decimalComma = true;
        c.notes.push_back("numbers with a decimal comma (line " + std::to_string(s.commaNumbers.firstLine) +
                          ": " + Quoted(s.commaNumbers.sample) +
                          ") and no decimal point in any column: read with --decimal , --thousands .");
        return;
    }
    if (texts != 0 && texts != values) {
        c.type = 'T';
        std::string other = numbers != 0 ? example(Kind::Number)
                            : codes != 0 ? example(Kind::Code)
                            : dates != 0 ? example(Kind::Date)
                                         : example(Kind::Time);
        c.notes.push_back("mixes text (" + example(Kind::Text) + ") with numbers or dates (" + other +
                          "): kept as text");
        return;
    }
    if (texts == values && s.amounts == texts && r_.dataLines > r_.misfitCount) {
        /* The import reads "$1,040.00" as a text: the formula makes it
         * a number, as a user would. */
        c.type = 'T';
        c.notes.push_back("amounts with a currency sign (" + example(Kind::Text) +
                          "): read as text, and made numbers by the FIELD assignment in the formula below");
        r_.conversions.push_back("FIELD " + c.name +
                                 " := @TextToNumber(@ReplaceSubstring(@ReplaceSubstring(" + c.name +
                                 "; \"$\"; \"\"); \",\"; \"\"))");
        return;
    }
    if (texts == values) {
        c.type = 'T';
        return;
    }
    if (numbers == values) {
        c.type = 'N';
        if (s.compactDates == values)
            c.notes.push_back("the values look like dates written YYYYMMDD (" + example(Kind::Number) +
                              "); the import reads them as numbers");
        return;
    }
    if (times == values && s.shortTimes.count != 0) {
        c.type = 'T';
        c.notes.push_back("times without a two-digit hour (line " + std::to_string(s.shortTimes.firstLine) +
                          ": " + Quoted(s.shortTimes.sample) +
                          ") may be minutes and seconds of a duration as well as a time of day: kept as "
                          "text; TYPE D reads them as hours and minutes");
        return;
    }
    if (dates + times == values) {
        c.type = 'D';
        ConcludeDates(s, c, orders, separators);
        return;
    }
    /* One item of one type in every document: a column that mixes
     * years and times of day (a listing's "2019" and "00:13") or
     * numbers and dates keeps its values as they are written. */
    c.type = 'T';
    std::string number = numbers != 0 ? example(Kind::Number) : example(Kind::Code);
    std::string date = dates != 0 ? example(Kind::Date) : example(Kind::Time);
    c.notes.push_back("mixes numbers (" + number + ") with dates or times (" + date +
                      "): kept as text, a type for each value would differ from document to document");
}

void TypeCount::ConcludeTypes() {
    std::set<std::string> orders;
    std::set<char> separators;
    /* Decimal commas are the file's convention when no number of any
     * column has a decimal point. */
    bool pointSeen = false;
    for (size_t k = 0; k < r_.columns.size(); ++k)
        pointSeen |= !r_.columns[k].skip && stats_[k].pointNumbers != 0;
    for (size_t k = 0; k < r_.columns.size(); ++k) ConcludeColumn(k, pointSeen, orders, separators);
    if (orders.size() == 1) r_.dateOrder = *orders.begin();
    separators.erase('/');
    if (separators.size() == 1) r_.dateSeparator = std::string(1, *separators.begin());
    if (separators.size() > 1)
        r_.notes.push_back(
            "the date columns are written with different separators: give --date-separator for "
            "the one that matters");
    if (orders.size() > 1)
        r_.notes.push_back("the date columns disagree on the date order (day first and month first): give "
                           "--date-order for the one that matters");
}

/* A footer's value reaching past the detail lines' columns made a last
 * column that only the footer lines fill: the footer field holds it. An
 * amount becomes a number in the formula, as the columns' amounts do. */
void TypeCount::ConcludeFooter() {
    InferColumn &footer = r_.footers.front();
    while (!r_.columns.empty() && r_.columns.size() == stats_.size()) {
        const InferColumn &last = r_.columns.back();
        const ColumnStats &s = stats_.back();
        if (last.until || s.filledOnFits != 0 || last.start > footer.end || last.end < footer.start) break;
        footer.notes.push_back("positions " + std::to_string(last.start) + " to " + std::to_string(last.end) +
                               ", filled only on the footer lines, are part of its value, not a column");
        r_.columns.pop_back();
        stats_.pop_back();
    }
    if (!footers_.amounts()) return;
    footer.notes.push_back(
        "amounts with a currency sign: read as text, and made numbers by the FIELD assignment in the formula "
        "below");
    r_.conversions.push_back("FIELD " + footer.name +
                             " := @TextToNumber(@ReplaceSubstring(@ReplaceSubstring(" + footer.name +
                             "; \"$\"; \"\"); \",\"; \"\"))");
}

TypeFinding TypeCount::Conclude() {
    assert(!concluded_);
    concluded_ = true;
    ConcludeTypes();
    if (!cut_.delimited) r_.footers = footers_.Conclude(r_.columns);
    if (!r_.footers.empty()) ConcludeFooter();
    if (pastEnd_ != 0)
        r_.notes.push_back(std::to_string(pastEnd_) + " data line(s) have text past position " +
                           std::to_string(r_.columns.back().end) +
                           ", the end of the last column (first: line " + std::to_string(pastEndLine_) + ")");
    for (const auto &shape : misfitShapes_) r_.misfitClasses.push_back(shape.second);
    std::stable_sort(r_.misfitClasses.begin(), r_.misfitClasses.end(),
                     [](const InferLineClass &a, const InferLineClass &b) {
                         return a.count != b.count ? a.count > b.count : a.firstLine < b.firstLine;
                     });
    if (r_.misfitClasses.size() > kMisfitClassesListed) r_.misfitClasses.resize(kMisfitClassesListed);
    r_.stats = std::move(stats_);
    return std::move(r_);
}

} // namespace infer::detail
