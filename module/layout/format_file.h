/*
 * format_file.h - column format files: the keyword parser for one line,
 * the loader that turns a whole file into a column layout and selection
 * formula, and the step that makes them the module's.
 */
#ifndef LAYOUT_FORMAT_FILE_H
#define LAYOUT_FORMAT_FILE_H

#include "entry/module_state.h"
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
/* The context keywords, once per line. */
#define KW_PAGEHEADER   0x400
#define KW_GROUPHEADING 0x800
#define KW_GROUPBYPAGE  0x1000
/* Quoted fields: QUOTE on a column's line is that column's; on a line
 * without a column it is the file's (KW_FILE_QUOTE), once per file. */
#define KW_QUOTE      0x2000
#define KW_FILE_QUOTE 0x4000
/* Reports as printed: on a field's line RECORDLINE and GROUPFOOTER; on a
 * line without a column RECORDWHEN and FORMNAME (a record type); once per
 * file LINESPERRECORD, CONTINUATION, GROUPFOOTERLIMIT, SAVEWITHOUTFOOTER. */
#define KW_RECORDLINE        0x8000
#define KW_GROUPFOOTER       0x10000
#define KW_RECORDWHEN        0x20000
#define KW_FORMNAME          0x40000
#define KW_LINESPERRECORD    0x80000
#define KW_CONTINUATION      0x100000
#define KW_GROUPFOOTERLIMIT  0x200000
#define KW_SAVEWITHOUTFOOTER 0x400000
#define KW_LINE_MASK         0x7BC1F
#define KW_FILE_MASK         0x7803E0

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
#define FORMAT_PAGE_HEADER_LINE    0x9D2A /* 7466: PAGEHEADER beyond the file's HEADERLINE */
#define FORMAT_GROUP_HEADING_TEST  0x9D2B /* 7467: GROUPHEADING without position and text */
#define FORMAT_QUOTE_CHARACTER     0x9D2C /* 7468: a QUOTE operand of more than one character */
#define FORMAT_LINE_TEST           0x9D2D /* 7469: CONTINUATION, GROUPFOOTER, RECORDWHEN without position and text */
#define FORMAT_RECORD_LINE         0x9D2E /* 7470: RECORDLINE beyond the record's lines */

/* Where a load stopped, for diagnostics (a host shows "line N: <text>"
 * with the fault's message). */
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
/* The page layout a format file sets. */
struct FormatPageLayout {
    uint16_t headerLines;
    uint16_t footerLines;
    uint16_t linesPerPage;
};

/* What loading one format file gives, before it becomes the module's: the
 * layout and formula (only on success; a failed load has released them),
 * whether tabs are to be expanded, the page-layout values of the lines
 * read (set as their lines are read, so they stand also when a later line
 * faults), and where loading stopped. */
struct FormatLoadResult {
    bool begun; /* false: the reader could not be had and nothing happened */
    ColumnLayout layout;
    MemHandle formula;
    bool expandTabs;       /* a START or WIDTH column was loaded */
    uint32_t pageKeywords; /* KW_HEADERLINE, KW_FOOTERLINE, KW_LINESPERPAGE seen */
    /* Their values: the caller sets where they start, the keywords
     * store into them as their lines are read. */
    FormatPageLayout page;
    FormatLoadDiagnostics diagnostics;
    /* The native character set, for every character test and step of the
     * load and the parser; the loader fetches it first. */
    CharsetHandle charset;
    /* Set by ParseColumnFormatLine: the start of the keyword whose
     * handling failed within the text it was given, or null (no fault, or
     * a fault of the line as a whole). */
    const char *faultPosition;
    /* Set by the caller to keep the formula's text: then formulaText holds
     * it (without the ";1" a formula without value is given) and the
     * caller frees it. */
    bool keepFormulaText;
    MemHandle formulaText;
    uint16_t formulaTextLength;
    /* Set by the parser for FORMNAME on the line just read: the loader
     * hands it to the record type of that line (and frees it otherwise). */
    char *formName;
    uint16_t formNameLength;
    /* The compiled formula of a RECORDWHEN with a formula, likewise. */
    MemHandle typeFormula;
};

/* Interprets the keyword part of one line (or the whole of a formula
 * line), with result->charset. Page-layout keywords store into
 * result->page; with result->keepFormulaText the formula text is handed
 * over at FORMULAEND. */
Status ParseColumnFormatLine(const char *text, uint32_t *keywordsSeen, ColumnDef *definition,
                             MemHandle *formulaText, uint16_t *formulaTextLength, MemHandle *compiledFormula,
                             FormatLoadResult *result);

/* Reads the open format file from its start into result (mode 1, the
 * only one): the columns, formula, tab expansion and page layout the file
 * gives, or where it is faulty. The module's own layout is not touched:
 * the settings dialog makes the result the module's with
 * InstallFormatLoad. The load's progress indicator is kept in *progress
 * while it is open; message texts come from messageModule. On failure
 * result holds no layout and no formula. */
Status LoadColumnFormatFile(FileHandle file, uint16_t mode, ModuleHandle messageModule,
                            ProgressHandle *progress, FormatLoadResult *result);

/* Makes a load's result the module's: the layout and formula held before
 * are released and replaced (left empty after a failure), tab expansion
 * (SF_EXPANDTABS) follows the file's columns, and the page-layout values
 * the file gave are stored in the ImportJob. A load that did not begin
 * changes nothing. */
void InstallFormatLoad(FormatLoadResult *result, Status status, ModuleState *state);

#endif
