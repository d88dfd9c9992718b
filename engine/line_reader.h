/*
 * line_reader.h - buffered reading of an open file, one line at a time.
 *
 * The reader reads 1536-byte chunks, steps through them one character at
 * a time in the character set it is given (a multi-byte character is
 * never split), ends a line at LF, CR or 0x1A, cuts lines longer than 1534
 * bytes, and moves the current progress bar to the share of the file
 * consumed.
 */
#ifndef ENGINE_LINE_READER_H
#define ENGINE_LINE_READER_H

#include "host/hcore.h"

#define READER_CHUNK_SIZE 1536 /* bytes read from the file at a time */
#define LINE_BUFFER_SIZE  1536 /* the caller's line buffer */
#define LINE_MAX_LENGTH   1534 /* longest line delivered */

struct LineReader {
    FileHandle file;
    uint32_t remaining; /* bytes of the file not yet read into chunk */
    uint32_t totalSize; /* for the progress position; 0: no progress */
    uint32_t available; /* bytes of chunk not yet consumed, from cursor */
    const uint8_t *cursor;
    uint8_t chunk[READER_CHUNK_SIZE];
    /* Zero bytes after chunk: a character set may look up to three bytes
     * past a lead byte at the chunk's last byte before the reader knows
     * the character is split, and must find a terminator there rather
     * than memory outside the record. */
    uint8_t guard[4];
};

/* Reads the next line into out (LINE_BUFFER_SIZE bytes), zero-terminated;
 * *length is its byte length, *endOfInput 1 when the file is exhausted
 * and the line is empty. */
Status ReadLine(LineReader *reader, char *out, uint16_t *length, uint32_t *endOfInput, CharsetHandle charset);

#endif
