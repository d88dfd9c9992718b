/*
 * settings_dialog_entry_test.cpp - the settings dialog run by the module's
 * entry point through the host's dialog hook: Cancel, Escape, a dialog
 * that cannot be created, and a loading status that the entry point
 * reports once the dialog has closed.
 */
#include <string>
#include <vector>

#include "dialog/dialog_fixture.h"
#include "dialog/settings_dialog.h"
#include "support/module_state_access.h"
#include "entry/module_exports.h"
#include "hostapi/platform.h"
#include "layout/column_layout.h"
#include "resources/message_ids.h"

namespace dialogtest {
namespace {

struct EntryCase {
    const char *label;
    bool withoutTemplate; /* the dialog module holds no dialog 3576 */
    NamedTexts files;
    std::vector<Action> script;
    Status result;
    Status dialogStatus;
    std::vector<std::string> messages;
    std::optional<std::string> viewDefined;
};

std::vector<EntryCase> Cases() {
    return {
        {"CancelButton",
         false,
         {},
         {SetText(7, "4"), Press(IDCANCEL)},
         MSG_IMPORT_CANCELED | STATUS_REPORTED,
         0,
         {kCanceled},
         std::nullopt},
        {"EscapeActsAsCancel",
         false,
         {},
         {Escape()},
         MSG_IMPORT_CANCELED | STATUS_REPORTED,
         0,
         {kCanceled},
         std::nullopt},
        {"CancelAfterFailedOkKeepsStoredFields",
         false,
         {},
         {SetText(7, "4"), SetText(8, "q"), Press(IDOK), Press(IDCANCEL)},
         MSG_IMPORT_CANCELED | STATUS_REPORTED,
         0,
         {"Value Must be Numeric", kCanceled},
         std::nullopt},
        {"DialogCannotBeCreated", true, {}, {Press(IDOK)}, MSG_CANNOT_CREATE_DIALOG, 0, {}, std::nullopt},
        {"UnreportedLoadStatusIsReportedByEntryPoint",
         false,
         {{"fmt/open.col", kOpenFormulaFile}},
         {Check(IDC_USE_FORMAT_FILE, true), SetText(12, "@DIR@/fmt/open.col"), Press(IDOK)},
         MSG_FORMULA_NOT_ENDED | STATUS_REPORTED,
         MSG_FORMULA_NOT_ENDED,
         {kFormulaNotEnded},
         "0"},
    };
}

const ResourceDirectory kNoDialogs = {RESOURCE_MAGIC, RESOURCE_VERSION, 0, nullptr, 0, nullptr};

void PrintTo(const EntryCase &c, std::ostream *os) { *os << c.label; }

class EntryRuns : public DialogTable<EntryCase> {};

TEST_P(EntryRuns, EndsTheImport) {
    const EntryCase &c = GetParam();
    WriteFiles(c.files);
    ModuleHandle dialogModule = module_;
    ModuleHandle empty = nullptr;
    if (c.withoutTemplate) {
        ASSERT_EQ(HostModuleCreate(&kNoDialogs, &empty), 0);
        dialogModule = empty;
    }
    ModuleEntry(dialogModule, MODULE_PROCESS_ATTACH, nullptr);
    ASSERT_EQ(HostSetHook(HOOK_DIALOG, reinterpret_cast<void *>(&DlgRunModal)), 0);
    /* Left over from an earlier import: reset before the dialog runs. */
    importJob.flags = SF_RESPONSE | SF_VIEWCOLUMNS;
    dialogStatus = MSG_FORMULA_NOT_ENDED;
    LoadScript(c.script);

    Status result = TabularViewImport(reinterpret_cast<const HostImportContext *>(context_.data()),
                                      TVI_SHOWDIALOG, module_, 0, importFile_.c_str());

    EXPECT_EQ(result, c.result);
    EXPECT_EQ(dialogStatus, c.dialogStatus);
    EXPECT_EQ(Messages(), c.messages);
    EXPECT_EQ(Setting(SETTING_VIEW_DEFINED).value_or("<absent>"), c.viewDefined.value_or("<absent>"));
    EXPECT_EQ(importJob.flags & (SF_RESPONSE | SF_VIEWCOLUMNS), 0u);
    EXPECT_EQ(columnLayout.count, 0);
    if (empty != nullptr) HostModuleDestroy(empty);
}

INSTANTIATE_TEST_SUITE_P(Dialog, EntryRuns, ::testing::ValuesIn(Cases()), CaseLabel<EntryCase>);

/* Messages other than WM_INITDIALOG and WM_COMMAND, and commands of
 * controls without a role, are left to the host. */
TEST(SettingsDialogProcedure, UnhandledMessagesReturnZero) {
    EXPECT_EQ(TabularSettingsDialog(nullptr, 0x0200, 0, 0), 0);
    EXPECT_EQ(TabularSettingsDialog(nullptr, WM_COMMAND, MAKEWPARAM(IDC_HEADER_LINES, 0x0300), 0), 0);
    EXPECT_EQ(TabularSettingsDialog(nullptr, WM_COMMAND, MAKEWPARAM(IDC_FORM_LIST, 1), 0), 0);
}

} // namespace
} // namespace dialogtest
