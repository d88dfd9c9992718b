/*
 * footer_infer.cpp - the group footer evidence of infer (see the header).
 */
#include "infer/footer_infer.h"

#include <algorithm>

#include "infer/text_scan.h"

namespace infer {
namespace {

constexpr size_t kFitsKept = 4096;

/* The words of a line as runs of non-blank characters: first and last
 * 1-based positions. */
std::vector<std::pair<uint32_t, uint32_t>> Words(const std::vector<uint32_t> &chars) {
    std::vector<std::pair<uint32_t, uint32_t>> words;
    for (size_t p = 0; p < chars.size();) {
        if (IsBlankChar(chars[p])) {
            ++p;
            continue;
        }
        size_t q = p;
        while (q < chars.size() && !IsBlankChar(chars[q])) ++q;
        words.emplace_back((uint32_t)p + 1, (uint32_t)q);
        p = q;
    }
    return words;
}

bool IsMarkChar(uint32_t c) {
    return c < 0x80 && !((c | 0x20) >= 'a' && (c | 0x20) <= 'z') && !(c >= '0' && c <= '9');
}

} // namespace

/* A footer-like line: two words, the last of at most three marks (no
 * letter or digit), the value before it. */
bool FooterEvidence::Read(const std::string &text, Mark *mark) {
    std::vector<uint32_t> chars = Positions(text, true);
    auto words = Words(chars);
    if (words.size() != 2) return false;
    auto [first, last] = words[1];
    if (last - first + 1 > 3) return false;
    mark->text.clear();
    for (uint32_t p = first; p <= last; ++p) {
        if (!IsMarkChar(chars[p - 1])) return false;
        mark->text += (char)chars[p - 1];
    }
    mark->position = first;
    mark->valueFirst = words[0].first;
    mark->valueLast = words[0].second;
    return true;
}

void FooterEvidence::See(uint64_t number, const std::string &text, bool fits) {
    if (fits) {
        if (fitTexts_.size() < kFitsKept) fitTexts_.push_back(text);
    } else if (clear_) {
        ++misfits_;
        Mark mark;
        /* Right after a detail line, with a mark where the others have it. */
        bool footer = lastFits_ && lastNumber_ + 1 == number && Read(text, &mark);
        if (footer && misfits_ > 1) footer = mark.position == mark_.position && mark.text == mark_.text;
        if (!footer) {
            clear_ = false;
        } else {
            if (misfits_ == 1) {
                mark_ = mark;
                valueFirst_ = mark.valueFirst;
                valueLast_ = mark.valueLast;
            }
            valueFirst_ = std::min(valueFirst_, mark.valueFirst);
            valueLast_ = std::max(valueLast_, mark.valueLast);
        }
    }
    lastNumber_ = number;
    lastFits_ = fits;
}

std::vector<InferColumn> FooterEvidence::Conclude(const std::vector<InferColumn> &columns) const {
    if (!clear_ || misfits_ < 2) return {};
    /* No detail line has the mark there: the test tells footers alone. */
    for (const std::string &text : fitTexts_) {
        std::vector<uint32_t> chars = Positions(text, true);
        bool has = chars.size() >= mark_.position - 1 + mark_.text.size();
        for (size_t i = 0; has && i < mark_.text.size(); ++i)
            has = chars[mark_.position - 1 + i] == (uint8_t)mark_.text[i];
        if (has) return {};
    }
    InferColumn c;
    c.start = valueFirst_;
    c.end = valueLast_;
    c.type = 'T';
    c.footer = mark_.text;
    c.footerPosition = mark_.position;
    std::string under;
    for (const InferColumn &k : columns)
        if (!k.until && k.start <= c.end && k.end >= c.end) under = k.name;
    c.name = "TOTAL" + (under.empty() ? std::string() : "_" + under);
    c.notes.push_back("the " + std::to_string(misfits_) +
                      " line(s) that fit no column pattern each follow a detail line and end in \"" +
                      mark_.text + "\" at position " + std::to_string(mark_.position) +
                      ": a group footer, its value stored in every document of the group above it");
    return {c};
}

} // namespace infer
