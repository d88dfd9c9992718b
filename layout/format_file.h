/*
 * format_file.h - column format files: the keyword parser for one line
 * and the loader that turns a whole file into the module's column layout
 * and selection formula.
 */
#ifndef LAYOUT_FORMAT_FILE_H
#define LAYOUT_FORMAT_FILE_H

#include "layout/column_layout.h"

/* keywordsSeen */
#define KW_TYPE 0x1
#define KW_START 0x2
#define KW_END 0x4
#define KW_WIDTH 0x8
#define KW_UNTIL 0x10
#define KW_FORMULASTART 0x20
#define KW_FORMULAEND 0x40
#define KW_HEADERLINE 0x80
#define KW_FOOTERLINE 0x100
#define KW_LINESPERPAGE 0x200
#define KW_LINE_MASK 0x1F
#define KW_FILE_MASK 0x3E0

#define FORMULA_TEXT_TAG 0x5D01 /* 23809 */
#define FORMAT_READER_TAG 0x1D02 /* 7426 */
#define FORMULA_RETRY_STATUS 1301 /* compile error: the formula has no value */

/* Interprets the keyword part of one line (or the whole of a formula
 * line). */
Status ParseColumnFormatLine(const char *text, uint32_t *keywordsSeen,
                             ColumnDef *definition, MemHandle *formulaText,
                             uint16_t *formulaTextLength,
                             MemHandle *compiledFormula);

/* Reads the open format file from its start into the column layout
 * (mode 1). */
Status LoadColumnFormatFile(FileHandle file, uint16_t mode);

#endif
