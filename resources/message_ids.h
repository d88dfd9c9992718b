/*
 * message_ids.h - ids of the module's message texts and of its dialog.
 *
 * A module status is the id of its message text; the texts themselves are
 * in module_strings.cpp.
 */
#ifndef RESOURCES_MESSAGE_IDS_H
#define RESOURCES_MESSAGE_IDS_H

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

/* The dialog's own fallback texts use this high number (#7424:7437). */
#define MSG_DIALOG_FALLBACK 7424

/* The settings dialog's template. */
#define DIALOG_SETTINGS 3576

#endif
