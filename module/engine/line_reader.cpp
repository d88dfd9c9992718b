/*
 * line_reader.cpp - ReadLine: buffered reading of an open file, one line
 * at a time, one character at a time in the character set given, so that
 * a multi-byte character is never split. Lines end at LF, CR or 0x1A and
 * are cut at 1534 bytes (the reader says so, and SkipLineRest reads the
 * rest of such a line); the bar of the progress indicator the caller
 * gave follows the share of the file consumed.
 */
#include "engine/line_reader.h"

#include "engine/byte_words.h"

namespace {

/* The longest character of any set the reader steps through. */
constexpr uint32_t kCharMaxBytes = 4;

/* Reads min(remaining, room) bytes of the file behind the available
 * ones, which are first moved to the start of the chunk. On failure the
 * record is left as it was. */
Status Refill(LineReader *reader) {
    uint32_t kept = reader->available;
    if (kept != 0 && reader->cursor != reader->chunk) MemCopy(reader->cursor, reader->chunk, kept);
    uint32_t n = READER_CHUNK_SIZE - kept;
    if (n > reader->remaining) n = reader->remaining;
    Status status = FileRead(reader->file, reader->chunk + kept, n);
    reader->cursor = reader->chunk;
    if (status != 0) return status;
    reader->remaining -= n;
    reader->available = kept + n;
    return 0;
}

/* The byte count of the character at the cursor. The character set never
 * looks past the bytes read: near the end of the data it sees them in a
 * zero-padded copy. */
uint16_t CharacterSize(const LineReader *reader, CharsetHandle charset) {
    if (reader->available >= kCharMaxBytes) {
        const char *copy = (const char *)reader->cursor;
        return CharAdvance(&copy, 1, charset);
    }
    char window[kCharMaxBytes + 1] = {0};
    for (uint32_t i = 0; i < reader->available; ++i) window[i] = (char)reader->cursor[i];
    const char *copy = window;
    return CharAdvance(&copy, 1, charset);
}

/* Learns which bytes below 0x80 the set takes as a character of one byte
 * whatever byte follows them. */
void FindSingles(LineReader *reader, CharsetHandle charset) {
    for (uint32_t b = 0; b < 0x80; ++b) {
        bool single = true;
        for (uint32_t next = 0; next < 0x100 && single; ++next) {
            const char probe[kCharMaxBytes + 1] = {(char)b, (char)next, 0, 0, 0};
            const char *copy = probe;
            single = CharAdvance(&copy, 1, charset) == 1;
        }
        if (single) reader->singles[b >> 3] = (uint8_t)(reader->singles[b >> 3] | (1u << (b & 7)));
    }
    reader->singlesSet = charset;
    bool ascii = true;
    for (uint32_t b = 0; b < 0x80 && ascii; ++b) {
        bool single = (reader->singles[b >> 3] & (1u << (b & 7))) != 0;
        ascii = single == (b != 0x0F);
    }
    reader->asciiSingles = ascii;
}

/* Whether the eight bytes of w are characters of one byte under UTF-8's
 * rule that end no line: none of 0x80 or above, 0x0F, LF, CR or 0x1A.
 * Those are all below 0x20, and most words of text have no such byte:
 * one test answers for them. */
inline bool PlainWord(uint64_t w) {
    if (((w & kHighBits) | HasByteBelow(w, 0x20)) == 0) return true;
    return ((w & kHighBits) | HasByte(w, 0x0F) | HasByte(w, 0x0A) | HasByte(w, 0x0D) | HasByte(w, 0x1A)) == 0;
}

inline bool IsSingle(const LineReader *reader, uint8_t b) {
    return b < 0x80 && (reader->singles[b >> 3] & (1u << (b & 7))) != 0;
}

/* Whether a byte of a line keeps lineSingles: below 0x80, neither 0x0F
 * nor a form feed. */
inline bool PlainLineByte(uint8_t b) { return b < 0x80 && b != 0x0F && b != 0x0C; }

/* Copies the run of single-byte characters at the cursor that end no
 * line, as many as the general step below would take one at a time
 * before it refills the chunk (it does so with fewer than kCharMaxBytes
 * bytes left while the file has more) or finds the line full. Returns
 * the number of bytes copied; 0 leaves everything as it was. *plain is
 * cleared when a byte copied is no PlainLineByte. */
uint32_t CopySingleRun(LineReader *reader, char **position, uint16_t *lineLength, bool *plain) {
    uint32_t n = reader->available;
    if (reader->remaining != 0) n = n >= kCharMaxBytes ? n - (kCharMaxBytes - 1) : 0;
    uint32_t room = *lineLength < LINE_MAX_LENGTH ? LINE_MAX_LENGTH - *lineLength : 0;
    if (n > room) n = room;
    const uint8_t *from = reader->cursor;
    char *to = *position;
    uint32_t i = 0;
    if (reader->asciiSingles) {
        for (; n - i >= 8; i += 8) {
            uint64_t w;
            __builtin_memcpy(&w, from + i, 8);
            if (((w & kHighBits) | HasByteBelow(w, 0x20)) != 0) {
                /* A control byte: a plain word has no byte of 0x80 or
                 * above, nor 0x0F, but may have a form feed. */
                if (!PlainWord(w)) break;
                if (HasByte(w, 0x0C) != 0) *plain = false;
            }
            __builtin_memcpy(to + i, &w, 8);
        }
    }
    for (; i < n; ++i) {
        uint8_t b = from[i];
        if (!IsSingle(reader, b) || b == 0x0A || b == 0x0D || b == 0x1A) break;
        if (!PlainLineByte(b)) *plain = false;
        to[i] = (char)b;
    }
    reader->cursor += i;
    reader->available -= i;
    *position += i;
    *lineLength = (uint16_t)(*lineLength + i);
    return i;
}

template <bool kFast>
Status ReadLineWith(LineReader *reader, char *out, uint16_t *length, uint32_t *endOfInput,
                    CharsetHandle charset) {
    uint16_t lineLength = 0;
    bool lineEndSeen = false;
    bool cut = false;
    uint8_t endedBy = 0;
    Status status = 0;
    char *position = out;
    bool plain = true;
    reader->endZero = 0;

    for (;;) {
        if (reader->available == 0) {
            if (reader->remaining == 0) break;
            status = Refill(reader);
            if (status != 0) break;
        } else if (reader->available < kCharMaxBytes && reader->remaining != 0) {
            /* A character may be split by the end of the chunk: bring the
             * rest of it in before it is measured, so that it is delivered
             * whole. */
            status = Refill(reader);
            if (status != 0) break;
        }

        if (kFast && !lineEndSeen && CopySingleRun(reader, &position, &lineLength, &plain) != 0) continue;

        uint16_t c;
        if (kFast && reader->available != 0 && IsSingle(reader, reader->cursor[0])) {
            c = 1;
        } else {
            c = CharacterSize(reader, charset);
            if (c == 0) c = 1;
        }
        if (reader->available < c) {
            /* Cut short by the end of the file: its bytes are dropped. */
            reader->available = 0;
            break;
        }
        /* The character does not fit: it stays for the next call. The
         * line is cut unless that character ends it anyway. */
        if ((uint32_t)lineLength + c >= LINE_MAX_LENGTH + 1) {
            uint8_t next = reader->cursor[0];
            cut = !lineEndSeen && next != 0x0A && next != 0x0D && next != 0x1A;
            break;
        }

        if (c == 1)
            *position = (char)reader->cursor[0];
        else
            MemCopy(reader->cursor, position, c);
        uint8_t first = reader->cursor[0];
        /* After a line end only a zero byte is consumed with it. */
        if (!lineEndSeen || first == 0) {
            reader->available -= c;
            reader->cursor += c;
        }
        if (lineEndSeen) {
            reader->endZero = first == 0 ? 1 : 0;
            break;
        }
        if (first == 0x0A || first == 0x0D) {
            lineEndSeen = true;
            endedBy = first;
            continue;
        }
        if (first == 0x1A) {
            endedBy = first;
            break;
        }
        if (c != 1 || !PlainLineByte(first)) plain = false;
        position += c;
        lineLength = (uint16_t)(lineLength + c);
    }

    uint32_t end = (reader->remaining == 0 && reader->available == 0 && lineLength == 0) ? 1 : 0;
    *position = 0;
    *length = lineLength;
    *endOfInput = end;
    reader->lineCut = cut ? 1 : 0;
    reader->lineEnd = endedBy;
    reader->lineSingles = plain ? 1 : 0;
    if (end == 0 && status == 0 && reader->totalSize != 0) {
        /* 64-bit, so that files above 42 MB do not overflow the product. */
        uint64_t consumed = (uint64_t)reader->totalSize - reader->available - reader->remaining;
        uint32_t percent = (uint32_t)(consumed * 100 / reader->totalSize);
        status = UIXProgressSetBarPos(reader->progress, percent);
    }
    return status;
}

} // namespace

Status ReadLine(LineReader *reader, char *out, uint16_t *length, uint32_t *endOfInput,
                CharsetHandle charset) {
    if (reader->singlesSet != charset) {
        for (uint8_t &bits : reader->singles) bits = 0;
        FindSingles(reader, charset);
    }
    return ReadLineWith<true>(reader, out, length, endOfInput, charset);
}

Status ReadLineStepwise(LineReader *reader, char *out, uint16_t *length, uint32_t *endOfInput,
                        CharsetHandle charset) {
    return ReadLineWith<false>(reader, out, length, endOfInput, charset);
}

Status SkipLineRest(LineReader *reader, uint32_t *skipped) {
    *skipped = 0;
    reader->lineEnd = 0;
    reader->endZero = 0;
    bool lineEndSeen = false;
    for (;;) {
        if (reader->available == 0) {
            if (reader->remaining == 0) break;
            Status status = Refill(reader);
            if (status != 0) return status;
        }
        uint8_t first = reader->cursor[0];
        /* After a line end only a zero byte is consumed with it. */
        if (lineEndSeen && first != 0) break;
        reader->available -= 1;
        reader->cursor += 1;
        if (lineEndSeen) {
            reader->endZero = 1;
            break;
        }
        if (first == 0x0A || first == 0x0D) {
            lineEndSeen = true;
            reader->lineEnd = first;
            continue;
        }
        if (first == 0x1A) {
            reader->lineEnd = first;
            break;
        }
        ++*skipped;
    }
    reader->lineCut = 0;
    return 0;
}
