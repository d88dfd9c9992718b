/*
 * tabular_view_import.cpp - TabularViewImport, the operation with which
 * the host runs one import of one text file: open the file, fill the
 * import record, run the settings dialog when asked to, run the import,
 * report a failure and close the file.
 */
#include "engine/import_run.h"
#include "entry/messages.h"
#include "entry/module_exports.h"
#include "entry/module_statics.h"
#include "layout/column_layout.h"
#include "resources/message_ids.h"

namespace {

/* Resets what the settings dialog decides. The page layout, the form
 * name and the formula start from nothing; SF_EXPANDTABS and
 * SF_CALCFIELDS keep their values. A formula still held is released
 * here rather than forgotten, so that a long-running host does not lose
 * one block per import; the record reads the same either way. */
void ResetDialogFields(ModuleState &m) {
    ImportJob &job = m.job;
    job.flags &= ~(uint32_t)(SF_RESPONSE | SF_VIEWCOLUMNS);
    job.headerLines = 0;
    job.footerLines = 0;
    job.linesPerPage = 0;
    if (job.formula != 0) MemFreeHandle(job.formula);
    job.formula = 0;
    job.formName[0] = 0;
    m.dialogStatus = 0;
}

/* Runs the settings dialog. Unless the import may go on, *status receives
 * the status that ends the call: 7433 when there is no dialog hook or the
 * dialog was cancelled, the status the dialog left, or 7457 (returned
 * without a message) when the dialog cannot be created. */
enum DialogOutcome { DIALOG_RUN, DIALOG_REPORT, DIALOG_NOT_CREATED };

DialogOutcome RunSettingsDialog(ModuleState &m, Status *status) {
    ResetDialogFields(m);
    HookDialogProc hook = (HookDialogProc)HostGetHook(HOOK_DIALOG);
    if (hook == nullptr) {
        *status = MSG_IMPORT_CANCELED;
        return DIALOG_REPORT;
    }
    INT_PTR result = hook(m.moduleHandle, DIALOG_SETTINGS, TabularSettingsDialog);
    if (result == 0) {
        *status = MSG_IMPORT_CANCELED;
        return DIALOG_REPORT;
    }
    if (m.dialogStatus != 0) {
        *status = m.dialogStatus;
        return DIALOG_REPORT;
    }
    if (result == -1) {
        *status = MSG_CANNOT_CREATE_DIALOG;
        return DIALOG_NOT_CREATED;
    }
    return DIALOG_RUN;
}

} // namespace

MODULE_EXPORT Status TabularViewImport(const HostImportContext *host, uint32_t flags,
                                       ModuleHandle messageModule, uint32_t /*reserved*/, const char *path) {
    FileHandle file = 0;
    Status status = FileOpen(path, &file);
    /* Nothing of the module's state changes when the file cannot be opened. */
    if (status != 0) return status;

    ModuleState &m = moduleState;
    m.nativeCharset = CharsetGetNative();
    m.job.host = host;
    m.importPath = path;
    m.releaseLayout = (flags & TVI_RELEASELAYOUT) ? 1 : 0;
    m.job.messageModule = messageModule;
    m.currentJob = &m.job;
    m.job.file = file;

    bool run = true;
    if (flags & TVI_SHOWDIALOG) {
        switch (RunSettingsDialog(m, &status)) {
            case DIALOG_RUN: break;
            case DIALOG_REPORT:
                run = false;
                /* The host's last call: nothing can use a layout the
                 * dialog loaded before it failed, so it is released
                 * rather than left behind when the module is unloaded. */
                if (m.releaseLayout == 1) ReleaseColumnLayout(&m.layout, &m.job.formula);
                break;
            case DIALOG_NOT_CREATED: FileClose(file); return status;
        }
    }
    if (run) {
        status = RunImport(&m);
        if (status == 0) {
            FileClose(file);
            return 0;
        }
    }
    Status result = ReportStatus(messageModule, status);
    FileClose(file);
    return result;
}

MODULE_EXPORT_MATCHES(TabularViewImport, TabularViewImportProc);
