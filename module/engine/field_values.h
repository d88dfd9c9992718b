/*
 * field_values.h - the routines that turn a translated line into typed
 * field values: tab expansion, cutting a trimmed field by character
 * positions, and inferring whether a field is a time, a number or text.
 * Characters are stepped in the character set the caller gives (the
 * native one).
 */
#ifndef ENGINE_FIELD_VALUES_H
#define ENGINE_FIELD_VALUES_H

#include <cassert>

#include "engine/byte_words.h"
#include "host/hcore.h"
#include "tabfilter.h"

#define FIELD_BUFFER_SIZE 1536
#define VALUE_BUFFER_SIZE 8
#define TAB_WIDTH         TABULAR_TAB_WIDTH

/* A place in a line that is cut into fields: the byte offset of a
 * character boundary and that character's 1-based position. Cutting the
 * fields of one line left to right, each cut steps on from where the one
 * before it stopped instead of from the line's start; a cut that starts
 * before the place steps from the start again. */
struct LinePlace {
    const char *line;
    uint32_t length; /* bytes before the line's first zero byte */
    uint32_t offset;
    uint32_t position;
    /* Every byte of the line is a character of one byte: positions are
     * byte offsets plus one. */
    bool singleBytes;
};

/* A place at the start of line, which ends at its first zero byte or
 * after bound bytes, whichever comes first (nothing past them is read);
 * the line must not change while the place is used. */
void LinePlaceBegin(LinePlace *place, const char *line, uint32_t bound);

/* Copies the characters at positions first to last (1-based, inclusive;
 * first 0 counts as 1 with the same number of characters examined) of
 * line into out without their leading and trailing blanks. out has room
 * for outSize bytes: the text is cut at a character boundary to fit.
 * Returns the byte length of out's text. */
uint16_t ExtractColumnText(const char *line, uint16_t first, uint16_t last, char *out, uint16_t outSize,
                           CharsetHandle charset);
/* The same, stepping from place, which is left where the cut stopped. */
uint16_t ExtractColumnTextFrom(LinePlace *place, uint16_t first, uint16_t last, char *out, uint16_t outSize,
                               CharsetHandle charset);

/* Replaces each tab of line by blanks up to the next tab stop, in place,
 * never growing the line past capacity - 1 bytes. Returns the new length. */
uint16_t ExpandTabs(char *line, uint16_t capacity, uint16_t tabWidth, CharsetHandle charset);
/* The same two, every character through the character services: the
 * general paths the fast ones above are checked against. */
uint16_t ExtractColumnTextStepwise(const char *line, uint16_t first, uint16_t last, char *out,
                                   uint16_t outSize, CharsetHandle charset);
uint16_t ExpandTabsStepwise(char *line, uint16_t capacity, uint16_t tabWidth, CharsetHandle charset);

/* The 1-based character position of the byte at of line (at most one
 * past its last character), and the same with every character through
 * the character services. */
uint32_t CharPositionIn(const char *line, const char *at, CharsetHandle charset);
uint32_t CharPositionInStepwise(const char *line, const char *at, CharsetHandle charset);

/* Character positions in one line asked for in rising byte order, as a
 * trace asks for the spans of a line's fields left to right: each count
 * steps on from where the one before it stopped, and one asked for before
 * that place counts from the line's start again. The line must not change
 * while the counter is used. */
struct CharCounter {
    const char *line;
    uint32_t singles;   /* the line's first bytes that are characters of one byte each */
    const char *cursor; /* a character boundary the steps reached, singles or more bytes in */
    uint32_t position;  /* the character position of cursor */
};

/* A counter of line, whose bytes up to bound (or its first zero byte) are
 * looked at once for the run of single-byte characters that begins it:
 * positions within that run need no steps. */
void CharCounterBegin(CharCounter *counter, const char *line, uint32_t bound);
/* A counter of a line whose length bytes are all characters of one
 * byte (none of them zero), as the caller knows without looking. */
inline void CharCounterBeginSingles(CharCounter *counter, const char *line, uint32_t length) {
    counter->line = line;
    counter->singles = length;
    counter->cursor = line + length;
    counter->position = length + 1;
}
/* CharPositionIn(counter's line, at). */
uint32_t CharCounterAt(CharCounter *counter, const char *at, CharsetHandle charset);

/* The end of a delimited field that begins at start, in a line that ends
 * at lineEnd: where delimiter (delimiterLength bytes, letters in either
 * case) next begins a character, the whole delimiter within the line, and
 * *found true; or, with no delimiter before the first zero byte from
 * start, that zero byte and *found false. An empty delimiter (null or
 * beginning with a zero byte) ends the field at the first zero byte,
 * *found true. Characters are stepped in the native set; the byte at
 * lineEnd is read (a line's terminator), none after it unless the line
 * holds no zero byte up to there. */
const char *FindDelimiter(const char *start, const char *lineEnd, const char *delimiter,
                          uint16_t delimiterLength, bool *found, CharsetHandle charset);
/* The byte offset, from at on, of the first character of line (length
 * bytes) that begins with the first byte of quote (quoteLength bytes),
 * or length when none does; at least one character is passed when that
 * byte is not followed by the rest of the quote. */
uint32_t FindQuoteByte(const char *line, uint32_t length, uint32_t at, const char *quote,
                       uint16_t quoteLength, CharsetHandle charset);
/* The same two, every character through the character services: the
 * general paths the fast ones above are checked against. */
const char *FindDelimiterStepwise(const char *start, const char *lineEnd, const char *delimiter,
                                  uint16_t delimiterLength, bool *found, CharsetHandle charset);
uint32_t FindQuoteByteStepwise(const char *line, uint32_t length, uint32_t at, const char *quote,
                               uint16_t quoteLength, CharsetHandle charset);

/* A byte below 0x80 other than 0x0F, found at p at or after start, where
 * stepping from start began: whether it begins a character. No such byte
 * continues a multi-byte character; only the second byte of the
 * page-break character, right after its first, is part of one (a 0x0F
 * before p always begins a character, as it is no page break's second
 * byte). */
inline bool BeginsCharacter(const char *start, const char *p) {
    return p == start || (uint8_t)p[-1] != PAGE_BREAK_BYTE_1 || (uint8_t)p[0] != PAGE_BREAK_BYTE_2;
}

/* Appends n bytes of line from offset at to the field text of *taken
 * bytes (room: the field's bytes, its terminator included). */
inline void AppendFieldBytes(char *field, uint32_t room, const char *line, uint32_t at, uint32_t n,
                             uint32_t *taken) {
    assert(*taken + n < room);
    (void)room;
    CopyFew(field + *taken, line + at, n);
    *taken += n;
}

/* Where a quoted column's field lies in a line (offsets), as the field
 * cut finds it: the rest after the blanks and the quoted part begins at
 * rest, the delimiter at end; taken bytes of the field were appended. */
struct QuotedField {
    uint32_t rest;
    uint32_t end;
    uint32_t taken;
    bool quoted;
};

/* Whether a quoted column with this quote and delimiter can be cut by
 * CutQuotedField: a quote of one byte and a delimiter of one byte that is
 * no letter, or none (the field runs to the line's end), each ASCII
 * other than the page-break character's first byte. */
inline bool QuotedFieldSearchable(const char *quote, uint16_t quoteLength, const char *delimiter,
                                  uint16_t delimiterLength) {
    uint8_t q = (uint8_t)quote[0];
    if (quoteLength != 1 || q >= 0x80 || q == PAGE_BREAK_BYTE_1) return false;
    if (delimiter == nullptr || delimiter[0] == 0) return true;
    uint8_t d = (uint8_t)delimiter[0];
    bool letter = (uint8_t)((d | 0x20) - 'a') < 26;
    return delimiterLength == 1 && d < 0x80 && d != PAGE_BREAK_BYTE_1 && !letter;
}

/* A quoted column's field from offset (at most length) of line (length
 * bytes, its terminator read) in one pass, for a quote and delimiter that
 * QuotedFieldSearchable takes: the blanks (spaces) at offset are passed;
 * when the quote stands there the text up to the closing quote is
 * appended to field (room bytes, a terminator's included) from
 * cut->taken on, a doubled quote as one; then the delimiter is
 * searched from cut->rest as FindDelimiter searches it. True when the
 * line settles the field: the quote is closed in it and the delimiter
 * (or with none, a zero byte) found before its end. False otherwise (the
 * quote still open at the line's end; no delimiter; or neither up to a
 * line end that is no zero byte, where the search would go on), when
 * field may hold part of the text and the caller cuts the field the
 * general way. */
inline bool CutQuotedField(const char *line, uint32_t length, uint32_t offset, char quote,
                           const char *delimiter, uint16_t delimiterLength, char *field, uint32_t room,
                           QuotedField *cut) {
    assert(offset <= length);
    assert(QuotedFieldSearchable(&quote, 1, delimiter, delimiterLength));
    (void)delimiterLength;
    const char *end = line + length;
    uint32_t i = offset;
    while (i < length && line[i] == ' ') ++i;
    cut->quoted = i < length && line[i] == quote;
    if (cut->quoted) {
        ++i;
        for (;;) {
            const char *start = line + i;
            const char *p = start;
            for (;; ++p) {
                p = FindEitherByte(p, end, quote, quote);
                if (p == nullptr) return false; /* the quote is open at the line's end */
                if (BeginsCharacter(start, p)) break;
            }
            uint32_t next = (uint32_t)(p - line);
            AppendFieldBytes(field, room, line, i, next - i, &cut->taken);
            i = next + 1;
            if (i >= length || line[i] != quote) break;             /* the closing quote */
            AppendFieldBytes(field, room, line, i, 1, &cut->taken); /* a doubled quote */
            ++i;
        }
    }
    cut->rest = i;
    const char *from = line + i;
    const char *p = nullptr;
    if (delimiter == nullptr || delimiter[0] == 0) {
        /* The field runs to the first zero byte, the line's terminator
         * when it holds none. */
        p = (const char *)__builtin_memchr(from, 0, (size_t)(end - from) + 1);
        if (p == nullptr) return false;
    } else {
        const char d = delimiter[0];
        for (p = from;; ++p) {
            p = FindEitherByte(p, end, d, 0);
            if (p == nullptr || *p == 0) return false;
            if (BeginsCharacter(from, p)) break;
        }
    }
    cut->end = (uint32_t)(p - line);
    return true;
}

/* ITEM_TIME, ITEM_NUMBER (value holds 8 bytes, *valueLength 8) or
 * ITEM_TEXT (*valueLength = length). */
uint16_t InferItemType(const char *text, uint16_t length, uint16_t *valueLength, uint8_t *value);
/* The same, every form tried even for a text that no form can read (no
 * digit and no dash; led by a letter with at most one dash): the general
 * path InferItemType's quick answers are checked against. */
uint16_t InferItemTypeGeneral(const char *text, uint16_t length, uint16_t *valueLength, uint8_t *value);

/* 1 when text is a day-MONTH-year date (12-MAR-98) and was converted into
 * value; 0 otherwise. */
int ParseMonthNameDate(const char *text, uint8_t *value);

/* The byte length of the longest prefix of whole characters of the first
 * length bytes of text that fits in room bytes: the one place the module
 * cuts a text at a character boundary. */
uint16_t TextPrefixWithin(const char *text, uint32_t length, uint32_t room, CharsetHandle charset);

#endif
