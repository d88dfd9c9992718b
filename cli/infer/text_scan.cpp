/*
 * text_scan.cpp - character helpers of the layout inference.
 */
#include "infer/text_scan.h"

#include <cctype>
#include <cstdio>
#include <regex>

#include "tabfilter.h"

namespace infer {

// Keeps its state between calls, so a sequence may be split over two pieces. True can still mean
// that a character is unfinished; complete() tells that. Once a byte is refused, the result stays
// false.
bool Utf8Check::Feed(const char *data, size_t size) {
    for (size_t i = 0; i < size && valid_; ++i) {
        uint8_t b = (uint8_t)data[i];
        if (left_ != 0) {
            if ((b & 0xC0) != 0x80) {
                valid_ = false;
                break;
            }
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            code_ = (code_ << 6) | (b & 0x3F);
            if (--left_ == 0) {
                /* Overlong forms, surrogates and values past U+10FFFF. */
                static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
                // The minimum is looked up by sequence length: E0 80 80 decodes to 0, below the
                // 0x800 a three-byte form must reach, and is refused.
                if (code_ < kMin[size_] || (code_ >= 0xD800 && code_ <= 0xDFFF) || code_ > 0x10FFFF)
                    valid_ = false;
            }
            continue;
        }
        if (b < 0x80) continue;
        // The ranges leave out C0 and C1, which could only start overlong forms, 80 to BF, which
        // cannot start a character, and F5 up, which would pass U+10FFFF.
        if (b >= 0xC2 && b <= 0xDF) {
            left_ = 1, code_ = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            left_ = 2, code_ = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            left_ = 3, code_ = b & 0x07;
        } else {
            valid_ = false;
            break;
        }
        // left_ counts down to 0 while the sequence is read, so its full length is kept apart for
        // the minimum check.
        size_ = left_ + 1;
    }
    return valid_;
}

namespace {

/* The length of the valid UTF-8 sequence at text[i], and its code point;
 * 0 when the bytes there are no such sequence. */
size_t Utf8SequenceAt(std::string_view text, size_t i, uint32_t *code) {
    uint8_t lead = (uint8_t)text[i];
    size_t size = lead >= 0xC2 && lead <= 0xDF   ? 2
                  : lead >= 0xE0 && lead <= 0xEF ? 3
                  : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                 : 0;
    // The length is checked before the continuation bytes are read, so a sequence cut off at the
    // end of the text counts as none.
    if (size == 0 || i + size > text.size()) return 0;
    Utf8Check check;
    if (!check.Feed(text.data() + i, size) || !check.complete()) return 0;
    // The shift gives the mask for the lead's own bits: 0x1F for two bytes, 0x0F for three, 0x07
    // for four.
    uint32_t c = lead & (0x7F >> size);
    for (size_t k = 1; k < size; ++k) c = (c << 6) | ((uint8_t)text[i + k] & 0x3F);
    *code = c;
    return size;
}

} // namespace

// A backslash in the text is kept as it is, so the result is for display and cannot be turned
// back: a real tab and a written "\t" come out the same.
std::string TerminalText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    char escaped[8];
    for (size_t i = 0; i < text.size();) {
        uint8_t b = (uint8_t)text[i];
        if (b == '\t') {
            out += "\\t";
            ++i;
        } else if (b < 0x20 || b == 0x7F) {
            std::snprintf(escaped, sizeof escaped, "\\x%02X", b);
            out += escaped;
            ++i;
        } else if (b < 0x80) {
            out.push_back((char)b);
            ++i;
        } else {
            uint32_t code = 0;
            size_t size = Utf8SequenceAt(text, i, &code);
            // Only the one bad byte is escaped, and reading goes on at the next, so E2 followed by
            // "A" gives \xE2A and the letter is not lost.
            if (size == 0) {
                std::snprintf(escaped, sizeof escaped, "\\x%02X", b);
                out += escaped;
                ++i;
                continue;
            }
            if (code <= 0x9F) {
                std::snprintf(escaped, sizeof escaped, "\\u%04X", code);
                out += escaped;
            } else {
                out.append(text.substr(i, size));
            }
            i += size;
        }
    }
    return out;
}

// Bytes that are not UTF-8 do not count here, though TerminalText escapes them. Stepping a byte at
// a time is enough, as continuation bytes lie below C2 and are never taken for a lead.
bool HoldsControls(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        uint8_t b = (uint8_t)text[i];
        if ((b < 0x20 && b != '\t') || b == 0x7F) return true;
        uint32_t code = 0;
        if (b >= 0xC2 && Utf8SequenceAt(text, i, &code) != 0 && code <= 0x9F) return true;
    }
    return false;
}

namespace {

/* The import expands tabs in the line's bytes: a tab at 1-based byte
 * column c becomes blanks up to the next multiple of the tab width past c. */
std::string ExpandTabsLikeImport(const std::string &text) {
    if (text.find('\t') == std::string::npos) return text;
    std::string out;
    out.reserve(text.size() + 16);
    for (char ch : text) {
        if (ch != '\t') {
            out.push_back(ch);
            continue;
        }
        // The column is counted in the output, so earlier tabs are already expanded. With a width
        // of 8, a tab at column 1 becomes 7 blanks and one at column 8 becomes 8; the remainder is
        // below the width, so n cannot go under 0.
        size_t column = out.size() + 1;
        size_t n = TABULAR_TAB_WIDTH - (column % TABULAR_TAB_WIDTH) - 1;
        out.append(n + 1, ' ');
    }
    return out;
}

} // namespace

// Tabs are expanded before decoding, because their columns are counted in bytes, not characters.
std::vector<uint32_t> Positions(const std::string &raw, bool expandTabs) {
    std::string text = expandTabs ? ExpandTabsLikeImport(raw) : raw;
    std::vector<uint32_t> chars;
    chars.reserve(text.size());
    // One bad byte makes the whole line read a byte a character. Past this check the decoding loop
    // can trust each lead byte and needs no bounds test for the bytes after it.
    if (!IsValidUtf8(text)) {
        for (unsigned char c : text) chars.push_back(c);
        return chars;
    }
    for (size_t i = 0; i < text.size();) {
        uint8_t b = (uint8_t)text[i];
        uint32_t size = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        uint32_t c = size == 1 ? b : size == 2 ? (b & 0x1F) : size == 3 ? (b & 0x0F) : (b & 0x07);
        for (uint32_t k = 1; k < size; ++k) c = (c << 6) | ((uint8_t)text[i + k] & 0x3F);
        chars.push_back(c);
        i += size;
    }
    return chars;
}

// Empty text counts as blank.
bool IsBlankText(const std::string &text) {
    for (unsigned char c : text)
        if (!IsBlankChar(c)) return false;
    return true;
}

bool HasLeadingFormFeed(const std::string &text) {
    for (unsigned char c : text) {
        // Tested before IsBlankChar, which also holds for a form feed and would skip it.
        if (c == '\f') return true;
        if (!IsBlankChar(c)) return false;
    }
    return false;
}

// Does not check c. A byte from a line that was not UTF-8 is written as the code point of that
// value: 0xE9 becomes C3 A9.
void AppendUtf8(std::string &out, uint32_t c) {
    if (c < 0x80) {
        out.push_back((char)c);
    } else if (c < 0x800) {
        out.push_back((char)(0xC0 | (c >> 6)));
        out.push_back((char)(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back((char)(0xE0 | (c >> 12)));
        out.push_back((char)(0x80 | ((c >> 6) & 0x3F)));
        out.push_back((char)(0x80 | (c & 0x3F)));
    } else {
        out.push_back((char)(0xF0 | (c >> 18)));
        out.push_back((char)(0x80 | ((c >> 12) & 0x3F)));
        out.push_back((char)(0x80 | ((c >> 6) & 0x3F)));
        out.push_back((char)(0x80 | (c & 0x3F)));
    }
}

std::string FieldText(const std::vector<uint32_t> &chars, size_t from, size_t to) {
    // Positions are 0-based; a field reaching past a short line is cut at its end, and one
    // starting there gives an empty text.
    if (to > chars.size()) to = chars.size();
    while (from < to && IsBlankChar(chars[from])) ++from;
    while (to > from && IsBlankChar(chars[to - 1])) --to;
    std::string out;
    for (size_t i = from; i < to; ++i) AppendUtf8(out, chars[i]);
    return out;
}

// Every part of the pattern after the sign is optional, so "$" and "$-" would match it; the tests
// before it demand a digit. "$1,04" fails, as a comma needs three digits after it.
bool IsAmount(const std::string &value) {
    static const std::regex kAmount(R"([$]-?(\d{1,3}(,\d{3})*|\d+)?(\.\d+)?)");
    return value.size() > 1 && value != "$-" && value.find_first_of("0123456789") != std::string::npos &&
           std::regex_match(value, kAmount);
}

// The first test keeps isalpha to values below 0x80, within the range it is defined for.
bool IsWordChar(uint32_t c) { return c >= 0x80 || std::isalpha((int)c); }

// Works on bytes, which cannot split a UTF-8 character because every blank is below 0x80.
std::string Trim(const std::string &text) {
    size_t b = 0, e = text.size();
    while (b < e && IsBlankChar((unsigned char)text[b])) ++b;
    while (e > b && IsBlankChar((unsigned char)text[e - 1])) --e;
    return text.substr(b, e - b);
}

namespace {

bool AllDigits(const std::string &s) {
    if (s.empty()) return false;
    for (unsigned char c : s)
        if (!std::isdigit(c)) return false;
    return true;
}

// Expects strings of digits, which the date pattern ensures. 13/02 gives 'D' and 02/13 gives 'M';
// 03/04 gives '?', and so does a pair with both parts above 12.
char DateOrder(const std::string &a, const std::string &b) {
    if (a.size() == 4) return 'Y';
    int first = std::stoi(a), second = std::stoi(b);
    if (first > 12 && second <= 12) return 'D';
    if (second > 12 && first <= 12) return 'M';
    return '?';
}

} // namespace

// The order of the tests decides, since one value can match several patterns. order is written
// only for dates, so the caller sets it beforehand.
Kind ValueKind(const std::string &value, char *order) {
    static const std::regex kNumber(R"([+-]?(\d+(\.\d*)?|\.\d+|\d{1,3}(,\d{3})+(\.\d*)?))");
    static const std::regex kTime(R"(\d{1,2}:\d{2}(:\d{2}(\.\d+)?)?( ?[AaPp][Mm])?)");
    static const std::regex kDate(
        R"((\d{1,4})([/.-])(\d{1,2})\2(\d{1,4})([ T]\d{1,2}:\d{2}(:\d{2}(\.\d+)?)?( ?[AaPp][Mm])?)?)");
    static const std::regex kMonthDate(R"(\d{1,2}-[A-Za-z]{3}-\d{2,4})");
    if (value.empty()) return Kind::Empty;
    unsigned char first = (unsigned char)value[0];
    if (!std::isdigit(first) && first != '+' && first != '-' && first != '.') return Kind::Text;
    // Must come before the number pattern, which would take "007" as well. A single "0" and "0.5"
    // go on to be numbers.
    if (value.size() > 1 && value[0] == '0' && AllDigits(value)) return Kind::Code;
    if (value.size() > 40) return Kind::Text;
    if (std::regex_match(value, kNumber)) return Kind::Number;
    if (std::regex_match(value, kTime)) return Kind::Time;
    std::smatch m;
    if (std::regex_match(value, m, kDate)) {
        const std::string a = m[1].str(), b = m[3].str(), c = m[4].str();
        // The pattern allows one to four digits at either end, so the lengths are narrowed here:
        // 2019-3-5 and 5/3/19 pass, 123/4/5 does not. Day and month ranges are not checked, so
        // 45/99/2020 is still a date.
        bool yearFirst = a.size() == 4 && c.size() <= 2;
        bool yearLast = a.size() <= 2 && (c.size() == 2 || c.size() == 4);
        if (yearFirst || yearLast) {
            if (order != nullptr) *order = DateOrder(a, b);
            return Kind::Date;
        }
    }
    if (std::regex_match(value, kMonthDate)) {
        // The three letters are not compared with month names, and no order is worked out for this
        // form.
        if (order != nullptr) *order = '?';
        return Kind::Date;
    }
    return Kind::Text;
}

// The size and digit test guards the conversions. The day is checked only against 31, so 20240231
// passes while 20241301 does not.
bool LooksLikeCompactDate(const std::string &value) {
    if (value.size() != 8 || !AllDigits(value)) return false;
    int year = std::stoi(value.substr(0, 4)), month = std::stoi(value.substr(4, 2)),
        day = std::stoi(value.substr(6, 2));
    return year >= 1700 && year <= 2200 && month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

} // namespace infer
