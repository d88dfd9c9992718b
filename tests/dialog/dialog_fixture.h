/*
 * dialog_fixture.h - what the settings dialog's tests share: a scratch
 * directory with its own settings file, the module's resources as the
 * dialog and message module, a HostImportContext with a form table, the
 * scripted front end with the standard message hook, and an observer
 * procedure that records the dialog's controls after each message.
 */
#ifndef TESTS_DIALOG_DIALOG_FIXTURE_H
#define TESTS_DIALOG_DIALOG_FIXTURE_H

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "host/hcore.h"
#include "host/host_records.h"
#include "hostapi/dialogs.h"
#include "support/test_files.h"

namespace dialogtest {

/* Texts the dialog and the entry point show. */
inline constexpr char kNotNumeric[] = "Value Must be Numeric";
inline constexpr char kPageCheck[] = "Lines per Page Must be >= Footer Lines";
inline constexpr char kCannotOpen[] = "Cannot Open Column Format File: Please choose another";
inline constexpr char kBadPosition[] = "Column Format Start/End/Width is Invalid";
inline constexpr char kCanceled[] = "Import canceled";
inline constexpr char kFormulaNotEnded[] =
    "Column Format File contains FORMULASTART but does not contain a FORMULAEND. No data was imported.";

/* A format file whose formula block never ends: loading gives 7432,
 * which closes the dialog. */
inline constexpr char kOpenFormulaFile[] = "Name: START 1 END 5\nFORMULASTART\nSELECT 1\n";

/* (name, value) pairs: files relative to the scratch directory with their
 * contents, or settings with their values. */
using NamedTexts = std::vector<std::pair<std::string, std::string>>;

/* A table case's label as its test name. */
template <class Case> std::string CaseLabel(const ::testing::TestParamInfo<Case> &info) {
    return info.param.label;
}

/* One form of the database: its table name and its name list ("" for
 * none). */
struct Form {
    std::string name;
    std::string names;
};

/* The controls of the dialog as the observer saw them. */
struct Snapshot {
    std::string header, footer, linesPerPage, formatFile;
    bool useFormatFile = false;
    bool calcFields = false;
    bool formatFileEnabled = false;
    bool chooserEnabled = false;
    std::vector<std::string> forms;
    int formSelection = -1;
    std::string importAs;
    int32_t focus = 0;
};

/* A script action with "@DIR@" standing for the scratch directory. */
struct Action {
    uint16_t kind;
    int32_t control = 0;
    int32_t index = 0;
    std::string text;
};

Action SetText(int32_t control, std::string text);
Action Check(int32_t control, bool on);
Action SelectText(int32_t control, std::string text);
Action SelectIndex(int32_t control, int32_t index);
Action ChooseFile(std::string path);
Action CancelFile();
Action Press(int32_t control);
Action Escape();

/* What the dialog handed to the file chooser, call by call: the flag
 * word, the starting text of the path buffer, the filter and the title.
 * The real chooser runs after each call is recorded. */
struct ChooserCall {
    uint32_t flags;
    std::string start, filter, title;
};
const std::vector<ChooserCall> &ChooserCalls();
void ResetChooserCalls();

/* Snapshots the observer took: after initialisation and after every
 * WM_COMMAND the procedure handled. */
const std::optional<Snapshot> &InitSnapshot();
const std::vector<Snapshot> &CommandSnapshots();

/* Runs TabularSettingsDialog and records snapshots. */
INT_PTR ObservingProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    /* dir/relative */
    std::string Path(const std::string &relative) const { return dir_.file(relative); }
    std::string Write(const std::string &relative, const std::string &bytes) const {
        return dir_.write(relative, bytes);
    }
    /* "@DIR@" replaced by the scratch directory. */
    std::string Expand(const std::string &text) const;

    void WriteFiles(const NamedTexts &files) const;
    void StoreSettings(const NamedTexts &settings);
    void SetForms(const std::vector<Form> &forms);
    /* Messages come from a module that has no texts at all. */
    void UseBareMessageModule();
    void StoreSetting(const std::string &name, const std::string &value);
    std::optional<std::string> Setting(const std::string &name) const;

    /* Plays actions in the dialog run through DlgRunModal. */
    INT_PTR RunDialog(const std::vector<Action> &actions);
    void LoadScript(const std::vector<Action> &actions);
    std::vector<std::string> Messages() const;

    testsupport::TempDir dir_;
    ModuleHandle module_ = nullptr;
    ModuleHandle bareModule_ = nullptr;
    std::vector<uint8_t> context_;
    MemHandle formTable_ = 0;
    MemHandle formLists_ = 0;
    std::string importFile_;

private:
    std::vector<std::string> scriptTexts_;
    std::vector<DlgAction> script_;
};

/* A table of dialog runs, one case per test. */
template <class Case> class DialogTable : public DialogTest, public ::testing::WithParamInterface<Case> {};

} // namespace dialogtest

#endif
