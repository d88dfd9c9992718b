/*
 * tabfilter.h - the filter module's contract with the programs that host
 * it: the exports' names and signatures, the import flags, the status
 * bits and the message ids a host may see, the settings dialog's id and
 * control ids, the names of the settings the dialog keeps, the record
 * that describes a format file, and the trace hook of an import run.
 *
 * The module includes this header and so does every host program; a host
 * reaches the module through these exports only (dlopen and dlsym by the
 * *_SYMBOL names below) and copies none of these values.
 *
 * Records the module hands out begin with their size in bytes: a host
 * reads a field only when the size covers it, so that later versions of
 * the module can add fields at the end without breaking older hosts.
 * Enumerations leave room: a host treats a value it does not know as
 * "something else happened", never as an error.
 */
#ifndef TABFILTER_H
#define TABFILTER_H

#include "host/host_records.h"
#include "host/host_types.h"
#include "host/user32.h"

HOST_EXTERN_C_BEGIN

/* ---- Exports ------------------------------------------------------------ */

#define TABFILTER_ENTRY_SYMBOL          "ModuleEntry"
#define TABFILTER_IMPORT_SYMBOL         "TabularViewImport"
#define TABFILTER_DIALOG_SYMBOL         "TabularSettingsDialog"
#define TABFILTER_DESCRIBE_SYMBOL       "TabularDescribeFormatFile"
#define TABFILTER_RELEASE_SYMBOL        "TabularReleaseFormatDescription"
#define TABFILTER_SET_TRACE_HOOK_SYMBOL "TabularSetTraceHook"
#define TABFILTER_SET_LONG_LINES_SYMBOL "TabularSetLongLines"

/* The module entry: stores the instance handle; on MODULE_PROCESS_ATTACH
 * switches off thread notifications. Always 1. */
typedef int32_t (*TabularModuleEntryProc)(ModuleHandle instance, uint32_t reason, void *reserved);

/* Runs the import of the text file at path into the database the host's
 * context names. 0 when the file was read to its end; otherwise a status
 * (bit STATUS_REPORTED set when the module has shown its message). */
typedef Status (*TabularViewImportProc)(const HostImportContext *host, uint32_t flags,
                                        ModuleHandle messageModule, uint32_t reserved, const char *path);

/* TabularViewImport flags; other bits are ignored. */
#define TVI_SHOWDIALOG    0x1 /* run the settings dialog first */
#define TVI_RELEASELAYOUT 0x2 /* release the column layout and formula at the end */

/* The settings dialog's procedure (dialog DIALOG_SETTINGS). */
typedef INT_PTR (*TabularSettingsDialogProc)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

/* ---- Statuses ------------------------------------------------------------ */

/* Bit 15 of a status: the module has shown its message. */
#define STATUS_REPORTED 0x8000
/* Bits 8 to 13 give a status's group; the module's own groups: */
#define STATUS_GROUP_MASK    0x3F00
#define STATUS_GROUP_MODULE  0x1D00
#define STATUS_GROUP_MODULE2 0x1E00

/* True when status (bit 15 ignored) belongs to one of the module's groups:
 * its text is the module's message of that id; any other nonzero status
 * is the host's own. */
static inline int TabularIsModuleStatus(Status status) {
    Status group = (Status)(status & STATUS_GROUP_MASK);
    return group == STATUS_GROUP_MODULE || group == STATUS_GROUP_MODULE2;
}

/* The module's message texts, loaded from the message module by id. A
 * module status is the id of its text, with or without STATUS_REPORTED. */
#define MSG_FIRST                   7430
#define MSG_CONFLICTING_KEYWORD     7430
#define MSG_MISSING_DELIMITER       7431
#define MSG_FORMULA_NOT_ENDED       7432
#define MSG_IMPORT_CANCELED         7433
#define MSG_CANNOT_OPEN_FORMAT_FILE 7434
#define MSG_INVALID_DATATYPE        7435
#define MSG_WKS_ONLY                7436
#define MSG_VALUE_NOT_NUMERIC       7437
#define MSG_LINES_PER_PAGE          7438
#define MSG_INVALID_NAME_LENGTH     7439
#define MSG_INVALID_POSITION        7440
#define MSG_UNDEFINED_FORMAT        7441
#define MSG_DUPLICATE_KEYWORD       7442
#define MSG_CHOOSER_FILTER          7443
#define MSG_CHOOSER_TITLE           7444
#define MSG_DELIMITER_NOT_FOUND     7445
#define MSG_IMPORT_TERMINATED       7446
#define MSG_UNTITLED                7455
#define MSG_DOCUMENTS_CREATED       7456
#define MSG_CANNOT_CREATE_DIALOG    7457
#define MSG_INVALID_FIELD_NAME      7458
#define MSG_IMPORTING_MAIN          7459
#define MSG_IMPORTING_RESPONSE      7460
#define MSG_SCANNING                7461
#define MSG_MAIN_DOCUMENTS          7462
#define MSG_RESPONSE_DOCUMENTS      7463
#define MSG_JUSTIFY                 7464
#define MSG_PRESERVE_LINE_BREAKS    7465
#define MSG_PAGE_HEADER_LINE        7466
#define MSG_GROUP_HEADING_TEST      7467
#define MSG_QUOTE_CHARACTER         7468
#define MSG_LINE_TEST               7469
#define MSG_RECORD_LINE             7470
#define MSG_GROUP_FOOTER_MISSING    7471
#define MSG_LAST                    7471

/* ---- Lines and pages ----------------------------------------------------- */

/*
 * The limits of the line reader and the page layout, as every import run
 * applies them; a host that counts, cuts or checks lines the way the run
 * does uses these instead of numbers of its own.
 *
 * The reader delivers at most TABULAR_LINE_MAX bytes of a line; a longer
 * line comes in pieces of at most that length (see the long-line policy
 * below for what a data line does then). A line of exactly that length
 * leaves its line end to an empty line of its own.
 *
 * With a START or WIDTH column, tabs are expanded before fields are cut:
 * a tab becomes blanks up to the next stop, stops TABULAR_TAB_WIDTH bytes
 * apart.
 *
 * Positions, widths and the three page-layout numbers are 16-bit: at most
 * TABULAR_NUMBER_MAX. A page's lines are counted from 1: lines 1 to
 * headerLines are header lines; with footerLines and linesPerPage both
 * nonzero, the last footerLines lines up to linesPerPage are footer lines;
 * the count begins again after line linesPerPage (linesPerPage 0: the file
 * has no pages). Without footer lines, a page-break character among the
 * leading blanks of a blank line begins a new page with the next line.
 * The settings dialog refuses (MSG_LINES_PER_PAGE) a page layout that
 * TabularPageLayoutFits does not accept.
 */
#define TABULAR_LINE_MAX   1534
#define TABULAR_TAB_WIDTH  8
#define TABULAR_NUMBER_MAX 65535

/* True when a page of linesPerPage lines has room for its footerLines. */
static inline int TabularPageLayoutFits(uint16_t footerLines, uint16_t linesPerPage) {
    return linesPerPage >= footerLines;
}

/* ---- The settings dialog ------------------------------------------------- */

#define DIALOG_SETTINGS 3576

/* Its controls (IDOK and IDCANCEL as usual). */
#define IDC_FORM_LIST          4
#define IDC_USE_FORMAT_FILE    5
#define IDC_IMPORT_AS          6
#define IDC_HEADER_LINES       7
#define IDC_FOOTER_LINES       8
#define IDC_LINES_PER_PAGE     9
#define IDC_FORMAT_FILE_NAME   12
#define IDC_CHOOSE_FORMAT_FILE 13
#define IDC_CALC_FIELDS        14

/* The host settings the dialog keeps from one import to the next. */
#define SETTING_HEADER_LINES   "TABIMPORT_HEADERLINES"
#define SETTING_FOOTER_LINES   "TABIMPORT_FOOTERLINES"
#define SETTING_LINES_PER_PAGE "TABIMPORT_LINESPERPAGE"
#define SETTING_VIEW_DEFINED   "TABIMPORT_VIEWDEFINED"
#define SETTING_FORMAT_FILE    "TABIMPORT_COLFILE"

/* ---- Column layouts ------------------------------------------------------ */

/* A column's kind. */
#define COLUMN_RANGE 1 /* START to END */
#define COLUMN_WIDTH 2 /* WIDTH positions from the running position */
#define COLUMN_UNTIL 3 /* up to the delimiter */

/* Column flags. */
#define COLUMN_SKIP          0x1 /* consumes its part of the line, stores no item */
#define COLUMN_GROUP_BY_PAGE 0x2 /* a group heading field whose value ends at a page break */

/* Where a column takes its text from (its kind still says how it is cut).
 * Context columns are cut from a context line, as if that line had a
 * layout of its own made of the context columns of the same source in
 * layout order; their values are stored in every document below it. */
#define COLUMN_FROM_LINE          0 /* the data line itself */
#define COLUMN_FROM_PAGE_HEADER   1 /* header line headerLine of the current page */
#define COLUMN_FROM_GROUP_HEADING 2 /* the last line whose text at headingPosition is headingText */
/* The first line after the column's group whose text at headingPosition
 * is headingText: its value goes to every document of the group. */
#define COLUMN_FROM_GROUP_FOOTER 3

/* A column's data type (TYPE T, N, D; DT_AUTO without TYPE). */
#define DT_TEXT   1
#define DT_NUMBER 2
#define DT_DATE   3
#define DT_AUTO   4

/* ---- Describing a format file -------------------------------------------- */

/*
 * TabularDescribeFormatFile(path, messageModule, flags, &description)
 * loads the format file at path exactly as the settings dialog loads it
 * for an import (".col" is added when the name has none; the same loader,
 * the same faults), without touching the layout, the formula or the page
 * layout that later imports use. It hands back one record, which the host
 * releases with TabularReleaseFormatDescription. flags: 0 (other bits are
 * reserved). messageModule: where the progress text is loaded from.
 *
 * Result: 0 with *description set, also when the file could not be opened
 * or holds a fault (both are in the record); nonzero with *description
 * null only when no record could be made (memory, a null argument).
 */

/* Version 2 adds the context fields at the end of TabularFormatColumn,
 * version 3 the written name, version 4 the quote, version 5 the record
 * line and record type of a column and the records, group footer and
 * record types of the description. */
#define TABULAR_DESCRIPTION_VERSION 5

typedef struct TabularFormatColumn {
    uint32_t size;     /* sizeof(TabularFormatColumn) as the module knows it */
    uint16_t kind;     /* COLUMN_RANGE, COLUMN_WIDTH, COLUMN_UNTIL */
    uint16_t dataType; /* DT_TEXT, DT_NUMBER, DT_DATE, DT_AUTO */
    uint16_t start;    /* COLUMN_RANGE: first and last position (1-based) */
    uint16_t end;
    uint16_t width; /* COLUMN_RANGE: end - start + 1; COLUMN_WIDTH: the width */
    uint16_t nameLength;
    uint32_t flags;        /* COLUMN_SKIP */
    const char *name;      /* zero-terminated; null when the line gave none */
    const char *delimiter; /* COLUMN_UNTIL: zero-terminated; "" takes the rest of the line */
    uint16_t delimiterLength;
    uint16_t reserved;
    /* Version 2: where the column's text comes from (COLUMN_FROM_*). */
    uint16_t source;
    uint16_t headerLine;      /* COLUMN_FROM_PAGE_HEADER: 1-based header line of the page */
    uint16_t headingPosition; /* COLUMN_FROM_GROUP_HEADING: 1-based character position of the test */
    uint16_t headingTextLength;
    const char *headingText; /* COLUMN_FROM_GROUP_HEADING: zero-terminated; else null */
    uint32_t formatLine;     /* 1-based line of the format file that defines the column */
    /* Version 3: a name ends at its first blank. When more text follows
     * that blank before the colon, the line's text from the name's start
     * to the last visible character before the colon (zero-terminated):
     * what the line wrote, where name is what was read. Else null. */
    const char *writtenName;
    uint16_t writtenNameLength;
    /* Version 4: the quote character of a quoted COLUMN_UNTIL field,
     * zero-terminated; "" when the field is not quoted. */
    const char *quote;
    uint16_t quoteLength;
    uint16_t reserved3;
    /* Version 5: the line of a record of several lines the column is cut
     * from (1-based; 0 when records have one line), and the record type
     * it belongs to (1-based in types; 0: every type). A group footer
     * column (COLUMN_FROM_GROUP_FOOTER) has its test in headingPosition
     * and headingText. */
    uint16_t recordLine;
    uint16_t recordType;
} TabularFormatColumn;

/* A record type (version 5): the lines that hold text at position, or
 * (position 0) those whose fields of every type make the formula text
 * true. */
typedef struct TabularRecordType {
    uint32_t size; /* sizeof(TabularRecordType) as the module knows it */
    uint16_t position;
    uint16_t textLength;
    const char *text;     /* zero-terminated */
    const char *formName; /* zero-terminated; null: the import's form */
    uint32_t formatLine;  /* the format file line that begins the type */
} TabularRecordType;

#define TABULAR_SAVE_WITHOUT_FOOTER 0x1 /* footerFlags: SAVEWITHOUTFOOTER */

/* Which page-layout keywords the file holds (pageKeywords). */
#define TABULAR_PAGE_HEADERLINE   0x1
#define TABULAR_PAGE_FOOTERLINE   0x2
#define TABULAR_PAGE_LINESPERPAGE 0x4

typedef struct TabularFormatDescription {
    uint32_t size;    /* sizeof(TabularFormatDescription) as the module knows it */
    uint16_t version; /* TABULAR_DESCRIPTION_VERSION */
    /* 0 when the file loads; otherwise what the settings dialog would get:
     * a module status (with STATUS_REPORTED for the faults the dialog
     * shows at once, 7432 without it) or a host status (a file that
     * cannot be opened or read, memory). */
    Status status;
    uint32_t opened;  /* 1 when the file was opened */
    const char *path; /* the path as opened (".col" added) */
    /* Where loading stopped: the 1-based file line (a CR LF pair ends one
     * line), 0 when the fault is not a line's; the 1-based character
     * column of the keyword at fault, 0 when it is the line's as a whole;
     * the line's text, cut at a character boundary. */
    uint32_t faultLine;
    uint32_t faultColumn;
    const char *faultText; /* "" when faultLine is 0 */
    /* The columns, in file order (none when status is not 0): columnCount
     * records of columnSize bytes each, the first at columns. */
    uint32_t columnCount;
    uint32_t columnSize;
    const TabularFormatColumn *columns;
    /* The page layout the file sets. Values are stored as their lines are
     * read, so a file that faults on a later line still sets them, as it
     * does for an import. */
    uint32_t pageKeywords; /* TABULAR_PAGE_* */
    uint16_t headerLines;
    uint16_t footerLines;
    uint16_t linesPerPage;
    uint16_t expandTabs; /* 1: a START or WIDTH column, so tabs are expanded */
    /* The selection formula's text as the file gives it (the lines between
     * FORMULASTART and FORMULAEND, joined), null when there is none. */
    const char *formulaText;
    uint32_t formulaTextLength;
    uint32_t hasFormula; /* 1 when a compiled formula was loaded */
    /* Version 5. Records of several lines: LINESPERRECORD (0: not given),
     * or the CONTINUATION test (continuationText null: none). */
    uint16_t linesPerRecord;
    uint16_t continuationPosition;
    const char *continuationText;
    /* Group footers: GROUPFOOTERLIMIT (the default when not given) and
     * TABULAR_SAVE_WITHOUT_FOOTER. */
    uint16_t footerLimit;
    uint16_t footerFlags;
    /* Record types, in file order: typeCount records of typeSize bytes. */
    uint32_t typeCount;
    uint32_t typeSize;
    const TabularRecordType *types;
} TabularFormatDescription;

typedef Status (*TabularDescribeFormatFileProc)(const char *path, ModuleHandle messageModule, uint32_t flags,
                                                TabularFormatDescription **description);
/* Frees a record of TabularDescribeFormatFile (null is ignored). */
typedef void (*TabularReleaseFormatDescriptionProc)(TabularFormatDescription *description);

/* The i-th column of a description (0-based), by its record size. */
static inline const TabularFormatColumn *TabularColumnAt(const TabularFormatDescription *d, uint32_t i) {
    return (const TabularFormatColumn *)((const uint8_t *)d->columns + (size_t)i * d->columnSize);
}

/* The i-th record type of a description of version 5 or later (0-based). */
static inline const TabularRecordType *TabularRecordTypeAt(const TabularFormatDescription *d, uint32_t i) {
    return (const TabularRecordType *)((const uint8_t *)d->types + (size_t)i * d->typeSize);
}

/* ---- The trace hook ------------------------------------------------------ */

/*
 * TabularSetTraceHook(proc, context) installs proc (null removes it); it
 * stays installed until it is replaced or removed, or the module is
 * unloaded. While one is installed, every import run calls it once for
 * each line the run reads, after the run has decided that line's fate
 * and before it reads the next line, on the thread that called
 * TabularViewImport:
 *
 *   proc(context, trace)
 *
 * When, by fate: page lines and blank lines right after the page and
 * blank tests; a line whose document is not kept right after the
 * document is discarded; a saved line after the document was saved and
 * before it is closed; a line on which the run stops (a failing host
 * service, or the user's choice to stop at a missing delimiter) after the
 * failure, before the run cleans up and returns. A run that fails before
 * its first line, or in reading a line, passes no line. The empty line
 * with which the reader reports the end of the file is not passed.
 *
 * Without a hook the run makes no call and behaves exactly as it does
 * with one; the hook only watches. It must not call back into the module.
 * With a hook the run needs one more block (room for a span per column);
 * when that cannot be had, the run stops with the host's status.
 *
 * Lifetimes: trace, its text and its fields belong to the module and are
 * valid for the length of the call only; copy what is to be kept. The
 * document handle of a saved line is open for the length of the call: the
 * host may read it (its note id, its items) but must not change or close
 * it.
 *
 * The line's text is the line as the run works on it: translated from the
 * import encoding into the host character set (UTF-8, a form feed as the
 * page-break character 0x0F 0x2C) and, for a line whose fields were cut
 * with tab expansion on (any START or WIDTH column), after its tabs were
 * expanded to stops of 8. Lines skipped before the fields are cut (page
 * lines, blank lines) are passed as translated; a page header line that
 * gives a page header field, and every line tested against group
 * headings, is cut with the same tab expansion as the data lines.
 *
 * A group heading line (TABULAR_LINE_GROUP_HEADING) is passed after its
 * values were taken, right after its test.
 *
 * Two kinds of layout pass lines later than that, in file order all the
 * same. The lines of a record of several lines (LINESPERRECORD,
 * CONTINUATION) are passed when the record ends, which for CONTINUATION
 * is when the line after it has been read. While the documents of a
 * group wait for its footer (GROUPFOOTER), every line read is kept and
 * passed when the footer comes (the documents' lines with their saved
 * documents open, then the footer line), when the group is saved without
 * its footer, or when the run stops.
 */

/* A line's fate. Values not listed here may come in later versions (for
 * instance lines cut because they are too long). */
typedef enum TabularLineFate {
    TABULAR_LINE_PAGE_HEADER = 1,  /* one of a page's header lines */
    TABULAR_LINE_PAGE_FOOTER = 2,  /* one of a page's footer lines */
    TABULAR_LINE_BLANK = 3,        /* no visible character */
    TABULAR_LINE_NOT_SELECTED = 4, /* the selection formula did not select the document */
    TABULAR_LINE_NO_ITEMS = 5,     /* no formula, and no column stored an item */
    TABULAR_LINE_SAVED = 6,        /* saved (recomputed through its form when asked) */
    /* Saved as built, without recomputation: the recomputation asked for
     * failed with status. */
    TABULAR_LINE_SAVED_NOT_RECOMPUTED = 7,
    TABULAR_LINE_STOPPED = 8, /* the run stops on this line with status; nothing saved */
    /* A group heading line: it matched the test of at least one group
     * heading column, which took its value from it; no document. */
    TABULAR_LINE_GROUP_HEADING = 9,
    /* A line that continues the record of an earlier line (recordLine):
     * a quoted field was still open at the end of the line before, or the
     * layout's records have several lines (LINESPERRECORD, CONTINUATION).
     * Its text is its own; the record's line has the record's fate (and,
     * for a quoted record, the whole record's text), and is passed just
     * before its continuation lines. A line of a record of several lines
     * lists the spans of the fields cut from it. */
    TABULAR_LINE_CONTINUATION = 10,
    /* A group footer line: it matched the test of the group footer
     * columns, which took their values from it for every document of the
     * group above it; no document. */
    TABULAR_LINE_GROUP_FOOTER = 11,
    /* A line of no record type: the layout has record types and the line
     * matched none of their tests; no document. */
    TABULAR_LINE_NO_RECORD_TYPE = 12,
    /* A document held for its group's footer that was not saved: the run
     * stopped before the footer came. */
    TABULAR_LINE_NOT_SAVED = 13
} TabularLineFate;

/* TabularLineTrace.flags */
#define TABULAR_TRACE_ZERO_BYTES 0x1 /* zero bytes of the line were read as blanks */
#define TABULAR_TRACE_CUT        0x2 /* longer than TABULAR_LINE_MAX bytes: the rest was skipped */
#define TABULAR_TRACE_LONG       0x4 /* a line of it longer than TABULAR_LINE_MAX bytes was read whole */
#define TABULAR_TRACE_END_ZERO   0x8 /* a zero byte right after its line end was read with that end */
/* A record of LINESPERRECORD lines ended before its last line (by a page
 * break, a blank, heading or footer line, or the end of the file): the
 * fields of its missing lines are empty texts. */
#define TABULAR_TRACE_SHORT_RECORD 0x10
/* Saved without the values of its group footer (SAVEWITHOUTFOOTER): no
 * footer came within GROUPFOOTERLIMIT lines or before the end of the file. */
#define TABULAR_TRACE_NO_FOOTER 0x20

/* TabularFieldSpan.flags */
#define TABULAR_FIELD_STORED            0x1 /* stored as an item (itemType) */
#define TABULAR_FIELD_SKIPPED           0x2 /* a skipped column: no item */
#define TABULAR_FIELD_MISSING_DELIMITER 0x4 /* left out: its delimiter is missing */
/* A context column (page header or group heading field). On the context
 * line it is cut from, first and last are its positions on that line
 * (with TABULAR_FIELD_SKIPPED or _MISSING_DELIMITER as for any field; a
 * field whose delimiter is missing on a context line is an empty value).
 * On a data line it is stored with the value last cut (TABULAR_FIELD_STORED
 * as well): first and last then make an empty span (first 1, last 0) so
 * that nothing is marked on this line's text, and sourceLine, sourceFirst
 * and sourceLast say where the value was cut (sourceLine 0: no context
 * line has given one yet, and the item is an empty text). */
#define TABULAR_FIELD_CONTEXT 0x8
/* A quoted field: first and last include its quotes and what follows the
 * closing quote up to the delimiter. */
#define TABULAR_FIELD_QUOTED 0x10

typedef struct TabularFieldSpan {
    uint32_t size;   /* sizeof(TabularFieldSpan) as the module knows it */
    uint32_t column; /* 1-based index of the column in the layout */
    uint32_t flags;  /* TABULAR_FIELD_* */
    /* The character positions the field was cut from, 1-based, counted
     * on the line's text as passed (the delimiter not included; blanks
     * that the item drops included). last = first - 1 for an empty field;
     * for a missing delimiter, the field would have started at first. */
    uint32_t first;
    uint32_t last;
    uint16_t itemType; /* ITEM_TEXT, ITEM_NUMBER, ITEM_TIME when stored; else 0 */
    uint16_t reserved;
    /* TABULAR_FIELD_CONTEXT: the line number of the context line the value
     * comes from (this line's own on a context line) and the positions on
     * it; 0 otherwise. */
    uint32_t sourceLine;
    uint32_t sourceFirst;
    uint32_t sourceLast;
} TabularFieldSpan;

typedef struct TabularLineTrace {
    uint32_t size;       /* sizeof(TabularLineTrace) as the module knows it */
    uint32_t lineNumber; /* 1-based, as the run counts lines: every line the
                          * reader delivers (a CR LF pair ends a line and an
                          * empty one; a line longer than TABULAR_LINE_MAX
                          * bytes comes in pieces, each a line) */
    uint32_t page;       /* 1-based page the line is on */
    uint32_t pageLine;   /* 1-based number of the line within its page */
    uint32_t fate;       /* TabularLineFate */
    /* TABULAR_LINE_SAVED_NOT_RECOMPUTED: the recomputation's status;
     * TABULAR_LINE_STOPPED: the status the run stops with; else 0. */
    Status status;
    uint16_t flags; /* TABULAR_TRACE_* */
    /* TABULAR_LINE_SAVED and _SAVED_NOT_RECOMPUTED: the saved document
     * (the host's own services give its note id); else 0. */
    DocHandle document;
    const char *text; /* the line's text, zero-terminated (see above) */
    uint32_t textLength;
    /* One span per column the run applied to the line, in layout order;
     * none for lines skipped before their fields were cut. A run stopped
     * at a missing delimiter lists the columns up to that one. A page
     * header line or a group heading line that gives context values lists
     * the context columns cut from it (TABULAR_FIELD_CONTEXT); a data
     * line lists every column, context columns included. */
    uint32_t fieldCount;
    uint32_t fieldSize; /* bytes of one TabularFieldSpan */
    const TabularFieldSpan *fields;
    /* The line the record begins on: lineNumber itself, but for a
     * TABULAR_LINE_CONTINUATION line the number of the record's first. */
    uint32_t recordLine;
    /* Later: where the line starts in the file, in bytes from its first
     * (after the line end of the line before, and the zero byte that goes
     * with that end; 0 for a TABULAR_LINE_CONTINUATION line, whose record
     * starts at its first line's offset); a host can read a run of lines
     * from the file, or hand the module a file that starts at a line,
     * without counting lines by the reader's rules itself. */
    uint64_t fileOffset;
} TabularLineTrace;

typedef void (*TabularTraceProc)(void *context, const TabularLineTrace *trace);
typedef void (*TabularSetTraceHookProc)(TabularTraceProc proc, void *context);

/* ---- Lines longer than the reader's longest ---------------------------- */

/*
 * The reader delivers at most TABULAR_LINE_MAX bytes of a line. A longer data line
 * stops the import by default (TABULAR_LONG_LINES_STOP) with ERR_LINE_TOO_LONG,
 * whose detail names the file, the line number and the line's length; the
 * documents before it stay saved. With TABULAR_LONG_LINES_TRUNCATE its
 * fields are cut from its first TABULAR_LINE_MAX bytes and the rest is
 * skipped (the trace marks it TABULAR_TRACE_CUT). With
 * TABULAR_LONG_LINES_WHOLE the line is read whole, up to
 * TABULAR_RECORD_MAX bytes after translation, and every field is cut from
 * it (the trace marks it TABULAR_TRACE_LONG); a longer one stops the
 * import with ERR_LINE_TOO_LONG. Either way the rest of a long line is
 * never read as lines of its own. Lines of at most TABULAR_LINE_MAX bytes
 * are read alike under every policy. The policy stays set until changed
 * or the module is unloaded.
 *
 * A record of quoted fields that runs over several lines is held to
 * TABULAR_RECORD_MAX bytes too, whatever the policy.
 */
#define TABULAR_LONG_LINES_STOP     0
#define TABULAR_LONG_LINES_TRUNCATE 1
#define TABULAR_LONG_LINES_WHOLE    2
#define TABULAR_RECORD_MAX          65535 /* bytes of a record after translation */
typedef void (*TabularSetLongLinesProc)(uint32_t policy);

/* The i-th field span of a trace (0-based), by its record size. */
static inline const TabularFieldSpan *TabularFieldAt(const TabularLineTrace *t, uint32_t i) {
    return (const TabularFieldSpan *)((const uint8_t *)t->fields + (size_t)i * t->fieldSize);
}

HOST_EXTERN_C_END

#endif
