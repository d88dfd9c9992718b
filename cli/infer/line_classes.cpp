/*
 * line_classes.cpp - line shapes and the evidence of page furniture.
 */
#include "infer/line_classes.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "infer/text_scan.h"

namespace infer {

namespace {

char ShapeLetter(const std::string &value) {
    char order = 0;
    switch (ValueKind(value, &order)) {
        case Kind::Empty: return 'E';
        case Kind::Number:
        case Kind::Code: return 'N';
        case Kind::Date:
        case Kind::Time: return 'D';
        case Kind::Text: break;
    }
    return 'T';
}

/* Appends a value's letter; texts in a row are one text. */
void AddLetter(std::string &shape, char letter) {
    if (letter == 'T' && !shape.empty() && shape.back() == 'T') return;
    shape.push_back(letter);
}

} // namespace

std::string LineShape(const std::string &text, char delimiter) {
    std::string shape;
    if (IsBlankText(text)) return shape;
    if (delimiter != 0) {
        size_t at = 0;
        for (;;) {
            size_t end = text.find(delimiter, at);
            std::string value =
                Trim(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
            shape.push_back(ShapeLetter(value));
            if (end == std::string::npos) break;
            at = end + 1;
        }
        return shape;
    }
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && IsBlankChar((unsigned char)text[i])) ++i;
        size_t j = i;
        while (j < text.size() && !IsBlankChar((unsigned char)text[j])) ++j;
        if (j > i) AddLetter(shape, ShapeLetter(text.substr(i, j - i)));
        i = j;
    }
    return shape;
}

namespace {

int CharClass(uint32_t c) {
    if (IsBlankChar(c)) return 0;
    if (c >= '0' && c <= '9') return 1;
    if (c >= 0x80 || std::isalpha((int)c)) return 2;
    return 3;
}

} // namespace

std::vector<int> CharClasses(const std::vector<uint32_t> &chars) {
    std::vector<int> classes;
    classes.reserve(chars.size());
    for (uint32_t c : chars) classes.push_back(CharClass(c));
    return classes;
}

void ShapeProfile::Add(const std::vector<int> &classes) {
    size_t width = std::min(classes.size(), kWidth);
    if (counts_.size() < width) counts_.resize(width, std::array<uint64_t, kClasses>{});
    for (size_t p = 0; p < width; ++p)
        if (classes[p] > 0 && classes[p] < kClasses) ++counts_[p][(size_t)classes[p]];
    ++lines_;
}

ShapeProfile::Place ShapeProfile::PlaceAt(size_t p) const {
    /* The most common class at a place; blanks are the lines that have
     * none of the others there. */
    Place place;
    if (p >= counts_.size()) return place;
    uint64_t blank = lines_, most = 0;
    int best = 0;
    for (int k = 1; k < kClasses; ++k) {
        blank -= counts_[p][(size_t)k];
        if (counts_[p][(size_t)k] > most) most = counts_[p][(size_t)k], best = k;
    }
    place.common = blank >= most ? 0 : best;
    place.holders = blank >= most ? blank : most;
    return place;
}

double ShapeProfile::Likeness(const std::vector<int> &classes) const {
    size_t used = 0; /* places up to the last that most lines fill */
    for (size_t p = 0; p < counts_.size(); ++p)
        if (PlaceAt(p).common != 0) used = p + 1;
    /* A line that runs on past those places, from text there, holds a
     * longer value of a last column of free text (a command line, a
     * remark): its tail is that value, not another shape. */
    size_t span = std::max(used, std::min(classes.size(), kWidth));
    if (used != 0 && span > used && PlaceAt(used - 1).common >= 2 && classes[used - 1] >= 2) span = used;
    /* Each place counts by how many lines agree on it (the share to the
     * fourth power): where nearly all lines have one class they have a
     * shape, and a line that differs there is of another kind; where they
     * differ among themselves (free text, values of varying width) a
     * difference says little. Places past those most lines fill count in
     * full, as a line's own run-on there is its own. */
    double weight = 0, agree = 0;
    for (size_t p = 0; p < span; ++p) {
        Place place = PlaceAt(p);
        double share = p < used ? (double)place.holders / (double)lines_ : 1;
        double w = share * share * share * share;
        weight += w;
        if ((p < classes.size() ? classes[p] : 0) == place.common) agree += w;
    }
    return weight == 0 ? 1.0 : agree / weight;
}

std::vector<double> BodyLikeness(const std::vector<std::string> &texts, char delimiter) {
    std::vector<std::vector<int>> classes;
    for (const std::string &t : texts) {
        std::vector<int> c;
        if (delimiter != 0) {
            for (char letter : LineShape(t, delimiter))
                c.push_back(letter == 'E'   ? 0
                            : letter == 'N' ? 1
                            : letter == 'D' ? 3
                            : letter == 'T' ? 2
                                            : 4);
        } else {
            c = CharClasses(Positions(t, true));
        }
        classes.push_back(std::move(c));
    }
    ShapeProfile profile;
    for (const auto &c : classes) profile.Add(c);
    std::vector<double> scores;
    for (const auto &c : classes) scores.push_back(profile.Likeness(c));
    return scores;
}

std::string WithoutCommentMark(const std::string &text) {
    size_t i = 0;
    while (i < text.size() && IsBlankChar((unsigned char)text[i])) ++i;
    if (i >= text.size() || text[i] != '#') return text;
    std::string out = text;
    while (i < out.size() && out[i] == '#') out[i++] = ' ';
    return out;
}

namespace {

/* A line cut into its digit runs and the text between them. */
struct Pieces {
    std::vector<std::string> texts; /* the text around the numbers */
    std::vector<std::string> numbers;
};

Pieces Split(const std::string &line) {
    Pieces p;
    std::string text = Trim(line), current;
    size_t i = 0;
    while (i < text.size()) {
        if (!std::isdigit((unsigned char)text[i])) {
            /* Blank runs are one blank: a wider number moves the text. */
            bool blank = IsBlankChar((unsigned char)text[i]);
            if (!blank || current.empty() || current.back() != ' ') current.push_back(blank ? ' ' : text[i]);
            ++i;
            continue;
        }
        size_t j = i;
        while (j < text.size() && std::isdigit((unsigned char)text[j])) ++j;
        p.texts.push_back(current);
        current.clear();
        p.numbers.push_back(text.substr(i, j - i));
        i = j;
    }
    p.texts.push_back(current);
    return p;
}

} // namespace

Furniture FurnitureOf(const std::vector<std::string> &texts) {
    if (texts.size() < 2) return Furniture::None;
    std::vector<Pieces> pieces;
    bool identical = true;
    for (const std::string &t : texts) {
        pieces.push_back(Split(t));
        identical = identical && Trim(t) == Trim(texts[0]);
    }
    if (identical) return Furniture::Identical;
    /* All alike but one number, which goes up by one from each to the next. */
    const Pieces &first = pieces[0];
    size_t varying = SIZE_MAX;
    for (const Pieces &p : pieces) {
        if (p.texts != first.texts || p.numbers.size() != first.numbers.size()) return Furniture::None;
        for (size_t k = 0; k < p.numbers.size(); ++k) {
            if (p.numbers[k] == first.numbers[k]) continue;
            if (varying != SIZE_MAX && varying != k) return Furniture::None;
            varying = k;
        }
    }
    if (varying == SIZE_MAX) return Furniture::Identical;
    for (size_t n = 1; n < pieces.size(); ++n) {
        const std::string &a = pieces[n - 1].numbers[varying], &b = pieces[n].numbers[varying];
        if (a.size() > 9 || b.size() > 9 || std::stol(b) != std::stol(a) + 1) return Furniture::None;
    }
    return Furniture::PageNumber;
}

} // namespace infer
