/*
 * settings_dialog_init_test.cpp - what the settings dialog shows when it
 * opens: stored settings in their controls, the use-format-file box and
 * the controls it enables, the forms list and the import-as choice; and
 * the format file chooser with the use-format-file toggle.
 */
#include <string>
#include <vector>

#include "dialog/dialog_fixture.h"
#include "dialog/settings_dialog.h"
#include "support/module_state_access.h"

namespace dialogtest {
namespace {

struct InitCase {
    const char *label;
    NamedTexts settings;
    std::vector<Form> forms;
    std::string header, footer, linesPerPage, formatFile;
    bool useFormatFile;
    std::vector<std::string> listed;
};

std::vector<InitCase> Cases() {
    return {
        {"NoSettings", {}, {}, "0", "0", "0", "", false, {}},
        {"StoredValuesFillTheControls",
         {{SETTING_HEADER_LINES, "2"},
          {SETTING_FOOTER_LINES, "1"},
          {SETTING_LINES_PER_PAGE, "60"},
          {SETTING_FORMAT_FILE, "/data/orders.col"}},
         {},
         "2",
         "1",
         "60",
         "/data/orders.col",
         false,
         {}},
        {"ViewDefinedZeroChecksTheBox", {{SETTING_VIEW_DEFINED, "0"}}, {}, "0", "0", "0", "", true, {}},
        {"ViewDefinedOneClearsTheBox", {{SETTING_VIEW_DEFINED, "1"}}, {}, "0", "0", "0", "", false, {}},
        {"ViewDefinedOtherTextClearsTheBox", {{SETTING_VIEW_DEFINED, "x"}}, {}, "0", "0", "0", "", false, {}},
        {"ViewDefinedEmptyClearsTheBox", {{SETTING_VIEW_DEFINED, ""}}, {}, "0", "0", "0", "", false, {}},
        {"FormsListedInTableOrder",
         {},
         {{"Invoice", ""}, {"", ""}, {"Address", ""}},
         "0",
         "0",
         "0",
         "",
         false,
         {"Invoice", "(untitled)", "Address"}},
        {"UnterminatedNameIsReadWithinItsEntry",
         {},
         {{std::string(70, 'F'), ""}},
         "0",
         "0",
         "0",
         "",
         false,
         {std::string(FORM_TABLE_ENTRY_SIZE - 1, 'F')}},
    };
}

void PrintTo(const InitCase &c, std::ostream *os) { *os << c.label; }

class InitRuns : public DialogTable<InitCase> {};

TEST_P(InitRuns, ShowsStoredState) {
    const InitCase &c = GetParam();
    StoreSettings(c.settings);
    SetForms(c.forms);

    EXPECT_EQ(RunDialog({Press(IDCANCEL)}), 0);

    ASSERT_TRUE(InitSnapshot().has_value());
    const Snapshot &s = *InitSnapshot();
    EXPECT_EQ(s.header, c.header);
    EXPECT_EQ(s.footer, c.footer);
    EXPECT_EQ(s.linesPerPage, c.linesPerPage);
    EXPECT_EQ(s.formatFile, c.formatFile);
    EXPECT_EQ(s.useFormatFile, c.useFormatFile);
    EXPECT_EQ(s.formatFileEnabled, c.useFormatFile);
    EXPECT_EQ(s.chooserEnabled, c.useFormatFile);
    EXPECT_FALSE(s.calcFields);
    EXPECT_EQ(s.forms, c.listed);
    if (!c.listed.empty()) {
        EXPECT_EQ(s.formSelection, 0);
    }
    EXPECT_EQ(s.importAs, "Main Document(s)");
}

INSTANTIATE_TEST_SUITE_P(Dialog, InitRuns, ::testing::ValuesIn(Cases()), CaseLabel<InitCase>);

/* The import-as choice is not remembered: after an OK with responses the
 * next run opens on main documents again, and the flag follows it. */
TEST_F(DialogTest, ImportAsStartsOnMainDocumentsEveryRun) {
    ASSERT_EQ(RunDialog({SelectText(IDC_IMPORT_AS, "Response Document(s)"), Press(IDOK)}), 1);
    ASSERT_NE(importJob.flags & SF_RESPONSE, 0u);
    ASSERT_EQ(RunDialog({Press(IDOK)}), 1);
    ASSERT_TRUE(InitSnapshot().has_value());
    EXPECT_EQ(InitSnapshot()->importAs, "Main Document(s)");
    EXPECT_EQ(importJob.flags & SF_RESPONSE, 0u);
}

/* Ticking and clearing the box enables and disables the file name and the
 * chooser button. */
TEST_F(DialogTest, UseFormatFileToggleEnablesItsControls) {
    RunDialog({Check(IDC_USE_FORMAT_FILE, true), Check(IDC_USE_FORMAT_FILE, false)});
    const std::vector<Snapshot> &after = CommandSnapshots();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_TRUE(after[0].formatFileEnabled);
    EXPECT_TRUE(after[0].chooserEnabled);
    EXPECT_FALSE(after[1].formatFileEnabled);
    EXPECT_FALSE(after[1].chooserEnabled);
}

struct ChooserCase {
    const char *label;
    std::string importPath; /* "@DIR@" for the scratch directory */
    std::string expectedStart;
};

void PrintTo(const ChooserCase &c, std::ostream *os) { *os << c.label; }

class ChooserStart : public DialogTable<ChooserCase> {};

/* The chooser starts in the import file's directory, or with an empty
 * text when there is none or it does not fit a path buffer. */
TEST_P(ChooserStart, StartsInImportDirectory) {
    const ChooserCase &c = GetParam();
    std::string path = Expand(c.importPath);
    importPath = path.c_str();
    StoreSetting(SETTING_VIEW_DEFINED, "0");

    RunDialog({Press(IDC_CHOOSE_FORMAT_FILE), CancelFile()});

    ASSERT_EQ(ChooserCalls().size(), 1u);
    EXPECT_EQ(ChooserCalls()[0].start, Expand(c.expectedStart));
    EXPECT_EQ(ChooserCalls()[0].flags, static_cast<uint32_t>(FORMAT_CHOOSER_FLAGS));
    EXPECT_EQ(ChooserCalls()[0].filter, "Format files|*.col|All Files|*|");
    EXPECT_EQ(ChooserCalls()[0].title, "Choose an import format file:");
    ASSERT_FALSE(CommandSnapshots().empty());
    EXPECT_EQ(CommandSnapshots().back().formatFile, "");
}

INSTANTIATE_TEST_SUITE_P(
    Dialog, ChooserStart,
    ::testing::Values(ChooserCase{"ImportFileDirectory", "@DIR@/data/import.txt", "@DIR@/data/"},
                      ChooserCase{"NoDirectoryPart", "import.txt", ""},
                      ChooserCase{"DirectoryTooLong", "/" + std::string(300, 'p') + "/import.txt", ""},
                      ChooserCase{"DirectoryFillsBuffer", "/" + std::string(254, 'q') + "/import.txt", ""},
                      ChooserCase{"DirectoryJustFits", "/" + std::string(253, 'r') + "/import.txt",
                                  "/" + std::string(253, 'r') + "/"}),
    CaseLabel<ChooserCase>);

/* A chosen file lands in control 12; cancelling keeps what was there. */
TEST_F(DialogTest, ChooserAnswerFillsFileName) {
    StoreSetting(SETTING_FORMAT_FILE, "/kept/before.col");
    StoreSetting(SETTING_VIEW_DEFINED, "0");
    RunDialog({Press(IDC_CHOOSE_FORMAT_FILE), CancelFile(), Press(IDC_CHOOSE_FORMAT_FILE),
               ChooseFile("@DIR@/fmt/picked.col")});
    const std::vector<Snapshot> &after = CommandSnapshots();
    ASSERT_GE(after.size(), 2u);
    EXPECT_EQ(after[after.size() - 2].formatFile, "/kept/before.col");
    EXPECT_EQ(after.back().formatFile, Expand("@DIR@/fmt/picked.col"));
}

} // namespace
} // namespace dialogtest
