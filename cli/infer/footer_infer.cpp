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

bool HasLetter(const std::vector<uint32_t> &chars, uint32_t first, uint32_t last) {
    for (uint32_t p = first; p <= last; ++p)
        if (IsWordChar(chars[p - 1])) return true;
    return false;
}

} // namespace

/* A total line that names itself: words with letters (the label, "REGION
 * TOTAL"), then one value. */
bool FooterEvidence::ReadLabelled(const std::string &text, Mark *mark) {
    std::vector<uint32_t> chars = Positions(text, true);
    auto words = Words(chars);
    if (words.size() < 2) return false;
    for (size_t w = 0; w + 1 < words.size(); ++w)
        if (!HasLetter(chars, words[w].first, words[w].second)) return false;
    auto [first, last] = words.back();
    /* A number, or an amount with a currency sign ("$61,370.51"). */
    std::string value = FieldText(chars, first - 1, last);
    mark->amount = IsAmount(value);
    if (!mark->amount && ValueKind(value, nullptr) != Kind::Number) return false;
    mark->labelled = true;
    mark->position = words[0].first;
    mark->text = FieldText(chars, words[0].first - 1, words[words.size() - 2].second);
    mark->valueFirst = first;
    mark->valueLast = last;
    return true;
}

/* A footer-like line: two words, the last of at most three marks (no
 * letter or digit), the value before it; or a labelled total. */
bool FooterEvidence::Read(const std::string &text, Mark *mark) {
    if (ReadLabelled(text, mark)) return true;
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

bool FooterEvidence::SameFooter(const Mark &mark) {
    if (mark.position != mark_.position || mark.labelled != mark_.labelled) return false;
    if (!mark.labelled) return mark.text == mark_.text;
    /* "TOTAL EAST" and "TOTAL WEST" share "TOTAL". */
    size_t common = 0;
    while (common < mark.text.size() && common < mark_.text.size() && mark.text[common] == mark_.text[common])
        ++common;
    auto boundary = [&](const std::string &t) { return common == t.size() || t[common] == ' '; };
    if (!boundary(mark.text) || !boundary(mark_.text)) common = mark_.text.rfind(' ', common);
    if (common == std::string::npos || common == 0) return false;
    mark_.text = Trim(mark_.text.substr(0, common));
    return !mark_.text.empty();
}

void FooterEvidence::See(uint64_t number, const std::string &text, bool fits) {
    if (fits) {
        if (fitTexts_.size() < kFitsKept) fitTexts_.push_back(text);
    } else if (clear_) {
        ++misfits_;
        Mark mark;
        /* Right after a detail line, with a mark where the others have it. */
        bool footer = lastFits_ && lastNumber_ + 1 == number && Read(text, &mark);
        if (footer && misfits_ > 1) footer = SameFooter(mark);
        if (!footer) {
            clear_ = false;
        } else {
            if (misfits_ == 1) {
                mark_ = mark;
                valueFirst_ = mark.valueFirst;
                valueLast_ = mark.valueLast;
            }
            amounts_ |= mark.amount;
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
    /* A labelled total's value may grow to the blank after its label. */
    if (mark_.labelled)
        c.start =
            std::min<uint32_t>(c.start, mark_.position + (uint32_t)Positions(mark_.text, true).size() + 1);
    c.end = valueLast_;
    c.type = mark_.labelled && !amounts_ ? 'N' : 'T';
    c.footer = mark_.text;
    c.footerPosition = mark_.position;
    std::string under;
    /* Named after the column its value overlaps most. */
    uint32_t most = 0;
    for (const InferColumn &k : columns) {
        uint32_t from = std::max(k.start, c.start), to = std::min(k.end, c.end);
        if (k.until || to < from || to - from + 1 <= most) continue;
        most = to - from + 1;
        under = k.name;
    }
    c.name = "TOTAL" + (under.empty() ? std::string() : "_" + under);
    if (mark_.labelled)
        c.notes.push_back(
            "the " + std::to_string(misfits_) +
            " line(s) that fit no column pattern each follow a detail line and start \"" + mark_.text +
            "\" at position " + std::to_string(mark_.position) +
            " before one value: a group footer, its value stored in every document of the group "
            "above it");
    else
        c.notes.push_back("the " + std::to_string(misfits_) +
                          " line(s) that fit no column pattern each follow a detail line and end in \"" +
                          mark_.text + "\" at position " + std::to_string(mark_.position) +
                          ": a group footer, its value stored in every document of the group above it");
    return {c};
}

} // namespace infer
