/*
 * column_layout.h - column definitions and the module's one column layout.
 *
 * A ColumnDef says where one field lies on a line, under which item name
 * it is stored and how it is typed. The ColumnLayout is the ordered,
 * doubly linked list of them that the import run applies to every kept
 * line; its selection formula lives in ImportJob.formula (both are part
 * of the module's state, entry/module_state.h). Definitions,
 * names and delimiters are fixed host blocks owned by the layout.
 */
#ifndef LAYOUT_COLUMN_LAYOUT_H
#define LAYOUT_COLUMN_LAYOUT_H

#include "host/hcore.h"
#include "tabfilter.h" /* kinds, flags and data types */

#define COLUMN_QUOTE_ROOM 5 /* the longest character and a terminator */

struct ColumnDef {
    ColumnDef *next;
    ColumnDef *prev;
    uint16_t kind;
    uint16_t start;
    uint16_t end;
    uint16_t width;
    uint32_t flags;
    uint16_t dataType;
    uint16_t delimiterLength;
    char *delimiter;
    uint16_t nameLength;
    char *name;
    /* Context columns (COLUMN_FROM_*): the source, the page header line or
     * the group heading's test, and the format file line that defines the
     * column (0 for columns not read from a file). */
    uint16_t source;
    uint16_t headerLine;
    uint16_t headingPosition;
    uint16_t headingTextLength;
    char *headingText;
    uint32_t formatLine;
    /* A name that ended at a blank before its colon: the line's text from
     * the name's start to the last visible character before the colon
     * (what was written; name is what was read). Null otherwise. */
    uint16_t writtenNameLength;
    char *writtenName;
    /* Quoted fields (COLUMN_UNTIL from the data line only): the quote
     * character's bytes, none when the field is not quoted. quoteGiven:
     * the column's own line said QUOTE (QUOTE '' included), so the
     * file's QUOTE does not apply to it. */
    uint8_t quoteLength;
    uint8_t quoteGiven;
    char quote[COLUMN_QUOTE_ROOM];
    /* Reports as printed: the line of a record of several lines the field
     * is cut from (1 is the first; 0 for a layout without such records),
     * and the record type the field belongs to (1-based; 0: every type). */
    uint16_t recordLine;
    uint16_t recordType;
};

/* A record type: lines that hold text at position (or, with position 0,
 * whose fields of every type make the compiled formula true; text is
 * then the formula's) are cut with the type's own fields and saved with
 * its form name (none: the import's). */
struct RecordType {
    RecordType *next;
    uint16_t position;
    uint16_t textLength;
    char *text;
    MemHandle formula;
    uint16_t formNameLength;
    char *formName;
    uint32_t formatLine;
};

#define LAYOUT_SAVE_WITHOUT_FOOTER 0x1  /* SAVEWITHOUTFOOTER: held documents are saved without its values */
#define LAYOUT_FOOTER_LIMIT        1000 /* lines held for a group footer without GROUPFOOTERLIMIT */

struct ColumnLayout {
    ColumnDef *head;
    uint16_t count;
    /* Records of several lines: LINESPERRECORD (0: not given), or the
     * CONTINUATION test a next line must pass to go on with the record
     * (continuationText null: none); recordLines is the highest line of a
     * record a field is cut from. */
    uint16_t linesPerRecord;
    uint16_t continuationPosition;
    uint16_t continuationTextLength;
    char *continuationText;
    uint16_t recordLines;
    /* Group footers: the most lines held while a group waits for its
     * footer, and LAYOUT_SAVE_WITHOUT_FOOTER. */
    uint16_t footerLimit;
    uint16_t footerFlags;
    /* Record types, in file order (null: one kind of line). */
    RecordType *types;
    uint16_t typeCount;
};

/* Links def at the tail of the list whose first and last definitions are
 * *head and *last, and adds 1 to *count. */
void AppendColumnDef(ColumnDef **head, ColumnDef **last, uint16_t *count, ColumnDef *def);

/* Frees every definition from head along next, each with its name,
 * delimiter and heading text (next is read before a definition is freed). */
void FreeColumnDefList(ColumnDef *head);

/* Frees the record types and the continuation test of a layout. */
void FreeLayoutRules(ColumnLayout *layout);

/* Releases the formula (*formula, ImportJob.formula) and every
 * definition; the layout is left empty with no formula. */
void ReleaseColumnLayout(ColumnLayout *layout, MemHandle *formula);

#endif
