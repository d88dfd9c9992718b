/*
 * tabular_view_import_test.cpp - the module entry, TabularViewImport and
 * the reporting of statuses: what each way through the settings dialog
 * returns and shows, the file closed on every path, and the state that
 * persists from one call to the next.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/module_state_access.h"
#include "entry/module_exports.h"
#include "hostapi/dialogs.h"
#include "hostapi/platform.h"
#include "hostapi/store.h"
#include "layout/column_layout.h"
#include "resources/message_ids.h"
#include "resources/resource_tables.h"
#include "support/module_host.h"
#include "support/test_files.h"

using namespace testsupport;

namespace {

// Exercises the module from its entry point to finished imports, comparing the returned status,
// the messages shown and the documents saved. A DialogPlan takes the place of the settings dialog:
// it supplies a result and a status and can change the job through onRun. HostFaultSet counts host
// calls or makes them fail. Settings, layout and formula live in module globals that outlast a
// call, so the table tests that import restart the bench for each case, while the tests of
// persistence rely on one call following another.
const char kCanceled[] = "Import canceled";
const char kTerminated[] = "Import terminated due to missing field delimiters";

class EntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(bench_.Begin(), 0);
        // The saved counts in the tests follow from these three lines: one header line skipped
        // leaves abc and def, and a formula that rejects def leaves one document.
        path_ = bench_.dir.write("input.txt", "hdr\nabc\ndef\n");
    }
    void TearDown() override { bench_.End(); }

    Status Import(uint32_t flags, ModuleHandle module = nullptr) {
        return bench_.Import(path_, flags, module);
    }
    size_t SavedCount() { return bench_.Saved().size(); }

    ImportBench bench_;
    std::string path_;
};

std::vector<std::string> Shown() {
    std::vector<std::string> texts;
    // Messages recorded with another mode are left out, so the expected lists name the mode 0
    // texts alone, in the order they appeared.
    for (const MessageRecord &m : RecordedMessages())
        if (m.mode == 0) texts.push_back(m.text);
    return texts;
}

/* Every field of two ImportJob records alike (their padding is not
 * compared: a copy need not carry it). */
void ExpectSameJob(const ImportJob &a, const ImportJob &b) {
    EXPECT_EQ(a.host, b.host);
    EXPECT_EQ(a.messageModule, b.messageModule);
    EXPECT_EQ(a.file, b.file);
    EXPECT_EQ(a.flags, b.flags);
    EXPECT_EQ(a.headerLines, b.headerLines);
    EXPECT_EQ(a.footerLines, b.footerLines);
    EXPECT_EQ(a.linesPerPage, b.linesPerPage);
    EXPECT_EQ(a.formula, b.formula);
    // The whole buffer is compared, including the bytes after the terminator, so even a rewrite
    // with the same text could be noticed.
    EXPECT_EQ(std::memcmp(a.formName, b.formName, sizeof a.formName), 0);
    EXPECT_EQ(a.progress, b.progress);
    EXPECT_EQ(a.documentCount, b.documentCount);
    EXPECT_EQ(std::memcmp(a.countMessage, b.countMessage, sizeof a.countMessage), 0);
}

/* ---- The module entry --------------------------------------------------- */

TEST(ModuleEntryTest, StoresHandleOnEveryCallAndDisablesThreadCallsOnAttach) {
    struct {
        uint32_t reason;
        bool disables;
    } cases[] = {{MODULE_PROCESS_DETACH, false},
                 {MODULE_PROCESS_ATTACH, true},
                 {MODULE_THREAD_ATTACH, false},
                 {MODULE_THREAD_DETACH, false}};
    // The entry needs no resources here, so a directory without any entries is enough to create a
    // module. It is static and so outlives each module made from it.
    static const ResourceDirectory empty = {RESOURCE_MAGIC, RESOURCE_VERSION, 0, nullptr, 0, nullptr};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reason);
        ModuleHandle instance = nullptr;
        // Each reason gets a new module, because whether thread calls are disabled is asked of the
        // module, and an earlier attach would hide a wrong answer.
        ASSERT_EQ(HostModuleCreate(&empty, &instance), 0);
        // Cleared before the call, so that the comparison afterwards proves this call stored the
        // handle.
        moduleHandle = nullptr;
        EXPECT_EQ(ModuleEntry(instance, c.reason, nullptr), 1);
        EXPECT_EQ(moduleHandle, instance);
        EXPECT_EQ(HostModuleThreadCallsDisabled(instance) != 0, c.disables);
        HostModuleDestroy(instance);
    }
    // The last module has been destroyed, and the global must not keep pointing at it for the
    // tests that follow.
    moduleHandle = nullptr;
}

/* ---- The string table ---------------------------------------------------- */

TEST(ModuleStringsTest, SortedByIdAndEveryMessageLoadsExactly) {
    // The comparison is strict, so a duplicate id fails as well as a wrong order. Starting at 1
    // keeps the index i - 1 within the table.
    for (uint16_t i = 1; i < kModuleStringCount; ++i)
        EXPECT_LT(kModuleStrings[i - 1].id, kModuleStrings[i].id) << "at index " << i;
    MessageModule module;
    const struct {
        uint16_t id;
        const char *text;
    } cases[] = {
        {MSG_CONFLICTING_KEYWORD, "Conflicting Column Format Keyword"},
        {MSG_MISSING_DELIMITER, "Missing Column Format Delimiter"},
        {MSG_FORMULA_NOT_ENDED, "Column Format File contains FORMULASTART but does not contain a "
                                "FORMULAEND. No data was imported."},
        {MSG_IMPORT_CANCELED, "Import canceled"},
        {MSG_CANNOT_OPEN_FORMAT_FILE, "Cannot Open Column Format File: Please choose another"},
        {MSG_INVALID_DATATYPE, "Invalid Column Format Datatype"},
        {MSG_WKS_ONLY, "Keywords 'WKSCOL' and 'RANGE' are for WKS import only"},
        {MSG_VALUE_NOT_NUMERIC, "Value Must be Numeric"},
        {MSG_LINES_PER_PAGE, "Lines per Page Must be >= Footer Lines"},
        {MSG_INVALID_NAME_LENGTH, "Invalid Field Name Length"},
        {MSG_INVALID_POSITION, "Column Format Start/End/Width is Invalid"},
        {MSG_UNDEFINED_FORMAT, "Undefined Column Format"},
        {MSG_DUPLICATE_KEYWORD, "Duplicate Column Format Keyword"},
        {MSG_CHOOSER_FILTER, "Format files|*.col|All Files|*|"},
        {MSG_CHOOSER_TITLE, "Choose an import format file:"},
        {MSG_DELIMITER_NOT_FOUND, "Delimiter '%s' for field '%s' not found"},
        {MSG_IMPORT_TERMINATED, "Import terminated due to missing field delimiters"},
        {MSG_UNTITLED, "(untitled)"},
        {MSG_DOCUMENTS_CREATED, "%ld document(s) created..."},
        {MSG_CANNOT_CREATE_DIALOG, "Cannot create dialog"},
        {MSG_INVALID_FIELD_NAME, "Encountered Invalid Field Name"},
        {MSG_IMPORTING_MAIN, "Importing as Main Document(s)"},
        {MSG_IMPORTING_RESPONSE, "Importing as Response Document(s)"},
        {MSG_SCANNING, "Scanning .CTF file..."},
        {MSG_MAIN_DOCUMENTS, "Main Document(s)"},
        {MSG_RESPONSE_DOCUMENTS, "Response Document(s)"},
        {MSG_JUSTIFY, "Justify"},
        {MSG_PRESERVE_LINE_BREAKS, "Preserve Line Breaks"},
        {MSG_PAGE_HEADER_LINE, "Page Header Field Line is beyond HEADERLINE"},
        {MSG_GROUP_HEADING_TEST, "Group Heading needs a Position and a Quoted Text"},
        {MSG_QUOTE_CHARACTER, "Quote Must be One Character"},
        {MSG_LINE_TEST, "Line Test needs a Position and a Quoted Text"},
        {MSG_RECORD_LINE, "Record Line is beyond the Lines of a Record"},
        {MSG_GROUP_FOOTER_MISSING, "Group Footer did not come"},
    };
    // Ties the cases to the table's size: a string added to the module without a case here fails
    // the test.
    EXPECT_EQ(kModuleStringCount, sizeof cases / sizeof cases[0]);
    for (const auto &c : cases) {
        char text[256] = {0};
        // The limit of 255 leaves the last byte of the zeroed buffer untouched, and the returned
        // length decides how much text is compared.
        uint16_t length = ResLoadString(module.handle(), c.id, text, 255);
        EXPECT_GT(length, 0) << c.id;
        EXPECT_EQ(std::string(text, length), c.text) << c.id;
    }
}

/* ---- ReportStatus ------------------------------------------------------- */

TEST_F(EntryTest, ReportStatusCases) {
    // Bit 15 marks a status as reported. Statuses of the groups 0x1D00 and 0x1E00 come back with
    // it set, whether or not they had it, and show a text; host statuses come back with it cleared
    // and show nothing. Where no text is found the message is the high and low byte in decimal:
    // 0x1E05 gives #30:5, and 0x1D30 gives #29:48.
    struct {
        Status in, out;
        std::vector<std::string> shown;
    } cases[] = {
        {0x1D16, 0x9D16, {kTerminated}},
        {0x9D16, 0x9D16, {kTerminated}},
        {0x1D09, 0x9D09, {kCanceled}},
        {0x0222, 0x0222, {}},
        {0x8222, 0x0222, {}},
        {0x1E05, 0x9E05, {"#30:5"}},
        {0x1D30, 0x9D30, {"#29:48"}},
        {0, 0, {}},
    };
    InstallMessageRecorder();
    importJob.messageModule = bench_.messages.handle();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        // The recorder accumulates, so each case starts from an empty list.
        ClearRecordedMessages();
        EXPECT_EQ(ReportStatus(importJob.messageModule, c.in), c.out);
        EXPECT_EQ(Shown(), c.shown);
    }
}

/* ---- The file cannot be opened ------------------------------------------- */

TEST_F(EntryTest, FileOpenFailureLeavesEverythingUntouched) {
    DialogPlan plan;
    InstallDialogHook(&plan);
    InstallMessageRecorder();
    // The job is filled with values that differ from a reset one, so that any reset done before
    // the file is opened would show in the comparison.
    importJob.flags = SF_RESPONSE | SF_CALCFIELDS;
    importJob.headerLines = 4;
    TextCopy(importJob.formName, "Memo");
    const char *earlierPath = "earlier.txt";
    importPath = earlierPath;
    currentJob = nullptr;
    releaseLayout = 0;
    ImportJob before = importJob;

    std::string missing = bench_.dir.file("no-such-file.txt");
    FileHandle probe = 0;
    // The expected status is taken from FileOpen itself, so the test does not depend on which code
    // the platform gives for an absent file.
    Status expected = FileOpen(missing.c_str(), &probe);
    ASSERT_NE(expected, 0);
    // Both flags ask for work that would change state, a dialog and a release of the layout;
    // neither may be acted on when the open fails.
    Status status = bench_.Import(missing, TVI_SHOWDIALOG | TVI_RELEASELAYOUT);
    EXPECT_EQ(status, expected);
    EXPECT_EQ(plan.calls, 0);
    EXPECT_TRUE(RecordedMessages().empty());
    ExpectSameJob(before, importJob);
    EXPECT_EQ(currentJob, nullptr);
    // The pointers are compared, not the texts: importPath must still be the very string set
    // above.
    EXPECT_EQ(importPath, earlierPath);
    EXPECT_EQ(releaseLayout, 0u);
}

/* ---- The settings dialog's outcomes ------------------------------------- */

struct DialogCase {
    const char *title;
    bool dialogHook;
    // What the dialog call returns: 1 for OK, 0 for cancel and -1 when the dialog could not be
    // created.
    intptr_t result;
    // The status the dialog leaves behind, apart from its result. A cancel overrides it; with the
    // results 1 and -1 a nonzero value decides what the import returns.
    Status dialogStatus;
    bool messageHook;
    // Message ids the module is built without, which forces the numeric fallback:
    // MSG_IMPORT_CANCELED is 0x1D09 and shows as #29:9.
    std::vector<uint16_t> missingTexts;
    Status expected;
    std::vector<std::string> shown;
    bool ran;
};

TEST_F(EntryTest, DialogOutcomes) {
    // 7432 is 0x1D08, so it returns as 0x9D08 with the text about the missing FORMULAEND. A dialog
    // that cannot be created and leaves no status returns MSG_CANNOT_CREATE_DIALOG unmarked and
    // shows nothing.
    const std::vector<DialogCase> cases = {
        {"no dialog hook", false, 0, 0, true, {}, 0x9D09, {kCanceled}, false},
        {"cancelled", true, 0, 0, true, {}, 0x9D09, {kCanceled}, false},
        {"cancelled with a status left", true, 0, 7432, true, {}, 0x9D09, {kCanceled}, false},
        {"the dialog's module status",
         true,
         1,
         7432,
         true,
         {},
         0x9D08,
         {"Column Format File contains FORMULASTART but does not contain a FORMULAEND. No data "
          "was imported."},
         false},
        {"a status already marked",
         true,
         1,
         0x9D07,
         true,
         {},
         0x9D07,
         {"Missing Column Format Delimiter"},
         false},
        {"a host status", true, 1, 0x0301, true, {}, 0x0301, {}, false},
        {"a host status with bit 15", true, 1, 0x8301, true, {}, 0x0301, {}, false},
        {"a status of group 0x1E00", true, 1, 0x1E05, true, {}, 0x9E05, {"#30:5"}, false},
        {"cannot be created", true, -1, 0, true, {}, MSG_CANNOT_CREATE_DIALOG, {}, false},
        {"cannot be created, status left",
         true,
         -1,
         7432,
         true,
         {},
         0x9D08,
         {"Column Format File contains FORMULASTART but does not contain a FORMULAEND. No data "
          "was imported."},
         false},
        {"a missing text", true, 0, 0, true, {MSG_IMPORT_CANCELED}, 0x9D09, {"#29:9"}, false},
        {"no message hook", true, 0, 0, false, {}, 0x9D09, {}, false},
        {"OK", true, 1, 0, true, {}, 0, {}, true},
    };
    for (const DialogCase &c : cases) {
        SCOPED_TRACE(c.title);
        // The restart also has to drop the hooks of the case before: the case without a message
        // hook expects nothing to be shown, although earlier cases installed the recorder.
        ASSERT_EQ(bench_.Restart(), 0);
        MessageModule module(c.missingTexts);
        DialogPlan plan;
        plan.result = c.result;
        plan.status = c.dialogStatus;
        if (c.dialogHook) InstallDialogHook(&plan);
        if (c.messageHook) InstallMessageRecorder();
        // An import run writes its own count message, so finding this text unchanged afterwards
        // means the run never started.
        TextCopy(importJob.countMessage, "not run");
        // With zeros for its numbers this call injects no failure and serves to count the calls of
        // FileClose.
        HostFaultSet("FileClose", 0, 0, 0);

        EXPECT_EQ(Import(TVI_SHOWDIALOG, module.handle()), c.expected);
        EXPECT_EQ(Shown(), c.shown);
        EXPECT_EQ(std::string(importJob.countMessage) != "not run", c.ran);
        // The count is read before the next check, which calls FileClose itself and would add to
        // it. Exactly one close is expected on every way out, including a cancel.
        EXPECT_EQ(HostFaultCalls("FileClose"), 1u);
        EXPECT_NE(FileClose(importJob.file), 0); /* already closed */
        if (c.dialogHook) {
            EXPECT_EQ(plan.calls, 1);
            EXPECT_EQ(plan.dialogId, DIALOG_SETTINGS);
            EXPECT_EQ(plan.procedure, &TabularSettingsDialog);
        }
        HostFaultClear();
    }
}

TEST_F(EntryTest, DialogStartsFromResetFieldsAndCancelReleasesNothingElse) {
    importJob.flags = SF_RESPONSE | SF_VIEWCOLUMNS | SF_EXPANDTABS | SF_CALCFIELDS;
    importJob.headerLines = 2;
    importJob.footerLines = 1;
    importJob.linesPerPage = 10;
    TextCopy(importJob.formName, "Memo");
    AppendRange(1, 3, "F");
    // The mark is taken after the layout and before the formula, so the check of held blocks
    // covers the formula alone; the layout is checked through columnLayout.count.
    uint64_t mark = HostMemMark();
    ASSERT_EQ(MemAllocHandle(0x5D01, 32, &importJob.formula), 0);
    // A status left from an earlier dialog. It must be back to 0 when the new dialog opens, or it
    // could be taken for that dialog's own result.
    dialogStatus = 7432;

    DialogPlan plan;
    plan.result = 0;
    ImportJob seen{};
    // A value the reset does not produce, so the check for 0 also fails if the dialog never ran.
    Status seenStatus = 0xFFFF;
    // Runs while the dialog is open and copies what it would start from. The job is captured here
    // as well as after the cancel, because a reset done only afterwards would leave the dialog
    // with old settings.
    plan.onRun = [&] {
        seen = importJob;
        seenStatus = dialogStatus;
    };
    InstallDialogHook(&plan);
    InstallMessageRecorder();
    EXPECT_EQ(Import(TVI_SHOWDIALOG | TVI_RELEASELAYOUT), 0x9D09);

    // SF_EXPANDTABS and SF_CALCFIELDS survive the reset, while SF_RESPONSE and SF_VIEWCOLUMNS are
    // cleared along with the line counts, the form name and the formula.
    for (const ImportJob *job : {&seen, &importJob}) {
        EXPECT_EQ(job->flags, uint32_t(SF_EXPANDTABS | SF_CALCFIELDS));
        EXPECT_EQ(job->headerLines, 0);
        EXPECT_EQ(job->footerLines, 0);
        EXPECT_EQ(job->linesPerPage, 0);
        EXPECT_EQ(job->formula, 0u);
        EXPECT_STREQ(job->formName, "");
    }
    EXPECT_EQ(seenStatus, 0);
    /* The formula still held was released, not forgotten; the call
     * carried TVI_RELEASELAYOUT, so the layout went with it (kept, it
     * would be lost when the module is unloaded). */
    EXPECT_EQ(HeldBlocksSince(mark), "");
    EXPECT_EQ(columnLayout.count, 0);
    EXPECT_EQ(SavedCount(), 0u);
}

/* ---- Statuses of the import run ---------------------------------------- */

TEST_F(EntryTest, RunStatuses) {
    struct {
        const char *title;
        const char *fault;
        Status faultStatus;
        Status expected;
        std::vector<std::string> shown;
    } cases[] = {
        {"a missing delimiter answered stop", nullptr, 0, 0x9D16, {kTerminated}},
        {"a host status", "DocCreate", 0x0222, 0x0222, {}},
        {"a host status with bit 15", "DocCreate", 0x8222, 0x0222, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title);
        ASSERT_EQ(bench_.Restart(), 0);
        InstallMessageRecorder(0x012A);
        // The input has no semicolon, so the first case fails on its delimiter; the other two are
        // stopped by the status injected into DocCreate.
        AppendUntil(";", "F");
        if (c.fault != nullptr) HostFaultSet(c.fault, 1, c.faultStatus, 0);
        // Taken after the column was added, so what remains held since then can only come from the
        // import that stopped midway.
        uint64_t mark = HostMemMark();
        EXPECT_EQ(Import(0), c.expected);
        HostFaultClear();
        EXPECT_EQ(Shown(), c.shown);
        EXPECT_EQ(HeldBlocksSince(mark), "");
        EXPECT_EQ(SavedCount(), 0u);
    }
}

/* ---- State between calls -------------------------------------------------- */

TEST_F(EntryTest, FirstCallAfterLoadKeepsNothing) {
    // Counts the calls without failing any. No layout has been set up, so the import has no
    // columns to fill.
    HostFaultSet("DocCreate", 0, 0, 0);
    EXPECT_EQ(Import(0), 0);
    /* Every non-blank line's document is created and discarded. */
    EXPECT_EQ(HostFaultCalls("DocCreate"), 3u);
    EXPECT_EQ(SavedCount(), 0u);
}

TEST_F(EntryTest, SettingsLayoutAndFormulaPersistUntilReleased) {
    DialogPlan plan;
    plan.onRun = [] {
        importJob.headerLines = 1;
        TextCopy(importJob.formName, "Memo");
        AppendRange(1, 3, "F", DT_TEXT);
        importJob.formula = CompileFormula("F != \"def\"");
    };
    InstallDialogHook(&plan);
    ASSERT_EQ(Import(TVI_SHOWDIALOG), 0);
    ASSERT_NE(importJob.formula, 0u);
    // The counts are totals over the database: 1 after the dialog's import, 3 after two more, and
    // 4 after the releasing call.
    EXPECT_EQ(SavedCount(), 1u);

    /* Two calls without the dialog import with the same settings. */
    EXPECT_EQ(Import(0), 0);
    EXPECT_EQ(Import(0), 0);
    EXPECT_EQ(SavedCount(), 3u);
    EXPECT_EQ(plan.calls, 1);

    /* The last one releases the layout and the formula... */
    EXPECT_EQ(Import(TVI_RELEASELAYOUT), 0);
    EXPECT_EQ(SavedCount(), 4u);
    EXPECT_EQ(columnLayout.count, 0);
    EXPECT_EQ(columnLayout.head, nullptr);
    EXPECT_EQ(importJob.formula, 0u);

    /* ...so a further call imports nothing. */
    EXPECT_EQ(Import(0), 0);
    EXPECT_EQ(SavedCount(), 4u);

    // Each saved document must have the same field and form, which shows that the calls without
    // the dialog used the settings from the first one.
    for (const DocumentRecord &document : ReadDocuments(bench_.db)) {
        EXPECT_EQ(ItemText(document, "F"), "abc");
        EXPECT_EQ(ItemText(document, "Form"), "Memo");
    }
}

} // namespace
