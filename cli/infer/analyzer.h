/*
 * analyzer.h - the phases of the layout inference that are still methods
 * of one Analyzer and share its members: counting every line and the
 * types (types_phase.cpp), the lines that fit the columns and the
 * selection (formula_phase.cpp). It takes the result of the earlier
 * phase functions (phases.h); infer_layout.cpp runs it. Private to the
 * inference.
 */
#ifndef CLI_INFER_ANALYZER_H
#define CLI_INFER_ANALYZER_H

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "infer/footer_infer.h"
#include "infer/infer_layout.h"
#include "infer/phases.h"
#include "infer/text_scan.h"

namespace infer::detail {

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

class Analyzer {
public:
    /* Decides the key columns of the result's columns on the pages' data
     * lines. */
    Analyzer(InferResult &result, const PageFinding &pages);

    /* A line of the whole file, read with the layout decided. */
    void Count(const ModuleLine &line);
    void Finish();

private:
    std::vector<const Line *> DataLines(uint64_t skipLine) const {
        return detail::DataLines(pages_, skipLine);
    }
    bool IsHeading(const std::string &text) const { return detail::IsHeading(headings_, text); }
    void DecideKeyColumns(const std::vector<const Line *> &data);
    std::vector<std::string> Fields(const std::string &text) const {
        return detail::Fields(Cutting{r_.delimited, r_.delimiter, r_.quote}, r_.columns, text);
    }
    bool HasEveryDelimiter(const std::string &text) const {
        return detail::HasEveryDelimiter(Cutting{r_.delimited, r_.delimiter, r_.quote}, r_.columns, text);
    }
    void CountData(const Line &line);
    void Conclude();
    void ConcludeTypes();
    void ConcludeMisfits();

    InferResult &r_;
    const PageFinding &pages_;
    FooterEvidence footers_; /* total lines below groups of detail lines */
    std::vector<ColumnStats> stats_;
    std::vector<bool> key_;
    size_t keyCount_ = 0;
    size_t leadKey_ = SIZE_MAX; /* the first key column */
    char leadKind_ = 'E';       /* the kind (KindClass) it mostly holds */
    std::string footerWord_;    /* a page footer that form feed pages leave in */
    uint64_t pastEnd_ = 0, pastEndLine_ = 0;
    std::vector<Heading> headings_;
    uint64_t footerOnFits_ = 0, footerOnMisfits_ = 0; /* lines that start with footerWord_ */
    uint64_t labelMisfits_ = 0;                       /* misfits with a label in the leading key column */
};

} // namespace infer::detail

#endif
