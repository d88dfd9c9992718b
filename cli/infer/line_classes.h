/*
 * line_classes.h - the shape of a line, by which lines are grouped into
 * classes: the kinds of its values in order (numbers, dates, texts, empty
 * fields), read between runs of blanks or between delimiters. The largest
 * class of a file is its detail lines; a line of that shape is never page
 * furniture, and a header row is one only when it differs from it in kind.
 * Also the evidence of pages: a line that recurs on every page unchanged,
 * or with a page number that goes up by one from page to page.
 */
#ifndef CLI_INFER_LINE_CLASSES_H
#define CLI_INFER_LINE_CLASSES_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace infer {

/* The shape of a line: one letter per value, N a number (or a code of
 * digits), D a date or time, T a text (words in a row are one text), and
 * with a delimiter E for an empty field. Blank lines have the shape "". */
std::string LineShape(const std::string &text, char delimiter);

/* How like the body each line is, 0 to 1: the share of its character
 * positions (its fields, with a delimiter) whose character class (blank,
 * digit, letter, other) or value kind is the one most of the lines have
 * there, each position weighed by how many lines agree on it. */
std::vector<double> BodyLikeness(const std::vector<std::string> &texts, char delimiter);

/* The character class at each position of a line: 0 blank, 1 digit, 2
 * letter, 3 anything else. */
std::vector<int> CharClasses(const std::vector<uint32_t> &chars);

/* The classes many lines have at each position (or field), added one line
 * at a time; memory bounded by kWidth positions. */
class ShapeProfile {
public:
    static constexpr size_t kWidth = 1024;
    static constexpr int kClasses = 5;
    void Add(const std::vector<int> &classes);
    /* The share of the line's places whose class is the most common one. */
    double Likeness(const std::vector<int> &classes) const;
    uint64_t lines() const { return lines_; }

private:
    /* A place's most common class (0: blank) and how many lines have it. */
    struct Place {
        int common = 0;
        uint64_t holders = 0;
    };
    Place PlaceAt(size_t p) const;
    std::vector<std::array<uint64_t, kClasses>> counts_;
    uint64_t lines_ = 0;
};

/* A line at least this like the body has the documents' shape. */
inline constexpr double kBodyLike = 0.8;

/* The text of a line with its leading comment mark ('#') made blanks, so
 * that positions stay: a header row written as a comment. */
std::string WithoutCommentMark(const std::string &text);

/* What the occurrences of a recurring line prove about pages. */
enum class Furniture {
    None,       /* they differ in more than a page number: the data's own values */
    Identical,  /* the same text on every page: a heading */
    PageNumber, /* the same but for one number that goes up by one a page */
};

/* The evidence that the texts (one line's occurrences, page by page) are
 * page furniture. */
Furniture FurnitureOf(const std::vector<std::string> &texts);

} // namespace infer

#endif
