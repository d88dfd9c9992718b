/*
 * hcore.h - the host core services that the filter module calls.
 *
 * Memory, bytes and text, characters and translation, conversions, files
 * and paths, settings, string resources, documents, formulas and hooks.
 * Unless a result is named, a service returns a Status (0 = success).
 * Every service validates its arguments: a null or stale handle, a buffer
 * size of 0 or a malformed text gives a status or the documented neutral
 * result, never a crash or a write past a buffer whose size it was given.
 */
#ifndef HOST_HCORE_H
#define HOST_HCORE_H

#include "host_status.h"
#include "host_types.h"

HOST_EXTERN_C_BEGIN

/* ---- Memory --------------------------------------------------------- */

/* ---- Statuses ---------------------------------------------------------- */

/* Records the circumstances of a status the caller is about to return (a
 * path, a line number): the host shows them after the status's text. */
HOST_API void HostStatusSetDetail(Status status, const char *detail);

/* A movable block of size bytes, by handle, unlocked; tag is kept for the
 * held-block report. */
HOST_API Status MemAllocHandle(uint16_t tag, uint32_t size, MemHandle *handle);
/* Resizes an unlocked block; the bytes before the old size survive. */
HOST_API Status MemReallocHandle(MemHandle handle, uint32_t size);
/* Frees an unlocked block (ERR_LOCKED while it is locked). */
HOST_API Status MemFreeHandle(MemHandle handle);
/* Locks a block (counted) and returns its address; null for a bad handle. */
HOST_API void *MemLock(MemHandle handle);
/* Undoes one MemLock (ERR_NOT_LOCKED when it is not locked). */
HOST_API Status MemUnlock(MemHandle handle);
/* A fixed block; source and line name the caller for the report. */
HOST_API Status MemAllocBlock(uint32_t size, void **address, const char *source, uint32_t line);
HOST_API Status MemFreeBlock(void *address);

/* ---- Bytes ------------------------------------------------------------ */

/* Copies count bytes (the areas may overlap); returns destination + count. */
HOST_API void *MemCopy(const void *source, void *destination, uint32_t count);
/* Fills count bytes; returns destination + count. */
HOST_API void *MemFill(void *destination, uint32_t count, uint8_t byte);

/* ---- Text ------------------------------------------------------------- */

HOST_API Status TextCopy(char *destination, const char *source);
/* Copies at most n bytes, then a terminator (destination holds n + 1). */
HOST_API Status TextCopyN(char *destination, const char *source, uint32_t n);
HOST_API uint32_t TextLength(const char *text);
/* Address of the first byte equal to byte, or null. */
HOST_API char *TextFindChar(const char *text, uint8_t byte);
/* A safe printf subset: %s %d %ld %u %lu %x %c %% with widths, flags '-'
 * and '0', and precision for %s; %n is refused. Writes at most size - 1
 * bytes and a terminator; returns the length written. */
HOST_API uint32_t TextFormat(char *buffer, uint32_t size, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
/* Compares n bytes; with ignoreCase 1 the ASCII letters compare without
 * regard to case and every other byte exactly. Nonzero on a match. */
HOST_API int32_t TextCompareN(const char *a, const char *b, uint32_t n, uint16_t ignoreCase);
/* Decimal digits at the start of text, at most maxLength bytes of them
 * (0xFFFF: no limit); flags 0. Values above 65535 give 65535. */
HOST_API uint16_t TextToInteger(const char *text, uint16_t maxLength, uint16_t flags);
/* Writes value in decimal and a terminator; returns the end (at the
 * terminator). buffer must hold 11 bytes. */
HOST_API char *IntegerToText(uint32_t value, char *buffer);

/* ---- Characters ------------------------------------------------------- */

/* The native set: UTF-8, with 0x0F 0x2C as the page-break character. */
HOST_API CharsetHandle CharsetGetNative(void);
/* Steps *cursor over one character of set (count is 1 or 0xFFFF and
 * means one character either way); returns the character's byte count. */
HOST_API uint16_t CharAdvance(const char **cursor, uint16_t count, CharsetHandle set);
/* Copies the whole character at source to *destination and moves
 * *destination past it; returns its byte count. */
HOST_API uint16_t CharCopy(char **destination, const char *source, CharsetHandle set);
HOST_API int32_t CharIsNonBlank(const char *character, CharsetHandle set);
HOST_API int32_t CharIsNonControl(const char *character, CharsetHandle set);
HOST_API int32_t CharIsNonDigit(const char *character, CharsetHandle set);

/* The two bytes of the native page-break character. */
#define PAGE_BREAK_BYTE_1 0x0F
#define PAGE_BREAK_BYTE_2 0x2C

/* ---- Translation ------------------------------------------------------ */

/* The table of the configured import encoding (which = 0xFFFF); *table 0
 * with status 0 when the host translates nothing. */
HOST_API Status CharsetGetImportTable(uint16_t which, CharsetHandle *table);
/* Translates inLength bytes of in (in the table's encoding) into UTF-8 at
 * out. *outLength holds the room of out on entry and the translated length
 * on return; the text is always terminated inside that room, cut at a
 * character boundary when it must be. Form feeds become the page-break
 * character; malformed input becomes U+FFFD. in and out may be the same
 * buffer. mode 9: import translation; the last two arguments are 0. */
HOST_API Status CharsetTranslate(const char *in, uint16_t inLength, CharsetHandle table, char *out,
                                 uint16_t *outLength, uint16_t mode, uint32_t reserved1, uint32_t reserved2);
HOST_API Status CharsetReleaseTable(CharsetHandle table);

/* ---- International conventions and conversions ------------------------ */

/* Fills the IntlSettings record (see host_records.h) with the host's
 * current conventions; size is the record's room (0x8B). */
HOST_API Status IntlGetSettings(void *record, uint16_t size);
/* Reads a date, a time of day or both from *cursor (at most length bytes)
 * with the conventions of settings (null: the host's current ones); flags
 * 0. On success writes 8 bytes to value and leaves *cursor after the value;
 * otherwise ERR_CONV_NO_VALUE and *cursor unchanged. */
HOST_API Status TextToTime(const void *settings, uint16_t flags, const char **cursor, uint16_t length,
                           void *value);
/* Reads a number the same way into an 8-byte double. */
HOST_API Status TextToNumber(const void *settings, uint16_t flags, const char **cursor, uint16_t length,
                             void *value);
/* 0 when only blanks (flags 0x20) or the end of the text follow. */
HOST_API Status TextCheckTrailing(const char *cursor, uint16_t flags);

/* ---- Files and paths -------------------------------------------------- */

HOST_API Status FileOpen(const char *path, FileHandle *file);
HOST_API Status FileClose(FileHandle file);
HOST_API Status FileGetSize(FileHandle file, uint32_t *size);
/* Reads exactly count bytes, or returns a status. */
HOST_API Status FileRead(FileHandle file, void *buffer, uint32_t count);
/* Copies name to path (room: pathSize bytes) as a full path (a relative
 * name after the current directory), adding extension (".col") when the
 * file name has none; ERR_PATH_TOO_LONG when it does not fit, and then
 * path holds an empty text. */
HOST_API Status PathSetDefaultExtension(const char *name, const char *extension, char *path,
                                        uint32_t pathSize);
/* Byte offset of the file name within path (0 when there is no directory
 * part). */
HOST_API Status PathFileNameOffset(const char *path, uint16_t *offset);

/* ---- Settings --------------------------------------------------------- */

/* Copies the value of setting name into buffer (room: size bytes, cut to
 * size - 1 at a character boundary); nonzero when the setting is present. */
HOST_API int32_t EnvGetString(const char *name, char *buffer, uint16_t size);
/* Stores a setting (atomic rewrite of the settings file); a value with a
 * line break is refused with ERR_SETTING_VALUE. */
HOST_API Status EnvSetString(const char *name, const char *value);

/* ---- Resources -------------------------------------------------------- */

/* Loads string id of module into buffer (room: size bytes; cut at a
 * character boundary to size - 1 bytes); returns its length, 0 when the
 * module has no such string. */
HOST_API uint16_t ResLoadString(ModuleHandle module, uint16_t id, char *buffer, uint16_t size);

/* ---- Documents -------------------------------------------------------- */

HOST_API Status DocCreate(DbHandle database, DocHandle *document);
/* Appends an item; flags are kept with it (the module passes 4). An empty
 * name and duplicate names are allowed and kept in order. */
HOST_API Status DocAppendItem(DocHandle document, uint16_t flags, const char *name, uint16_t nameLength,
                              uint16_t type, const void *value, uint32_t valueLength);
/* Finds the first item of that name (case ignored); ERR_ITEM_NOT_FOUND
 * (0x0222) when absent. Every out argument may be null. */
HOST_API Status DocFindItem(DocHandle document, const char *name, uint16_t nameLength, uint16_t *type,
                            const void **value, uint32_t *valueLength, uint32_t reserved);
/* DOC_UPDATE_NOCOMMIT (4): save without committing; 0: save and commit
 * everything saved before. */
HOST_API Status DocUpdate(DocHandle document, uint16_t flags);
/* Closes a document; an unsaved one leaves no trace. */
HOST_API Status DocClose(DocHandle document);
HOST_API Status DocComputeBegin(DocHandle document);
HOST_API Status DocComputeEnd(DocHandle document);
/* The identity record of document noteId: its first 16 bytes are the
 * document's identity, then an 8-byte sequence time and a 4-byte sequence
 * number (DOC_IDENTITY_RECORD_SIZE bytes in all). info receives
 * DOC_INFO_SIZE bytes (note id and note class), noteClass the class.
 * Nothing is written beyond those sizes; any out argument may be null. */
HOST_API Status DbGetDocumentIdentity(DbHandle database, uint32_t noteId, void *identity, void *info,
                                      uint16_t *noteClass);

#define DOC_UPDATE_NOCOMMIT      4
#define DOC_IDENTITY_RECORD_SIZE 28
#define DOC_INFO_SIZE            10

/* ---- Formulas --------------------------------------------------------- */

/* Compiles textLength bytes of text (not terminated) into a self-contained
 * byte code block of movable memory (*compiled). On failure the result and
 * *compileError are the compile error status; *errorOffset is the 1-based
 * byte column of the fault, *errorLength the length of the faulty token.
 * Out arguments other than compiled may be null. */
HOST_API Status FormulaCompile(uint32_t reserved1, uint32_t reserved2, const char *text, uint16_t textLength,
                               MemHandle *compiled, uint16_t *compiledLength, Status *compileError,
                               uint16_t *errorOffset, uint16_t *errorLength, uint16_t *errorLine,
                               uint16_t *reserved3);
/* Starts an evaluation of the locked compiled formula (flags 0). */
HOST_API Status FormulaComputeStart(uint16_t flags, const void *compiled, FormulaContext *context);
/* Evaluates against document; FIELD assignments write its items. */
HOST_API Status FormulaEvaluate(FormulaContext context, uint16_t flags, DocHandle document,
                                uint32_t reserved);
/* *selected is nonzero when the document matches. Out arguments may be
 * null; resultType receives the item type of the formula's value. */
HOST_API Status FormulaGetResult(FormulaContext context, uint16_t flags, int32_t *selected,
                                 uint16_t *resultType, void *reserved1, void *reserved2, void *reserved3);
HOST_API Status FormulaComputeStop(FormulaContext context);

/* ---- Hooks ------------------------------------------------------------ */

#define HOOK_MESSAGE 3
#define HOOK_DIALOG  4

/* The hook installed at index, or null when the host offers none. */
HOST_API void *HostGetHook(uint16_t index);

HOST_EXTERN_C_END

#endif
