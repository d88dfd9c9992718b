/*
 * no_silent_success_test.cpp - bad or unusual input gets a clear error,
 * and nothing is lost or overwritten: one row per case, each naming the
 * fault it catches (a success reported after doing nothing or part of
 * the job, or a file touched that must not be).
 *
 * Every row works in its own scratch directory: device nodes, FIFOs,
 * settings and databases are made there, and read-only cases run the
 * program as the unprivileged user nobody (the tests run as root).
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "robust_fixture.h"

namespace {

/* ---- 1: the settings file ------------------------------------------------ */

void SettingsFileIsOnlyEverARegularFile(RobustTest &t) {
    // The fixture supplies one.col and data.txt. Called without an argument it gives three
    // documents per import, which the counts of 3 and 4 in later cases rely on.
    t.Fixture();
    // On Linux, 3 is the minor number of the null device. The node is made inside the scratch
    // directory, so a program that replaced it would harm nothing outside the test.
    std::string device = t.Device("nulldev", 3);
    std::filesystem::create_symlink(device, t.dir.file("link-to-device"));
    std::filesystem::create_directory(t.dir.file("settings-dir"));
    ASSERT_EQ(::mkfifo(t.dir.file("fifo").c_str(), 0600), 0);
    // The size is 3 << 20 = 3145728 bytes, three times the limit named in the expected message.
    // The file begins with a valid setting, so its size is what has to stop it.
    std::filesystem::resize_file(t.dir.write("huge", "A=1\n"), 3u << 20); // sparse, 3 MiB
    struct {
        const char *settings, *message;
    } cases[] = {
        {"nulldev", "not a regular file"},  {"link-to-device", "not a regular file"},
        {"settings-dir", "is a directory"}, {"fifo", "not a regular file"},
        {"huge", "larger than 1 MiB"},      {"missing-dir/deeper/settings", "does not exist"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.settings);
        // The import is otherwise valid, so exit code 1 can be put down to the settings path. The
        // reason has to be on the last line of standard error, where a user looks first.
        auto r = t.RunWith({"import", "--format", "one.col", "--settings", c.settings, "data.txt"}, {});
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_TRUE(t.Has(t.LastLine(r.err), c.message)) << r.err;
        EXPECT_EQ(r.out, "") << "nothing imported";
    }
    // Saving settings by renaming a new file over the old name would turn the node into a regular
    // file while every message still looked right, so the type of the node is checked afterwards.
    EXPECT_TRUE(t.IsCharDevice(device)) << "the device was replaced";
    EXPECT_FALSE(std::filesystem::exists(t.dir.file("missing-dir")));
    // Through the environment as well.
    auto env = t.RunWith({"import", "--format", "one.col", "data.txt"}, {{"TABIMPORT_SETTINGS", device}});
    EXPECT_EQ(env.exitCode, 1) << env.err;
    EXPECT_TRUE(t.IsCharDevice(device));
    // Opening a FIFO for reading normally waits for a writer, and none exists here. If the program
    // opened it that way, this run would hang rather than fail.
    EXPECT_EQ(t.RunWith({"settings", "--settings", "fifo"}, {}).exitCode, 1) << "reading a FIFO never blocks";

    // A directory nobody may write in: an error, not a silent exit 0.
    std::filesystem::create_directory(t.dir.file("locked"));
    ::chmod(t.dir.file("locked").c_str(), 0555);
    // Mode 0555 does not hold root back, hence the run as nobody. The database path lies outside
    // the locked directory, so the error has to come from the settings directory.
    auto locked = t.RunAsNobody({"import", "--db", "nobody/t.db", "--format", "one.col", "--settings",
                                 "locked/settings", "data.txt"});
    EXPECT_EQ(locked.exitCode, 1) << locked.err;
    EXPECT_TRUE(t.Has(t.LastLine(locked.err), "cannot write in")) << locked.err;
    // The settings problem must be found before the database is created. Otherwise the user would
    // see a failure although the documents were already stored, and a second try would store them
    // twice.
    EXPECT_FALSE(std::filesystem::exists(t.dir.file("nobody/t.db"))) << "nothing was imported";
}

// The same import is run twice with the same HOME, and the only change between the runs is that
// the home directory comes into being. A missing home is an error; a missing .config below an
// existing home is simply created.
void HomeThatDoesNotExistGrowsNoDirectories(RobustTest &t) {
    t.Fixture();
    std::string home = t.dir.file("nonexistent/x");
    auto r = t.RunWith({"import", "--format", "one.col", "data.txt"},
                       {{"TABIMPORT_SETTINGS", ""}, {"XDG_CONFIG_HOME", ""}, {"HOME", home}});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_TRUE(t.Has(t.LastLine(r.err), "does not exist")) << r.err;
    // The upper of the two missing levels is tested, so creating even the first part of the chain
    // is noticed.
    EXPECT_FALSE(std::filesystem::exists(t.dir.file("nonexistent")));
    // Under an existing home, .config/tabimport is made.
    std::filesystem::create_directories(home);
    auto ok = t.RunWith({"import", "--format", "one.col", "data.txt"},
                        {{"TABIMPORT_SETTINGS", ""}, {"XDG_CONFIG_HOME", ""}, {"HOME", home}});
    EXPECT_EQ(ok.exitCode, 0) << ok.err;
    EXPECT_TRUE(std::filesystem::is_regular_file(home + "/.config/tabimport/settings"));
}

// A reader that took four digits of 12345 would go on with 1234, a believable number of header
// lines, and the import would skip data without a word. The message must name the setting so that
// the user can find it in the file.
void StoredPageValueOfFiveDigitsIsRefused(RobustTest &t) {
    t.Fixture();
    t.dir.write("settings", "TABIMPORT_HEADERLINES=12345\n");
    auto r = t.Run({"import", "--format", "one.col", "data.txt"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_TRUE(t.Has(t.LastLine(r.err), "TABIMPORT_HEADERLINES")) << r.err;
    EXPECT_EQ(r.out, "");
    // The bad value is still in the settings file. It must not stop an import whose command line
    // gives the same setting, so the stored value may be judged only where it is really used.
    auto given = t.Run({"import", "--format", "one.col", "--header", "0", "data.txt"});
    EXPECT_EQ(given.exitCode, 0) << "an option replaces the stored value: " << given.err;
}

/* ---- 2 and 15: export ------------------------------------------------------ */

void ExportThatCannotBeWrittenFails(RobustTest &t) {
    // The argument is the number of documents one import yields: 2000 here, 50 in the concurrent
    // creation case.
    t.Fixture(2000);
    ASSERT_EQ(t.Run({"import", "--format", "one.col", "data.txt"}).exitCode, 0);
    // Minor number 7 is the full device on Linux: opening it works, but writes fail with "No space
    // left on device". Buffered output may meet that error only when it is flushed, so an export
    // that ignores the result of the final flush would still exit with 0.
    t.Device("full", 7);
    for (const char *format : {"--jsonl", "--csv", "--table"}) {
        SCOPED_TRACE(format);
        // The redirection needs a shell. The shell opens the device, and the program sees nothing
        // but a standard output that refuses its bytes.
        auto r = t.Shell(std::string("\"$TABIMPORT\" export ") + format + " > full");
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_TRUE(t.Has(r.err, "cannot write the export: No space left on device")) << r.err;
    }
}

// One stored value is exported twice, because the two formats have opposite duties: the table is
// made for a terminal and must show control bytes as text, while CSV is data and must give back
// the bytes that were imported.
void ExportTableEscapesControlBytes(RobustTest &t) {
    t.dir.write("one.col", "Value: UNTIL ''\n");
    // A hexadecimal escape in C++ runs on as long as hexadecimal digits follow. Here '[' and '!'
    // end the escapes; a letter from a to f in their place would be swallowed into the byte.
    t.dir.write("data.txt", "red\x1B[31m alert\x07!\n");
    ASSERT_EQ(t.Run({"import", "--format", "one.col", "data.txt"}).exitCode, 0);
    auto table = t.Run({"export", "--table"});
    ASSERT_EQ(table.exitCode, 0) << table.err;
    EXPECT_EQ(table.out.find('\x1B'), std::string::npos) << "ESC reached the terminal";
    EXPECT_EQ(table.out.find('\x07'), std::string::npos) << "BEL reached the terminal";
    // The doubled backslashes stand for one each, so the byte 0x1B is expected as the four visible
    // characters \x1B and the byte 0x07 as \x07.
    EXPECT_TRUE(t.Has(table.out, "red\\x1B[31m alert\\x07!")) << table.out;
    auto csv = t.Run({"export", "--csv"});
    EXPECT_EQ(csv.out, "Value\n\"red\x1B[31m alert\x07!\"\n") << "CSV keeps the bytes and quotes the field";
}

// Zero is easily mistaken inside a program for "no parent given", which would export the whole
// database. Exit code 2 marks a wrong command line, as in the form add case, while failures during
// the work give 1.
void ExportParentZeroIsAUsageError(RobustTest &t) {
    t.Fixture();
    ASSERT_EQ(t.Run({"import", "--format", "one.col", "data.txt"}).exitCode, 0);
    auto r = t.Run({"export", "--parent", "0"});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_EQ(r.out, "") << "every document was exported";
}

/* ---- 3, 5, 6, 7, 8: what the import reads ------------------------------- */

void FileOver4GiBIsRefused(RobustTest &t) {
    t.dir.write("one.col", "Value: UNTIL ''\n");
    // The size is 4294967297 bytes. Held in 32 bits it would wrap to 1, and the file would look
    // almost empty instead of too large.
    std::filesystem::resize_file(t.dir.write("big.txt", "a\n"), (4ull << 30) + 1); // sparse
    auto r = t.Run({"import", "--format", "one.col", "big.txt"});
    std::filesystem::remove(t.dir.file("big.txt"));
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_TRUE(t.Has(t.LastLine(r.err), "File is larger than 4 GiB: big.txt")) << r.err;
}

void ZeroByteInADataLineIsABlank(RobustTest &t) {
    t.dir.write("cols.col", "Region: START 1 END 8\nRest: UNTIL ''\n");
    // The length is given because a string built from a plain literal would end at the zero byte.
    // The 26 bytes are 8 for "Midla", the zero and "nd", 17 for " rest of the line", and the line
    // end.
    t.dir.write("data.txt", std::string("Midla\0nd rest of the line\n", 26));
    ASSERT_EQ(t.Run({"import", "--format", "cols.col", "data.txt"}).exitCode, 0);
    auto docs = t.Export();
    ASSERT_EQ(docs.size(), 1u);
    // The zero byte counts as one column and reads as a blank, so columns 1 to 8 hold "Midla nd"
    // and the next item starts at column 9, with the blank before "rest".
    EXPECT_EQ(t.Item(docs[0], "Region")["value"], "Midla nd") << "the rest of the line was dropped";
    EXPECT_EQ(t.Item(docs[0], "Rest")["value"], " rest of the line");
}

/* A zero byte right after a line end goes with that end and makes no
 * line (the reader's rule for printers that pad their line ends); the
 * import says so, so that a file ending in one does not lose a byte
 * without a word. */
void ZeroByteAfterALineEndIsSaid(RobustTest &t) {
    t.dir.write("cols.col", "Code: START 1 END 2\n");
    t.dir.write("data.txt", std::string("AB\n\0CD\n\0", 8));
    auto r = t.Run({"import", "--format", "cols.col", "data.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(t.Export().size(), 2u);
    EXPECT_TRUE(t.Has(r.err, "2 zero byte(s) right after a line end were read with that end, making no line "
                             "of their own (first: after line 1)"))
        << r.err;
}

void ZeroByteInAFormulaLineIsAFault(RobustTest &t) {
    t.dir.write("f.col",
                std::string("A: UNTIL ''\nFORMULASTART\nSELECT A = \"x\"\0 | A = \"y\"\nFORMULAEND\n", 59));
    auto r = t.Run({"check", "f.col"});
    // The zero byte stands after SELECT A = "x", which reads as a whole formula by itself. A
    // reader that stopped there would drop the second half and have nothing to complain about, so
    // the zero byte itself must be the error.
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_TRUE(t.Has(t.LastLine(r.err), "f.col line 3: Line holds a zero byte")) << r.err;
}

// The mark is tried in the places where it could do harm: before a delimited field, before fixed
// columns and before the first name of a format file. The last step shows the opposite case, where
// the encoding makes the same three bytes ordinary data.
void ByteOrderMarkIsNoData(RobustTest &t) {
    t.dir.write("delimited.col", "Region: UNTIL ';'\nRest: UNTIL ''\n");
    // Without the mark, "Midlands" fills columns 1 to 8 and "123" columns 9 to 11. If the mark
    // took columns 1 to 3, Region would end in "Midla" and Code would be "nds".
    t.dir.write("fixed.col", "Region: START 1 END 8\nCode: START 9 END 11\n");
    t.dir.write("data.txt", "\xEF\xBB\xBFMidlands123;x\n");
    ASSERT_EQ(t.Run({"import", "--format", "delimited.col", "data.txt"}).exitCode, 0);
    ASSERT_EQ(t.Run({"import", "--format", "fixed.col", "data.txt"}).exitCode, 0);
    auto docs = t.Export();
    ASSERT_EQ(docs.size(), 2u);
    EXPECT_EQ(t.Item(docs[0], "Region")["value"], "Midlands123");
    EXPECT_EQ(t.Item(docs[1], "Region")["value"], "Midlands") << "the fields of the first line shifted";
    // The comparison is with a number, not the text "123", so it also shows that the shifted
    // letters did not land in Code.
    EXPECT_EQ(t.Item(docs[1], "Code")["value"], 123);
    // Nor in a format file, where it would become part of the first name.
    t.dir.write("bom.col", "\xEF\xBB\xBFRegion: START 1 END 8\n");
    auto check = t.Run({"check", "bom.col"});
    EXPECT_EQ(check.exitCode, 0) << check.err;
    // The blanks before the name are part of the expected text. A mark left in the name would
    // stand between them and "Region", and the search would fail.
    EXPECT_TRUE(t.Has(check.out, "  1  Region ")) << check.out;
    EXPECT_FALSE(t.Has(check.out, "\xEF\xBB\xBF")) << check.out;
    // In a single-byte encoding the same bytes are three characters of data.
    ASSERT_EQ(
        t.Run({"import", "--format", "delimited.col", "--encoding", "windows-1252", "data.txt"}).exitCode, 0);
    // Index 2 is the document of the third import, since the export gives documents in the order
    // they were imported. In windows-1252 the bytes EF, BB and BF are the characters with those
    // same Unicode numbers.
    EXPECT_EQ(t.Item(t.Export()[2], "Region")["value"], "\u00EF\u00BB\u00BFMidlands123");
}

// The file has four lines: a short one, one far over the limit of 1534 bytes, one of exactly 1534
// and another short one. The same file is imported in both modes into one database, so the later
// counts include what the first, stopped import left behind.
void LineLongerThanTheReaderTakesIsNoDocuments(RobustTest &t) {
    t.dir.write("cols.col", "Region: START 1 END 6\nRest: UNTIL ''\n");
    std::string exact(1534, 'E');
    t.dir.write("data.txt", "first a\n" + std::string(4484, 'L') + "\n" + exact + "\nlast  b\n");
    auto stop = t.Run({"import", "--format", "cols.col", "data.txt"});
    EXPECT_EQ(stop.exitCode, 1) << stop.err;
    EXPECT_TRUE(t.Has(t.LastLine(stop.err), "data.txt line 2 is 4484 bytes long, more than the 1534 bytes"))
        << stop.err;
    EXPECT_EQ(stop.out, "data.txt: 1 document(s) created\n") << "the documents before it stay";
    auto truncate = t.Run({"import", "--format", "cols.col", "--long-lines", "truncate", "data.txt"});
    EXPECT_EQ(truncate.exitCode, 0) << truncate.err;
    auto docs = t.Export();
    // One document comes from the stopped import and four from the truncating one. Cut into pieces
    // of 1534 bytes, the long line of 4484 would give three documents instead of one, and the
    // total would be 7.
    ASSERT_EQ(docs.size(), 5u) << "the pieces of the long line became documents";
    // The kept 1534 bytes less the 6 of Region leave 1528 for Rest.
    EXPECT_EQ(t.Item(docs[2], "Rest")["value"].get<std::string>().size(), 1534u - 6);
    EXPECT_EQ(t.Item(docs[3], "Region")["value"], "EEEEEE") << "a line of exactly 1534 bytes is whole";
    EXPECT_EQ(t.Item(docs[4], "Region")["value"], "last");
}

/* ---- 4: pipes, FIFOs, standard input --------------------------------------- */

void PipesFifosAndStandardInputAreImported(RobustTest &t) {
    t.dir.write("one.col", "Value: UNTIL ''\n");
    ASSERT_EQ(::mkfifo(t.dir.file("fifo").c_str(), 0600), 0);
    // The inputs share one trait: their size cannot be learned before reading, so code that trusts
    // a reported size would take them for empty. The FIFO row writes from the background because
    // opening a FIFO for writing waits for a reader. The last row expects only "/dev/fd/", as the
    // number after it is up to the shell.
    struct {
        const char *how, *command, *name;
    } cases[] = {
        {"-", "printf 'a\\nb\\nc\\n' | \"$TABIMPORT\" import --format one.col -", "-"},
        {"/dev/stdin", "printf 'a\\nb\\nc\\n' | \"$TABIMPORT\" import --format one.col /dev/stdin",
         "/dev/stdin"},
        {"FIFO", "(printf 'a\\nb\\nc\\n' > fifo &); \"$TABIMPORT\" import --format one.col fifo", "fifo"},
        {"process substitution", "\"$TABIMPORT\" import --format one.col <(printf 'a\\nb\\nc\\n')",
         "/dev/fd/"},
    };
    size_t total = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        auto r = t.Shell(c.command);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(t.Has(r.out, c.name)) << r.out;
        EXPECT_TRUE(t.Has(r.out, ": 3 document(s) created")) << r.out;
        // The rows add to one database, so the exported totals must run 3, 6, 9, 12. This catches
        // a row that reports 3 documents but stores another number.
        total += 3;
        EXPECT_EQ(t.Export().size(), total);
    }
}

void EndlessInputStopsAtCtrlC(RobustTest &t) {
    t.dir.write("one.col", "Value: UNTIL ''\n");
    ASSERT_EQ(::mkfifo(t.dir.file("fifo").c_str(), 0600), 0);
    // The producer's open of the FIFO returns only once tabimport has opened
    // it for reading, which it does after installing its interrupt handler:
    // the marker file says when Ctrl-C can no longer come too early.
    pid_t producer = testsupport::StartProgram(
        "/bin/bash", {"-c", "exec 3>fifo; : > opened; while :; do echo x >&3; sleep 0.02; done"},
        t.dir.path(), {}, t.dir.file("p.out"), t.dir.file("p.err"));
    // Both programs are started without waiting, as each needs the other: the opens of the FIFO
    // complete only when reader and writer meet.
    pid_t pid = testsupport::StartProgram(TABIMPORT_PROGRAM, {"import", "--format", "one.col", "fifo"},
                                          t.dir.path(), t.Env(), t.dir.file("out"), t.dir.file("err"));
    // At most 6000 rounds of 10 ms, about a minute, so a program that does not open the FIFO ends
    // in a failed test and not in a hang.
    for (int i = 0; i < 6000 && !std::filesystem::exists(t.dir.file("opened")); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    bool opened = std::filesystem::exists(t.dir.file("opened"));
    // The producer writes about every 20 ms, so this pause lets some lines through and the
    // interrupt arrives while the import is busy reading.
    if (opened) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::kill(pid, opened ? SIGINT : SIGKILL);
    // If the FIFO was not opened, SIGKILL was sent instead of SIGINT, so this wait ends even for a
    // program stuck before its handler was in place.
    int code = testsupport::WaitProgram(pid);
    ::kill(producer, SIGKILL); // whatever happened, the producer does not outlive the test
    // The producer may already have died from writing to a FIFO without a reader. Waiting collects
    // it either way, and it has to happen before the ASSERT below, which leaves the function at
    // once on failure.
    testsupport::WaitProgram(producer);
    ASSERT_TRUE(opened) << "tabimport never opened the FIFO";
    std::string err = testsupport::ReadFileBytes(t.dir.file("err"));
    EXPECT_EQ(code, 1) << err;
    EXPECT_TRUE(t.Has(t.LastLine(err), "Interrupted")) << err;
}

/* ---- 9: the count is the import's own ------------------------------------- */

void CountIsTheImportsOwnWithAnotherWriter(RobustTest &t) {
    t.dir.write("one.col", "Value: UNTIL ''\n");
    std::string text;
    for (int i = 0; i < 4000; i++) text += "v" + std::to_string(i) + "\n";
    t.dir.write("data.txt", text);
    // The first import runs alone so that the database exists before the two rivals start.
    // Creating it at the same time is a separate case, tested further down.
    ASSERT_EQ(t.Run({"import", "--format", "one.col", "data.txt"}).exitCode, 0);
    pid_t a =
        testsupport::StartProgram(TABIMPORT_PROGRAM, {"import", "--quiet", "--format", "one.col", "data.txt"},
                                  t.dir.path(), t.Env(), t.dir.file("a.out"), t.dir.file("a.err"));
    pid_t b =
        testsupport::StartProgram(TABIMPORT_PROGRAM, {"import", "--quiet", "--format", "one.col", "data.txt"},
                                  t.dir.path(), t.Env(), t.dir.file("b.out"), t.dir.file("b.err"));
    EXPECT_EQ(testsupport::WaitProgram(a), 0) << testsupport::ReadFileBytes(t.dir.file("a.err"));
    EXPECT_EQ(testsupport::WaitProgram(b), 0) << testsupport::ReadFileBytes(t.dir.file("b.err"));
    // Exact text is compared. A count taken as the growth of the whole database would include
    // documents of the other import and exceed 4000 in one of the two outputs.
    EXPECT_EQ(testsupport::ReadFileBytes(t.dir.file("a.out")), "data.txt: 4000 document(s) created\n");
    EXPECT_EQ(testsupport::ReadFileBytes(t.dir.file("b.out")), "data.txt: 4000 document(s) created\n");
    EXPECT_EQ(t.Export().size(), 12000u);
}

/* ---- 10: form add and recomputation failures ------------------------------ */

void FormulaNamesMustBeItemNames(RobustTest &t) {
    // The option expects field=formula. Split at its first '=', "Amount >= 0" would become a field
    // named "Amount >" with the formula " 0". The error must offer the corrected spelling, and in
    // that one the first '=' does separate field and formula.
    auto r = t.Run({"form", "add", "Order", "--field", "Amount:number", "--validate", "Amount >= 0"});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_TRUE(t.Has(r.err, "--validate \"Amount=Amount >= 0\"")) << r.err;
    EXPECT_FALSE(std::filesystem::exists(t.dir.file("tabimport.db"))) << "nothing was defined";

    ASSERT_EQ(t.Run({"form", "add", "Order", "--field", "Amount:number", "--validate", "Amount=Amount >= 0"})
                  .exitCode,
              0);
    t.dir.write("amounts.col", "Amount: UNTIL ''\n");
    // The values -1 and -2 break Amount >= 0, hence the count of 2. Exit code 0 is expected
    // because those documents are saved all the same; the messages are the user's only sign that
    // they were not recomputed.
    t.dir.write("amounts.txt", "5\n-1\n7\n-2\n");
    auto calc = t.Run({"import", "--format", "amounts.col", "--form", "Order", "--calc", "amounts.txt"});
    EXPECT_EQ(calc.exitCode, 0) << calc.err;
    EXPECT_TRUE(t.Has(calc.err, "2 document(s) saved without recomputation")) << calc.err;
    EXPECT_TRUE(t.Has(calc.err, "field 'Amount' failed its validation")) << calc.err;
}

/* ---- 11: read-only databases ------------------------------------------------ */

void ReadOnlyDatabaseIsReadAndNotCalledDamaged(RobustTest &t) {
    t.Fixture();
    std::filesystem::create_directory(t.dir.file("ro"));
    ASSERT_EQ(t.Run({"import", "--db", "ro/t.db", "--format", "one.col", "data.txt"}).exitCode, 0);
    // The view is added while the directory is still writable, so that the listing below has a
    // column to show.
    ASSERT_EQ(t.Run({"view", "add", "V", "--db", "ro/t.db", "--column", "Value:10"}).exitCode, 0);
    ::chmod(t.dir.file("ro").c_str(), 0555);
    ::chmod(t.dir.file("ro/t.db").c_str(), 0666); // only the directory is read-only
    auto exported = t.RunAsNobody({"export", "--db", "ro/t.db"});
    EXPECT_EQ(exported.exitCode, 0) << exported.err;
    // The default export writes one line per document, so line ends count documents.
    EXPECT_EQ(std::count(exported.out.begin(), exported.out.end(), '\n'), 3) << exported.out;
    auto views = t.RunAsNobody({"view", "list", "--db", "ro/t.db"});
    EXPECT_EQ(views.exitCode, 0) << views.err;
    EXPECT_TRUE(t.Has(views.out, "Value")) << views.out;
    EXPECT_EQ(t.RunAsNobody({"form", "list", "--db", "ro/t.db"}).exitCode, 0);

    auto import = t.RunAsNobody({"import", "--db", "ro/t.db", "--format", "one.col", "data.txt"});
    EXPECT_EQ(import.exitCode, 1) << import.err;
    // The database file itself has mode 0666, so a message that blamed the file would send the
    // user to the wrong permission. The directory matters because the database keeps its journal
    // beside the file.
    EXPECT_TRUE(t.Has(t.LastLine(import.err), "read-only")) << import.err;
    EXPECT_TRUE(t.Has(t.LastLine(import.err), "directory")) << import.err;
    EXPECT_FALSE(t.Has(import.err, "damaged")) << import.err;
    ::chmod(t.dir.file("ro").c_str(), 0755);
    ::chmod(t.dir.file("ro/t.db").c_str(), 0444);
    // The modes are now the other way round: writable directory, read-only file. No form X was
    // defined, but the complaint must still be about the file.
    auto file = t.RunAsNobody({"form", "remove", "--db", "ro/t.db", "X"});
    EXPECT_EQ(file.exitCode, 1) << file.err;
    EXPECT_TRUE(t.Has(t.LastLine(file.err), "the file is read-only")) << file.err;
    EXPECT_EQ(t.Export({"--db", "ro/t.db"}).size(), 3u) << "nothing was changed";
}

/* ---- 12: creating a database at once --------------------------------------- */

void ConcurrentCreationWaitsAndImports(RobustTest &t) {
    t.Fixture(50);
    // Whether the three processes really collide depends on timing, so the race is run four times,
    // with a new database name each time because it exists only at creation.
    for (int trial = 0; trial < 4; trial++) {
        SCOPED_TRACE(trial);
        std::string db = "new" + std::to_string(trial) + ".db";
        std::vector<pid_t> pids;
        for (int i = 0; i < 3; i++) {
            std::string tag = db + std::to_string(i);
            pids.push_back(testsupport::StartProgram(
                TABIMPORT_PROGRAM, {"import", "--quiet", "--db", db, "--format", "one.col", "data.txt"},
                t.dir.path(), t.Env(), t.dir.file(tag + ".out"), t.dir.file(tag + ".err")));
        }
        // Waiting starts after the three are running; waiting inside the loop above would run them
        // one after another and remove the race.
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(testsupport::WaitProgram(pids[i]), 0)
                << testsupport::ReadFileBytes(t.dir.file(db + std::to_string(i) + ".err"));
        // Three imports of 50 documents each. A process that lost the race and gave up, or whose
        // work was overwritten, would leave fewer.
        EXPECT_EQ(t.Export({"--db", db}).size(), 150u);
    }
}

/* ---- 14: the remembered format file ----------------------------------------- */

void RememberedFormatFileIsItsFullPath(RobustTest &t) {
    t.Fixture();
    ASSERT_EQ(t.Run({"import", "--format", "one.col", "data.txt"}).exitCode, 0);
    // Elsewhere, a file of the same name with other columns.
    std::filesystem::create_directory(t.dir.file("elsewhere"));
    // The decoy has the same file name but another item name, so the stored document shows which
    // of the two format files was read.
    t.dir.write("elsewhere/one.col", "Other: UNTIL ''\n");
    t.dir.write("elsewhere/data.txt", "x\n");
    // No --format is given, so the program has to use the one remembered from the first import.
    // The database is named by its full path because the run starts in another directory.
    auto r =
        t.RunWith({"import", "--db", t.dir.file("tabimport.db"), "data.txt"}, {}, t.dir.file("elsewhere"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The path is resolved first because the temporary directory may be reached through a symbolic
    // link, while the program reports the real path.
    std::string full = std::filesystem::canonical(t.dir.path()).string() + "/one.col";
    EXPECT_TRUE(t.Has(r.err, full)) << r.err;
    auto docs = t.Export();
    ASSERT_EQ(docs.size(), 4u);
    EXPECT_EQ(t.Item(docs[3], "Value")["value"], "x") << "the other directory's one.col was used";
}

/* ---- 16: database paths and files ------------------------------------------ */

void DatabaseThatIsNoRegularFileIsRefused(RobustTest &t) {
    t.Fixture();
    std::string device = t.Device("dbdev", 3);
    std::filesystem::create_directory(t.dir.file("dbdir"));
    struct {
        const char *db, *message;
    } cases[] = {{"dbdev", "not a regular file"}, {"dbdir", "is a directory"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.db);
        auto r = t.Run({"import", "--db", c.db, "--format", "one.col", "data.txt"});
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_TRUE(t.Has(t.LastLine(r.err), c.message)) << r.err;
        EXPECT_FALSE(t.Has(r.err, "not a document database")) << r.err;
        // Opening the path as a database can leave these side files next to it. Their absence
        // shows that the type was checked before any write was tried.
        EXPECT_FALSE(std::filesystem::exists(t.dir.file(std::string(c.db) + "-journal")));
        EXPECT_FALSE(std::filesystem::exists(t.dir.file(std::string(c.db) + "-wal")));
    }
    EXPECT_TRUE(t.IsCharDevice(device));
}

void SchemaVersionZeroSaysWhatIsWrong(RobustTest &t) {
    t.Fixture();
    ASSERT_EQ(t.Run({"import", "--format", "one.col", "data.txt"}).exitCode, 0);
    // PRAGMA user_version lives in bytes 60 to 63 of the file's header.
    int fd = ::open(t.dir.file("tabimport.db").c_str(), O_WRONLY);
    // ASSERT, not EXPECT: without a valid descriptor the file would stay unchanged and the checks
    // below would judge an intact database.
    ASSERT_GE(fd, 0);
    const char zero[4] = {0, 0, 0, 0};
    ASSERT_EQ(::pwrite(fd, zero, 4, 60), 4);
    ::close(fd);
    auto r = t.Run({"export"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(t.Has(t.LastLine(r.err), "schema version")) << r.err;
    // "not an error" is SQLite's text for success. It turns up when a program rejects a file by
    // its own rule but asks SQLite for the reason.
    EXPECT_FALSE(t.Has(r.err, "not an error")) << r.err;
}

void CheckAppliesTheImportsPageLayoutRule(RobustTest &t) {
    // Pages of 3 lines cannot hold a footer of 10. The check command and the import must refuse
    // this with the same sentence, so that a format file that passes the check is not turned down
    // later for its layout.
    t.dir.write("pages.col", "HEADERLINE 5 FOOTERLINE 10 LINESPERPAGE 3\nValue: UNTIL ''\n");
    t.dir.write("data.txt", "a\nb\n");
    auto check = t.Run({"check", "pages.col"});
    EXPECT_EQ(check.exitCode, 1) << check.out;
    EXPECT_TRUE(t.Has(t.LastLine(check.err), "Lines per Page Must be >= Footer Lines")) << check.err;
    // The import refuses it before anything is made, and leaks nothing
    // (LeakSanitizer would add its report after the last line).
    auto import = t.Run({"import", "--format", "pages.col", "data.txt"});
    EXPECT_EQ(import.exitCode, 1) << import.err;
    EXPECT_TRUE(t.Has(t.LastLine(import.err), "Lines per Page Must be >= Footer Lines")) << import.err;
    EXPECT_FALSE(t.Has(import.err, "LeakSanitizer")) << import.err;
    EXPECT_FALSE(std::filesystem::exists(t.dir.file("tabimport.db")));
}

void FailedDialogCheckIsTheLastLine(RobustTest &t) {
    // The default view supplies the columns, which is why the import below gets by without a
    // format file.
    ASSERT_EQ(t.Run({"view", "add", "V", "--column", "Value:5", "--default"}).exitCode, 0);
    t.dir.write("data.txt", "a\nb\n");
    // Footer 10 with 3 lines per page breaks the same rule as in the case above, this time through
    // options. A closing remark about the canceled import must not push the reason off the last
    // line.
    auto r = t.Run({"import", "--view", "--footer", "10", "--lines-per-page", "3", "data.txt"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_TRUE(t.Has(t.LastLine(r.err), "Lines per Page Must be >= Footer Lines")) << r.err;
    EXPECT_FALSE(t.Has(t.LastLine(r.err), "Import canceled")) << r.err;
}

// A check function runs only if it has a row here. The first text becomes part of the test's name,
// so it must be unique and hold only letters, digits and underscores; the second is printed with a
// failure.
const Row kRows[] = {
    {"Item01_SettingsFileIsOnlyEverARegularFile",
     "a device, a symlink to one, a FIFO or a directory as settings file: replaced, blocked or exit 0",
     SettingsFileIsOnlyEverARegularFile},
    {"Item02_ExportThatCannotBeWrittenFails", "export into a full device: a cut file and exit 0",
     ExportThatCannotBeWrittenFails},
    {"Item03_FileOver4GiBIsRefused", "a data file over 4 GiB imported 0 documents and exit 0",
     FileOver4GiBIsRefused},
    {"Item05_ZeroByteInADataLineIsABlank", "a zero byte in a data line dropped the rest of the line",
     ZeroByteInADataLineIsABlank},
    {"Item05_ZeroByteAfterALineEndIsSaid", "a zero byte after the last line end vanished without a word",
     ZeroByteAfterALineEndIsSaid},
    {"Item06_ZeroByteInAFormulaLineIsAFault", "a zero byte cut the formula and check passed",
     ZeroByteInAFormulaLineIsAFault},
    {"Item07_ByteOrderMarkIsNoData", "a byte order mark stayed in the first field and shifted fixed fields",
     ByteOrderMarkIsNoData},
    {"Item08_LineLongerThanTheReaderTakesIsNoDocuments", "a cut line became documents of its pieces",
     LineLongerThanTheReaderTakesIsNoDocuments},
    {"Item04_PipesFifosAndStandardInputAreImported", "pipes, FIFOs and standard input imported 0 documents",
     PipesFifosAndStandardInputAreImported},
    {"Item04_EndlessInputStopsAtCtrlC", "an endless input could not be stopped", EndlessInputStopsAtCtrlC},
    {"Item09_CountIsTheImportsOwnWithAnotherWriter", "the count included another writer's documents",
     CountIsTheImportsOwnWithAnotherWriter},
    {"Item10_FormulaNamesMustBeItemNames",
     "--validate \"Amount >= 0\" made a field \"Amount >\"; failed recomputations went unsaid",
     FormulaNamesMustBeItemNames},
    {"Item11_ReadOnlyDatabaseIsReadAndNotCalledDamaged", "a read-only database was called damaged",
     ReadOnlyDatabaseIsReadAndNotCalledDamaged},
    {"Item12_ConcurrentCreationWaitsAndImports", "two of three imports creating a database failed",
     ConcurrentCreationWaitsAndImports},
    {"Item14_RememberedFormatFileIsItsFullPath", "a relative format file name was remembered as given",
     RememberedFormatFileIsItsFullPath},
    {"Item15_ExportTableEscapesControlBytes", "ESC and BEL of the data reached the terminal",
     ExportTableEscapesControlBytes},
    {"Item16_StoredPageValueOfFiveDigitsIsRefused", "a 5-digit stored page value was read as 4 digits",
     StoredPageValueOfFiveDigitsIsRefused},
    {"Item16_HomeThatDoesNotExistGrowsNoDirectories", "a wrong HOME grew a whole chain of directories",
     HomeThatDoesNotExistGrowsNoDirectories},
    {"Item16_DatabaseThatIsNoRegularFileIsRefused",
     "--db on a device left a -journal file; a directory was \"not a document database\"",
     DatabaseThatIsNoRegularFileIsRefused},
    {"Item16_SchemaVersionZeroSaysWhatIsWrong", "user_version 0 gave \"damaged: not an error\"",
     SchemaVersionZeroSaysWhatIsWrong},
    {"Item16_CheckAppliesTheImportsPageLayoutRule",
     "check passed a page layout the import refused, and the refusal leaked the layout",
     CheckAppliesTheImportsPageLayoutRule},
    {"Item16_FailedDialogCheckIsTheLastLine", "the last line said \"Import canceled\" instead of the reason",
     FailedDialogCheckIsTheLastLine},
    {"Item16_ExportParentZeroIsAUsageError", "export --parent 0 exported every document",
     ExportParentZeroIsAUsageError},
};

// The base class gives each row a fresh fixture object. The check functions are free functions, so
// whatever they use of RobustTest has to be public.
class NoSilentSuccess : public RobustTest, public ::testing::WithParamInterface<Row> {};

// An ASSERT inside a check function returns from that function alone, not from this body. The call
// is therefore the last statement here; anything added after it would run even when the check had
// given up.
TEST_P(NoSilentSuccess, Holds) {
    SCOPED_TRACE(GetParam().fault);
    GetParam().check(*this);
}

INSTANTIATE_TEST_SUITE_P(Items, NoSilentSuccess, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row> &testInfo) {
                             // The name replaces the default index, so a single case can be picked
                             // with a filter such as *Item03* and keeps its name when rows are
                             // added or moved.
                             return std::string(testInfo.param.name);
                         });

} // namespace
