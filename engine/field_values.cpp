/*
 * field_values.cpp - the routines that turn a translated line into typed
 * field values: tab expansion, cutting a trimmed field by character
 * positions, inferring whether a field is a time, a number or text, and
 * recognising day-MONTH-year dates. Every character step uses the
 * character set the caller gives (the native one); no state is kept
 * between calls.
 */
#include "engine/field_values.h"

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

/* ExtractColumnText and ExpandTabs, with the single-byte fast path on or
 * off (off: every character goes through the character services). */
template <bool kFast>
uint16_t ExtractColumnTextWith(const char *line, uint16_t first, uint16_t last, char *out, uint16_t outSize,
                               CharsetHandle charset) {
    if (outSize == 0) return 0;
    out[0] = 0;
    /* first 0 starts at position 1 but keeps the number of characters
     * examined; a range ending before it starts is empty. */
    int32_t examine = (int32_t)last - (int32_t)first + 1;
    if (examine <= 0) return 0;

    const char *cursor = line;
    for (uint32_t skip = first > 1 ? first - 1u : 0; skip != 0; --skip) {
        if (*cursor == 0) return 0; /* the line ends before the range */
        if (kFast && IsSingleByte(*cursor))
            ++cursor;
        else
            CharAdvance(&cursor, kStepSkip, charset);
    }

    char *o = out;
    char *lastNonBlank = nullptr;
    const char *outEnd = out + outSize - 1; /* room for the terminator */
    for (int32_t i = 0; i < examine && *cursor != 0; ++i) {
        if (kFast && IsSingleByte(*cursor) && outEnd - o >= 1) {
            bool blank = IsBlankByte(*cursor);
            if (blank && lastNonBlank == nullptr) {
                ++cursor;
                continue;
            }
            if (!blank) lastNonBlank = o;
            *o++ = *cursor++;
            continue;
        }
        bool blank = IsBlank(cursor, charset);
        if (blank && lastNonBlank == nullptr) {
            CharAdvance(&cursor, kStepOne, charset); /* a leading blank */
            continue;
        }
        /* Near the end of out, measure first: the text is cut at a
         * character boundary to fit. No character takes more than 4 bytes. */
        if (outEnd - o < 4 && o + CharSize(cursor, charset) > outEnd) break;
        if (!blank) lastNonBlank = o;
        uint16_t c = CharCopy(&o, cursor, charset);
        if (c == 0) break;
        cursor += c;
    }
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
        if (kFast && IsSingleByte(line[at])) {
            at += 1;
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

template <bool kFast> uint32_t CharPositionWith(const char *line, const char *at, CharsetHandle charset) {
    uint32_t position = 1;
    const char *cursor = line;
    while (cursor < at && *cursor != 0) {
        if (kFast && IsSingleByte(*cursor))
            ++cursor;
        else if (CharAdvance(&cursor, kStepOne, charset) == 0)
            ++cursor;
        ++position;
    }
    return position;
}

} // namespace

uint32_t CharPositionIn(const char *line, const char *at, CharsetHandle charset) {
    return CharPositionWith<true>(line, at, charset);
}

uint32_t CharPositionInStepwise(const char *line, const char *at, CharsetHandle charset) {
    return CharPositionWith<false>(line, at, charset);
}

uint16_t ExtractColumnText(const char *line, uint16_t first, uint16_t last, char *out, uint16_t outSize,
                           CharsetHandle charset) {
    return ExtractColumnTextWith<true>(line, first, last, out, outSize, charset);
}

uint16_t ExtractColumnTextStepwise(const char *line, uint16_t first, uint16_t last, char *out,
                                   uint16_t outSize, CharsetHandle charset) {
    return ExtractColumnTextWith<false>(line, first, last, out, outSize, charset);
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

/* Whether the text holds no ASCII digit and no dash up to its terminator:
 * then no form of time, number or month-name date can read it (each
 * needs a digit; the month-name date needs a dash), so it is text. */
static bool PlainText(const char *text) {
    for (const char *p = text; *p != 0; ++p)
        if ((*p >= '0' && *p <= '9') || *p == '-') return false;
    return true;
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
    while (i < length && text[i] >= '0' && text[i] <= '9') ++i;
    if (i == length) return true;
    before = i;
    if (before == 0 || text[i] != '.' || i + 1 == length) return false;
    for (++i; i < length; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    uint8_t intl[INTL_SIZE];
    MemFill(intl, INTL_SIZE, 0);
    IntlGetSettings(intl, INTL_SIZE);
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
    uint8_t intl[INTL_SIZE];
    MemFill(intl, INTL_SIZE, 0);
    IntlGetSettings(intl, INTL_SIZE);
    TextCopy(IntlField(intl, INTL_DATE_SEPARATOR), "/");
    TextCopy(IntlField(intl, INTL_TIME_SEPARATOR), ":");
    *valueLength = length;

    /* A time attempt that reads a value decides: a text read only in part
     * is text, never a number. */
    const char *cursor = text;
    if (TextToTime(nullptr, 0, &cursor, length, value) == 0) return TimeOrText(cursor, valueLength);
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
