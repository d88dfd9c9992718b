/*
 * text_to_number.cpp - TextToNumber and TextCheckTrailing.
 *
 * A number is an optional sign, digits with optional thousands separators
 * in correct groups of three, an optional decimal part after the
 * conventions' decimal separator, and an optional exponent. What was read
 * is copied in a normal form (ASCII digits, '.', 'e') and converted with
 * std::from_chars, which is exact and does not depend on the C locale.
 */
#include <bit>
#include <charconv>
#include <cstring>
#include <string>

#include "host/hcore.h"
#include "hostapi/platform.h"
#include "intl/intl_internal.h"

static_assert(std::endian::native == std::endian::little, "number values are stored little-endian");

namespace hcore {
namespace {

/* The normal form of what was read: kept in place while it is short (as
 * every number of an import is), in a string beyond that. */
class NormalText {
public:
    void push(char c) {
        if (!big_ && length_ < sizeof small_) {
            small_[length_++] = c;
            return;
        }
        if (!big_) {
            more_.assign(small_, length_);
            big_ = true;
        }
        more_.push_back(c);
    }
    size_t size() const { return big_ ? more_.size() : length_; }
    const char *data() const { return big_ ? more_.data() : small_; }
    /* Drops what was pushed after the first n characters. */
    void cut(size_t n) {
        if (big_)
            more_.resize(n);
        else
            length_ = n;
    }

private:
    char small_[48];
    size_t length_ = 0;
    bool big_ = false;
    std::string more_;
};

void AppendDigits(Scanner &s, NormalText &out) {
    while (s.isDigit()) {
        out.push(char(s.peek()));
        s.setPos(s.pos() + 1);
    }
}

/* The integer part: a run of digits, or 1 to 3 digits followed by groups
 * of a thousands separator and exactly three digits. A separator that
 * does not start a correct group ends the number before it. */
size_t ReadIntegerPart(Scanner &s, const Conventions &c, NormalText &out) {
    const size_t first = s.digitRun();
    AppendDigits(s, out);
    const std::string_view sep = c.thousandsSeparator.view();
    if (first == 0 || first > 3 || sep.empty()) return first;
    size_t total = first;
    for (;;) {
        const size_t mark = s.pos();
        if (!s.match(sep) || s.digitRun() != 3) {
            s.setPos(mark);
            return total;
        }
        AppendDigits(s, out);
        total += 3;
    }
}

/* An exponent: e or E, an optional sign, at least one digit; otherwise
 * nothing is read. */
void ReadExponent(Scanner &s, NormalText &out) {
    const size_t mark = s.pos();
    const size_t kept = out.size();
    const uint8_t e = s.peek();
    if (e != 'e' && e != 'E') return;
    s.setPos(s.pos() + 1);
    out.push('e');
    if (s.peek() == '+' || s.peek() == '-') {
        out.push(char(s.peek()));
        s.setPos(s.pos() + 1);
    }
    if (!s.isDigit()) {
        s.setPos(mark);
        out.cut(kept);
        return;
    }
    AppendDigits(s, out);
}

/* Powers of ten that a double holds exactly. */
constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

/* The value of a plain decimal (an optional sign, digits with at most
 * one '.', nothing else up to length or a zero byte; *read is its
 * length) whose digits make an integer below 2^53 and that
 * has at most 22 decimals: that integer and the power of ten are exact
 * doubles, and one correctly rounded division gives the nearest double
 * to the text, which is what std::from_chars gives. false for every other
 * text (an exponent, more digits), left to std::from_chars. */
bool ExactDecimal(const char *text, size_t length, double *result, size_t *read) {
    auto digitAt = [&](size_t i) { return i < length && text[i] >= '0' && text[i] <= '9'; };
    size_t i = 0;
    const bool negative = length != 0 && text[0] == '-';
    if (length != 0 && (text[0] == '-' || text[0] == '+')) ++i;
    uint64_t mantissa = 0; /* wraps only past 19 digits, refused below */
    const size_t whole = i;
    for (; digitAt(i); ++i) mantissa = mantissa * 10 + uint64_t(text[i] - '0');
    size_t digits = i - whole, decimals = 0;
    if (i < length && text[i] == '.') {
        const size_t fraction = ++i;
        for (; digitAt(i); ++i) mantissa = mantissa * 10 + uint64_t(text[i] - '0');
        decimals = i - fraction;
        digits += decimals;
    }
    if (i < length && text[i] != 0) return false; /* more than a plain decimal */
    if (digits == 0 || digits > 15) return false; /* below 10^15 < 2^53 */
    /* An integer is its own value: no division by 1. */
    const double v = decimals == 0 ? double(mantissa) : double(mantissa) / kExactPowers[decimals];
    *result = negative ? -v : v;
    *read = i;
    return true;
}

/* Reads a number; 0, ERR_CONV_NO_VALUE or ERR_CONV_RANGE. */
Status ReadNumber(Scanner &s, const Conventions &c, double *result, bool fast) {
    NormalText normal;
    s.skipBlanks();
    if (s.peek() == '+' || s.peek() == '-') {
        if (s.peek() == '-') normal.push('-');
        s.setPos(s.pos() + 1);
    }
    size_t digits = ReadIntegerPart(s, c, normal);
    const size_t beforeDecimal = s.pos();
    if (s.match(c.decimalSeparator.view())) {
        normal.push('.');
        const size_t fraction = s.digitRun();
        AppendDigits(s, normal);
        digits += fraction;
        if (digits == 0) s.setPos(beforeDecimal);
    }
    if (digits == 0) return ERR_CONV_NO_VALUE;
    ReadExponent(s, normal);
    size_t read = 0;
    if (fast && ExactDecimal(normal.data(), normal.size(), result, &read)) return 0;
    double v = 0;
    auto [end, ec] = std::from_chars(normal.data(), normal.data() + normal.size(), v);
    if (ec == std::errc::result_out_of_range) return ERR_CONV_RANGE;
    if (ec != std::errc() || end != normal.data() + normal.size()) return ERR_CONV_NO_VALUE;
    *result = v;
    return 0;
}

} // namespace

Status ReadNumberText(const void *settings, const char **cursor, uint16_t length, void *value, bool fast) {
    const Conventions &c = ConventionsOf(settings);
    double v = 0;
    /* A text that is a plain decimal as a whole (up to length or a zero
     * byte), with '.' the decimal separator and a thousands separator
     * that cannot start at a '.', is read to its end by ReadNumber: its
     * value is had at once. */
    if (fast && c.decimalSeparator.view() == "." &&
        (c.thousandsSeparator.length == 0 || c.thousandsSeparator.bytes[0] != '.')) {
        size_t read = 0;
        if (ExactDecimal(*cursor, length, &v, &read)) {
            std::memcpy(value, &v, sizeof v);
            *cursor += read;
            return 0;
        }
    }
    Scanner s(*cursor, length);
    if (Status st = ReadNumber(s, c, &v, fast)) return st;
    std::memcpy(value, &v, sizeof v);
    *cursor = s.at(s.pos());
    return 0;
}

} // namespace hcore

using namespace hcore;

extern "C" Status TextToNumber(const void *settings, uint16_t flags, const char **cursor, uint16_t length,
                               void *value) {
    (void)flags;
    if (Status s = HostFaultPoint("TextToNumber", ERR_CONV_NO_VALUE)) return s;
    if (cursor == nullptr || *cursor == nullptr || value == nullptr) return ERR_BAD_ARGUMENT;
    return ReadNumberText(settings, cursor, length, value, true);
}

extern "C" Status TextCheckTrailing(const char *cursor, uint16_t flags) {
    if (Status s = HostFaultPoint("TextCheckTrailing", ERR_CONV_TRAILING)) return s;
    if (cursor == nullptr) return ERR_BAD_ARGUMENT;
    const uint8_t *p = reinterpret_cast<const uint8_t *>(cursor);
    if (*p == 0) return 0; /* a conversion that read the whole text, as most do */
    if (flags & 0x20) {
        for (;;) {
            const uint16_t n = Utf8Length(p);
            if (*p == 0 || !(Utf8Classify(p, n) & kByteBlank)) break;
            p += n;
        }
    }
    return *p == 0 ? 0 : ERR_CONV_TRAILING;
}
