/*
 * dialog_fixture.cpp - the settings dialog tests' shared fixture.
 */
#include "dialog/dialog_fixture.h"

#include <cstring>

#include "dialog/settings_dialog.h"
#include "support/module_state_access.h"
#include "entry/module_exports.h"
#include "hostapi/platform.h"
#include "layout/column_layout.h"
#include "resources/message_ids.h"

namespace dialogtest {

namespace {

// Held at file scope because DlgRunModal gets ObservingProc as a plain function pointer, which has
// no way to reach the fixture. SetUp empties this and gCommands, so one test's snapshots don't
// show up in the next.
std::optional<Snapshot> gInit;
std::vector<Snapshot> gCommands;

std::string ControlText(HWND dialog, int32_t id) {
    char text[1024];
    UIXGetDlgItemText(dialog, id, text, sizeof text);
    return text;
}

// Copies each control's state by value, so a test can inspect the result after the dialog has
// closed.
Snapshot TakeSnapshot(HWND dialog) {
    Snapshot s;
    s.header = ControlText(dialog, IDC_HEADER_LINES);
    s.footer = ControlText(dialog, IDC_FOOTER_LINES);
    s.linesPerPage = ControlText(dialog, IDC_LINES_PER_PAGE);
    s.formatFile = ControlText(dialog, IDC_FORMAT_FILE_NAME);
    s.useFormatFile = IsDlgButtonChecked(dialog, IDC_USE_FORMAT_FILE) == BST_CHECKED;
    s.calcFields = IsDlgButtonChecked(dialog, IDC_CALC_FIELDS) == BST_CHECKED;
    // Any answer other than 1 counts as disabled here and on the next line.
    s.formatFileEnabled = DlgControlEnabled(dialog, IDC_FORMAT_FILE_NAME) == 1;
    s.chooserEnabled = DlgControlEnabled(dialog, IDC_CHOOSE_FORMAT_FILE) == 1;
    // A negative count, as from an error, skips the loop and leaves forms empty.
    LRESULT count = SendDlgItemMessageA(dialog, IDC_FORM_LIST, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        // Zeroed afresh for each row, so a row whose text is not delivered reads as "" and never
        // repeats the row before it.
        char text[1024] = {};
        SendDlgItemMessageA(dialog, IDC_FORM_LIST, LB_GETTEXT, static_cast<WPARAM>(i),
                            reinterpret_cast<LPARAM>(text));
        s.forms.push_back(text);
    }
    s.formSelection = static_cast<int>(SendDlgItemMessageA(dialog, IDC_FORM_LIST, LB_GETCURSEL, 0, 0));
    // With nothing selected there is no index to ask a text for, so importAs stays "".
    LRESULT combo = SendDlgItemMessageA(dialog, IDC_IMPORT_AS, CB_GETCURSEL, 0, 0);
    if (combo != CB_ERR) {
        char text[1024] = {};
        SendDlgItemMessageA(dialog, IDC_IMPORT_AS, CB_GETLBTEXT, static_cast<WPARAM>(combo),
                            reinterpret_cast<LPARAM>(text));
        s.importAs = text;
    }
    s.focus = DlgFocusedControl(dialog);
    return s;
}

Action Make(uint16_t kind, int32_t control, int32_t index, std::string text) {
    Action a;
    a.kind = kind;
    a.control = control;
    a.index = index;
    a.text = std::move(text);
    return a;
}

// A valid header with zero counts and null tables: a module can be created from it, yet it holds
// no entry to look up.
const ResourceDirectory kBareResources = {RESOURCE_MAGIC, RESOURCE_VERSION, 0, nullptr, 0, nullptr};

} // namespace

Action SetText(int32_t control, std::string text) {
    return Make(DLG_ACTION_SET_TEXT, control, 0, std::move(text));
}
// The on/off state travels in index, so Check(id, true) becomes index 1 and Check(id, false) index
// 0.
Action Check(int32_t control, bool on) { return Make(DLG_ACTION_CHECK, control, on ? 1 : 0, ""); }
Action SelectText(int32_t control, std::string text) {
    return Make(DLG_ACTION_SELECT_TEXT, control, 0, std::move(text));
}
Action SelectIndex(int32_t control, int32_t index) {
    return Make(DLG_ACTION_SELECT_INDEX, control, index, "");
}
Action ChooseFile(std::string path) { return Make(DLG_ACTION_CHOOSE_FILE, 0, 0, std::move(path)); }
Action CancelFile() { return Make(DLG_ACTION_CANCEL_FILE, 0, 0, ""); }
Action Press(int32_t control) { return Make(DLG_ACTION_PRESS, control, 0, ""); }
Action Escape() { return Make(DLG_ACTION_ESCAPE, 0, 0, ""); }

const std::optional<Snapshot> &InitSnapshot() { return gInit; }
const std::vector<Snapshot> &CommandSnapshots() { return gCommands; }

// The real procedure runs first, so a snapshot shows the controls as the message left them.
// Initialisation is recorded whatever the procedure returns, a command only when it returns
// non-zero. The result is passed on unchanged, so observing does not alter how the dialog behaves.
INT_PTR ObservingProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    INT_PTR handled = TabularSettingsDialog(dialog, message, wParam, lParam);
    if (message == WM_INITDIALOG)
        gInit = TakeSnapshot(dialog);
    else if (message == WM_COMMAND && handled != 0)
        gCommands.push_back(TakeSnapshot(dialog));
    return handled;
}

void DialogTest::SetUp() {
    HostFaultClear();
    ReleaseModuleLayout();
    ResetModule();
    gInit.reset();
    gCommands.clear();
    ResetChooserCalls();

    ASSERT_EQ(HostSettingsSetPath(Path("settings").c_str()), 0);
    ASSERT_EQ(HostModuleCreate(&ModuleResources, &module_), 0);
    ASSERT_EQ(HostModuleCreate(&kBareResources, &bareModule_), 0);
    importFile_ = Write("data/import.txt", "one line\n");

    // importJob.host points into this buffer, so context_ must not be resized while a test runs.
    // The zero fill also means a test that never calls SetForms sees a form count of 0.
    context_.assign(HIC_SIZE, 0);
    moduleHandle = module_;
    importJob.host = reinterpret_cast<const HostImportContext *>(context_.data());
    importJob.messageModule = module_;
    currentJob = &importJob;
    nativeCharset = CharsetGetNative();
    // Borrows the string's buffer: importFile_ must stay unchanged for as long as importPath is
    // used.
    importPath = importFile_.c_str();

    ASSERT_EQ(DlgSetFrontEnd(DLG_FRONTEND_SCRIPTED), 0);
    ASSERT_EQ(HostSetHook(HOOK_MESSAGE, reinterpret_cast<void *>(&HostMessageHook)), 0);
    HostMessageSetStream(nullptr);
    DlgClearMessages();
}

// The module state and hooks are reset before the form tables and modules they may refer to are
// released. The form handles are still 0 when a test set no forms, hence the checks.
void DialogTest::TearDown() {
    ReleaseModuleLayout();
    ResetModule();
    HostSetHook(HOOK_MESSAGE, nullptr);
    HostSetHook(HOOK_DIALOG, nullptr);
    DlgSetScript(nullptr, 0);
    if (formTable_ != 0) MemFreeHandle(formTable_);
    if (formLists_ != 0) MemFreeHandle(formLists_);
    HostModuleDestroy(bareModule_);
    HostModuleDestroy(module_);
    HostSettingsSetPath(nullptr);
    HostFaultClear();
}

// Each search resumes where the last path was inserted, so repeated tokens are all replaced. With
// the directory /tmp/x, "@DIR@/a;@DIR@/b" becomes "/tmp/x/a;/tmp/x/b".
std::string DialogTest::Expand(const std::string &text) const {
    std::string out = text;
    const std::string token = "@DIR@";
    for (size_t at = out.find(token); at != std::string::npos; at = out.find(token, at))
        out.replace(at, token.size(), dir_.path());
    return out;
}

void DialogTest::WriteFiles(const NamedTexts &files) const {
    for (const auto &[name, content] : files) Write(name, content);
}

void DialogTest::StoreSettings(const NamedTexts &settings) {
    for (const auto &[name, value] : settings) StoreSetting(name, value);
}

// Call it at most once per test: the handles are overwritten here, and TearDown frees only the
// pair stored last.
void DialogTest::SetForms(const std::vector<Form> &forms) {
    /* The tables are exactly as long as their entries, so that a read past
     * the last entry is caught. */
    uint32_t n = static_cast<uint32_t>(forms.size());
    if (n == 0) return;
    ASSERT_EQ(MemAllocHandle(0x7E01, n * FORM_TABLE_ENTRY_SIZE, &formTable_), 0);
    ASSERT_EQ(MemAllocHandle(0x7E02, n * FORM_NAME_LIST_ENTRY_SIZE, &formLists_), 0);
    auto *table = static_cast<char *>(MemLock(formTable_));
    auto *lists = static_cast<char *>(MemLock(formLists_));
    std::memset(table, 0, n * FORM_TABLE_ENTRY_SIZE);
    std::memset(lists, 0, n * FORM_NAME_LIST_ENTRY_SIZE);
    for (uint32_t i = 0; i < n; ++i) {
        // Copies are capped at the entry size. A shorter name is padded by the zero fill, while
        // one that fills its entry has no terminating null.
        std::memcpy(table + i * FORM_TABLE_ENTRY_SIZE, forms[i].name.data(),
                    std::min<size_t>(forms[i].name.size(), FORM_TABLE_ENTRY_SIZE));
        std::memcpy(lists + i * FORM_NAME_LIST_ENTRY_SIZE, forms[i].names.data(),
                    std::min<size_t>(forms[i].names.size(), FORM_NAME_LIST_ENTRY_SIZE));
    }
    MemUnlock(formLists_);
    MemUnlock(formTable_);
    // The context receives handles, not the locked pointers, so both blocks are unlocked first.
    HicSetFormTable(reinterpret_cast<HostImportContext *>(context_.data()), formTable_);
    HicSetFormCount(reinterpret_cast<HostImportContext *>(context_.data()), static_cast<uint16_t>(n));
    HicSetFormNameLists(reinterpret_cast<HostImportContext *>(context_.data()), formLists_);
}

// Only the message module changes; moduleHandle still names module_, from which RunDialog opens
// the dialog.
void DialogTest::UseBareMessageModule() { importJob.messageModule = bareModule_; }

void DialogTest::StoreSetting(const std::string &name, const std::string &value) {
    ASSERT_EQ(EnvSetString(name.c_str(), value.c_str()), 0);
}

// A zero result from the host is reported as nullopt, which lets a test tell it from a value that
// was read.
std::optional<std::string> DialogTest::Setting(const std::string &name) const {
    char value[2048];
    if (EnvGetString(name.c_str(), value, sizeof value) == 0) return std::nullopt;
    return std::string(value);
}

// Works in two passes because each DlgAction keeps a pointer into scriptTexts_. Were the texts
// still being added, a growing vector could move them and leave earlier pointers dangling. Both
// vectors are members, so the script outlives this call and lasts through the dialog run.
void DialogTest::LoadScript(const std::vector<Action> &actions) {
    scriptTexts_.clear();
    script_.clear();
    scriptTexts_.reserve(actions.size());
    for (const Action &a : actions) scriptTexts_.push_back(Expand(a.text));
    for (size_t i = 0; i < actions.size(); ++i)
        script_.push_back(
            DlgAction{actions[i].kind, actions[i].control, actions[i].index, scriptTexts_[i].c_str()});
    ASSERT_EQ(DlgSetScript(script_.data(), static_cast<uint32_t>(script_.size())), 0);
}

// Returns the dialog's own result. Running it twice in one test replaces the init snapshot but
// appends to the command snapshots, since only SetUp clears them.
INT_PTR DialogTest::RunDialog(const std::vector<Action> &actions) {
    LoadScript(actions);
    return DlgRunModal(moduleHandle, DIALOG_SETTINGS, &ObservingProc);
}

// Covers the messages since SetUp cleared the list, in index order, across all runs of the test.
std::vector<std::string> DialogTest::Messages() const {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < DlgMessageCount(); ++i) out.push_back(DlgMessageAt(i));
    return out;
}

} // namespace dialogtest
