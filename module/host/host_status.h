/*
 * host_status.h - the status codes that host services return.
 *
 * Host statuses all lie below 0x1000, so that their group (bits 8 to 13)
 * never collides with the filter module's own groups 0x1D00 and 0x1E00.
 * Every code has a text: HostStatusText() in the host library returns it.
 * The family of a code is its high byte.
 */
#ifndef HOST_HOST_STATUS_H
#define HOST_HOST_STATUS_H

#include "host_types.h"

#define NOERROR 0

/* 0x01xx: memory and arguments */
#define ERR_MEMORY           0x0101 /* Insufficient memory */
#define ERR_BAD_HANDLE       0x0102 /* Invalid or released memory handle */
#define ERR_NOT_LOCKED       0x0103 /* Memory block is not locked */
#define ERR_LOCKED           0x0104 /* Memory block is still locked */
#define ERR_BAD_BLOCK        0x0105 /* Invalid or released memory block */
#define ERR_BAD_ARGUMENT     0x0106 /* Invalid argument */
#define ERR_BUFFER_TOO_SMALL 0x0107 /* Buffer too small */
#define ERR_TOO_LARGE        0x0108 /* Block too large */
#define ERR_INJECTED         0x0109 /* Failure injected by a test */
#define ERR_TOO_MANY_COLUMNS 0x010A /* Too many column definitions (at most 65535) */

/* 0x02xx: databases, documents and design data */
#define ERR_DB_OPEN         0x0201 /* Cannot open database */
#define ERR_DB_NOT_DATABASE 0x0202 /* File is not a document database */
#define ERR_DB_NEWER        0x0203 /* Database was made by a newer version */
#define ERR_DB_CORRUPT      0x0204 /* Database file is damaged */
#define ERR_DB_WRITE        0x0205 /* Cannot write to database */
#define ERR_DB_READ         0x0206 /* Cannot read from database */
#define ERR_BAD_DB          0x0207 /* Invalid database handle */
#define ERR_BAD_DOC         0x0208 /* Invalid document handle */
#define ERR_DOC_NOT_FOUND   0x0209 /* Document not found */
#define ERR_DB_BUSY         0x020A /* Database is locked by another program */
#define ERR_ITEM_TOO_LARGE  0x020B /* Item is too large */
#define ERR_DB_READONLY     0x020C /* Database is read-only */
#define ERR_FORM_NOT_FOUND  0x0210 /* Form not found */
#define ERR_VIEW_NOT_FOUND  0x0211 /* View not found */
#define ERR_VALIDATION      0x0212 /* Document failed a validation of its form */
#define ERR_DESIGN_EXISTS   0x0213 /* A form or view of that name exists */
#define ERR_DESIGN_INVALID  0x0214 /* Invalid form or view definition */
#define ERR_NO_DEFAULT_VIEW 0x0215 /* Database has no default view */
#define ERR_ITEM_NOT_FOUND  0x0222 /* Item not found */

/* 0x03xx: files and paths */
#define ERR_FILE_NOT_FOUND 0x0301 /* File not found */
#define ERR_FILE_ACCESS    0x0302 /* Permission denied */
#define ERR_FILE_IS_DIR    0x0303 /* Is a directory */
#define ERR_FILE_READ      0x0304 /* File read error */
#define ERR_FILE_EOF       0x0305 /* Unexpected end of file */
#define ERR_BAD_FILE       0x0306 /* Invalid file handle */
#define ERR_FILE_OPEN      0x0307 /* Cannot open file */
#define ERR_PATH_TOO_LONG  0x0308 /* Path is too long */
#define ERR_FILE_WRITE     0x0309 /* File write error */
#define ERR_TOO_MANY_FILES 0x030A /* Too many open files */
#define ERR_FILE_TOO_LARGE 0x030B /* File is larger than 4 GiB */
#define ERR_LINE_TOO_LONG  0x030C /* Line is too long */
#define ERR_ZERO_BYTE      0x030D /* Line holds a zero byte */

/* 0x04xx: settings */
#define ERR_SETTING_NAME   0x0401 /* Invalid setting name */
#define ERR_SETTING_VALUE  0x0402 /* Setting value holds a line break */
#define ERR_SETTINGS_WRITE 0x0403 /* Cannot write the settings file */
#define ERR_SETTINGS_READ  0x0404 /* Cannot read the settings file */

/* 0x05xx: formulas (compile errors and evaluation faults) */
#define ERR_FORMULA_SYNTAX       0x0501 /* Formula syntax error */
#define ERR_FORMULA_UNKNOWN_FUNC 0x0502 /* Unknown @function */
#define ERR_FORMULA_ARGUMENTS    0x0503 /* Wrong number of arguments */
#define ERR_FORMULA_UNBALANCED   0x0504 /* Unbalanced parentheses */
#define ERR_FORMULA_TOO_DEEP     0x0505 /* Formula is nested too deeply */
#define ERR_FORMULA_TOO_LONG     0x0506 /* Formula is too long */
#define ERR_FORMULA_STRING       0x0507 /* Unterminated text literal */
#define ERR_FORMULA_ENCODING     0x0508 /* Formula text is not valid UTF-8 */
#define ERR_FORMULA_BAD_CODE     0x0509 /* Invalid compiled formula */
#define ERR_FORMULA_BAD_CONTEXT  0x050A /* Invalid formula context */
#define ERR_FORMULA_EVAL         0x050B /* Formula evaluation failed */
#define ERR_FORMULA_TOO_COMPLEX  0x050C /* Formula is too complex */
#define ERR_FORMULA_NO_VALUE     0x0515 /* = 1301: formula has no value */

/* 0x06xx: character sets */
#define ERR_UNKNOWN_ENCODING 0x0601 /* Unknown or unsupported encoding */
#define ERR_CHARSET          0x0602 /* Character conversion failed */
#define ERR_BAD_CHARSET      0x0603 /* Invalid character-set handle */

/* 0x07xx: workstation (progress, dialogs, messages) */
#define ERR_INTERRUPTED        0x0701 /* Interrupted by the user */
#define ERR_BAD_PROGRESS       0x0702 /* Invalid progress indicator */
#define ERR_BAD_WINDOW         0x0703 /* Invalid dialog window */
#define ERR_NO_CONTROL         0x0704 /* No such dialog control */
#define ERR_BAD_TEMPLATE       0x0705 /* Invalid dialog template */
#define ERR_NO_TEMPLATE        0x0706 /* Dialog template not found */
#define ERR_TERMINAL_TOO_SMALL 0x0707 /* Terminal is too small for the dialog */
#define ERR_NO_TERMINAL        0x0708 /* No terminal to show the dialog on */
#define ERR_BAD_INDEX          0x0709 /* List index out of range */

/* 0x08xx: conversions */
#define ERR_CONV_NO_VALUE 0x0801 /* No value could be read */
#define ERR_CONV_TRAILING 0x0802 /* Text follows the value */
#define ERR_CONV_RANGE    0x0803 /* Value out of range */

/* 0x09xx: modules and resources */
#define ERR_MODULE_LOAD  0x0901 /* Cannot load module */
#define ERR_BAD_MODULE   0x0902 /* Invalid module handle */
#define ERR_NO_RESOURCE  0x0903 /* Resource not found */
#define ERR_MODULE_ENTRY 0x0904 /* Module has no entry point */

/* Answer of HOOK_MESSAGE in mode 1 when the user chooses to stop. */
#define MESSAGE_ANSWER_STOP 0x012A
/* Answer of HOOK_MESSAGE in mode 1 when the user chooses to go on. */
#define MESSAGE_ANSWER_CONTINUE 0x0001

#endif
