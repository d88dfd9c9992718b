/*
 * line_reader.h - buffered reading of an open file, one line at a time.
 *
 * The reader reads 1536-byte chunks, steps through them one character at
 * a time in the character set it is given (a multi-byte character is
 * never split), ends a line at LF, CR or 0x1A, cuts lines longer than 1534
 * bytes, and moves the bar of the caller's progress indicator to the
 * share of the file consumed.
 */
#ifndef ENGINE_LINE_READER_H
#define ENGINE_LINE_READER_H

#include "host/hcore.h"
#include "host/hcorews.h"
#include "tabfilter.h"

#define READER_CHUNK_SIZE 1536             /* bytes read from the file at a time */
#define LINE_BUFFER_SIZE  1536             /* the caller's line buffer */
#define LINE_MAX_LENGTH   TABULAR_LINE_MAX /* longest line delivered */

struct LineReader {
    FileHandle file;
    uint32_t remaining; /* bytes of the file not yet read into chunk */
    uint32_t totalSize; /* for the progress position; 0: no progress */
    uint32_t available; /* bytes of chunk not yet consumed, from cursor */
    const uint8_t *cursor;
    /* Set by every ReadLine: 1 when the line delivered was cut at the
     * longest length, its end not yet read (SkipLineRest reads it). */
    uint8_t lineCut;
    /* Set by every ReadLine: the byte that ended the line delivered (LF,
     * CR or 0x1A); 0 for a cut line and for the file's last line when no
     * line end follows it. */
    uint8_t lineEnd;
    /* Set by every ReadLine and SkipLineRest: 1 when a zero byte right
     * after the line end was read with it (it makes no line of its own),
     * so that the run can say so rather than let the byte go unnoticed. */
    uint8_t endZero;
    /* Set by every ReadLine: 1 when every byte of the line delivered is
     * below 0x80 and neither 0x0F nor a form feed (0x0C). Under UTF-8's
     * rule each of them is a character of one byte, and a translation
     * from UTF-8 copies them as they are. */
    uint8_t lineSingles;
    uint8_t chunk[READER_CHUNK_SIZE];
    /* Zero bytes after chunk: a character set may look up to three bytes
     * past a lead byte at the chunk's last byte before the reader knows
     * the character is split, and must find a terminator there rather
     * than memory outside the record. */
    uint8_t guard[4];
    /* Bytes below 0x80 that are a whole character of singlesSet whatever
     * follows them (bit b of singles), found by asking the set once: the
     * reader takes them without a call per character. */
    CharsetHandle singlesSet = nullptr;
    uint8_t singles[16] = {};
    /* Every byte below 0x80 but 0x0F is one of them (UTF-8's rule): the
     * reader then tests eight bytes at a time. */
    bool asciiSingles = false;
    /* The progress indicator whose bar follows the share of the file
     * consumed; set by the caller (unused while totalSize is 0). */
    ProgressHandle progress = 0;
};

/* Reads the next line into out (LINE_BUFFER_SIZE bytes), zero-terminated;
 * *length is its byte length, *endOfInput 1 when the file is exhausted
 * and the line is empty. */
Status ReadLine(LineReader *reader, char *out, uint16_t *length, uint32_t *endOfInput, CharsetHandle charset);
/* The same, every character measured by the character set: the general
 * path ReadLine's fast one is checked against. */
Status ReadLineStepwise(LineReader *reader, char *out, uint16_t *length, uint32_t *endOfInput,
                        CharsetHandle charset);

/* After a cut line: consumes the rest of it up to and with its line end
 * (as ReadLine ends a line: LF, CR or 0x1A, a zero byte right after LF or
 * CR going with it); *skipped is the number of bytes before the line end.
 * lineEnd is set to the byte that ended it. */
Status SkipLineRest(LineReader *reader, uint32_t *skipped);

#endif
