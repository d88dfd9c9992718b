/*
 * module_state_access.h - the module's state as its own tests reach it:
 * names for the parts of the one ModuleState (the job, the layout, the
 * native character set, ...), so that a test sets and reads them as the
 * entry point and the settings dialog do, and the steps the tests share:
 * a format file loaded and installed as the settings dialog does it, and
 * the module back to its freshly loaded state.
 */
#ifndef TESTS_SUPPORT_MODULE_STATE_ACCESS_H
#define TESTS_SUPPORT_MODULE_STATE_ACCESS_H

#include "entry/messages.h"
#include "entry/module_statics.h"
#include "layout/format_file.h"

inline ImportJob &importJob = moduleState.job;
inline ImportJob *&currentJob = moduleState.currentJob;
inline ModuleHandle &moduleHandle = moduleState.moduleHandle;
inline CharsetHandle &nativeCharset = moduleState.nativeCharset;
inline const char *&importPath = moduleState.importPath;
inline uint32_t &releaseLayout = moduleState.releaseLayout;
inline Status &dialogStatus = moduleState.dialogStatus;
inline ColumnLayout &columnLayout = moduleState.layout;

/* Where the last LoadAndInstall stopped, and the keyword at fault of the
 * last ParseColumnFormatLine of the format tests. */
inline FormatLoadDiagnostics formatLoadDiagnostics;
inline const char *formatFaultPosition;

/* Loads the open format file (mode 1) and installs it as the settings
 * dialog does, page values starting from the job's; keeps where it
 * stopped in formatLoadDiagnostics. */
inline Status LoadAndInstall(FileHandle file) {
    FormatLoadResult result{};
    result.page = {importJob.headerLines, importJob.footerLines, importJob.linesPerPage};
    Status status = LoadColumnFormatFile(file, 1, importJob.messageModule, &importJob.progress, &result);
    formatLoadDiagnostics = result.diagnostics;
    InstallFormatLoad(&result, status, &moduleState);
    return status;
}

/* The module as freshly loaded. */
inline void ResetModule() { ResetModuleState(&moduleState); }

/* Releases the module's layout and its formula. */
inline void ReleaseModuleLayout() { ReleaseColumnLayout(&columnLayout, &importJob.formula); }

#endif
