/*
 * settings_dialog_ok_test.cpp - scripted runs of the settings dialog's OK
 * button: the order of its steps, what each failure leaves stored (settings
 * and ImportJob), the messages shown, the end value and dialogStatus.
 */
#include <unistd.h>

#include <string>
#include <vector>

#include "dialog/dialog_fixture.h"
#include "dialog/settings_dialog.h"
#include "support/module_state_access.h"
#include "hostapi/platform.h"
#include "layout/column_layout.h"

namespace dialogtest {
namespace {

/* Small format files. */
const char kGoodFile[] = "Name: START 1 END 10\n";
// END 5 lies before START 10, so the loader rejects the column and leaves the layout without
// columns. The file itself opens, so this fault brings up no chooser, unlike a name that cannot be
// opened.
const char kBadPositions[] = "Name: START 10 END 5\n";
// Footer 5 exceeds lines per page 2, so this file loads its one column and only then fails the
// page check. The numbers come from the file and not from the controls, which the case using it
// sets to 0.
const char kFilePageLayout[] = "FOOTERLINE 5 LINESPERPAGE 2\nName: START 1 END 5\n";

using Settings = std::vector<std::pair<std::string, std::optional<std::string>>>;

// One scripted run and the state expected after it. The expectations hold for the end of the whole
// script, so a case that presses OK twice shows the combined result of both attempts.
struct OkCase {
    const char *label;
    std::vector<Form> forms;
    NamedTexts files;
    std::vector<Action> script;
    // 1 when an OK closed the dialog, 0 when the script ran out with the dialog still open. A 1
    // does not mean that the load succeeded: with an unreported load status the dialog also closes
    // with 1, and dialogStatus carries the failure.
    INT_PTR endValue;
    Status dialogStatus;
    // Just the names listed here are compared, so an empty list checks no setting. Values may
    // contain "@DIR@", which is expanded before the comparison.
    Settings settings; /* expected afterwards; nullopt: absent */
    // Values in importJob, which can differ from the stored settings: a format file with
    // FOOTERLINE 5 LINESPERPAGE 2 leaves 5 and 2 here while the settings keep the "0" typed in the
    // dialog.
    uint16_t header, footer, linesPerPage;
    uint32_t flags; /* SF_RESPONSE | SF_VIEWCOLUMNS | SF_CALCFIELDS */
    // The text after the last bar of the form's name list: "Sales Order|SO" gives "SO". Without a
    // bar, or with one only at the start, the table name stays, so an untitled form with "|X"
    // gives an empty name.
    std::string formName;
    std::vector<std::string> messages;
    // Tells a loaded file from a refused one: the small files here define one column, while a
    // failed load or a run with view columns leaves 0.
    uint16_t columns;         /* columns in the layout afterwards */
    int32_t focusAfterLastOk; /* 0: not checked */
};

// Limits the comparison to the flags this table describes; other bits in importJob.flags do not
// affect a case.
constexpr uint32_t kDialogFlags = SF_RESPONSE | SF_VIEWCOLUMNS | SF_CALCFIELDS;

// Takes the place of a missing setting on both sides of a comparison, so that an absent setting
// and one stored as empty text are not taken for equal.
const std::string kAbsent = "<absent>";

// clang-format off
std::vector<OkCase> Cases() {
    // OK stores header, footer and lines per page one at a time, then settles the column source,
    // and compares footer with lines per page last. Whatever was stored before a failing step
    // remains. With "3" and "2x" the header setting is "3" and the footer is absent; with footer 3
    // and lines per page 0 both are stored, and so is the view setting "1", before the page check
    // stops the run. Equal values pass that check.
    return {
        {"EmptyPageFieldIsStoredAsZero", {}, {},
         {SetText(7, ""), SetText(8, "2"), SetText(9, "60"), Press(IDOK)},
         1, 0,
         {{SETTING_HEADER_LINES, "0"}, {SETTING_FOOTER_LINES, "2"}, {SETTING_LINES_PER_PAGE, "60"},
          {SETTING_VIEW_DEFINED, "1"}, {SETTING_FORMAT_FILE, std::nullopt}},
         0, 2, 60, SF_VIEWCOLUMNS, "", {}, 0, 0},
        {"LetterInFooterStopsAfterHeaderIsStored", {}, {},
         {SetText(7, "3"), SetText(8, "2x"), SetText(9, "60"), Press(IDOK)},
         0, 0,
         {{SETTING_HEADER_LINES, "3"}, {SETTING_FOOTER_LINES, std::nullopt},
          {SETTING_LINES_PER_PAGE, std::nullopt}, {SETTING_VIEW_DEFINED, std::nullopt}},
         3, 0, 0, 0, "", {kNotNumeric}, 0, IDC_FOOTER_LINES},
        {"MultiByteDigitLookalikeIsNotNumeric", {}, {},
         {SetText(7, "\xEF\xBC\x91"), Press(IDOK)},  /* FULLWIDTH DIGIT ONE */
         0, 0, {{SETTING_HEADER_LINES, std::nullopt}},
         0, 0, 0, 0, "", {kNotNumeric}, 0, IDC_HEADER_LINES},
        {"FooterAboveLinesPerPageFailsAfterColumnSource", {}, {},
         {SetText(8, "3"), SetText(9, "0"), Press(IDOK)},
         0, 0,
         {{SETTING_FOOTER_LINES, "3"}, {SETTING_LINES_PER_PAGE, "0"}, {SETTING_VIEW_DEFINED, "1"}},
         0, 3, 0, SF_VIEWCOLUMNS, "", {kPageCheck}, 0, IDC_LINES_PER_PAGE},
        {"EqualFooterAndLinesPerPagePass", {}, {},
         {SetText(8, "5"), SetText(9, "5"), Press(IDOK)},
         1, 0, {{SETTING_FOOTER_LINES, "5"}, {SETTING_LINES_PER_PAGE, "5"}},
         0, 5, 5, SF_VIEWCOLUMNS, "", {}, 0, 0},
        {"CorrectedFieldCompletesOnSecondOk", {}, {},
         {SetText(9, "a"), Press(IDOK), SetText(9, "66"), Press(IDOK)},
         1, 0, {{SETTING_LINES_PER_PAGE, "66"}},
         0, 0, 66, SF_VIEWCOLUMNS, "", {kNotNumeric}, 0, 0},
        {"ResponsesAndRecomputation", {}, {},
         {SelectText(6, "Response Document(s)"), Check(IDC_CALC_FIELDS, true), Press(IDOK)},
         1, 0, {}, 0, 0, 0, SF_RESPONSE | SF_VIEWCOLUMNS | SF_CALCFIELDS, "", {}, 0, 0},
        {"FormAliasListGivesLastAlias",
         {{"Invoice", "Invoice|INV"}, {"Sales Order", "Sales Order|SO"}}, {},
         {SelectIndex(4, 1), Press(IDOK)},
         1, 0, {}, 0, 0, 0, SF_VIEWCOLUMNS, "SO", {}, 0, 0},
        {"NameListWithoutBarKeepsTableName",
         {{"Invoice", "Invoice"}}, {},
         {Press(IDOK)},
         1, 0, {}, 0, 0, 0, SF_VIEWCOLUMNS, "Invoice", {}, 0, 0},
        {"BarOnlyAtStartKeepsTableName",
         {{"Invoice", "Invoice"}, {"Memo", "|Memo"}}, {},
         {SelectIndex(4, 1), Press(IDOK)},
         1, 0, {}, 0, 0, 0, SF_VIEWCOLUMNS, "Memo", {}, 0, 0},
        {"UntitledFormLeavesFormNameEmpty", {{"", "|X"}}, {},
         {Press(IDOK)},
         1, 0, {}, 0, 0, 0, SF_VIEWCOLUMNS, "", {}, 0, 0},
        {"LongAliasIsCutToFormNameRoomAtCharacterBoundary",
         {{"Wide", "Wide|" + std::string(128, 'a') + "\xC3\xA9\xC3\xA9"}}, {},
         {Press(IDOK)},
         1, 0, {}, 0, 0, 0, SF_VIEWCOLUMNS, std::string(128, 'a'), {}, 0, 0},
        {"EmptyFormatFileNameShowsMessageAndChooser", {}, {},
         {Check(IDC_USE_FORMAT_FILE, true), Press(IDOK), CancelFile()},
         0, 0, {{SETTING_VIEW_DEFINED, std::nullopt}, {SETTING_FORMAT_FILE, std::nullopt}},
         0, 0, 0, 0, "", {kCannotOpen}, 0, 0},
        {"MissingFormatFileShowsMessage", {}, {},
         {Check(IDC_USE_FORMAT_FILE, true), SetText(12, "@DIR@/fmt/none.col"), Press(IDOK),
          CancelFile()},
         0, 0, {{SETTING_FORMAT_FILE, std::nullopt}}, 0, 0, 0, 0, "", {kCannotOpen}, 0, 0},
        {"NameWithoutExtensionOpensColFile", {}, {{"fmt/layout.col", kGoodFile}},
         {Check(IDC_USE_FORMAT_FILE, true), SetText(12, "@DIR@/fmt/layout"), Press(IDOK)},
         1, 0,
         {{SETTING_FORMAT_FILE, "@DIR@/fmt/layout.col"}, {SETTING_VIEW_DEFINED, "0"}},
         0, 0, 0, 0, "", {}, 1, 0},
        {"LoadFaultKeepsDialogOpenThenViewColumnsComplete", {},
         {{"fmt/bad.col", kBadPositions}},
         {Check(IDC_USE_FORMAT_FILE, true), SetText(12, "@DIR@/fmt/bad.col"), Press(IDOK),
          Check(IDC_USE_FORMAT_FILE, false), Press(IDOK)},
         1, 0, {{SETTING_FORMAT_FILE, std::nullopt}, {SETTING_VIEW_DEFINED, "1"}},
         0, 0, 0, SF_VIEWCOLUMNS, "", {kBadPosition}, 0, 0},
        {"UnreportedLoadStatusClosesDialog", {}, {{"fmt/open.col", kOpenFormulaFile}},
         {Check(IDC_USE_FORMAT_FILE, true), SetText(12, "@DIR@/fmt/open.col"), Press(IDOK)},
         1, 7432,
         {{SETTING_FORMAT_FILE, "@DIR@/fmt/open.col"}, {SETTING_VIEW_DEFINED, "0"}},
         0, 0, 0, 0, "", {}, 0, 0},
        {"FilePageLayoutFailsPageCheckAfterSettingsWritten", {},
         {{"fmt/pages.col", kFilePageLayout}},
         {SetText(8, "0"), SetText(9, "0"), Check(IDC_USE_FORMAT_FILE, true),
          SetText(12, "@DIR@/fmt/pages.col"), Press(IDOK)},
         0, 0,
         {{SETTING_FOOTER_LINES, "0"}, {SETTING_LINES_PER_PAGE, "0"},
          {SETTING_FORMAT_FILE, "@DIR@/fmt/pages.col"}, {SETTING_VIEW_DEFINED, "0"}},
         0, 5, 2, 0, "", {kPageCheck}, 1, IDC_LINES_PER_PAGE},
        {"ChosenFileIsLoadedOnNextOk", {}, {{"fmt/picked.col", kGoodFile}},
         {Check(IDC_USE_FORMAT_FILE, true), Press(IDC_CHOOSE_FORMAT_FILE),
          ChooseFile("@DIR@/fmt/picked.col"), Press(IDOK)},
         1, 0, {{SETTING_FORMAT_FILE, "@DIR@/fmt/picked.col"}}, 0, 0, 0, 0, "", {}, 1, 0},
        {"ChoosingAloneWritesNoSetting", {}, {{"fmt/picked.col", kGoodFile}},
         {Check(IDC_USE_FORMAT_FILE, true), Press(IDC_CHOOSE_FORMAT_FILE),
          ChooseFile("@DIR@/fmt/picked.col")},
         0, 0, {{SETTING_FORMAT_FILE, std::nullopt}, {SETTING_VIEW_DEFINED, std::nullopt}},
         0, 0, 0, 0, "", {}, 0, 0},
    };
}
// clang-format on

void PrintTo(const OkCase &c, std::ostream *os) { *os << c.label; }

class OkRuns : public DialogTable<OkCase> {};

TEST_P(OkRuns, StoresAndReports) {
    const OkCase &c = GetParam();
    // Forms and files have to be in place before the run: the form list is filled when the dialog
    // opens, and the script's OK loads the file.
    SetForms(c.forms);
    WriteFiles(c.files);

    INT_PTR end = RunDialog(c.script);

    EXPECT_EQ(end, c.endValue);
    EXPECT_EQ(dialogStatus, c.dialogStatus);
    for (const auto &[name, value] : c.settings) {
        // An expected nullopt stays empty and so demands that the setting is absent; only real
        // values are expanded.
        std::optional<std::string> expected;
        if (value) expected = Expand(*value);
        EXPECT_EQ(Setting(name).value_or(kAbsent), expected.value_or(kAbsent)) << name;
    }
    EXPECT_EQ(importJob.headerLines, c.header);
    EXPECT_EQ(importJob.footerLines, c.footer);
    EXPECT_EQ(importJob.linesPerPage, c.linesPerPage);
    EXPECT_EQ(importJob.flags & kDialogFlags, c.flags);
    EXPECT_EQ(std::string(importJob.formName), c.formName);
    EXPECT_EQ(Messages(), c.messages);
    EXPECT_EQ(columnLayout.count, c.columns);
    /* Every "cannot open" is followed by the chooser, opened in the
     * import file's directory. */
    size_t cannotOpen = 0;
    // Adds 1 for each matching message, as the comparison converts to 0 or 1.
    for (const std::string &m : Messages()) cannotOpen += m == kCannotOpen;
    size_t chooserFromOk = 0;
    for (const ChooserCall &call : ChooserCalls()) chooserFromOk += call.start == Expand("@DIR@/data/");
    // Equal counts mean that no chooser call started elsewhere; the check also holds when there
    // were no calls.
    EXPECT_EQ(chooserFromOk, ChooserCalls().size());
    // A script may press the chooser button itself, which gives a call without a message. The
    // counts are therefore compared only when a message appeared, and a case with such a message
    // must not press the button as well.
    if (cannotOpen > 0) {
        EXPECT_EQ(ChooserCalls().size(), cannotOpen);
    }
    if (c.focusAfterLastOk != 0) {
        // Must stop the test here, because back() on an empty vector is undefined.
        ASSERT_FALSE(CommandSnapshots().empty());
        // After a field that is not numeric the focus is on that field; after a failed page check
        // it is on lines per page.
        EXPECT_EQ(CommandSnapshots().back().focus, c.focusAfterLastOk);
    }
}

INSTANTIATE_TEST_SUITE_P(Dialog, OkRuns, ::testing::ValuesIn(Cases()), CaseLabel<OkCase>);

/* A loadable format file whose path is 254 bytes long and ends in ".col":
 * what a read cut at 254 bytes would keep of a longer path. */
class OverlongPath : public DialogTest {
protected:
    // Creates the loadable file in the scratch directory and returns its full path. The test then
    // appends to that path to get one that is too long.
    std::string WriteCutTarget(char fill) {
        std::string dirPart = Path("");
        // With a directory part of 30 bytes the stem gets 256 - 2 - 30 - 4 = 220 bytes, and 30 +
        // 220 + 4 for ".col" makes 254. The arithmetic is unsigned, so the directory part must not
        // exceed 250 bytes.
        std::string stem(HOST_PATH_BUFFER_SIZE - 2 - dirPart.size() - 4, fill);
        std::string cut = Write(stem + ".col", kGoodFile);
        // EXPECT and not ASSERT, since gtest's fatal assertions work only in functions returning
        // void.
        EXPECT_EQ(cut.size(), HOST_PATH_BUFFER_SIZE - 2);
        return cut;
    }
};

/* A path that does not fit the 256-byte path buffer is refused, although
 * the cut path would name a format file that loads. */
TEST_F(OverlongPath, FormatFilePathIsNotCut) {
    std::string cut = WriteCutTarget('c');
    // 254 + 5 = 259 bytes, more than the buffer holds. The long name ends in ".col" too, so a
    // missing extension cannot be the reason for the refusal.
    std::string full = cut + "x.col";

    INT_PTR end = RunDialog({Check(IDC_USE_FORMAT_FILE, true), SetText(12, full), Press(IDOK), CancelFile()});

    EXPECT_EQ(end, 0);
    EXPECT_EQ(Messages(), std::vector<std::string>{kCannotOpen});
    // A count of 1 would show that the file with the cut name had been loaded.
    EXPECT_EQ(columnLayout.count, 0);
    EXPECT_FALSE(Setting(SETTING_FORMAT_FILE).has_value());
}

/* The same for a stored path: it reaches control 12 whole and is refused. */
TEST_F(OverlongPath, StoredPathIsRefusedOnOk) {
    std::string cut = WriteCutTarget('d');
    StoreSetting(SETTING_FORMAT_FILE, cut + "x.col");
    // "0" makes the dialog open with the use-format-file box ticked, so the script can press OK at
    // once.
    StoreSetting(SETTING_VIEW_DEFINED, "0");

    INT_PTR end = RunDialog({Press(IDOK), CancelFile()});

    EXPECT_EQ(end, 0);
    EXPECT_EQ(Messages(), std::vector<std::string>{kCannotOpen});
    EXPECT_EQ(columnLayout.count, 0);
}

/* Without texts in the message module the dialog's own messages read
 * "#7424:<id>" and a loading fault its high and low byte. */
TEST_F(DialogTest, FallbackTextsWithoutMessageTexts) {
    // The first OK stops at the footer "x" with message 7437. The second gets past the corrected
    // footer and fails in the load with 7440, which is 29 * 256 + 16 and so reads "#29:16".
    UseBareMessageModule();
    Write("fmt/bad.col", kBadPositions);

    INT_PTR end = RunDialog({SetText(8, "x"), Press(IDOK), SetText(8, "0"), Check(IDC_USE_FORMAT_FILE, true),
                             SetText(12, "@DIR@/fmt/bad.col"), Press(IDOK)});

    EXPECT_EQ(end, 0);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"#7424:7437", "#29:16"}));
}

/* No message hook: the failure is not shown, the dialog stays open all
 * the same and the stored values are as with the hook. */
TEST_F(DialogTest, NoMessageHookStillStopsOk) {
    // Has to come before the run, so that the failure on footer "z" finds no hook. The header "1"
    // has been stored by then.
    HostSetHook(HOOK_MESSAGE, nullptr);
    INT_PTR end = RunDialog({SetText(7, "1"), SetText(8, "z"), Press(IDOK)});
    EXPECT_EQ(end, 0);
    EXPECT_EQ(Setting(SETTING_HEADER_LINES).value_or(kAbsent), "1");
    EXPECT_FALSE(Setting(SETTING_FOOTER_LINES).has_value());
    EXPECT_TRUE(Messages().empty());
}

/* A format file named relative to the current directory, typed or
 * chosen, is stored by its full path: the next import, from any other
 * directory, opens the same file. */
TEST_F(DialogTest, ARelativeFormatFileIsStoredByItsFullPath) {
    struct Case {
        const char *label;
        std::vector<Action> script;
    } cases[] = {
        {"typed", {Check(IDC_USE_FORMAT_FILE, true), SetText(12, "layout"), Press(IDOK)}},
        {"chosen",
         {Check(IDC_USE_FORMAT_FILE, true), Press(IDC_CHOOSE_FORMAT_FILE), ChooseFile("./layout.col"),
          Press(IDOK)}},
    };
    Write("fmt/layout.col", kGoodFile);
    // The working directory belongs to the whole process, so it is saved here and restored at the
    // end; otherwise later tests would run inside the scratch directory.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(Path("fmt").c_str()), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // Non-fatal checks in the loop let a failing case still reach the chdir that restores the
        // directory.
        EXPECT_EQ(RunDialog(c.script), 1);
        // Both spellings end at the same path: "layout" gains its extension, and "./layout.col"
        // loses the "./".
        EXPECT_EQ(Setting(SETTING_FORMAT_FILE).value_or(kAbsent), Path("fmt/layout.col"));
    }
    ASSERT_EQ(chdir(cwd), 0);
}

} // namespace
} // namespace dialogtest
