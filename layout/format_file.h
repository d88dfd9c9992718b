/*
 * format_file.h - column format files: the keyword parser for one line
 * and the loader that turns a whole file into the module's column layout
 * and selection formula.
 */
#ifndef LAYOUT_FORMAT_FILE_H
#define LAYOUT_FORMAT_FILE_H

#include "layout/column_layout.h"

/* keywordsSeen */
#define KW_TYPE         0x1
#define KW_START        0x2
#define KW_END          0x4
#define KW_WIDTH        0x8
#define KW_UNTIL        0x10
#define KW_FORMULASTART 0x20
#define KW_FORMULAEND   0x40
#define KW_HEADERLINE   0x80
#define KW_FOOTERLINE   0x100
#define KW_LINESPERPAGE 0x200
#define KW_LINE_MASK    0x1F
#define KW_FILE_MASK    0x3E0

#define FORMULA_TEXT_TAG     0x5D01 /* 23809 */
#define FORMAT_READER_TAG    0x1D02 /* 7426 */
#define FORMULA_RETRY_STATUS 1301   /* compile error: the formula has no value */
#define FORMULA_TEXT_MAX     65535  /* longest formula text, ";1" included */

/* Faults of a format file's content: the message id with bit 0x8000
 * (the settings dialog shows them and stays open), and 7432 without it. */
#define FORMAT_CONFLICTING_KEYWORD 0x9D06 /* 7430 */
#define FORMAT_MISSING_DELIMITER   0x9D07 /* 7431 */
#define FORMAT_FORMULA_NOT_ENDED   0x1D08 /* 7432, without bit 0x8000 */
#define FORMAT_INVALID_DATATYPE    0x9D0B /* 7435 */
#define FORMAT_WKS_ONLY            0x9D0C /* 7436 */
#define FORMAT_INVALID_POSITION    0x9D10 /* 7440 */
#define FORMAT_UNDEFINED           0x9D11 /* 7441 */
#define FORMAT_DUPLICATE_KEYWORD   0x9D12 /* 7442 */

/* Interprets the keyword part of one line (or the whole of a formula
 * line). */
Status ParseColumnFormatLine(const char *text, uint32_t *keywordsSeen, ColumnDef *definition,
                             MemHandle *formulaText, uint16_t *formulaTextLength, MemHandle *compiledFormula);

/* Reads the open format file from its start into the column layout
 * (mode 1). */
Status LoadColumnFormatFile(FileHandle file, uint16_t mode);

/* Where the last LoadColumnFormatFile stopped, for diagnostics (the
 * command-line host's check command prints "line N: <text>" with the
 * fault's message). Reset at the start of every load. */
#define FORMAT_DIAG_TEXT_SIZE 256
struct FormatLoadDiagnostics {
    /* 1-based number of the file line being handled when loading stopped
     * (a CR LF pair ends one line; both pieces of a line longer than 1534
     * bytes carry its number); 0 when loading did not stop on a line. */
    uint32_t lineNumber;
    /* 1-based character column of the keyword at fault on that line; 0
     * when the fault concerns the line as a whole. */
    uint32_t column;
    /* The line's text, cut at a character boundary to fit. */
    char lineText[FORMAT_DIAG_TEXT_SIZE];
};
extern FormatLoadDiagnostics formatLoadDiagnostics;

/* Set by ParseColumnFormatLine: the start of the keyword whose handling
 * failed within the text it was given, or null (no fault, or a fault of
 * the line as a whole). */
extern const char *formatFaultPosition;

#endif
