/*
 * footer_infer.h - infer's evidence for a group footer: data lines that
 * fit no column pattern, each right after a detail line, that end in the
 * same mark at the same position (a total line's "*") and hold one value
 * before it, or that start with the same label at the same position
 * ("REGION TOTAL") and end in one value. When every such line is one and
 * no detail line has the mark there, the value is proposed as a
 * GROUPFOOTER field, which every document of the group above the footer
 * gets.
 */
#ifndef CLI_INFER_FOOTER_INFER_H
#define CLI_INFER_FOOTER_INFER_H

#include <cstdint>
#include <string>
#include <vector>

#include "infer/infer_layout.h"

namespace infer {

class FooterEvidence {
public:
    /* Every data line in file order: its number, text, and whether it
     * fits the columns. */
    void See(uint64_t number, const std::string &text, bool fits);
    /* The footer field when the evidence is clear (name from the column
     * its value lies under), else none; columns are the file's. */
    std::vector<InferColumn> Conclude(const std::vector<InferColumn> &columns) const;
    /* The footer values are amounts ("$61,370.51"): read as text. */
    bool amounts() const { return amounts_; }

private:
    struct Mark {
        uint32_t position = 0; /* 1-based, of the mark's first character */
        std::string text;
        uint32_t valueFirst = 0, valueLast = 0;
        bool labelled = false; /* the text is a label before the value */
        bool amount = false;   /* the value is an amount with a currency sign */
    };
    static bool Read(const std::string &text, Mark *mark);
    static bool ReadLabelled(const std::string &text, Mark *mark);
    /* The same footer as the first one seen: the mark, or the label's
     * leading words that both share (kept in mark_). */
    bool SameFooter(const Mark &mark);
    uint64_t lastNumber_ = 0;
    bool lastFits_ = false;
    uint64_t misfits_ = 0;
    bool clear_ = true;
    Mark mark_;
    uint32_t valueFirst_ = 0, valueLast_ = 0;
    bool amounts_ = false;
    std::vector<std::string> fitTexts_; /* the detail lines, to test the mark against (a sample) */
};

} // namespace infer

#endif
