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

void AppendDigits(Scanner &s, std::string &out) {
    while (s.isDigit()) {
        out.push_back(char(s.peek()));
        s.setPos(s.pos() + 1);
    }
}

/* The integer part: a run of digits, or 1 to 3 digits followed by groups
 * of a thousands separator and exactly three digits. A separator that
 * does not start a correct group ends the number before it. */
size_t ReadIntegerPart(Scanner &s, const Conventions &c, std::string &out) {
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
void ReadExponent(Scanner &s, std::string &out) {
    const size_t mark = s.pos();
    const uint8_t e = s.peek();
    if (e != 'e' && e != 'E') return;
    s.setPos(s.pos() + 1);
    std::string part = "e";
    if (s.peek() == '+' || s.peek() == '-') {
        part.push_back(char(s.peek()));
        s.setPos(s.pos() + 1);
    }
    if (!s.isDigit()) {
        s.setPos(mark);
        return;
    }
    AppendDigits(s, part);
    out += part;
}

/* Reads a number; 0, ERR_CONV_NO_VALUE or ERR_CONV_RANGE. */
Status ReadNumber(Scanner &s, const Conventions &c, double *result) {
    std::string normal;
    s.skipBlanks();
    if (s.peek() == '+' || s.peek() == '-') {
        if (s.peek() == '-') normal.push_back('-');
        s.setPos(s.pos() + 1);
    }
    size_t digits = ReadIntegerPart(s, c, normal);
    const size_t beforeDecimal = s.pos();
    if (s.match(c.decimalSeparator.view())) {
        normal.push_back('.');
        const size_t fraction = s.digitRun();
        AppendDigits(s, normal);
        digits += fraction;
        if (digits == 0) s.setPos(beforeDecimal);
    }
    if (digits == 0) return ERR_CONV_NO_VALUE;
    ReadExponent(s, normal);
    double v = 0;
    auto [end, ec] = std::from_chars(normal.data(), normal.data() + normal.size(), v);
    if (ec == std::errc::result_out_of_range) return ERR_CONV_RANGE;
    if (ec != std::errc() || end != normal.data() + normal.size()) return ERR_CONV_NO_VALUE;
    *result = v;
    return 0;
}

} // namespace
} // namespace hcore

using namespace hcore;

extern "C" Status TextToNumber(const void *settings, uint16_t flags, const char **cursor, uint16_t length,
                               void *value) {
    (void)flags;
    if (Status s = HostFaultPoint("TextToNumber", ERR_CONV_NO_VALUE)) return s;
    if (cursor == nullptr || *cursor == nullptr || value == nullptr) return ERR_BAD_ARGUMENT;
    const Conventions c = ConventionsOf(settings);
    Scanner s(*cursor, length);
    double v = 0;
    if (Status st = ReadNumber(s, c, &v)) return st;
    std::memcpy(value, &v, sizeof v);
    *cursor = s.at(s.pos());
    return 0;
}

extern "C" Status TextCheckTrailing(const char *cursor, uint16_t flags) {
    if (Status s = HostFaultPoint("TextCheckTrailing", ERR_CONV_TRAILING)) return s;
    if (cursor == nullptr) return ERR_BAD_ARGUMENT;
    const uint8_t *p = reinterpret_cast<const uint8_t *>(cursor);
    if (flags & 0x20) {
        for (;;) {
            const uint16_t n = Utf8Length(p);
            if (*p == 0 || !(Utf8Classify(p, n) & kByteBlank)) break;
            p += n;
        }
    }
    return *p == 0 ? 0 : ERR_CONV_TRAILING;
}
