/*
 * settings_dialog.cpp - the import settings dialog's procedure.
 *
 * The user prepares one import here: the form stamped into each document,
 * the page layout of the text file, main or response documents,
 * recomputation through the form, and whether the columns come from a
 * format file or from the view. The page layout, the format file and the
 * column source persist in the host's settings store; every choice is
 * left in the ImportJob for the import run, and a chosen format file is
 * loaded into the column layout before the dialog closes.
 *
 * OK runs its steps in a fixed order and stops at the first failure with
 * the dialog left open; what the steps before the failure stored (settings,
 * ImportJob fields, a loaded layout) stays stored.
 */
#include "dialog/settings_dialog.h"

#include "engine/field_values.h"
#include "entry/messages.h"
#include "entry/module_exports.h"
#include "entry/module_statics.h"
#include "host/hcore.h"
#include "host/hcorews.h"
#include "host/user32.h"
#include "layout/format_file.h"
#include "resources/message_ids.h"

const uint16_t importAsTable[6] = {
    0, MSG_MAIN_DOCUMENTS,     /* main documents */
    1, MSG_RESPONSE_DOCUMENTS, /* responses to the selected document */
    0, 0,                      /* end of table */
};

namespace {

/* Room of the page-layout reads: four characters and the terminator. */
constexpr uint16_t kPageFieldSize = 5;
/* Size passed when reading settings and loading message texts. */
constexpr uint16_t kTextLoadSize = 255;
/* Path buffers hold HOST_PATH_BUFFER_SIZE bytes; a path fits when its
 * length is at most HOST_PATH_BUFFER_SIZE - 1. */
constexpr uint32_t kPathRoom = HOST_PATH_BUFFER_SIZE;
/* Control 12 and the stored path are read with room to spare, so that a
 * text that does not fit a path buffer shows as longer than one even
 * when the read cuts it at a character boundary (up to 3 bytes short). */
constexpr uint16_t kPathReadRoom = HOST_PATH_BUFFER_SIZE + 8;
/* Chooser filter and title: loaded with a size of 49. */
constexpr uint16_t kChooserTextSize = 49;
/* "(untitled)": loaded with a size of 29. */
constexpr uint16_t kUntitledSize = 29;
/* Form names are copied at most this many bytes long. */
constexpr uint32_t kFormNameMax = FORM_NAME_SIZE - 1;

struct PageField {
    int32_t control;
    const char *setting;
    uint16_t ImportJob::*field;
};

const PageField kPageFields[] = {
    {IDC_HEADER_LINES, SETTING_HEADER_LINES, &ImportJob::headerLines},
    {IDC_FOOTER_LINES, SETTING_FOOTER_LINES, &ImportJob::footerLines},
    {IDC_LINES_PER_PAGE, SETTING_LINES_PER_PAGE, &ImportJob::linesPerPage},
};

/* The host calls the procedure without a context: the dialog reaches
 * the module's state, and the job through its currentJob, by name. */
ModuleState &State() { return moduleState; }

ImportJob *Job() { return State().currentJob != nullptr ? State().currentJob : &State().job; }

CharsetHandle Charset() {
    return State().nativeCharset != nullptr ? State().nativeCharset : CharsetGetNative();
}

/* Loads message id (fallback "#hi:lo") and shows it with the message
 * hook when the host offers one. */
void ShowDialogMessage(uint16_t id, int hi, int lo) {
    char text[MESSAGE_BUFFER_SIZE];
    LoadMessageText(Job()->messageModule, id, text, hi, lo);
    ShowMessageText(text);
}

/* The dialog's own messages fall back to "#7424:<id>". */
void ShowOwnMessage(uint16_t id) { ShowDialogMessage(id, MSG_DIALOG_FALLBACK, id); }

/* The length of the text at text, at most room bytes looked at. */
uint32_t BoundedLength(const char *text, uint32_t room) {
    uint32_t n = 0;
    while (n < room && text[n] != '\0') ++n;
    return n;
}

/* Copies at most maxBytes bytes of the text at source, and no more than
 * sourceRoom bytes of it (the room of the record the text lies in), into
 * destination (room: maxBytes + 1), ending at a character boundary so
 * that a cut never leaves half a character behind. */
void CopyTextBounded(char *destination, const char *source, uint32_t sourceRoom, uint32_t maxBytes) {
    uint32_t limit = sourceRoom < maxBytes ? sourceRoom : maxBytes;
    uint16_t used = TextPrefixWithin(source, BoundedLength(source, limit), limit, Charset());
    MemCopy(source, destination, used);
    destination[used] = '\0';
}

/* ---- Initialisation -------------------------------------------------- */

void InitPageFields(HWND dialog) {
    char value[MESSAGE_BUFFER_SIZE];
    for (const PageField &f : kPageFields) {
        if (EnvGetString(f.setting, value, kTextLoadSize) != 0)
            UIXSetDlgItemText(dialog, f.control, value);
        else
            UIXSetDlgItemText(dialog, f.control, "0");
    }
}

void InitFormatFile(HWND dialog) {
    /* A stored path too long for a path buffer reaches control 12 still
     * longer than one, and OK refuses it instead of opening a cut path. */
    char path[kPathReadRoom];
    if (EnvGetString(SETTING_FORMAT_FILE, path, kPathReadRoom) == 0) path[0] = '\0';
    UIXSetDlgItemText(dialog, IDC_FORMAT_FILE_NAME, path);

    char value[MESSAGE_BUFFER_SIZE];
    BOOL useFile = EnvGetString(SETTING_VIEW_DEFINED, value, kTextLoadSize) != 0 && value[0] == '0';
    CheckDlgButton(dialog, IDC_USE_FORMAT_FILE, useFile ? BST_CHECKED : BST_UNCHECKED);
    EnableWindow(GetDlgItem(dialog, IDC_FORMAT_FILE_NAME), useFile);
    EnableWindow(GetDlgItem(dialog, IDC_CHOOSE_FORMAT_FILE), useFile);
}

void InitImportAs(HWND dialog) {
    UIXComboboxTableInit(dialog, Job()->messageModule, IDC_IMPORT_AS, importAsTable);
    UIXComboboxTableSetSelection(dialog, IDC_IMPORT_AS, importAsTable, 0);
}

/* Lists the database's forms in table order, so that list position i is
 * form i; an empty name is listed as "(untitled)". */
void InitFormList(HWND dialog) {
    const HostImportContext *host = Job()->host;
    MemHandle table = host != nullptr ? HicFormTable(host) : 0;
    uint16_t count = host != nullptr ? HicFormCount(host) : 0;
    const char *entries = table != 0 ? static_cast<const char *>(MemLock(table)) : nullptr;

    char untitled[kUntitledSize + 1];
    if (ResLoadString(Job()->messageModule, MSG_UNTITLED, untitled, kUntitledSize) == 0) untitled[0] = '\0';

    if (entries != nullptr) {
        char text[FORM_NAME_SIZE];
        for (uint16_t i = 0; i < count; ++i) {
            /* Entries are FORM_TABLE_ENTRY_SIZE bytes: a name is never read
             * past its own entry. */
            CopyTextBounded(text, entries + static_cast<uint32_t>(i) * FORM_TABLE_ENTRY_SIZE,
                            FORM_TABLE_ENTRY_SIZE - 1, kFormNameMax);
            UIXCleanControlText(text, kFormNameMax, 3, 0);
            UIXListboxInsertItem(dialog, IDC_FORM_LIST, text[0] != '\0' ? text : untitled, i, 0);
        }
    }
    SendDlgItemMessageA(dialog, IDC_FORM_LIST, LB_SETCURSEL, 0, 0);
    if (entries != nullptr) MemUnlock(table);
}

INT_PTR OnInitDialog(HWND dialog) {
    InitPageFields(dialog);
    InitFormatFile(dialog);
    InitImportAs(dialog);
    InitFormList(dialog);
    return 1;
}

/* ---- Choose format file ---------------------------------------------- */

/* The directory part of the import path, or the empty text when there is
 * none or it does not fit a path buffer. */
void ImportDirectory(char *path) {
    path[0] = '\0';
    const char *importPath = State().importPath;
    if (importPath == nullptr) return;
    uint16_t offset = 0;
    if (PathFileNameOffset(importPath, &offset) != 0) return;
    if (offset >= kPathRoom) return;
    TextCopyN(path, importPath, offset);
}

INT_PTR OnChooseFormatFile(HWND dialog) {
    ModuleHandle module = Job()->messageModule;
    char filter[kChooserTextSize + 1];
    char title[kChooserTextSize + 1];
    if (ResLoadString(module, MSG_CHOOSER_FILTER, filter, kChooserTextSize) == 0) filter[0] = '\0';
    if (ResLoadString(module, MSG_CHOOSER_TITLE, title, kChooserTextSize) == 0) title[0] = '\0';

    char path[HOST_PATH_BUFFER_SIZE];
    ImportDirectory(path);
    if (UIXGetFile(FORMAT_CHOOSER_FLAGS, path, filter, title) != 0)
        UIXSetDlgItemText(dialog, IDC_FORMAT_FILE_NAME, path);
    return 1;
}

/* ---- OK ---------------------------------------------------------------- */

/* Checks one page-layout field and stores it; false (message shown, focus
 * in the field) when it holds a character that is not a decimal digit. */
bool StorePageField(HWND dialog, const PageField &f) {
    char text[kPageFieldSize];
    uint16_t length = UIXGetDlgItemText(dialog, f.control, text, kPageFieldSize);
    if (length == 0) {
        text[0] = '0';
        text[1] = '\0';
    } else {
        CharsetHandle set = Charset();
        const char *cursor = text;
        uint32_t stepped = 0;
        while (stepped < length) {
            if (CharIsNonDigit(cursor, set)) {
                ShowOwnMessage(MSG_VALUE_NOT_NUMERIC);
                SetFocus(GetDlgItem(dialog, f.control));
                return false;
            }
            uint16_t bytes = CharAdvance(&cursor, 1, set);
            if (bytes == 0) break;
            stepped += bytes;
        }
    }
    EnvSetString(f.setting, text);
    Job()->*f.field = TextToInteger(text, 0xFFFF, 0);
    return true;
}

/* The form name of list entry index: the form table's name, or the last
 * alias of its name list when it has one. */
void SelectedFormName(const HostImportContext *host, uint32_t index, char *name) {
    name[0] = '\0';
    if (host == nullptr || index >= HicFormCount(host)) return;
    MemHandle table = HicFormTable(host);
    const char *entries = table != 0 ? static_cast<const char *>(MemLock(table)) : nullptr;
    if (entries == nullptr) return;
    CopyTextBounded(name, entries + index * FORM_TABLE_ENTRY_SIZE, FORM_TABLE_ENTRY_SIZE - 1,
                    FORM_TABLE_ENTRY_SIZE - 1);
    MemUnlock(table);
    if (name[0] == '\0') return;

    MemHandle lists = HicFormNameLists(host);
    const char *list = lists != 0 ? static_cast<const char *>(MemLock(lists)) : nullptr;
    if (list != nullptr) {
        const char *entry = list + index * FORM_NAME_LIST_ENTRY_SIZE;
        uint32_t end = BoundedLength(entry, FORM_NAME_LIST_ENTRY_SIZE);
        uint32_t bar = end;
        for (uint32_t k = 0; k < end; ++k)
            if (entry[k] == '|') bar = k;
        if (bar != end && bar != 0) {
            /* At most FORM_NAME_LIST_ENTRY_SIZE - 2 bytes follow the bar. */
            uint32_t aliasLength = end - bar - 1;
            MemCopy(entry + bar + 1, name, aliasLength);
            name[aliasLength] = '\0';
        }
    }
    if (list != nullptr) MemUnlock(lists);
}

void StoreFormName(HWND dialog) {
    LRESULT index = SendDlgItemMessageA(dialog, IDC_FORM_LIST, LB_GETCURSEL, 0, 0);
    char name[FORM_NAME_LIST_ENTRY_SIZE];
    name[0] = '\0';
    if (LOWORD(index) != 0xFFFF) SelectedFormName(Job()->host, LOWORD(index), name);
    CopyTextBounded(Job()->formName, name, FORM_NAME_LIST_ENTRY_SIZE, kFormNameMax);
}

/* Loads the open format file and makes it the import's layout: page
 * values start from the job's, so that the file's keywords change only
 * their own. */
Status LoadFormatFile(FileHandle file) {
    ImportJob *job = Job();
    FormatLoadResult result{};
    result.page = {job->headerLines, job->footerLines, job->linesPerPage};
    Status status = LoadColumnFormatFile(file, 1, job->messageModule, &job->progress, &result);
    InstallFormatLoad(&result, status, &State());
    return status;
}

/* Reads control 12 into path (room: HOST_PATH_BUFFER_SIZE) completed with
 * ".col" when the name has no extension. 0 when there is a path to open;
 * otherwise the text was empty or does not fit a path buffer, which is
 * refused rather than cut (a cut path could name another file). */
bool FormatFilePath(HWND dialog, char *path) {
    char text[kPathReadRoom];
    uint16_t length = UIXGetDlgItemText(dialog, IDC_FORMAT_FILE_NAME, text, kPathReadRoom);
    if (length == 0 || length >= kPathRoom || BoundedLength(text, kPathReadRoom) >= kPathRoom) return false;
    return PathSetDefaultExtension(text, ".col", path, kPathRoom) == 0;
}

/* The format-file branch of the column-source step; false when the dialog
 * is to stay open. */
bool LoadChosenFormatFile(HWND dialog) {
    Job()->flags &= ~static_cast<uint32_t>(SF_VIEWCOLUMNS);

    char path[HOST_PATH_BUFFER_SIZE];
    FileHandle file = 0;
    if (!FormatFilePath(dialog, path) || FileOpen(path, &file) != 0) {
        ShowOwnMessage(MSG_CANNOT_OPEN_FORMAT_FILE);
        OnChooseFormatFile(dialog);
        return false;
    }

    Status status = LoadFormatFile(file);
    FileClose(file);

    if (status & STATUS_REPORTED) {
        Status code = static_cast<Status>(status & ~STATUS_REPORTED);
        if (IsModuleStatus(code)) ShowDialogMessage(code, code >> 8, code & 0xFF);
        return false;
    }
    /* 0, or a fault the entry point reports once the dialog has closed. */
    State().dialogStatus = status;
    EnvSetString(SETTING_FORMAT_FILE, path);
    EnvSetString(SETTING_VIEW_DEFINED, "0");
    return true;
}

bool StoreColumnSource(HWND dialog) {
    if (IsDlgButtonChecked(dialog, IDC_USE_FORMAT_FILE) == BST_CHECKED) return LoadChosenFormatFile(dialog);
    Job()->flags |= SF_VIEWCOLUMNS;
    EnvSetString(SETTING_VIEW_DEFINED, "1");
    return true;
}

INT_PTR OnOk(HWND dialog) {
    ImportJob *job = Job();
    State().dialogStatus = 0;

    for (const PageField &f : kPageFields)
        if (!StorePageField(dialog, f)) return 1;

    uint16_t importAs = UIXComboboxTableGetSelection(dialog, IDC_IMPORT_AS, importAsTable);
    if (importAs & 1)
        job->flags |= SF_RESPONSE;
    else
        job->flags &= ~static_cast<uint32_t>(SF_RESPONSE);

    StoreFormName(dialog);

    if (!StoreColumnSource(dialog)) return 1;

    /* Runs on the ImportJob's numbers: a format file's page keywords have
     * replaced the dialog's by now. */
    if (!TabularPageLayoutFits(job->footerLines, job->linesPerPage)) {
        ShowOwnMessage(MSG_LINES_PER_PAGE);
        SetFocus(GetDlgItem(dialog, IDC_LINES_PER_PAGE));
        return 1;
    }

    if (IsDlgButtonChecked(dialog, IDC_CALC_FIELDS) == BST_CHECKED)
        job->flags |= SF_CALCFIELDS;
    else
        job->flags &= ~static_cast<uint32_t>(SF_CALCFIELDS);
    EndDialog(dialog, 1);
    return 1;
}

/* ---- Use format file, Cancel ------------------------------------------- */

INT_PTR OnUseFormatFile(HWND dialog) {
    BOOL checked = IsDlgButtonChecked(dialog, IDC_USE_FORMAT_FILE) == BST_CHECKED;
    EnableWindow(GetDlgItem(dialog, IDC_FORMAT_FILE_NAME), checked);
    EnableWindow(GetDlgItem(dialog, IDC_CHOOSE_FORMAT_FILE), checked);
    return 1;
}

INT_PTR OnCancel(HWND dialog) {
    EndDialog(dialog, 0);
    return 1;
}

} // namespace

MODULE_EXPORT INT_PTR TabularSettingsDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    (void)lParam;
    if (message == WM_INITDIALOG) return OnInitDialog(dialog);
    if (message != WM_COMMAND) return 0;
    switch (LOWORD(wParam)) {
        case IDOK: return OnOk(dialog);
        case IDCANCEL: return OnCancel(dialog);
        case IDC_USE_FORMAT_FILE: return OnUseFormatFile(dialog);
        case IDC_CHOOSE_FORMAT_FILE: return OnChooseFormatFile(dialog);
        default: return 0;
    }
}

MODULE_EXPORT_MATCHES(TabularSettingsDialog, TabularSettingsDialogProc);
