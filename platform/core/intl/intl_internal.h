/*
 * intl_internal.h - the international conventions as the conversions use
 * them, decoded from an IntlSettings record (the host's own, or one that
 * a caller filled and changed), and a bounded scanner over a text.
 */
#ifndef HCORE_INTL_INTERNAL_H
#define HCORE_INTL_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "charset/charset_internal.h"
#include "host/host_records.h"

namespace hcore {

/* A short convention text (a separator or an AM/PM word). */
struct ConvText {
    char bytes[INTL_AMPM_ROOM] = {};
    uint8_t length = 0;
    std::string_view view() const { return {bytes, length}; }
};

struct Conventions {
    uint16_t order = INTL_ORDER_MDY;
    uint16_t yearPivot = 50; /* two-digit years below it are 20xx */
    ConvText dateSeparator, timeSeparator, decimalSeparator, thousandsSeparator;
    ConvText am, pm;
};

inline constexpr uint16_t kDefaultYearPivot = 50;

/* Writes the default conventions into a record of INTL_SIZE bytes. */
void FillDefaultRecord(uint8_t *record);

/* The conventions a record states. A record without INTL_FILLED in its
 * leading word, or a text field that is empty or not terminated inside
 * its room, gives the default for that field; so does an order of 3 or a
 * pivot outside 1 to 100. A null record means the host's current ones.
 * The conventions are this thread's last decoding, kept until its next
 * call (a copy outlives that). */
const Conventions &ConventionsOf(const void *record);

/* TextToTime after its argument checks. fast answers a text whose first
 * non-blank character is no digit at once; without it every form is
 * tried, the general path the fast one is checked against. */
Status ReadTimeText(const void *settings, const char **cursor, uint16_t length, void *value, bool fast);

/* TextToNumber after its argument checks. fast converts a short plain
 * decimal by one exact division; without it every number goes through
 * std::from_chars, the general path the fast one is checked against. */
Status ReadNumberText(const void *settings, const char **cursor, uint16_t length, void *value, bool fast);

/* A view of at most length bytes of text, ending before the first zero
 * byte among them, so that nothing past either is ever read. */
class Scanner {
public:
    Scanner(const char *text, uint16_t length) : text_(text), size_(BoundedLength(text, length)) {}

    size_t pos() const { return pos_; }
    size_t size() const { return size_; }
    void setPos(size_t p) { pos_ = p; }
    bool atEnd() const { return pos_ >= size_; }
    uint8_t peek(size_t ahead = 0) const { return pos_ + ahead < size_ ? uint8_t(text_[pos_ + ahead]) : 0; }
    bool isDigit(size_t ahead = 0) const {
        uint8_t b = peek(ahead);
        return b >= '0' && b <= '9';
    }
    /* Consumes s when the text continues with it. */
    bool match(std::string_view s) {
        if (s.empty() || size_ - pos_ < s.size()) return false;
        if (std::memcmp(text_ + pos_, s.data(), s.size()) != 0) return false;
        pos_ += s.size();
        return true;
    }
    /* Consumes s, ASCII letters compared without regard to case. */
    bool matchIgnoreCase(std::string_view s);
    /* Consumes the run of ASCII digits here when its count lies within
     * [minCount, maxCount]; *value gets their value. */
    bool digits(int minCount, int maxCount, int *value);
    /* Number of ASCII digits from here on. */
    size_t digitRun() const {
        size_t n = 0;
        while (isDigit(n)) ++n;
        return n;
    }
    /* Skips native blanks (whole characters only); returns bytes skipped. */
    size_t skipBlanks();
    const char *at(size_t p) const { return text_ + p; }

private:
    static size_t BoundedLength(const char *text, uint16_t length) {
        const void *zero = std::memchr(text, 0, length);
        return zero ? size_t(static_cast<const char *>(zero) - text) : length;
    }
    const char *text_;
    size_t size_;
    size_t pos_ = 0;
};

} // namespace hcore

#endif
