/*
 * import_job.h - the module's one import record, its flag bits, and the
 * module statics that the entry point, the settings dialog, format file
 * loading, the import run and the line reader share.
 *
 * Everything here is zero when the module is loaded and persists from one
 * call of TabularViewImport to the next.
 */
#ifndef ENTRY_IMPORT_JOB_H
#define ENTRY_IMPORT_JOB_H

#include "host/hcore.h"
#include "host/hcorews.h"
#include "host/host_records.h"
#include "tabfilter.h"

/* ImportJob.flags */
#define SF_RESPONSE    0x1 /* documents are responses to the selected one */
#define SF_VIEWCOLUMNS 0x2 /* the layout comes from the view's columns */
#define SF_EXPANDTABS  0x4 /* tabs are expanded before fields are cut */
#define SF_CALCFIELDS  0x8 /* documents are recomputed through their form */

#define FORM_NAME_SIZE      130 /* at most 129 bytes and a terminator */
#define MESSAGE_BUFFER_SIZE 256
#define MESSAGE_LOAD_SIZE   255 /* the size passed to ResLoadString */

struct ImportJob {
    const HostImportContext *host;
    ModuleHandle messageModule;
    FileHandle file;
    uint32_t flags;
    uint16_t headerLines;
    uint16_t footerLines;
    uint16_t linesPerPage;
    MemHandle formula;
    char formName[FORM_NAME_SIZE];
    ProgressHandle progress;
    uint32_t documentCount;
    char countMessage[MESSAGE_BUFFER_SIZE];
};

/* Module statics. */
extern ImportJob importJob;
extern ImportJob *currentJob;
extern ModuleHandle moduleHandle;
extern CharsetHandle nativeCharset;
extern const char *importPath;
extern uint32_t releaseLayout;
extern Status dialogStatus;
/* The host's trace hook and its context (TabularSetTraceHook); null when
 * none is installed. */
extern TabularTraceProc traceHook;
extern void *traceContext;
/* TABULAR_LONG_LINES_STOP or _TRUNCATE (TabularSetLongLines). */
extern uint32_t longLinePolicy;

/* True when status (bit 15 ignored) belongs to one of the module's groups. */
static inline bool IsModuleStatus(Status status) { return TabularIsModuleStatus(status) != 0; }

/* Shows the message of one of the module's own statuses and marks it
 * STATUS_REPORTED; any other status comes back with bit 15 cleared. */
Status ReportStatus(Status status);

/* Loads message id from the message module into buffer (room: 256 bytes,
 * loaded with size 255); when it is missing, formats "#%d:%d" with hi
 * and lo. Returns the text's length. */
uint16_t LoadMessageText(uint16_t id, char *buffer, int hi, int lo);

/* Shows text with HOOK_MESSAGE in mode 0 when the host offers the hook. */
void ShowMessageText(const char *text);

/* 1 when every conversion of the message template text is "%%" or the
 * given one ('s' for %s, 'l' for %ld), with optional flags, width and
 * precision, and there are at most maxCount of them: only then may the
 * text, which comes from the host's message module, be used as a format
 * with that many arguments. */
int MessageTemplateAccepts(const char *text, char conversion, int maxCount);

/* Back to the state of a freshly loaded module (tests only). */
void ResetModuleState(void);

#endif
