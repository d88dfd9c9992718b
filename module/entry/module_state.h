/*
 * module_state.h - the module's state in one record: the one ImportJob,
 * the column layout and the values that go with them. The entry point
 * owns the one instance (module_statics.h) and hands it, or the parts of
 * it they need, to the import run, the format file loader and the line
 * reader.
 *
 * This header is at the bottom of the module's include graph: it includes
 * the host's declarations, the contract header and the layout's record
 * types, and nothing that includes it back.
 *
 * Everything here is zero when the module is loaded and persists from one
 * call of TabularViewImport to the next.
 */
#ifndef ENTRY_MODULE_STATE_H
#define ENTRY_MODULE_STATE_H

#include "host/hcore.h"
#include "host/hcorews.h"
#include "host/host_records.h"
#include "layout/column_layout.h"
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

struct ModuleState {
    ImportJob job;
    /* Always &job once the entry point has run; the settings dialog
     * reaches the job through it. */
    ImportJob *currentJob;
    ModuleHandle moduleHandle; /* stored by the module entry */
    /* The host's native character set: fetched at the start of every
     * call, again by the import run and by format file loading. */
    CharsetHandle nativeCharset;
    const char *importPath; /* the path of the current call, not copied */
    uint32_t releaseLayout; /* 1: the current call releases the layout */
    Status dialogStatus;    /* what the settings dialog leaves for the entry point */
    ColumnLayout layout;    /* its formula is job.formula */
    /* The host's trace hook and its context (TabularSetTraceHook); null
     * when none is installed. */
    TabularTraceProc traceHook;
    void *traceContext;
    /* TABULAR_LONG_LINES_STOP, _TRUNCATE or _WHOLE (TabularSetLongLines). */
    uint32_t longLinePolicy;
};

/* Releases the layout and its formula and makes every field zero again,
 * as when the module is loaded. */
void ResetModuleState(ModuleState *state);

#endif
