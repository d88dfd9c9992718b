/*
 * field_values.cpp - the routines that turn a translated line into typed
 * field values: tab expansion, cutting a trimmed field by character
 * positions, inferring whether a field is a time, a number or text, and
 * recognising day-MONTH-year dates. Every character step uses the
 * character set the caller gives (the native one); no state is kept
 * between calls.
 */
#include "engine/field_values.h"

#include "engine/byte_words.h"

#include "host/host_records.h"

namespace {

const char kMonthTable[] = "JANFEBMARAPRMAYJUNJULAUGSEPOCTNOVDEC";
constexpr uint32_t kRebuildSize = 1536;
constexpr uint16_t kStepOne = 1;
constexpr uint16_t kStepSkip = 0xFFFF;

bool IsBlank(const char *character, CharsetHandle charset) { return CharIsNonBlank(character, charset) == 0; }

/* A byte that is a whole character of the native set (UTF-8) by itself:
 * ASCII other than the first byte of the page-break character. For such
 * a byte the fast paths below answer what the character services would
 * (size 1; blank for space and tab) without calling them. */
inline bool IsSingleByte(char c) { return (unsigned char)c < 0x80 && c != 0x0F; }
inline bool IsBlankByte(char c) { return c == ' ' || c == '\t'; }

/* The byte count of the character at p, without moving p. */
uint16_t CharSize(const char *p, CharsetHandle charset) {
    const char *next = p;
    uint16_t c = CharAdvance(&next, kStepOne, charset);
    return c == 0 ? 1 : c;
}

/* ITEM_TIME when a time was read and only blanks follow it. */
uint16_t TimeOrText(const char *cursor, uint16_t *valueLength) {
    if (TextCheckTrailing(cursor, 0x20) != 0) return ITEM_TEXT;
    *valueLength = VALUE_BUFFER_SIZE;
    return ITEM_TIME;
}

} // namespace

uint16_t TextPrefixWithin(const char *text, uint32_t length, uint32_t room, CharsetHandle charset) {
    uint32_t taken = 0;
    while (taken < length) {
        uint16_t c = CharSize(text + taken, charset);
        if (taken + c > length || taken + c > room) break;
        taken += c;
    }
    return (uint16_t)taken;
}

namespace {

/* Whether all eight bytes of w are single-byte characters other than a
 * zero byte: no byte of 0x80 or above, none 0x0F, none zero. Most words
 * of text have no byte below 0x10 at all: one test answers for them. */
inline bool AllSingleBytes(uint64_t w) {
    if (((w & kHighBits) | HasByteBelow(w, 0x10)) == 0) return true;
    return ((w & kHighBits) | HasByte(w, 0) | HasByte(w, 0x0F)) == 0;
}

/* The number of bytes from p on, at most max, that are single-byte
 * characters other than a zero byte: a whole word at a time while words
 * of them come, then byte by byte. Nothing past p + max is read. */
uint32_t SingleRun(const char *p, uint32_t max) {
    uint32_t n = 0;
    for (; max - n >= 8; n += 8) {
        uint64_t w;
        __builtin_memcpy(&w, p + n, 8);
        if (!AllSingleBytes(w)) break;
    }
    while (n < max && p[n] != 0 && IsSingleByte(p[n])) ++n;
    return n;
}

inline uint32_t Smaller(uint32_t a, uint32_t b) { return a < b ? a : b; }

/* Copies a run of single-byte characters (the whole run examined) into
 * out at *o, as the character-by-character path would: leading blanks
 * are dropped while nothing is copied, and the copy stops where out is
 * full. Returns the bytes of the run passed; *full when out filled up
 * before the run's end. */
uint32_t CopySingleRun(const char *run, uint32_t n, char **o, const char *outEnd, char **lastNonBlank,
                       bool *full) {
    uint32_t k = 0;
    if (*lastNonBlank == nullptr)
        while (k < n && IsBlankByte(run[k])) ++k;
    uint32_t take = n - k;
    uint32_t room = (uint32_t)(outEnd - *o);
    *full = take > room;
    if (*full) take = room;
    char *to = *o;
    for (uint32_t j = 0; j < take; ++j) to[j] = run[k + j];
    for (uint32_t j = take; j > 0; --j) {
        if (!IsBlankByte(to[j - 1])) {
            *lastNonBlank = to + j - 1;
            break;
        }
    }
    *o = to + take;
    return k + take;
}

/* ExtractColumnText of a line of single-byte characters, where a
 * character is a byte: the bytes of the range from the first non-blank
 * one on, as many as fit, are copied, and the terminator follows the
 * last non-blank byte copied (what the character steps leave in out). */
uint16_t ExtractSingleBytes(LinePlace *place, uint32_t from, uint32_t examine, char *out, uint16_t outSize) {
    uint32_t start = from - 1;
    if (start >= place->length) {
        place->offset = place->length;
        place->position = place->length + 1;
        return 0;
    }
    const char *text = place->line + start;
    uint32_t count = Smaller(examine, place->length - start);
    uint32_t k = 0;
    while (k < count && IsBlankByte(text[k])) ++k;
    uint32_t take = Smaller(count - k, (uint32_t)outSize - 1);
    MemCopy(text + k, out, take);
    uint32_t kept = take;
    while (kept > 0 && IsBlankByte(out[kept - 1])) --kept;
    out[kept] = 0;
    place->offset = start + k + take;
    place->position = place->offset + 1;
    return (uint16_t)kept;
}

/* ExtractColumnText from a place, with the single-byte fast paths on or
 * off (off: every character goes through the character services). */
template <bool kFast>
uint16_t ExtractColumnTextWith(LinePlace *place, uint16_t first, uint16_t last, char *out, uint16_t outSize,
                               CharsetHandle charset) {
    if (outSize == 0) return 0;
    out[0] = 0;
    /* first 0 starts at position 1 but keeps the number of characters
     * examined; a range ending before it starts is empty. */
    int32_t examine = (int32_t)last - (int32_t)first + 1;
    if (examine <= 0) return 0;

    uint32_t from = first > 1 ? first : 1u;
    if (kFast && place->singleBytes) return ExtractSingleBytes(place, from, (uint32_t)examine, out, outSize);
    if (place->position > from) {
        place->offset = 0;
        place->position = 1;
    }
    const char *line = place->line;
    const char *lineEnd = line + place->length;
    const char *cursor = line + place->offset;
    uint32_t position = place->position;
    while (position < from) {
        if (*cursor == 0) break; /* the line ends before the range */
        if (kFast) {
            uint32_t run = SingleRun(cursor, Smaller(from - position, (uint32_t)(lineEnd - cursor)));
            if (run != 0) {
                cursor += run;
                position += run;
                continue;
            }
        }
        CharAdvance(&cursor, kStepSkip, charset);
        ++position;
    }
    place->offset = (uint32_t)(cursor - line);
    place->position = position;
    if (position < from) return 0;

    char *o = out;
    char *lastNonBlank = nullptr;
    const char *outEnd = out + outSize - 1; /* room for the terminator */
    int32_t i = 0;
    while (i < examine && *cursor != 0) {
        if (kFast) {
            uint32_t run = SingleRun(cursor, Smaller((uint32_t)(examine - i), (uint32_t)(lineEnd - cursor)));
            if (run != 0) {
                bool full = false;
                uint32_t passed = CopySingleRun(cursor, run, &o, outEnd, &lastNonBlank, &full);
                cursor += passed;
                i += (int32_t)passed;
                if (full) break;
                continue;
            }
        }
        bool blank = IsBlank(cursor, charset);
        if (blank && lastNonBlank == nullptr) {
            CharAdvance(&cursor, kStepOne, charset); /* a leading blank */
            ++i;
            continue;
        }
        /* Near the end of out, measure first: the text is cut at a
         * character boundary to fit. No character takes more than 4 bytes. */
        if (outEnd - o < 4 && o + CharSize(cursor, charset) > outEnd) break;
        if (!blank) lastNonBlank = o;
        uint16_t c = CharCopy(&o, cursor, charset);
        if (c == 0) break;
        cursor += c;
        ++i;
    }
    place->offset = (uint32_t)(cursor - line);
    place->position = from + (uint32_t)i;
    if (lastNonBlank == nullptr) {
        out[0] = 0;
        return 0;
    }
    /* Drop the blanks copied after the last non-blank character. */
    const char *end = lastNonBlank;
    if (kFast && IsSingleByte(*end))
        ++end;
    else
        CharAdvance(&end, kStepOne, charset);
    char *terminator = out + (end - out);
    *terminator = 0;
    return (uint16_t)(terminator - out);
}

template <bool kFast>
uint16_t ExpandTabsWith(char *line, uint16_t capacity, uint16_t tabWidth, CharsetHandle charset) {
    if (tabWidth == 0) tabWidth = 1;
    uint32_t length = TextLength(line);
    uint32_t room = (capacity != 0 && length < (uint32_t)capacity - 1) ? capacity - 1 - length : 0;
    uint32_t original = length; /* bytes to examine: the text as it came */
    uint32_t examined = 0;
    uint32_t at = 0;
    while (examined < original) {
        if (kFast && line[at] != '\t') {
            /* A tab byte is always a character of its own, never part of
             * one: the characters up to the next tab are passed at once.
             * The bytes from at to the end are the ones not examined. */
            const char *tab = TextFindChar(line + at, '\t');
            if (tab == nullptr) break;
            uint32_t skip = (uint32_t)(tab - (line + at));
            at += skip;
            examined += skip;
            continue;
        }
        if (line[at] == '\t') {
            line[at] = ' ';
            uint32_t column = at + 1; /* the tab's own 1-based column */
            uint32_t n = tabWidth - (column % tabWidth) - 1;
            if (n > room) n = room;
            if (n != 0) {
                /* The rest of the line, terminator included, moves up. */
                MemCopy(line + column, line + column + n, length - column + 1);
                MemFill(line + column, n, ' ');
                room -= n;
                length += n;
            }
            at = column + n;
            examined += 1;
            continue;
        }
        const char *cursor = line + at;
        uint32_t c = CharAdvance(&cursor, kStepSkip, charset);
        if (c == 0) c = 1;
        if (c > original - examined) c = original - examined;
        at += c;
        examined += c;
    }
    return (uint16_t)length;
}

/* Steps the characters from cursor (at position) up to at or the first
 * zero byte; returns the position reached, *reached the boundary. */
template <bool kFast>
uint32_t StepPositions(const char *cursor, uint32_t position, const char *at, const char **reached,
                       CharsetHandle charset) {
    while (cursor < at && *cursor != 0) {
        if (kFast) {
            uint32_t run = SingleRun(cursor, (uint32_t)(at - cursor));
            if (run != 0) {
                cursor += run;
                position += run;
                continue;
            }
        }
        if (CharAdvance(&cursor, kStepOne, charset) == 0) ++cursor;
        ++position;
    }
    *reached = cursor;
    return position;
}

template <bool kFast> uint32_t CharPositionWith(const char *line, const char *at, CharsetHandle charset) {
    const char *reached = line;
    return StepPositions<kFast>(line, 1, at, &reached, charset);
}

inline char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }
inline char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c; }

/* The first byte from p up to end that is a, b or c (eight bytes at a
 * time), or null. */
inline const char *FindByteOf(const char *p, const char *end, char a, char b, char c) {
    for (; end - p >= 8; p += 8) {
        uint64_t w;
        __builtin_memcpy(&w, p, 8);
        if ((HasByte(w, (uint8_t)a) | HasByte(w, (uint8_t)b) | HasByte(w, (uint8_t)c)) != 0) break;
    }
    for (; p < end; ++p)
        if (*p == a || *p == b || *p == c) return p;
    return nullptr;
}

/* Whether quote's quoteLength bytes stand at offset at of line. */
bool QuoteStandsAt(const char *line, uint32_t length, uint32_t at, const char *quote, uint16_t quoteLength) {
    if (at + quoteLength > length) return false;
    for (uint32_t i = 0; i < quoteLength; ++i)
        if (line[at + i] != quote[i]) return false;
    return true;
}

} // namespace

void CharCounterBegin(CharCounter *counter, const char *line, uint32_t bound) {
    counter->line = line;
    counter->singles = SingleRun(line, bound);
    counter->cursor = line + counter->singles;
    counter->position = counter->singles + 1;
}

uint32_t CharCounterAt(CharCounter *counter, const char *at, CharsetHandle charset) {
    const char *singlesEnd = counter->line + counter->singles;
    if (at <= singlesEnd) return (uint32_t)(at - counter->line) + 1;
    if (at < counter->cursor) {
        counter->cursor = singlesEnd;
        counter->position = counter->singles + 1;
    }
    counter->position =
        StepPositions<true>(counter->cursor, counter->position, at, &counter->cursor, charset);
    return counter->position;
}

const char *FindDelimiterStepwise(const char *start, const char *lineEnd, const char *delimiter,
                                  uint16_t delimiterLength, bool *found, CharsetHandle charset) {
    const char *cursor = start;
    bool untilEnd = delimiter == nullptr || delimiter[0] == 0;
    while (*cursor != 0) {
        /* The delimiter can only begin where the line still holds all of
         * its bytes; the comparison never reads past the line. */
        if (!untilEnd && cursor + delimiterLength <= lineEnd &&
            TextCompareN(delimiter, cursor, delimiterLength, 1) != 0) {
            *found = true;
            return cursor;
        }
        if (CharAdvance(&cursor, kStepOne, charset) == 0) break;
    }
    *found = untilEnd;
    return cursor;
}

const char *FindDelimiter(const char *start, const char *lineEnd, const char *delimiter,
                          uint16_t delimiterLength, bool *found, CharsetHandle charset) {
    bool untilEnd = delimiter == nullptr || delimiter[0] == 0;
    char first = untilEnd ? (char)0 : delimiter[0];
    /* A delimiter led by a byte of 0x80 or above, or by the page-break
     * character's first byte, is found by the steps. */
    if (start > lineEnd || (uint8_t)first >= 0x80 || (uint8_t)first == PAGE_BREAK_BYTE_1 ||
        (!untilEnd && delimiterLength == 0))
        return FindDelimiterStepwise(start, lineEnd, delimiter, delimiterLength, found, charset);
    /* One pass over the line, its terminator included, for the zero byte
     * that ends the steps and for the delimiter's first byte in either
     * case. */
    const char *end = lineEnd + 1;
    if (untilEnd) {
        const char *zero = (const char *)__builtin_memchr(start, 0, (size_t)(end - start));
        if (zero == nullptr)
            return FindDelimiterStepwise(start, lineEnd, delimiter, delimiterLength, found, charset);
        *found = true;
        return zero;
    }
    char lower = LowerAscii(first), upper = UpperAscii(first);
    if (delimiterLength == 1 && lower == upper) {
        /* A delimiter of one byte that is no letter: one byte to look for
         * besides the zero byte. */
        for (const char *p = start;; ++p) {
            p = FindEitherByte(p, end, first, 0);
            /* No zero byte up to the line's end, or the delimiter only on
             * the line's terminator: the steps decide. */
            if (p == nullptr || (p == lineEnd && *p != 0))
                return FindDelimiterStepwise(start, lineEnd, delimiter, delimiterLength, found, charset);
            if (*p == 0) {
                *found = false;
                return p;
            }
            if (BeginsCharacter(start, p)) {
                *found = true;
                return p;
            }
        }
    }
    for (const char *p = start;; ++p) {
        p = FindByteOf(p, end, lower, upper, 0);
        /* No zero byte up to the line's end: the steps go on past it. */
        if (p == nullptr)
            return FindDelimiterStepwise(start, lineEnd, delimiter, delimiterLength, found, charset);
        if (*p == 0) {
            *found = untilEnd;
            return p;
        }
        if (!BeginsCharacter(start, p)) continue;
        if ((uint32_t)(lineEnd - p) < delimiterLength) {
            /* From here on the delimiter no longer fits within the line. */
            const char *zero = (const char *)__builtin_memchr(p, 0, (size_t)(end - p));
            if (zero == nullptr)
                return FindDelimiterStepwise(start, lineEnd, delimiter, delimiterLength, found, charset);
            *found = false;
            return zero;
        }
        if (delimiterLength == 1 || TextCompareN(delimiter, p, delimiterLength, 1) != 0) {
            *found = true;
            return p;
        }
    }
}

uint32_t FindQuoteByteStepwise(const char *line, uint32_t length, uint32_t at, const char *quote,
                               uint16_t quoteLength, CharsetHandle charset) {
    uint32_t i = at;
    const char first = quote[0];
    while (i < length && line[i] != first) {
        const char *cursor = line + i;
        uint32_t c = CharAdvance(&cursor, kStepOne, charset);
        i += c != 0 ? c : 1;
    }
    if (i > length) i = length;
    /* A multi-byte quote whose first byte is not followed by the rest is
     * text: at least one character is passed. */
    if (i == at && !QuoteStandsAt(line, length, i, quote, quoteLength)) {
        const char *cursor = line + i;
        uint32_t c = CharAdvance(&cursor, kStepOne, charset);
        i += c != 0 ? c : 1;
    }
    return i;
}

uint32_t FindQuoteByte(const char *line, uint32_t length, uint32_t at, const char *quote,
                       uint16_t quoteLength, CharsetHandle charset) {
    const char first = quote[0];
    if (quoteLength != 1 || (uint8_t)first >= 0x80 || (uint8_t)first == PAGE_BREAK_BYTE_1 || at >= length)
        return FindQuoteByteStepwise(line, length, at, quote, quoteLength, charset);
    const char *start = line + at;
    const char *end = line + length;
    for (const char *p = start; p < end; ++p) {
        p = (const char *)__builtin_memchr(p, first, (size_t)(end - p));
        if (p == nullptr) break;
        if (BeginsCharacter(start, p)) return (uint32_t)(p - line);
    }
    return length;
}

uint32_t CharPositionIn(const char *line, const char *at, CharsetHandle charset) {
    return CharPositionWith<true>(line, at, charset);
}

uint32_t CharPositionInStepwise(const char *line, const char *at, CharsetHandle charset) {
    return CharPositionWith<false>(line, at, charset);
}

void LinePlaceBegin(LinePlace *place, const char *line, uint32_t bound) {
    uint32_t single = SingleRun(line, bound);
    uint32_t length = single;
    while (length < bound && line[length] != 0) ++length;
    place->line = line;
    place->length = length;
    place->offset = 0;
    place->position = 1;
    place->singleBytes = single == length;
}

uint16_t ExtractColumnText(const char *line, uint16_t first, uint16_t last, char *out, uint16_t outSize,
                           CharsetHandle charset) {
    LinePlace place;
    LinePlaceBegin(&place, line, TextLength(line));
    return ExtractColumnTextWith<true>(&place, first, last, out, outSize, charset);
}

uint16_t ExtractColumnTextFrom(LinePlace *place, uint16_t first, uint16_t last, char *out, uint16_t outSize,
                               CharsetHandle charset) {
    /* A line of single-byte characters needs none of the set-up of the
     * character steps. */
    int32_t examine = (int32_t)last - (int32_t)first + 1;
    if (place->singleBytes && outSize != 0 && examine > 0) {
        out[0] = 0;
        return ExtractSingleBytes(place, first > 1 ? first : 1u, (uint32_t)examine, out, outSize);
    }
    return ExtractColumnTextWith<true>(place, first, last, out, outSize, charset);
}

uint16_t ExtractColumnTextStepwise(const char *line, uint16_t first, uint16_t last, char *out,
                                   uint16_t outSize, CharsetHandle charset) {
    LinePlace place;
    LinePlaceBegin(&place, line, TextLength(line));
    return ExtractColumnTextWith<false>(&place, first, last, out, outSize, charset);
}

uint16_t ExpandTabs(char *line, uint16_t capacity, uint16_t tabWidth, CharsetHandle charset) {
    return ExpandTabsWith<true>(line, capacity, tabWidth, charset);
}

uint16_t ExpandTabsStepwise(char *line, uint16_t capacity, uint16_t tabWidth, CharsetHandle charset) {
    return ExpandTabsWith<false>(line, capacity, tabWidth, charset);
}

int ParseMonthNameDate(const char *text, uint8_t *value) {
    const char *dash1 = TextFindChar(text, '-');
    if (dash1 == nullptr) return 0;
    const char *dash2 = TextFindChar(dash1 + 1, '-');
    if (dash2 == nullptr) return 0;
    /* A month needs three letters before the second dash; comparing
     * fewer bytes would read past the text's end. */
    if (dash2 - dash1 - 1 < 3) return 0;

    uint32_t dayLength = (uint32_t)(dash1 - text);
    for (int m = 0; m < 12; ++m) {
        if (TextCompareN(kMonthTable + 3 * m, dash1 + 1, 3, 1) == 0) continue;

        uint8_t intl[INTL_SIZE];
        MemFill(intl, INTL_SIZE, 0);
        IntlGetSettings(intl, INTL_SIZE);
        const char *sep = IntlFieldC(intl, INTL_DATE_SEPARATOR);
        uint32_t sepLength = TextLength(sep);
        if (sepLength >= INTL_SEPARATOR_ROOM) sepLength = INTL_SEPARATOR_ROOM - 1;

        /* month (2 digits at most), two separators, the day, the year (4
         * bytes at most) and a terminator must fit the rebuild buffer: a
         * longer day part is no month-name date. */
        if (2 + 2 * sepLength + dayLength + 4 + 1 > kRebuildSize) return 0;
        char rebuilt[kRebuildSize];
        char *p = IntegerToText((uint32_t)m + 1, rebuilt);
        p = (char *)MemCopy(sep, p, sepLength);
        p = (char *)MemCopy(text, p, dayLength);
        p = (char *)MemCopy(sep, p, sepLength);
        TextCopyN(p, dash2 + 1, 4);

        /* 0x0020 alone: month-day-year, and the defaults for the rest. */
        IntlSetFlags(intl, INTL_FILLED);
        const char *cursor = rebuilt;
        uint32_t rebuiltLength = TextLength(rebuilt);
        if (TextToTime(intl, 0, &cursor, (uint16_t)rebuiltLength, value) == 0 &&
            TextCheckTrailing(cursor, 0x20) == 0)
            return 1;
    }
    return 0;
}

/* The host's conventions record; all zero when it cannot be had (as a
 * record zeroed before the call and left so). */
static void HostConventions(uint8_t *intl) {
    if (IntlGetSettings(intl, INTL_SIZE) != 0) MemFill(intl, INTL_SIZE, 0);
}

inline bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

/* Whether a look at the text up to its terminator shows that no form of
 * time, number or month-name date can read it, so that it is text:
 *  - it holds no ASCII digit and no dash (each form needs a digit, the
 *    month-name date a dash); or
 *  - it starts with an ASCII letter, holds at most one dash, and the
 *    host's decimal separator does not start with that letter: a time
 *    form starts with a digit after the blanks, a month-name date needs
 *    two dashes, and a number starts with a sign, a digit or the decimal
 *    separator. (Where the conventions replace an unusable separator by
 *    the default '.', which is no letter, comparing the record's own can
 *    only send the text on to the general path.) */
static bool PlainText(const char *text) {
    const char lead = text[0];
    if (!IsAsciiLetter(lead)) {
        for (const char *p = text; *p != 0; ++p)
            if (IsAsciiDigit(*p) || *p == '-') return false;
        return true;
    }
    bool digit = false;
    int dashes = 0;
    for (const char *p = text; *p != 0; ++p) {
        if (IsAsciiDigit(*p))
            digit = true;
        else if (*p == '-' && ++dashes > 1)
            return false;
    }
    if (!digit && dashes == 0) return true;
    uint8_t intl[INTL_SIZE];
    HostConventions(intl);
    return IntlFieldC(intl, INTL_DECIMAL_SEPARATOR)[0] != lead;
}

/* Whether the text is its length of ASCII digits, optionally with one
 * '.' between two runs of them, and nothing more. No time form reads
 * such a text unless the host's time separator starts with '.' (a date
 * needs two separators, an ISO date a dash, a time a separator after its
 * hour; every part takes a whole digit run), and with no dash it is no
 * month-name date: only the number attempt can read it. */
static bool PlainDecimal(const char *text, uint16_t length) {
    if (length == 0 || text[length] != 0) return false;
    uint16_t i = 0, before = 0;
    while (i < length && IsAsciiDigit(text[i])) ++i;
    if (i == length) return true;
    before = i;
    if (before == 0 || text[i] != '.' || i + 1 == length) return false;
    for (++i; i < length; ++i)
        if (!IsAsciiDigit(text[i])) return false;
    uint8_t intl[INTL_SIZE];
    HostConventions(intl);
    return IntlFieldC(intl, INTL_TIME_SEPARATOR)[0] != '.';
}

uint16_t InferItemType(const char *text, uint16_t length, uint16_t *valueLength, uint8_t *value) {
    *valueLength = length;
    if (PlainText(text)) return ITEM_TEXT;
    if (!PlainDecimal(text, length)) return InferItemTypeGeneral(text, length, valueLength, value);
    const char *cursor = text;
    if (TextToNumber(nullptr, 0, &cursor, length, value) != 0) return ITEM_TEXT;
    if (TextCheckTrailing(cursor, 0x20) != 0) return ITEM_TEXT;
    *valueLength = VALUE_BUFFER_SIZE;
    return ITEM_NUMBER;
}

uint16_t InferItemTypeGeneral(const char *text, uint16_t length, uint16_t *valueLength, uint8_t *value) {
    *valueLength = length;

    /* A time attempt that reads a value decides: a text read only in part
     * is text, never a number. The second attempt takes the host's
     * conventions with '/' and ':' as the separators. */
    const char *cursor = text;
    if (TextToTime(nullptr, 0, &cursor, length, value) == 0) return TimeOrText(cursor, valueLength);
    uint8_t intl[INTL_SIZE];
    MemFill(intl, INTL_SIZE, 0);
    IntlGetSettings(intl, INTL_SIZE);
    TextCopy(IntlField(intl, INTL_DATE_SEPARATOR), "/");
    TextCopy(IntlField(intl, INTL_TIME_SEPARATOR), ":");
    cursor = text;
    if (TextToTime(intl, 0, &cursor, length, value) == 0) return TimeOrText(cursor, valueLength);

    if (ParseMonthNameDate(text, value)) {
        *valueLength = VALUE_BUFFER_SIZE;
        return ITEM_TIME;
    }

    cursor = text;
    if (TextToNumber(nullptr, 0, &cursor, length, value) != 0) return ITEM_TEXT;
    if (TextCheckTrailing(cursor, 0x20) != 0) return ITEM_TEXT;
    *valueLength = VALUE_BUFFER_SIZE;
    return ITEM_NUMBER;
}
