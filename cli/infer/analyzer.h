/*
 * analyzer.h - the state the phases of the layout inference share: the
 * kept lines of the sample, the per-column counts, and the Analyzer whose
 * methods are the phases (pages_phase.cpp: line classes, pages and page
 * context; columns_phase.cpp: delimiters and fixed-width columns;
 * names_phase.cpp: the header row and the names; types_phase.cpp:
 * counting every line and the types; formula_phase.cpp: the lines that
 * fit the columns and the selection). infer_layout.cpp runs them in order.
 * Private to the inference.
 */
#ifndef CLI_INFER_ANALYZER_H
#define CLI_INFER_ANALYZER_H

#include <algorithm>
#include <cstdint>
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
    std::string shape; /* LineShape (kept lines only) */
    double body = 0;   /* BodyLikeness (kept lines only) */
    /* Its fate and line within its page as the module counts them, under
     * the page layout of the last SetPages (kept lines only). */
    LineFate fate = LineFate::Data;
    uint32_t pageLine = 0;
    bool cut = false; /* longer than the reader takes: its end is missing */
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

bool IsWordChar(uint32_t c);
char KindClass(Kind kind);
char LeadClass(const std::string &value);
size_t CountDelimiter(const std::string &text, char d);
char GuessDelimiter(const std::vector<const Line *> &data, size_t *count);

class Analyzer {
public:
    Analyzer(const InferOptions &options, InferResult &result, LineRun sample)
        : options_(options), r_(result), sample_(std::move(sample)) {}

    /* A line of the sample, read with no page layout. */
    void Keep(const ModuleLine &line);
    void Decide();
    /* A line of the whole file, read with the layout decided. */
    void Count(const ModuleLine &line);
    void Finish();

private:
    void SetPages();
    void DecideColumns(const std::vector<const Line *> &data);
    void DecidePages();
    void DecideShapes();
    bool DecideFormFeedPages(const std::vector<uint64_t> &ffLines);
    bool DecidePeriodicPages();
    void DecideTopHeader();
    std::vector<const Line *> DataLines(uint64_t skipLine) const;
    bool DecideDelimiter(const std::vector<const Line *> &data);
    void ProposeQuoting(const std::vector<const Line *> &data);
    void DecideFixedColumns(const std::vector<const Line *> &data);
    void DecideSchemaColumns();
    bool ConfirmHeader(const std::vector<const Line *> &data);
    bool NamesTheColumns(const Line &row);
    void NameColumns();
    void NameFixedColumns(const std::string &names);
    void NameFlagColumns();
    void JoinUnnamedNeighbours();
    void DecideKeyColumns(const std::vector<const Line *> &data);
    std::vector<std::string> Fields(const std::string &text) const;
    bool HasEveryDelimiter(const std::string &text) const;
    void CountData(const Line &line);
    void Conclude();
    void ConcludeTypes();
    void ConcludeMisfits();
    void DecideHeadings(const std::vector<const Line *> &data);
    bool IsHeading(const std::string &text) const;
    void DecidePageFields();
    void AddContext(InferColumn column);
    void DecideRecordLayout();

    const InferOptions &options_;
    InferResult &r_;
    LineRun sample_;
    std::vector<Line> kept_;
    PageLayout fates_;           /* the layout the kept lines' fates are for */
    FooterEvidence footers_;     /* total lines below groups of detail lines */
    uint64_t wholeLines_ = 0;    /* kept lines the reader took whole */
    uint64_t headerRowLine_ = 0; /* the tentative names row */
    std::vector<ColumnStats> stats_;
    std::vector<bool> key_;
    size_t keyCount_ = 0;
    size_t leadKey_ = SIZE_MAX; /* the first key column */
    char leadKind_ = 'E';       /* the kind (KindClass) it mostly holds */
    std::string headerNames_;   /* the names row's text */
    std::string footerWord_;    /* a page footer that form feed pages leave in */
    size_t fixedLength_ = 0;
    uint64_t pastEnd_ = 0, pastEndLine_ = 0;
    std::vector<Heading> headings_;
    uint64_t footerOnFits_ = 0, footerOnMisfits_ = 0; /* lines that start with footerWord_ */
    uint64_t labelMisfits_ = 0;                       /* misfits with a label in the leading key column */
    char shapeDelimiter_ = 0;                         /* the delimiter the shapes are read with */
    bool ruleUnderNames_ = false;                     /* a rule line under the names row */
    bool preambleHeader_ = false;                     /* the names row ends a preamble */
    std::vector<Span> texts_;                         /* fixed width: each column's text, 0-based */
};

} // namespace infer::detail

#endif
