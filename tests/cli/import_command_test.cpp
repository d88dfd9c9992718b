/*
 * import_command_test.cpp - `tabimport import` end to end: the example
 * report, the options, several files, faults, and an interrupted import.
 */
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "cli_fixture.h"

namespace {

// Names a file of the examples directory in the source tree, so the shipped format file and report
// are themselves what the test runs on.
std::string Example(const std::string &name) {
    return std::string(TABIMPORT_SOURCE_DIR) + "/examples/" + name;
}

} // namespace

TEST_F(TabimportTest, ExampleReportBecomesOneDocumentPerDataLine) {
    auto r = Run({"import", "--format", Example("sales-report.col"), "--encoding", "windows-1252",
                  Example("sales-report.txt")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("sales-report.txt: 38 document(s) created"), std::string::npos) << r.out;

    auto docs = Export();
    ASSERT_EQ(docs.size(), 38u);
    const auto &first = docs[0];
    // Note ids start at 1 in a new database, which other tests rely on when they name a document
    // by its number.
    EXPECT_EQ(first["noteid"], 1);
    EXPECT_EQ(first["unid"].get<std::string>().size(), 32u);
    EXPECT_EQ(Item(first, "Region")["value"], "East");
    EXPECT_EQ(Item(first, "Amount")["type"], "number");
    EXPECT_DOUBLE_EQ(Item(first, "Amount")["value"].get<double>(), 1414.19);
    EXPECT_EQ(Item(first, "Rep")["value"], "Müller"); // CP1252 0xFC translated
    EXPECT_EQ(Item(first, "Sold")["type"], "time");
    EXPECT_EQ(Item(first, "Sold")["value"], "1998-01-01");
    EXPECT_TRUE(Item(first, "(gap)").is_null()) << "a skipped column stores no item";
    // Goes over every document, since a single junk or header line taken as data would show up as
    // a wrong region or as an Amount that is no number.
    for (const auto &doc : docs) {
        std::string region = Item(doc, "Region")["value"];
        EXPECT_EQ(region.find("***"), std::string::npos) << "junk line imported";
        EXPECT_EQ(region.find("Region"), std::string::npos) << "header line imported";
        EXPECT_EQ(Item(doc, "Amount")["type"], "number");
    }
}

TEST_F(TabimportTest, PageLayoutOptionsWithViewColumns) {
    // The view has to exist before the import, as --view without a name takes its columns from the
    // default view. Two columns of width 4 cut "A0  12" into Code "A0" and Qty 12.
    ASSERT_EQ(Run({"view", "add", "Codes", "--column", "Code:4", "--column", "Qty:4", "--default"}).exitCode,
              0);
    // Pages of 5 lines: 2 header lines, 1 footer line, 2 data lines.
    std::string text;
    for (int page = 0; page < 3; page++)
        text += "HEAD\nhead\nA" + std::to_string(page) + "  12\nB" + std::to_string(page) + "  34\nfoot\n";
    dir.write("codes.txt", text);
    auto r =
        Run({"import", "--view", "--header", "2", "--footer", "1", "--lines-per-page", "5", "codes.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto docs = Export();
    ASSERT_EQ(docs.size(), 6u);
    // The first import names all three page options itself, so nothing is taken over and the
    // notice must be missing.
    EXPECT_EQ(r.err.find("page layout of the last import"), std::string::npos) << r.err;
    // The next import without page options keeps the layout, and says so.
    auto again = Run({"import", "--view", "codes.txt"});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_NE(again.err.find("page layout of the last import: 2 header line(s), 1 footer line(s), "
                             "5 lines per page"),
              std::string::npos)
        << again.err;
    // The second import adds to the same database: 6 + 6 documents. A header or footer line taken
    // as data would make it more. docs was read before that import and still holds the first six,
    // which the checks below use.
    EXPECT_EQ(Export().size(), 12u);
    EXPECT_EQ(Item(docs[0], "Code")["value"], "A0");
    EXPECT_EQ(Item(docs[0], "Qty")["value"], 12);
    // Three pages with two data lines each give six documents, so the last one is the B line of
    // page 2, counting pages from 0.
    EXPECT_EQ(Item(docs[5], "Code")["value"], "B2");
}

TEST_F(TabimportTest, FormAliasResponsesAndRecomputation) {
    ASSERT_EQ(Run({"form", "add", "Sales Order|SO", "--field", "Amount:number", "--field", "Qty:number",
                   "--computed", "Total=Amount * Qty"})
                  .exitCode,
              0);
    // The parent is imported first into the empty database and so becomes note 1, the number that
    // --response-to names below. A document created before it would shift that number.
    dir.write("order.txt", "Order 1\n");
    dir.write("order.col", "Title: UNTIL ''\n");
    ASSERT_EQ(Run({"import", "--format", "order.col", "order.txt"}).exitCode, 0);

    dir.write("lines.txt", "3,4\n5,6\n");
    // The import below names this format file as plain "lines", without its ending.
    dir.write("lines.col", "Amount: UNTIL ','\nQty: UNTIL ''\n");
    auto r =
        Run({"import", "--format", "lines", "--form", "SO", "--calc", "--response-to", "1", "lines.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.err;

    auto docs = Export();
    ASSERT_EQ(docs.size(), 3u);
    // A response points to its parent by the unid, not by the note id given on the command line,
    // so the unid is taken from the export.
    std::string parent = docs[0]["unid"];
    for (size_t i = 1; i < 3; i++) {
        EXPECT_EQ(Item(docs[i], "Form")["value"], "SO") << "the name after the last bar";
        auto ref = Item(docs[i], "$REF");
        ASSERT_FALSE(ref.is_null());
        EXPECT_EQ(ref["type"], "reflist");
        EXPECT_EQ(ref["value"], nlohmann::json::array({parent}));
    }
    // --calc fills the computed field of the form from the imported ones: 3 * 4 = 12 and 5 * 6 =
    // 30.
    EXPECT_EQ(Item(docs[1], "Total")["value"], 12);
    EXPECT_EQ(Item(docs[2], "Total")["value"], 30);
    // Only the responses are exported with --parent; the parent itself, the third document, is not
    // among them.
    EXPECT_EQ(Export({"--parent", "1"}).size(), 2u);
}

TEST_F(TabimportTest, EncodingAndConventionsChangeHowValuesRead) {
    // The byte 0xFC is not valid UTF-8 but is ü in ISO-8859-1, so the city comes out right only if
    // --encoding is applied.
    dir.write("eu.txt", "12/03/1998;1.234,5;M\xFC"
                        "nchen\n");
    dir.write("eu.col", "Day: UNTIL ';'\nSum: UNTIL ';'\nCity: UNTIL ''\n");
    // With day first, 12/03/1998 is the 12th of March. With the point as thousands mark and the
    // comma as decimal mark, 1.234,5 is 1234.5.
    auto r = Run({"import", "--format", "eu.col", "--encoding", "ISO-8859-1", "--date-order", "DMY",
                  "--decimal", ",", "--thousands", ".", "eu.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto docs = Export();
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(Item(docs[0], "Day")["value"], "1998-03-12");
    EXPECT_DOUBLE_EQ(Item(docs[0], "Sum")["value"].get<double>(), 1234.5);
    EXPECT_EQ(Item(docs[0], "City")["value"], "München");

    dir.write("dash.txt", "12-03-1998;10.30\n");
    dir.write("dash.col", "Day: UNTIL ';'\nAt: UNTIL ''\n");
    // A database of its own keeps the count at one document. No date order is given, so 12-03-1998
    // is now the 3rd of December, although the run before read day first.
    r = Run({"import", "--db", "dash.db", "--format", "dash.col", "--date-separator", "-", "--time-separator",
             ".", "dash.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    docs = Export({"--db", "dash.db"});
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(Item(docs[0], "Day")["value"], "1998-12-03") << "month first by default";
    EXPECT_EQ(Item(docs[0], "At")["value"], "10:30:00");
}

TEST_F(TabimportTest, MissingDelimiterContinueOrStop) {
    // Only the third line has no comma. The lines around it show that the import goes on after it
    // in the first run and what it has saved before it in the second.
    dir.write("pairs.txt", "a,1\nb,2\nno comma\nc,3\n");
    dir.write("pairs.col", "Key: UNTIL ','\nValue: UNTIL ''\n");

    auto goOn = Run({"import", "--format", "pairs.col", "--on-missing-delimiter", "continue", "pairs.txt"});
    ASSERT_EQ(goOn.exitCode, 0) << goOn.err;
    EXPECT_NE(
        goOn.err.find("field Key (column 1) left out of 1 line(s) for a missing delimiter (first: line 3)"),
        std::string::npos)
        << goOn.err;
    auto docs = Export();
    ASSERT_EQ(docs.size(), 4u);
    EXPECT_TRUE(Item(docs[2], "Key").is_null());
    // Key takes nothing from the line when its delimiter is missing, so the next field starts at
    // the same place and gets the whole text.
    EXPECT_EQ(Item(docs[2], "Value")["value"], "no comma");

    auto stop = Run({"import", "--db", "stop.db", "--format", "pairs.col", "--on-missing-delimiter", "stop",
                     "pairs.txt"});
    EXPECT_EQ(stop.exitCode, 1);
    EXPECT_EQ(LastLine(stop.err),
              "tabimport: Import terminated due to missing field delimiters (status 0x9D16)");
    EXPECT_EQ(Export({"--db", "stop.db"}).size(), 2u) << "the lines before the fault stay saved";
}

/* -j: a file the program stops because another one failed is said to
 * be stopped for that reason, not interrupted by the user. */
TEST_F(TabimportTest, AJobStoppedForAnotherFilesFailureSaysSo) {
    // The file is made long so that its job is still running when the job for missing.txt fails; a
    // short one could be finished by then and would have nothing to be stopped for.
    std::string big;
    for (int i = 0; i < 300000; i++) big += "line " + std::to_string(i) + "\n";
    dir.write("big.txt", big);
    dir.write("one.col", "Value: UNTIL ''\n");
    auto r = Run({"import", "-j", "2", "--db", "jobs.db", "--format", "one.col", "big.txt", "missing.txt"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("tabimport: big.txt: stopped because missing.txt failed\n"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("Interrupted"), std::string::npos) << r.err;
    // The real cause has to be the last line, after the message about the stopped file.
    EXPECT_NE(LastLine(r.err).find("missing.txt: File not found"), std::string::npos) << r.err;
}

TEST_F(TabimportTest, SeveralFilesShareTheFirstFilesSettings) {
    dir.write("a.txt", "x1\nx2\n");
    dir.write("b.txt", "y1\n");
    dir.write("c.txt", "z1\nz2\nz3\n");
    dir.write("one.col", "Value: UNTIL ''\n");
    // The format is named once for all three files. The settings go to a file of their own, which
    // the later commands name again to find what was stored here.
    auto r = Run({"import", "--format", "one.col", "--settings", "mine.settings", "a.txt", "b.txt", "c.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "a.txt: 2 document(s) created\nb.txt: 1 document(s) created\nc.txt: 3 document(s) created\n");
    EXPECT_EQ(Export().size(), 6u);

    // The value 0 records that the last import took its columns from a format file and not from a
    // view.
    auto settings = Run({"settings", "--settings", "mine.settings"});
    EXPECT_NE(settings.out.find("TABIMPORT_VIEWDEFINED=0"), std::string::npos) << settings.out;
    // The format file is remembered by its full path.
    std::string full = std::filesystem::canonical(dir.path()).string() + "/one.col";
    EXPECT_NE(settings.out.find("TABIMPORT_COLFILE=" + full + "\n"), std::string::npos) << settings.out;

    // Without --format or --view the stored choice stands, and is named.
    auto again = Run({"import", "--settings", "mine.settings", "b.txt"});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_NE(again.err.find("one.col"), std::string::npos) << again.err;
    // The last run adds the single line of b.txt to the six documents before it.
    EXPECT_EQ(Export().size(), 7u);
}

TEST_F(TabimportTest, FaultsExitWithTheMessageAndImportNothing) {
    dir.write("data.txt", "abc\n");
    dir.write("bad.col", "; ok\nName: START 10 END 5\n");
    dir.write("good.col", "Name: UNTIL ''\n");
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string lastLine; // a part of the last line of the error stream
    } cases[] = {
        {{"import", "--format", "bad.col", "data.txt"},
         1,
         "bad.col line 2: Column Format Start/End/Width is Invalid (status 0x9D10)"},
        {{"import", "--format", "missing.col", "data.txt"}, 1, "missing.col"},
        {{"import", "--db", "other.db", "--format", "good.col", "nothere.txt"},
         1,
         "File not found: nothere.txt (status 0x0301)"},
        {{"import", "--header", "12345", "--format", "bad.col", "data.txt"}, 2, "--header"},
        {{"import", "--encoding", "no-such-encoding", "--format", "bad.col", "data.txt"}, 2, "--encoding"},
        {{"import", "--bogus", "data.txt"}, 2, ""},
    };
    // The failure text shows args[2], so every case needs at least three arguments.
    for (const Case &c : cases) {
        auto r = Run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args[2] << "\n" << r.err;
        EXPECT_NE(LastLine(r.err).find(c.lastLine), std::string::npos) << r.err;
    }
    // Looks for the default database. The one case with a good format file names other.db instead,
    // so that its run cannot create the file that must be missing here.
    EXPECT_NE(access(dir.file("tabimport.db").c_str(), F_OK), 0)
        << "a faulty format file creates no database";
    EXPECT_EQ(Export({"--db", "other.db"}).size(), 0u);
}

TEST_F(TabimportTest, InterruptOfParallelJobsStopsEveryJobAndStartsNoMore) {
    // Large enough that both running jobs are still at work when the signal comes; the last check
    // depends on it.
    constexpr int kLines = 400000;
    for (const char *name : {"a.txt", "b.txt", "c.txt"}) {
        // The stream is closed at the end of each round, so the files are complete before the
        // program starts.
        std::ofstream big(dir.file(name));
        for (int i = 0; i < kLines; i++) big << name << " " << i << "," << i * 3 << "\n";
    }
    dir.write("big.col", "Name: UNTIL ','\nValue: UNTIL ''\n");
    pid_t pid = testsupport::StartProgram(
        TABIMPORT_PROGRAM, {"import", "-j", "2", "--format", "big.col", "a.txt", "b.txt", "c.txt"}, dir.path(),
        Env(), dir.file("out"), dir.file("err"));
    struct stat st {};
    // Polls for up to 600 * 10 ms, about 6 seconds, until the write-ahead log has 262144 bytes, a
    // sign that documents are being written. st_size is looked at only after stat has succeeded,
    // as the file does not exist at first.
    for (int i = 0; i < 600 && (stat(dir.file("tabimport.db-wal").c_str(), &st) != 0 || st.st_size < 262144);
         i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    kill(pid, SIGINT);
    // The output files are read only after the program has ended, when they hold all it wrote.
    int exitCode = testsupport::WaitProgram(pid);
    std::string out = testsupport::ReadFileBytes(dir.file("out"));
    std::string err = testsupport::ReadFileBytes(dir.file("err"));
    ASSERT_EQ(exitCode, 1) << err;
    EXPECT_EQ(LastLine(err), "tabimport: Interrupted") << err;
    /* The two running jobs said their counts, in file order; the third
     * was never started. */
    EXPECT_EQ(out.rfind("a.txt: ", 0), 0u) << out;
    // The newline in front ties the name to the start of a line after the first, so b.txt is
    // reported after a.txt.
    EXPECT_NE(out.find("\nb.txt: "), std::string::npos) << out;
    EXPECT_EQ(out.find("c.txt"), std::string::npos) << out;
    auto docs = Export();
    // The bound is the lines of two files, 800000, because the third job never started. Reaching
    // it would mean that both jobs ran to their end.
    EXPECT_LT(docs.size(), static_cast<size_t>(2 * kLines)) << "the jobs were stopped";
}

TEST_F(TabimportTest, InterruptKeepsCommittedDocumentsAndACleanDatabase) {
    {
        // The block closes the stream, and so writes out its buffer, before the program opens the
        // file.
        std::ofstream big(dir.file("big.txt"));
        for (int i = 0; i < 400000; i++) big << "line " << i << "," << i * 3 << "\n";
    }
    dir.write("big.col", "Name: UNTIL ','\nValue: UNTIL ''\n");
    pid_t pid = testsupport::StartProgram(TABIMPORT_PROGRAM, {"import", "--format", "big.col", "big.txt"},
                                          dir.path(), Env(), dir.file("out"), dir.file("err"));
    // Wait until documents are being written (the WAL holds more than the
    // pages of a new file's schema), then interrupt.
    struct stat st {};
    for (int i = 0; i < 600 && (stat(dir.file("tabimport.db-wal").c_str(), &st) != 0 || st.st_size < 262144);
         i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    kill(pid, SIGINT);
    int exitCode = testsupport::WaitProgram(pid);
    std::string err = testsupport::ReadFileBytes(dir.file("err"));
    ASSERT_EQ(exitCode, 1) << err;
    EXPECT_NE(LastLine(err).find("Interrupted"), std::string::npos) << err;

    auto docs = Export();
    EXPECT_GT(docs.size(), 0u);
    EXPECT_LT(docs.size(), 400000u);
    // Document i must hold line i, so what was kept is the start of the file without a gap or a
    // repeat. ASSERT ends the test at the first difference instead of reporting up to 400000 of
    // them.
    for (size_t i = 0; i < docs.size(); i++)
        ASSERT_EQ(Item(docs[i], "Name")["value"], "line " + std::to_string(i));
    // The sqlite3 shell checks the file on its own after the program has ended; it prints a single
    // "ok" if it finds no damage.
    auto integrity =
        testsupport::RunProgram("/usr/bin/sqlite3", {dir.file("tabimport.db"), "PRAGMA integrity_check;"});
    EXPECT_EQ(integrity.out, "ok\n");
}
