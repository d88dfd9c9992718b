/*
 * text_to_time.cpp - TextToTime: a numeric date, a time of day, or both,
 * read from a text by the conventions of an IntlSettings record, into the
 * 8-byte time value (Julian day number, hundredths since midnight).
 *
 * Accepted (docs/conversions.md gives the full syntax with examples):
 *   date          D1 sep D2 sep D3 in the record's order (MDY, DMY, YMD),
 *                 month and day of 1 or 2 digits, year of 2 or 4 digits;
 *   ISO date      YYYY-MM-DD, optionally THH:MM or THH:MM:SS;
 *   time          H[H] tsep MM [tsep SS [dec hh]] [blanks AM|PM];
 *   date and time a date, blanks, a time.
 * A plain number never reads as a time: a date needs three parts and a
 * time a separator. Leading blanks are skipped; the cursor is left just
 * after what was read.
 */
#include <cctype>

#include "host/hcore.h"
#include "hostapi/calendar.h"
#include "hostapi/platform.h"
#include "intl/intl_internal.h"

namespace hcore {

bool Scanner::matchIgnoreCase(std::string_view s) {
    if (s.empty() || size_ - pos_ < s.size()) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char a = uint8_t(text_[pos_ + i]), b = uint8_t(s[i]);
        if (a < 0x80 && b < 0x80) {
            if (std::tolower(a) != std::tolower(b)) return false;
        } else if (a != b) {
            return false;
        }
    }
    pos_ += s.size();
    return true;
}

bool Scanner::digits(int minCount, int maxCount, int *value) {
    /* One pass: a run longer than maxCount is known at its next digit. */
    size_t n = 0;
    int v = 0;
    for (; n <= size_t(maxCount) && isDigit(n); ++n) v = v * 10 + (text_[pos_ + n] - '0');
    if (n < size_t(minCount) || n > size_t(maxCount)) return false;
    pos_ += n;
    *value = v;
    return true;
}

size_t Scanner::skipBlanks() {
    const size_t start = pos_;
    while (pos_ < size_) {
        const uint8_t *p = reinterpret_cast<const uint8_t *>(text_ + pos_);
        const uint16_t n = Utf8Length(p, size_ - pos_);
        if (!(Utf8Classify(p, n) & kByteBlank)) break;
        pos_ += n;
    }
    return pos_ - start;
}

namespace {

bool MakeDay(int y, int m, int d, uint32_t *day) {
    if (!CalendarIsDate(y, m, d)) return false;
    *day = CalendarDay(y, m, d);
    return true;
}

/* A year of 2 digits (by the pivot) or 4 digits. */
bool ReadYear(Scanner &s, const Conventions &c, int *year) {
    const size_t n = s.digitRun();
    if (n != 2 && n != 4) return false;
    s.digits(int(n), int(n), year);
    if (n == 2) *year += *year < c.yearPivot ? 2000 : 1900;
    return true;
}

/* A numeric date in the conventions' order and separator. */
bool ReadDate(Scanner &s, const Conventions &c, uint32_t *day) {
    const size_t start = s.pos();
    const std::string_view sep = c.dateSeparator.view();
    int y = 0, m = 0, d = 0;
    bool ok;
    switch (c.order) {
        case INTL_ORDER_DMY:
            ok = s.digits(1, 2, &d) && s.match(sep) && s.digits(1, 2, &m) && s.match(sep) &&
                 ReadYear(s, c, &y);
            break;
        case INTL_ORDER_YMD:
            ok = ReadYear(s, c, &y) && s.match(sep) && s.digits(1, 2, &m) && s.match(sep) &&
                 s.digits(1, 2, &d);
            break;
        default:
            ok = s.digits(1, 2, &m) && s.match(sep) && s.digits(1, 2, &d) && s.match(sep) &&
                 ReadYear(s, c, &y);
            break;
    }
    if (ok && s.isDigit()) ok = false; /* a longer digit run than a part allows */
    if (ok && MakeDay(y, m, d, day)) return true;
    s.setPos(start);
    return false;
}

/* A time of day; ampm: whether an AM/PM word may follow; decimal: the
 * separator before hundredths (empty: no hundredths). */
bool ReadTime(Scanner &s, std::string_view sep, std::string_view decimal, const Conventions *ampm,
              uint32_t *hundredths) {
    const size_t start = s.pos();
    int h = 0, m = 0, sec = 0, hh = 0;
    if (!(s.digits(1, 2, &h) && s.match(sep) && s.digits(2, 2, &m))) {
        s.setPos(start);
        return false;
    }
    size_t mark = s.pos();
    if (s.match(sep) && s.digits(2, 2, &sec)) {
        mark = s.pos();
        int fraction = 0;
        const size_t n = decimal.empty() ? 0 : (s.match(decimal) ? s.digitRun() : 0);
        if ((n == 1 || n == 2) && s.digits(int(n), int(n), &fraction)) {
            hh = n == 1 ? fraction * 10 : fraction;
            mark = s.pos();
        }
    } else {
        sec = 0;
    }
    s.setPos(mark);
    if (ampm != nullptr) {
        const size_t beforeWord = s.pos();
        s.skipBlanks();
        const bool isAm = s.matchIgnoreCase(ampm->am.view());
        const bool isPm = !isAm && s.matchIgnoreCase(ampm->pm.view());
        if (isAm || isPm) {
            if (h < 1 || h > 12) {
                s.setPos(start);
                return false;
            }
            h = (h % 12) + (isPm ? 12 : 0);
        } else {
            s.setPos(beforeWord);
        }
    }
    if (h > 23 || m > 59 || sec > 59) {
        s.setPos(start);
        return false;
    }
    *hundredths = uint32_t(((h * 60 + m) * 60 + sec) * 100 + hh);
    return true;
}

/* YYYY-MM-DD with an optional THH:MM[:SS]. */
bool ReadIsoDate(Scanner &s, uint32_t *day, uint32_t *time) {
    const size_t start = s.pos();
    int y = 0, m = 0, d = 0;
    if (!(s.digits(4, 4, &y) && s.match("-") && s.digits(2, 2, &m) && s.match("-") && s.digits(2, 2, &d) &&
          !s.isDigit() && MakeDay(y, m, d, day))) {
        s.setPos(start);
        return false;
    }
    const size_t afterDate = s.pos();
    if (!(s.match("T") && ReadTime(s, ":", "", nullptr, time))) s.setPos(afterDate);
    return true;
}

/* A time after a date: at least one blank, then the time. */
void ReadTimeAfterDate(Scanner &s, const Conventions &c, uint32_t *time) {
    const size_t mark = s.pos();
    if (s.skipBlanks() == 0 || !ReadTime(s, c.timeSeparator.view(), c.decimalSeparator.view(), &c, time))
        s.setPos(mark);
}

/* The value of the n ASCII digits at text, or -1 when one is no digit. */
int DigitsValue(const char *text, size_t n) {
    int v = 0;
    for (size_t i = 0; i < n; ++i) {
        const unsigned digit = unsigned(uint8_t(text[i])) - unsigned('0');
        if (digit > 9) return -1;
        v = v * 10 + int(digit);
    }
    return v;
}

/* An ISO date that ends the text (YYYY-MM-DD, nothing after it), as a
 * date column of an export holds: what ReadAny reads of such a text
 * whatever the conventions, since no time can follow it. false, the
 * scanner unmoved, for any other text. */
bool IsoDateAlone(Scanner &s, uint32_t *day) {
    if (s.size() - s.pos() != 10) return false;
    const char *text = s.at(s.pos());
    if (text[4] != '-' || text[7] != '-') return false;
    const int y = DigitsValue(text, 4), m = DigitsValue(text + 5, 2), d = DigitsValue(text + 8, 2);
    if (y < 0 || m < 0 || d < 0 || !MakeDay(y, m, d, day)) return false;
    s.setPos(s.pos() + 10);
    return true;
}

bool ReadAny(Scanner &s, const Conventions &c, uint32_t *day, uint32_t *time) {
    if (ReadIsoDate(s, day, time)) {
        if (*time == TIME_NONE) ReadTimeAfterDate(s, c, time);
        return true;
    }
    if (ReadDate(s, c, day)) {
        ReadTimeAfterDate(s, c, time);
        return true;
    }
    return ReadTime(s, c.timeSeparator.view(), c.decimalSeparator.view(), &c, time);
}

} // namespace

Status ReadTimeText(const void *settings, const char **cursor, uint16_t length, void *value, bool fast) {
    Scanner s(*cursor, length);
    s.skipBlanks();
    /* Every form starts with a digit (a date, an ISO date, a time): a text
     * that does not is no time, whatever the conventions. Most fields of
     * an import are such texts, so the fast path looks at no conventions. */
    if (fast && !s.isDigit()) return ERR_CONV_NO_VALUE;
    uint32_t day = TIME_NONE, time = TIME_NONE;
    if (!(fast && IsoDateAlone(s, &day)) && !ReadAny(s, ConventionsOf(settings), &day, &time))
        return ERR_CONV_NO_VALUE;
    RecSet32(value, 0, day);
    RecSet32(value, 4, time);
    *cursor = s.at(s.pos());
    return 0;
}

} // namespace hcore

using namespace hcore;

extern "C" Status TextToTime(const void *settings, uint16_t flags, const char **cursor, uint16_t length,
                             void *value) {
    (void)flags;
    if (Status s = HostFaultPoint("TextToTime", ERR_CONV_NO_VALUE)) return s;
    if (cursor == nullptr || *cursor == nullptr || value == nullptr) return ERR_BAD_ARGUMENT;
    return ReadTimeText(settings, cursor, length, value, true);
}
