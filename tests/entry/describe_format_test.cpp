/*
 * describe_format_test.cpp - TabularDescribeFormatFile against imports:
 * for a table of format files, good and faulty, the record the export
 * hands back says what an import through the settings dialog loads (its
 * columns, page layout, formula and tab expansion) or the fault the
 * dialog shows, with the same line; and describing leaves the module's
 * own layout alone.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/module_state_access.h"
#include "entry/module_exports.h"
#include "hostapi/dialogs.h"
#include "hostapi/platform.h"
#include "layout/format_file.h"
#include "support/module_host.h"

using namespace testsupport;

namespace {

// Puts each format file through TabularDescribeFormatFile and compares the record with what the
// module itself does with the same file. Describe obtains a record and keeps it in records_ until
// the test ends, while ImportWith plays a script against the settings dialog and imports one line
// of data. Both sides meet in the module's globals columnLayout, importJob and
// formatLoadDiagnostics, so order matters: a record is taken and checked before the loader or the
// dialog changes them. Tests that check for held blocks call the export directly, because they
// must release the record themselves.
class DescribeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(bench_.Begin(), 0);
        // An empty settings file inside the bench's directory gives the dialog no stored values to
        // start from, and TearDown takes the path back before the bench ends.
        ASSERT_EQ(HostSettingsSetPath(bench_.dir.write("settings", "").c_str()), 0);
        ASSERT_EQ(DlgSetFrontEnd(DLG_FRONTEND_SCRIPTED), 0);
    }
    void TearDown() override {
        // The script points into script_, a member of the fixture, so it is withdrawn before that
        // vector is destroyed.
        DlgSetScript(nullptr, 0);
        HostSettingsSetPath(nullptr);
        bench_.End();
    }

    /* The record for the file at path; released by the test's end. */
    const TabularFormatDescription *Describe(const std::string &path) {
        TabularFormatDescription *d = nullptr;
        // EXPECT is needed here because ASSERT cannot be used in a function that returns a value.
        // After a failure d can still be null; unique_ptr then skips its deleter and the caller
        // receives the null.
        EXPECT_EQ(TabularDescribeFormatFile(path.c_str(), bench_.messages.handle(), 0, &d), 0);
        records_.emplace_back(d, &TabularReleaseFormatDescription);
        return d;
    }

    /* Imports data.txt with the format file at path chosen in the settings
     * dialog, as a person would: tick the box, type the name, press OK. */
    Status ImportWith(const std::string &path) {
        // The second action holds path.c_str(), so the caller's string must live until the import
        // returns. The actions run in this order: a name typed before the box is ticked would not
        // be what a person does.
        script_ = {{DLG_ACTION_CHECK, IDC_USE_FORMAT_FILE, 1, nullptr},
                   {DLG_ACTION_SET_TEXT, IDC_FORMAT_FILE_NAME, 0, path.c_str()},
                   {DLG_ACTION_PRESS, IDOK, 0, nullptr}};
        EXPECT_EQ(DlgSetScript(script_.data(), static_cast<uint32_t>(script_.size())), 0);
        InstallMessageRecorder(0);
        // Dialog requests are routed to DlgRunModal, which plays the script. Both this hook and
        // the recorder have to be in place before Import, which opens the dialog.
        HostSetHook(HOOK_DIALOG, reinterpret_cast<void *>(&DlgRunModal));
        moduleHandle = bench_.messages.handle(); /* the dialog's template */
        // One line with one comma: a column with UNTIL ',' finds its delimiter, and a good file
        // yields exactly one saved document, which the callers count.
        std::string data = bench_.dir.write("data.txt", "abcdefghij,klm\n");
        return bench_.Import(data, TVI_SHOWDIALOG);
    }

    ImportBench bench_;
    std::vector<DlgAction> script_;
    std::vector<std::unique_ptr<TabularFormatDescription, void (*)(TabularFormatDescription *)>> records_;
};

// Null and empty text both become "", so a comparison through Text cannot tell them apart. Where
// the difference matters, the callers compare the pointers with nullptr as well.
std::string Text(const char *text, size_t length) { return text != nullptr ? std::string(text, length) : ""; }

/* The record's columns against the module's layout, field by field. */
void ExpectSameColumns(const TabularFormatDescription *d) {
    // Stopping on a count mismatch keeps the loop from following next past the end of the module's
    // list, since the loop is bounded by the record's count alone.
    ASSERT_EQ(d->columnCount, columnLayout.count);
    const ColumnDef *def = columnLayout.head;
    for (uint32_t i = 0; i < d->columnCount; i++, def = def->next) {
        SCOPED_TRACE("column " + std::to_string(i + 1));
        const TabularFormatColumn *c = TabularColumnAt(d, i);
        EXPECT_EQ(c->kind, def->kind);
        EXPECT_EQ(c->dataType, def->dataType);
        EXPECT_EQ(c->start, def->start);
        EXPECT_EQ(c->end, def->end);
        EXPECT_EQ(c->width, def->width);
        EXPECT_EQ(c->flags, def->flags);
        // A column without a name must be null on both sides; the text comparison below would also
        // accept null against an empty name.
        EXPECT_EQ(c->name == nullptr, def->name == nullptr);
        EXPECT_EQ(Text(c->name, c->nameLength), Text(def->name, def->nameLength));
        EXPECT_EQ(Text(c->delimiter, c->delimiterLength), Text(def->delimiter, def->delimiterLength));
    }
}

// Each case goes three ways: described, loaded directly with LoadAndInstall, then imported through
// the dialog. The direct load gives the exact status and line to compare, and the dialog run shows
// what a person would get.
TEST_F(DescribeTest, AgreesWithAnImportOnGoodAndFaultyFiles) {
    struct Case {
        const char *label;
        const char *content;
        // The loader's own status, mark included. 0x9D06 carries STATUS_REPORTED and 0x1D08 does
        // not, and the branches at the end of the loop depend on that difference.
        Status status;
        // Lines count from 1, with comment lines included; 0 means the fault belongs to no single
        // line, as with a file without columns or a formula block left open.
        uint32_t faultLine;
        const char *formula; /* null: none */
    } cases[] = {
        {"ranges, widths, a skip and a delimiter",
         "; sales\nHEADERLINE 0 LINESPERPAGE 60\nA: START 1 END 3 TYPE T\n(gap): WIDTH 2\nB: WIDTH 3 TYPE N\n"
         "C: UNTIL ','\nD: UNTIL ''\n",
         0, 0, nullptr},
        {"delimiters only keep tabs", "A: UNTIL ','\nB: UNTIL ''\n", 0, 0, nullptr},
        {"a formula over two lines", "A: START 1 END 2\nFORMULASTART\nSELECT A != \"zz\"\n& 1\nFORMULAEND\n",
         0, 0, "SELECT A != \"zz\"& 1"},
        {"a formula without a value", "A: START 1 END 2\nFORMULASTART\nA := 1\nFORMULAEND\n", 0, 0, "A := 1"},
        {"CR LF line ends", "A: START 1 END 2\r\nB: UNTIL ','\r\n", 0, 0, nullptr},
        {"conflicting keywords on line 2", "A: START 1 END 4\nB: UNTIL ',' START 2\n", 0x9D06, 2, nullptr},
        {"page layout, then an invalid type", "FOOTERLINE 2 LINESPERPAGE 20\nA: TYPE X\n", 0x9D0B, 2,
         nullptr},
        {"START beyond END on line 3", "HEADERLINE 3\nA: START 1 END 2\nB: START 9 END 5\n", 0x9D10, 3,
         nullptr},
        {"no column", "; nothing\nHEADERLINE 1\n\n", 0x9D11, 0, nullptr},
        {"a formula block left open", "A: START 1 END 2\nFORMULASTART\nSELECT 1\n", 0x1D08, 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // A good case leaves its columns installed by the import, so without a restart the check
        // that describing installs nothing would fail on the case after it.
        ASSERT_EQ(bench_.Restart(), 0);
        std::string path = bench_.dir.write("layout.col", c.content);
        const TabularFormatDescription *d = Describe(path);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->size, sizeof(TabularFormatDescription));
        EXPECT_EQ(d->version, TABULAR_DESCRIPTION_VERSION);
        EXPECT_EQ(d->opened, 1u);
        EXPECT_EQ(d->status, c.status);
        EXPECT_EQ(d->faultLine, c.faultLine);
        EXPECT_EQ(std::string(d->path), path);
        EXPECT_EQ(columnLayout.count, 0) << "describing installs nothing";

        /* The loader the dialog runs stops where the record says. */
        FileHandle file = 0;
        ASSERT_EQ(FileOpen(path.c_str(), &file), 0);
        EXPECT_EQ(LoadAndInstall(file), c.status);
        FileClose(file);
        // The diagnostics are compared before ImportWith, because the dialog loads the file again
        // and would replace them. Good cases are compared too, so both sides must also agree when
        // there is no fault.
        EXPECT_EQ(formatLoadDiagnostics.lineNumber, d->faultLine);
        EXPECT_EQ(std::string(formatLoadDiagnostics.lineText), std::string(d->faultText));
        // The columns from the direct load are dropped first, so that what ExpectSameColumns sees
        // later was loaded by the dialog.
        ReleaseModuleLayout();

        Status imported = ImportWith(path);
        if (d->pageKeywords & TABULAR_PAGE_HEADERLINE) {
            EXPECT_EQ(importJob.headerLines, d->headerLines);
        }
        if (d->pageKeywords & TABULAR_PAGE_FOOTERLINE) {
            EXPECT_EQ(importJob.footerLines, d->footerLines);
        }
        if (d->pageKeywords & TABULAR_PAGE_LINESPERPAGE) {
            EXPECT_EQ(importJob.linesPerPage, d->linesPerPage);
        }
        if (c.status == 0) {
            EXPECT_EQ(imported, 0);
            ExpectSameColumns(d);
            // One side is a field and the other a flag bit, so both are reduced to true or false
            // before they are compared.
            EXPECT_EQ(d->expandTabs != 0, (importJob.flags & SF_EXPANDTABS) != 0);
            EXPECT_EQ(d->hasFormula != 0, importJob.formula != 0);
            EXPECT_EQ(d->formulaText != nullptr, c.formula != nullptr);
            if (c.formula != nullptr) {
                // Formula lines are joined with nothing between them: SELECT A != "zz" followed by
                // & 1 becomes SELECT A != "zz"& 1.
                EXPECT_EQ(Text(d->formulaText, d->formulaTextLength), c.formula);
            }
            EXPECT_EQ(bench_.Saved().size(), 1u);
        } else if (c.status & STATUS_REPORTED) {
            /* The dialog shows the fault and stays open; the script then
             * cancels it. */
            EXPECT_EQ(imported, 0x9D09);
            ASSERT_FALSE(RecordedMessages().empty());
            char text[256];
            // The message id is the status without its mark, so 0x9D06 loads the text of 0x1D06.
            // The fault must be the first message recorded; others may follow when the script
            // cancels.
            ResLoadString(bench_.messages.handle(), c.status & ~STATUS_REPORTED, text, sizeof text);
            EXPECT_EQ(RecordedMessages().front().text, text);
            EXPECT_EQ(d->columnCount, 0u);
        } else {
            // An unmarked status ends the dialog instead of keeping it open, and the import
            // returns it marked: 0x1D08 comes back as 0x9D08.
            EXPECT_EQ(imported, c.status | STATUS_REPORTED);
            EXPECT_EQ(d->columnCount, 0u);
        }
    }
}

// The head pointer and the formula handle are compared by identity, so a layout that was freed and
// rebuilt with equal contents would also fail.
TEST_F(DescribeTest, LeavesTheModulesLayoutAlone) {
    std::string good = bench_.dir.write("good.col", "A: START 1 END 2\nFORMULASTART\nSELECT 1\nFORMULAEND\n");
    ASSERT_EQ(ImportWith(good), 0);
    const ColumnDef *head = columnLayout.head;
    MemHandle formula = importJob.formula;
    // With a null head the later comparison would pass without proving anything.
    ASSERT_NE(head, nullptr);
    // 7 differs from the 2 in the other file, so a HEADERLINE that leaked from the description
    // into the job would show.
    importJob.headerLines = 7;

    std::string other = bench_.dir.write("other.col", "HEADERLINE 2\nB: UNTIL ','\nC: TYPE Q\n");
    const TabularFormatDescription *d = Describe(other);
    EXPECT_EQ(d->status, 0x9D0B);
    EXPECT_EQ(d->headerLines, 2);
    EXPECT_EQ(columnLayout.head, head);
    EXPECT_EQ(importJob.formula, formula);
    EXPECT_EQ(importJob.headerLines, 7);
}

TEST_F(DescribeTest, MissingFileAndNames) {
    /* ".col" is added as the dialog adds it; a file that is not there is
     * in the record, not a failure of the export. */
    std::string base = bench_.dir.path() + "/absent";
    const TabularFormatDescription *d = Describe(base);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(std::string(d->path), base + ".col");
    EXPECT_EQ(d->opened, 0u);
    EXPECT_NE(d->status, 0);
    EXPECT_EQ(d->columnCount, 0u);
    EXPECT_EQ(TabularDescribeFormatFile("x.col", nullptr, 0, nullptr), ERR_BAD_ARGUMENT);
    TabularReleaseFormatDescription(nullptr);

    uint64_t mark = HostMemMark();
    // A raw pointer is used because Describe would hold the record until the test ends, too late
    // for the check of held blocks. The absent file's record is older than the mark and is not
    // counted.
    TabularFormatDescription *record = nullptr;
    ASSERT_EQ(TabularDescribeFormatFile(bench_.dir.write("n.col", "Name: UNTIL ';'\n").c_str(), nullptr, 0,
                                        &record),
              0);
    EXPECT_STREQ(TabularColumnAt(record, 0)->name, "Name");
    EXPECT_STREQ(TabularColumnAt(record, 0)->delimiter, ";");
    TabularReleaseFormatDescription(record);
    EXPECT_EQ(HeldBlocksSince(mark), "") << "the record is one block, freed by the release";
}

// The cases also fix the trimming: blanks before the name and before the colon are dropped, while
// those inside the written name stay, so "  State  Name  " gives "State  Name" with both inner
// blanks.
TEST_F(DescribeTest, TheWrittenNameOfANameCutAtABlank) {
    /* A name ends at its first blank; the record keeps what the line wrote
     * before its colon only when more visible text follows that blank. */
    const struct {
        const char *line;
        const char *name, *written; /* written null: none */
    } cases[] = {
        {"State Name: START 1 END 10", "State", "State Name"},
        {"  State  Name  : START 1 END 10", "State", "State  Name"},
        {"Tab\tName: WIDTH 3", "Tab", "Tab\tName"},
        {"(Not kept) x: WIDTH 2", "(Not", "(Not kept) x"},
        {"Plain: WIDTH 3", "Plain", nullptr},
        {"Padded   : WIDTH 3", "Padded", nullptr},
        {"Caf\xC3\xA9 cr\xC3\xA8me: UNTIL ','", "Caf\xC3\xA9", "Caf\xC3\xA9 cr\xC3\xA8me"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        uint64_t mark = HostMemMark();
        TabularFormatDescription *d = nullptr;
        std::string path = bench_.dir.write("names.col", std::string("; names\n") + c.line + "\n");
        ASSERT_EQ(TabularDescribeFormatFile(path.c_str(), nullptr, 0, &d), 0);
        ASSERT_EQ(d->status, 0);
        ASSERT_EQ(d->columnCount, 1u);
        const TabularFormatColumn *column = TabularColumnAt(d, 0);
        EXPECT_EQ(Text(column->name, column->nameLength), c.name);
        EXPECT_EQ(column->writtenName == nullptr, c.written == nullptr);
        if (c.written != nullptr) {
            EXPECT_EQ(Text(column->writtenName, column->writtenNameLength), c.written);
        }
        EXPECT_EQ(column->formatLine, 2u);
        TabularReleaseFormatDescription(d);
        EXPECT_EQ(HeldBlocksSince(mark), "") << "the loader frees its written names";
    }
}

TEST_F(DescribeTest, ContextColumnsAndTheHeaderLineFault) {
    std::string path = bench_.dir.write("context.col", "HEADERLINE 2\n"
                                                       "Branch: START 9 END 12 PAGEHEADER 1 TYPE T\n"
                                                       "Region: START 9 END 20 GROUPHEADING 1 'REGION:'\n"
                                                       "Desk: UNTIL ',' GROUPHEADING 3 'DESK:' GROUPBYPAGE\n"
                                                       "Acct: START 1 END 4\n");
    const TabularFormatDescription *d = Describe(path);
    ASSERT_EQ(d->status, 0);
    // The loop below indexes expected by column, so the count has to be exactly its four entries
    // before it starts.
    ASSERT_EQ(d->columnCount, 4u);
    const struct {
        uint16_t source, headerLine, headingPosition;
        const char *headingText;
        uint32_t flags, formatLine;
    } expected[] = {
        {COLUMN_FROM_PAGE_HEADER, 1, 0, nullptr, 0, 2},
        {COLUMN_FROM_GROUP_HEADING, 0, 1, "REGION:", 0, 3},
        {COLUMN_FROM_GROUP_HEADING, 0, 3, "DESK:", COLUMN_GROUP_BY_PAGE, 4},
        {COLUMN_FROM_LINE, 0, 0, nullptr, 0, 5},
    };
    for (uint32_t i = 0; i < d->columnCount; i++) {
        SCOPED_TRACE("column " + std::to_string(i + 1));
        const TabularFormatColumn *c = TabularColumnAt(d, i);
        EXPECT_EQ(c->size, sizeof(TabularFormatColumn));
        EXPECT_EQ(c->source, expected[i].source);
        EXPECT_EQ(c->headerLine, expected[i].headerLine);
        EXPECT_EQ(c->headingPosition, expected[i].headingPosition);
        EXPECT_EQ(c->headingText == nullptr, expected[i].headingText == nullptr);
        if (expected[i].headingText != nullptr) {
            EXPECT_EQ(Text(c->headingText, c->headingTextLength), expected[i].headingText);
        }
        EXPECT_EQ(c->flags, expected[i].flags);
        EXPECT_EQ(c->formatLine, expected[i].formatLine);
    }
    EXPECT_EQ(TabularColumnAt(d, 2)->kind, COLUMN_UNTIL) << "the kind still says how the text is cut";

    /* A header line beyond the file's HEADERLINE: the record and the
     * dialog name the same line, whatever the dialog's own numbers. */
    importJob.headerLines = 5;
    std::string faulty =
        bench_.dir.write("faulty.col", "HEADERLINE 1\nA: WIDTH 2\nB: WIDTH 2 PAGEHEADER 2\nC: WIDTH 1\n");
    // d now points to the new record; the earlier one remains owned by records_.
    d = Describe(faulty);
    EXPECT_EQ(d->status, FORMAT_PAGE_HEADER_LINE);
    EXPECT_EQ(d->faultLine, 3u);
    EXPECT_EQ(std::string(d->faultText), "B: WIDTH 2 PAGEHEADER 2");
    EXPECT_EQ(ImportWith(faulty), 0x9D09);
    ASSERT_FALSE(RecordedMessages().empty());
    EXPECT_EQ(RecordedMessages().front().text, "Page Header Field Line is beyond HEADERLINE");
    /* The loader the dialog runs, with the job's numbers as the dialog
     * left them, stops on the same line. */
    FileHandle file = 0;
    ASSERT_EQ(FileOpen(faulty.c_str(), &file), 0);
    EXPECT_EQ(LoadAndInstall(file), FORMAT_PAGE_HEADER_LINE);
    FileClose(file);
    EXPECT_EQ(formatLoadDiagnostics.lineNumber, 3u);
}

} // namespace
