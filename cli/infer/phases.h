/*
 * phases.h - the phases of the layout inference as functions, and the
 * helpers several of them share. Each phase takes the sample or the
 * records of the phases before it (const) and gives a record of its own,
 * with the notes it made: pages_phase.cpp the line classes and the pages
 * (PageFinding), columns_phase.cpp the columns (ColumnFinding),
 * names_phase.cpp the header row, the names and the context fields
 * (NameFinding), formula_phase.cpp the key columns (KeyFinding) and the
 * selection (FormulaFinding), types_phase.cpp the count of every line and
 * the types (TypeCount, TypeFinding); records of several lines are
 * record_infer.h's, the encoding encoding_phase.h's. infer_layout.cpp
 * runs the phases in order, runs them again where a later finding takes
 * back the tentative names row, and assembles the InferResult. Private to
 * the inference.
 */
#ifndef CLI_INFER_PHASES_H
#define CLI_INFER_PHASES_H

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "infer/footer_infer.h"
#include "infer/infer_layout.h"
#include "infer/text_scan.h"

namespace infer::detail {

inline constexpr size_t kDetectorSample = 256 * 1024;
inline constexpr size_t kMisfitsListed = 20;
inline constexpr double kKeyFill = 0.8;

struct Line {
    uint64_t number = 0;
    std::string text;
    bool blank = false;
    bool formFeed = false;
    double body = 0;   /* BodyLikeness (PageFinding's lines only) */
    std::string shape; /* LineShape (PageFinding's lines only) */
    /* Its fate and line within its page as the module counts them, under
     * the page layout its record is for. */
    LineFate fate = LineFate::Data;
    uint32_t pageLine = 0;
    bool cut = false; /* longer than the reader takes: its end is missing */
};

/* The sample: the file's first lines as the module reads them with no
 * page layout, and the run that reads them (again, with a layout). */
struct Sample {
    LineRun run;
    std::vector<Line> lines;
};

/* A page layout as the format file gives it. */
struct PageLayout {
    uint16_t header = 0, footer = 0, perPage = 0;
    bool operator==(const PageLayout &o) const {
        return header == o.header && footer == o.footer && perPage == o.perPage;
    }
};

/* A line with digits masked and blank runs made one: page headers that
 * differ only in the page number compare equal. */
inline std::string LineKey(const std::string &text) {
    std::string key;
    bool blank = false, digit = false;
    for (unsigned char c : text) {
        if (IsBlankChar(c)) {
            blank = !key.empty();
            digit = false;
            continue;
        }
        if (blank) key.push_back(' ');
        blank = false;
        if (c >= '0' && c <= '9') {
            if (!digit) key.push_back('#');
            digit = true;
            continue;
        }
        digit = false;
        key.push_back((char)c);
    }
    return key;
}

inline bool IsRuleLine(const std::string &text) {
    size_t dashes = 0;
    for (unsigned char c : text) {
        if (c == '-' || c == '=' || c == '_') {
            ++dashes;
        } else if (!(IsBlankChar(c) || c == '+' || c == '|')) {
            return false;
        }
    }
    return dashes >= 3;
}

/* A line of names: mostly letters, and few of its words numbers (a data
 * line with a long text at its end has many letters, but its numbers give
 * it away). */
inline bool LooksLikeNames(const std::string &text) {
    size_t letters = 0, visible = 0, words = 0, numbers = 0;
    for (size_t i = 0; i < text.size();) {
        while (i < text.size() && IsBlankChar((unsigned char)text[i])) ++i;
        size_t j = i;
        while (j < text.size() && !IsBlankChar((unsigned char)text[j])) ++j;
        if (j == i) break;
        ++words;
        std::string word = text.substr(i, j - i);
        Kind kind = ValueKind(word, nullptr);
        if (kind == Kind::Number || kind == Kind::Time) ++numbers;
        for (unsigned char c : word) {
            ++visible;
            if (std::isalpha(c) || c >= 0x80) ++letters;
        }
        i = j;
    }
    return visible != 0 && letters * 2 >= visible && numbers * 4 <= words;
}

struct Span {
    uint32_t from = 0, to = 0; /* 0-based, [from, to) */
};

/* A group heading: its label's characters at a 1-based position. */
struct Heading {
    uint32_t position = 0;
    std::vector<uint32_t> label;
    std::string text;
};

/* Most heading kinds proposed, and header line fields per line. */
inline constexpr size_t kMostHeadings = 3;
inline constexpr size_t kMostPageFields = 3;

char KindClass(Kind kind);
char LeadClass(const std::string &value);
size_t CountDelimiter(const std::string &text, char d);
char GuessDelimiter(const std::vector<const Line *> &data, size_t *count);

/* As the import tests a heading: a label's characters at its position,
 * after tab expansion. */
bool IsHeading(const std::vector<Heading> &headings, const std::string &text);

/* Line classes and pages (pages_phase.cpp): from the sample alone, each
 * line's likeness to the body, the page layout and its evidence, a line
 * that may name the columns, the sample's lines placed under the layout,
 * and the group headings among the data lines. */
struct PageFinding {
    std::vector<Line> lines; /* the sample's, with their body likeness, placed under `layout` */
    uint64_t wholeLines = 0; /* lines the reader took whole */
    PageLayout layout;
    uint64_t formFeeds = 0;
    std::vector<std::string> notes;
    std::string footerWord;      /* a page footer that form feed pages leave in */
    char shapeDelimiter = 0;     /* the delimiter the lines' shapes are read with */
    uint64_t namesRow = 0;       /* the tentative names row, 0: none */
    bool ruleUnderNames = false; /* a rule line under it */
    bool preambleHeader = false; /* it ends a preamble */
    std::vector<Heading> headings;
};

PageFinding FindPages(const Sample &sample, const InferOptions &options);

/* The pages once the tentative names row is none after all: its line and
 * the header lines before it are data lines again. */
PageFinding WithoutNamesRow(const Sample &sample, const PageFinding &pages, const InferOptions &options);

/* The data lines of the placed sample that the columns are decided on:
 * page lines, rule lines, headings, lines cut short and skipLine left out. */
std::vector<const Line *> DataLines(const PageFinding &pages, uint64_t skipLine);

/* How a line is cut into fields. */
struct Cutting {
    bool delimited = false;
    char delimiter = 0;
    char quote = 0; /* delimited: quoted fields' quote, 0: none */
};

/* The columns (columns_phase.cpp): from the pages' data lines (the
 * tentative names row left out, and its positions for fixed width), a
 * delimiter most lines hold, or fixed-width columns, or the schema's. */
struct ColumnFinding {
    Cutting cut;
    std::vector<InferColumn> columns; /* unnamed but for a schema's */
    std::vector<Span> texts;          /* fixed width: each column's text, 0-based */
    std::vector<std::string> notes;
};

ColumnFinding FindColumns(const PageFinding &pages, const InferOptions &options);

/* A line's fields, trimmed, as the columns cut them. */
std::vector<std::string> Fields(const Cutting &cut, const std::vector<InferColumn> &columns,
                                const std::string &text);

/* A delimited line whose every column finds its delimiter, in order. */
bool HasEveryDelimiter(const Cutting &cut, const std::vector<InferColumn> &columns, const std::string &text);

/* The names (names_phase.cpp): whether the tentative names row is the
 * header, the columns named from it, and the context fields. */
struct NameFinding {
    /* The tentative names row is no header: the columns are to be
     * decided again without it (nothing else is set). */
    bool rejected = false;
    uint64_t headerRowLine = 0;       /* the line the names came from, 0: none */
    uint16_t headerLines = 0;         /* the page layout's header lines, the names row among them */
    std::vector<InferColumn> columns; /* named; fixed width: unnamed parts joined to their field */
    /* Page header and group heading fields (fixed-width layouts only). */
    std::vector<InferColumn> context;
    std::vector<std::string> notes;
};

NameFinding FindNames(const PageFinding &pages, const ColumnFinding &columns, const InferOptions &options);

/* The key columns (formula_phase.cpp): the columns most of the sample's
 * data lines fill; a line that leaves half of them empty fits no column
 * pattern, unless it keeps the leading one with its kind of value. */
struct KeyFinding {
    std::vector<bool> key;
    size_t count = 0;       /* key columns */
    size_t lead = SIZE_MAX; /* the first key column */
    char leadKind = 'E';    /* the kind (LeadClass) it mostly holds */
};

KeyFinding FindKeys(const PageFinding &pages, const ColumnFinding &columns, const NameFinding &names);

struct KindCount {
    uint64_t count = 0;
    uint64_t firstLine = 0;
    std::string sample;
};

struct ColumnStats {
    KindCount kinds[6];
    KindCount fitKinds[6]; /* on the lines that fit the columns */
    uint64_t amounts = 0;  /* texts on those lines that are currency amounts */
    uint64_t compactDates = 0;
    KindCount shortTimes; /* times like 0:03: no two-digit hour, no AM or PM */
    uint64_t dayFirst = 0, monthFirst = 0, yearFirst = 0, undecided = 0;
    uint64_t dayFirstLine = 0, monthFirstLine = 0;
    /* Numeric dates other than ISO ones by their separator ('/', '.',
     * '-'): the import reads them only with that separator. */
    uint64_t dateSeparators[3] = {0, 0, 0};
    /* Numbers with a decimal comma ("12,5", "1.234,5") and with a
     * decimal point that is no thousands group ("12.5"). */
    KindCount commaNumbers;
    uint64_t commaOnFits = 0, pointNumbers = 0;
    uint64_t filled = 0;
    bool emptyOnMisfits = true;
    /* What the selection formulas would test, on the lines that fit the
     * columns and on those that do not. */
    uint64_t filledOnFits = 0, numberOnFits = 0, dateOnFits = 0;
    uint64_t numberOnMisfits = 0, dateOnMisfits = 0;
};

/* What counting every line of the file gives (types_phase.cpp). */
struct TypeFinding {
    std::vector<InferColumn> columns; /* the named columns with their types and notes */
    std::vector<ColumnStats> stats;
    uint64_t lines = 0, longRecords = 0, firstLongLine = 0, headingLines = 0;
    uint64_t dataLines = 0, misfitCount = 0;
    std::vector<uint64_t> misfits; /* the first line numbers */
    std::vector<InferLineClass> misfitClasses;
    uint64_t footerOnFits = 0, footerOnMisfits = 0; /* lines that start with the page footer's word */
    uint64_t labelMisfits = 0;                      /* misfits with a label in the leading key column */
    std::vector<InferColumn> footers;               /* a group footer field */
    std::string dateOrder, dateSeparator;
    bool decimalComma = false;
    std::vector<std::string> conversions, notes;
};

/* Counts every line of the file, read with the layout decided, against
 * the columns: built from the earlier findings, given each line in
 * order, and concluded once. */
class TypeCount {
public:
    TypeCount(const PageFinding &pages, const ColumnFinding &columns, const NameFinding &names,
              const KeyFinding &keys);
    void Add(const ModuleLine &line);
    TypeFinding Conclude();

private:
    void CountData(const Line &line);
    void CountPastEnd(const Line &line);
    void ConcludeColumn(size_t k, bool pointSeen, std::set<std::string> &orders, std::set<char> &separators);
    void ConcludeTypes();
    void ConcludeFooter();

    Cutting cut_;
    uint64_t skipLine_; /* the names row */
    std::vector<Heading> headings_;
    std::string footerWord_;
    KeyFinding keys_;
    TypeFinding r_; /* the record being counted */
    std::vector<ColumnStats> stats_;
    FooterEvidence footers_; /* total lines below groups of detail lines */
    uint64_t pastEnd_ = 0, pastEndLine_ = 0;
    /* The misfits by shape; shapes past the first kShapesKept are not
     * told apart, so memory stays bounded. */
    static constexpr size_t kShapesKept = 64;
    std::map<std::string, InferLineClass> misfitShapes_;
    void CountMisfitShape(const Line &line);
    bool concluded_ = false; /* Conclude hands the record over once */
};

/* The selection formula (formula_phase.cpp). */
struct FormulaFinding {
    std::string formula;
    bool active = false;
    std::string note;
};

FormulaFinding FindFormula(const PageFinding &pages, const KeyFinding &keys, const TypeFinding &types);

} // namespace infer::detail

#endif
