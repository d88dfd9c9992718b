/*
 * text_format.cpp - a bounded printf subset for messages and counts.
 *
 * Conversions: %s %d %ld %u %lu %x %lx %c %%, with a width, the flags '-'
 * (left-justify) and '0' (pad numbers with zeros), and a precision for %s
 * (at most that many bytes, never splitting a character). Anything else,
 * %n included, is never executed: from the first conversion it does not
 * know on, the rest of the format is copied as it stands and no further
 * argument is read, since the layout of the remaining arguments is then
 * unknown. The output never exceeds size - 1 bytes plus a terminator, and
 * a cut never splits a UTF-8 character.
 *
 * Formatting cannot fail, so the service has no fault point.
 */
#include <cassert>
#include <charconv>
#include <cstdarg>
#include <cstring>

#include "host/hcore.h"
#include "text/utf8_boundary.h"

namespace {

constexpr uint32_t kMaxWidth = 1000000;

class Output {
public:
    Output(char *buffer, uint32_t size) : buffer_(buffer), room_(size - 1) {}

    bool full() const { return truncated_; }

    void put(char c) {
        if (length_ < room_)
            buffer_[length_++] = c;
        else
            truncated_ = true;
    }
    /* As many of the n bytes as fit, as put(char) would take them one by one. */
    void put(const char *text, size_t n) {
        const size_t fit = n < room_ - length_ ? n : room_ - length_;
        if (fit != 0) std::memcpy(buffer_ + length_, text, fit);
        length_ += static_cast<uint32_t>(fit);
        if (fit < n) truncated_ = true;
    }
    void pad(char c, uint32_t n) {
        const uint32_t fit = n < room_ - length_ ? n : room_ - length_;
        if (fit != 0) std::memset(buffer_ + length_, c, fit);
        length_ += fit;
        if (fit < n) truncated_ = true;
    }
    /* Terminates the text, first dropping a character the cut split. */
    uint32_t finish() {
        if (truncated_) length_ = static_cast<uint32_t>(hosttext::Utf8CutBefore(buffer_, length_));
        buffer_[length_] = '\0';
        return length_;
    }

private:
    char *buffer_;
    uint32_t room_;
    uint32_t length_ = 0;
    bool truncated_ = false;
};

struct Conversion {
    bool left = false;
    bool zero = false;
    uint32_t width = 0;
    bool hasPrecision = false;
    uint32_t precision = 0;
    bool isLong = false;
    char conversion = 0;
};

uint32_t ReadNumber(const char *&p) {
    uint32_t value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + static_cast<uint32_t>(*p - '0');
        if (value > kMaxWidth) value = kMaxWidth;
        p++;
    }
    return value;
}

/* Parses the conversion after a '%'; false when it is not one we execute. */
bool ParseConversion(const char *&p, Conversion &conv) {
    for (;; p++) {
        if (*p == '-')
            conv.left = true;
        else if (*p == '0')
            conv.zero = true;
        else
            break;
    }
    conv.width = ReadNumber(p);
    if (*p == '.') {
        p++;
        conv.hasPrecision = true;
        conv.precision = ReadNumber(p);
    }
    if (*p == 'l') {
        conv.isLong = true;
        p++;
    }
    conv.conversion = *p;
    switch (conv.conversion) {
        case 'd':
        case 'u':
        case 'x': return !conv.hasPrecision;
        case 's': return !conv.isLong;
        case 'c':
        case '%': return !conv.isLong && !conv.hasPrecision;
        default: return false;
    }
}

void PutField(Output &out, const Conversion &conv, const char *text, size_t n, bool numeric) {
    if (conv.width <= n) {
        out.put(text, n);
        return;
    }
    uint32_t fill = conv.width > n ? static_cast<uint32_t>(conv.width - n) : 0;
    if (conv.left) {
        out.put(text, n);
        out.pad(' ', fill);
        return;
    }
    if (conv.zero && numeric) {
        if (n > 0 && text[0] == '-') {
            out.put('-');
            text++;
            n--;
        }
        out.pad('0', fill);
    } else {
        out.pad(' ', fill);
    }
    out.put(text, n);
}

void PutNumber(Output &out, const Conversion &conv, unsigned long long magnitude, bool negative,
               unsigned base) {
    /* A sign, then the digits (std::to_chars: two at a time for base 10,
     * lower-case letters for 16). 24 bytes hold any of them. */
    char digits[24];
    digits[0] = '-';
    auto [end, ec] = std::to_chars(digits + 1, digits + sizeof digits, magnitude, static_cast<int>(base));
    assert(ec == std::errc());
    (void)ec;
    const char *start = negative ? digits : digits + 1;
    PutField(out, conv, start, static_cast<size_t>(end - start), true);
}

void PutSigned(Output &out, const Conversion &conv, long long value) {
    bool negative = value < 0;
    unsigned long long magnitude =
        negative ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    PutNumber(out, conv, magnitude, negative, 10);
}

void PutText(Output &out, const Conversion &conv, const char *text) {
    if (text == nullptr) text = "(null)";
    size_t n = conv.hasPrecision ? strnlen(text, conv.precision) : std::strlen(text);
    if (conv.hasPrecision && n == conv.precision && text[n] != '\0') n = hosttext::Utf8CutBefore(text, n);
    PutField(out, conv, text, n, false);
}

void Convert(Output &out, const Conversion &conv, va_list &args) {
    switch (conv.conversion) {
        case 'd': PutSigned(out, conv, conv.isLong ? va_arg(args, long) : va_arg(args, int)); break;
        case 'u':
            PutNumber(out, conv, conv.isLong ? va_arg(args, unsigned long) : va_arg(args, unsigned), false,
                      10);
            break;
        case 'x':
            PutNumber(out, conv, conv.isLong ? va_arg(args, unsigned long) : va_arg(args, unsigned), false,
                      16);
            break;
        case 'c': {
            char c = static_cast<char>(va_arg(args, int));
            PutField(out, conv, &c, c == '\0' ? 0 : 1, false);
            break;
        }
        case 's': PutText(out, conv, va_arg(args, const char *)); break;
        case '%': out.put('%'); break;
    }
}

/* A format that is one plain integer conversion and nothing else ("%d",
 * "%ld", "%u", "%lu"; no flag, width or precision), as a count shown
 * after every document is: conv gets it without the general parse. */
bool PlainIntegerFormat(const char *format, Conversion &conv) {
    if (format[0] != '%') return false;
    const char *p = format + 1;
    conv.isLong = *p == 'l';
    if (conv.isLong) p++;
    if ((*p != 'd' && *p != 'u') || p[1] != '\0') return false;
    conv.conversion = *p;
    return true;
}

} // namespace

extern "C" uint32_t TextFormat(char *buffer, uint32_t size, const char *format, ...) {
    if (buffer == nullptr || size == 0) return 0;
    Output out(buffer, size);
    if (format == nullptr) return out.finish();
    va_list args;
    va_start(args, format);
    if (Conversion plain; PlainIntegerFormat(format, plain)) {
        Convert(out, plain, args);
        va_end(args);
        return out.finish();
    }
    for (const char *p = format; *p != '\0' && !out.full(); p++) {
        if (*p != '%') {
            /* The text up to the next conversion, at once. */
            const char *next = std::strchr(p, '%');
            const size_t n = next != nullptr ? size_t(next - p) : std::strlen(p);
            out.put(p, n);
            p += n - 1;
            continue;
        }
        const char *start = p++;
        Conversion conv;
        if (!ParseConversion(p, conv)) {
            out.put(start, std::strlen(start));
            break;
        }
        Convert(out, conv, args);
    }
    va_end(args);
    return out.finish();
}
