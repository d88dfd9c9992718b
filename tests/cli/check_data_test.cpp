/*
 * check_data_test.cpp - `tabimport check LAYOUT --data FILE`: the preview
 * over the data by a run that saves nothing, and its warnings, each shown
 * on a small fixture with the fault it catches.
 */
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "cli_fixture.h"

namespace {

// Adds to the command fixture a way to read back a file from the test's directory, used to compare
// the settings before and after a run and to show the standard error of a background run.
class CheckDataTest : public TabimportTest {
protected:
    std::string ReadFile(const std::string &name) const {
        std::ifstream in(dir.file(name), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

// Amounts end at position 15 and years fill 18 to 21, with blanks at 16 and 17. The layouts below
// are right or wrong by one against these positions.
const char kSales[] = "East      12.50  2024\n"
                      "West     100.00  2023\n"
                      "North      7.25  2022\n"
                      "South     33.10  2021\n";

TEST_F(CheckDataTest, OffByOneBoundariesAreShownWithTheShiftThatFits) {
    dir.write("sales.txt", kSales);
    // Amount stops at 14 and Year at 20, so both lose their last digit: 2024 is read as 202.
    dir.write("sales.col", "Region: START 1 END 6\nAmount: START 7 END 14 TYPE N\nYear: START 16 END 20\n");
    testsupport::ProgramResult r = Run({"check", "sales.col", "--data", "sales.txt"});
    // Warnings alone do not make the command fail; the exit code stays 0.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(
        r.out.find("4 line(s) read: 0 page header, 0 page footer, 0 blank, 0 not selected, 4 document(s)"),
        std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("....+....10...+....20"), std::string::npos) << r.out;
    /* The spans as the module cut them, under the text. */
    EXPECT_NE(r.out.find("     1 document      East      12.50  2024\n"
                         "                     [----][------] [---]\n"),
              std::string::npos)
        << r.out;
    // Positions 14 and 15 both hold digits on all four lines, so a boundary between them splits
    // the amount. One position further on, the boundary has a digit before it and a blank after
    // it.
    EXPECT_NE(
        r.out.find("warning: the boundary before position 15 (the end of Amount) cuts through text on 4 of 4 "
                   "line(s) (first: line 1); moved by +1 (to position 16) it cuts 0"),
        std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("(the end of Year) cuts through text on 4 of 4"), std::string::npos) << r.out;
    /* The typed values show the cut too. */
    EXPECT_NE(r.out.find("| 202 "), std::string::npos) << r.out;

    /* Mended, nothing is left to say. */
    dir.write("good.col", "Region: START 1 END 6\nAmount: START 7 END 15 TYPE N\nYear: START 16 END 21\n");
    testsupport::ProgramResult good = Run({"check", "good.col", "--data", "sales.txt"});
    ASSERT_EQ(good.exitCode, 0) << good.err;
    EXPECT_EQ(good.out.find("warning:"), std::string::npos) << good.out;
    EXPECT_NE(good.out.find("| 2024"), std::string::npos) << good.out;
}

/* Fields that abut by design are no fault: codes of fixed length that
 * always fill their widths, and right-aligned numbers whose neighbours
 * show a value ending at the boundary. Only a value that a position close
 * by would not split is said to be cut. */
TEST_F(CheckDataTest, AbuttingFieldsAreNoBoundaryFault) {
    struct Case {
        const char *name;
        std::string layout, data;
        bool warned;
    };
    const Case cases[] = {
        {"codes of fixed length", "State: START 1 END 2\nCounty: START 3 END 5\nName: START 7 END 20\n",
         "02050 Bethel\n02070 Dillingham\n02100 Haines\n04001 Apache\n", false},
        {"numbers filling their widths on some lines", "Pop: START 1 END 5\nVoters: START 6 END 10\n",
         "1234567890\n  123  456\n9876554321\n8765443210\n   45  678\n5432167890\n", false},
        {"a value cut one short", "Name: START 1 END 5\nAmount: START 6 END 11\n",
         "East   12.50\nWest  100.00\nNorth   7.25\nSouth  33.10\n", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("abut.col", c.layout);
        dir.write("abut.txt", c.data);
        testsupport::ProgramResult r = Run({"check", "abut.col", "--data", "abut.txt"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // Compares in both directions, so a missing warning fails the test just as a needless one
        // does.
        EXPECT_EQ(r.out.find("cuts through text") != std::string::npos, c.warned) << r.out;
    }
}

TEST_F(CheckDataTest, CrLfWithHeaderline2ShowsTheNamesRowAsADocument) {
    dir.write("sales.txt", "Sales 2024\r\nRegion Amount\r\nEast   12\r\nWest   7\r\n");
    dir.write("sales.col", "HEADERLINE 2\nRegion: START 1 END 6\nAmount: START 8 END 13\n");
    testsupport::ProgramResult r = Run({"check", "sales.col", "--data", "sales.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("     1 page header   Sales 2024\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("     2 page header   \n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("     3 document      Region Amount\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("     4 blank"), std::string::npos) << r.out;
}

TEST_F(CheckDataTest, WarningsAboutTheLayout) {
    struct Case {
        const char *name;
        std::string layout, data;
        const char *warning;
    };
    std::string longLine(1600, 'x');
    std::vector<Case> cases = {
        {"a field past the end of most lines", "A: START 1 END 4\nB: START 30 END 40\n", "abcd\nefgh\nijkl\n",
         "column B starts at position 30, past the end of 3 of 3 line(s) (the longest line has 4 "
         "characters)"},
        {"a TYPE N field that does not convert", "Amount: START 1 END 8 TYPE N\n", "12.50\n7,25\n3\n",
         "column Amount is TYPE N but 1 value(s) stay text (first: line 2: \"7,25\")"},
        {"a TYPE D field that does not convert", "Day: START 1 END 12 TYPE D\n", "2024-13-45x\n",
         "column Day is TYPE D but 1 value(s) stay text (first: line 1: \"2024-13-45x\"); check "
         "--date-order"},
        {"a name cut at a blank", "State Name: START 1 END 10\n", "Ohio\n",
         "@COL@ line 1: the name \"State Name\" is read as \"State\" (a name ends at the first blank)"},
        {"a name cut at a blank, lines ended by CR", "Code: WIDTH 2\rState Name: START 3 END 10\r",
         "OHOhio\n",
         "@COL@ line 2: the name \"State Name\" is read as \"State\" (a name ends at the first blank)"},
        {"a line longer than the import reads whole", "Text: UNTIL ''\n", "short\n" + longLine + "\n",
         "1 line(s) are longer than 1534 bytes, the longest line the import reads whole by default (first: "
         "line 2): the "
         "import stops there unless --long-lines whole, which reads them whole (as shown here), or "
         "--long-lines truncate"},
    };
    // Ten records of one shape, from "A0001  11.50" to "A0000  20.50", with no real header or
    // footer among them.
    std::string records;
    for (int i = 1; i <= 10; ++i)
        records += "A000" + std::to_string(i % 10) + "  " + std::to_string(10 + i) + ".50\n";
    cases.push_back(
        {"records skipped as page lines",
         "HEADERLINE 2 FOOTERLINE 1 LINESPERPAGE 5\nCode: START 1 END 5\n"
         "Amount: START 7 END 12\n",
         records,
         "6 line(s) skipped as page header or footer lines are shaped like the documents (first: line 1): "
         "they made no document; check HEADERLINE, FOOTERLINE and LINESPERPAGE"});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("sales.col", c.layout);
        dir.write("data.txt", c.data);
        testsupport::ProgramResult r = Run({"check", "sales.col", "--data", "data.txt"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        /* The format file is named by its full path, as the import names it. */
        std::string warning = c.warning;
        // The marker stands for the layout's full path, known only at run time. canonical resolves
        // symbolic links in the temporary directory, which would otherwise make the expected path
        // differ from the printed one.
        if (warning.rfind("@COL@", 0) == 0)
            warning.replace(0, 5, std::filesystem::canonical(dir.path()).string() + "/sales.col");
        EXPECT_NE(r.out.find("warning: " + warning), std::string::npos) << r.out;
    }
}

TEST_F(CheckDataTest, Windows1252ReadAsUtf8IsSaid) {
    dir.write("menu.col", "Text: UNTIL ''\n");
    // Eight bytes above 0x7F, none of them part of a valid UTF-8 sequence, give the count of 8.
    // The letter e after \xE9 is written as \x65 because a plain e would be taken as a further
    // digit of the hex escape.
    dir.write("menu.txt", "plain\nLe caf\xE9 co\xFBte 3 \x80, la cr\xE8me br\xFBl\xE9\x65 \x93maison\x94\n");
    testsupport::ProgramResult r = Run({"check", "menu.col", "--data", "menu.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("8 character(s) could not be read as UTF-8 and became U+FFFD (first: line 2)"),
              std::string::npos)
        << r.err;
    // The same bytes with the right encoding: 0xE9 becomes U+00E9, printed as C3 A9, and no
    // replacement is reported.
    testsupport::ProgramResult right =
        Run({"check", "menu.col", "--data", "menu.txt", "--encoding", "windows-1252"});
    EXPECT_EQ(right.err.find("U+FFFD"), std::string::npos) << right.err;
    EXPECT_NE(right.out.find("\"Le caf\xC3\xA9"), std::string::npos) << right.out;
}

TEST_F(CheckDataTest, ShowsTheLinesAskedAndSavesNothing) {
    dir.write("sales.txt", kSales);
    dir.write("sales.col", "Region: START 1 END 6\nAmount: START 7 END 15 TYPE N\n");
    // The settings name another layout, so the run shows that the one on the command line is used
    // and that its path is not written back.
    dir.write("settings", "TABIMPORT_COLFILE=/elsewhere/other.col\nTABIMPORT_VIEWDEFINED=1\n");
    std::string before = ReadFile("settings");
    testsupport::ProgramResult r =
        Run({"check", "sales.col", "--data", "sales.txt", "--from", "3", "--lines", "1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The line keeps its number in the data file although it is the first one shown; its
    // neighbours 2 and 4 must be absent.
    EXPECT_NE(r.out.find("     3 document      North"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("     2 document"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("     4 document"), std::string::npos) << r.out;
    EXPECT_FALSE(std::filesystem::exists(dir.file("tabimport.db"))) << "a preview makes no database";
    EXPECT_EQ(ReadFile("settings"), before) << "a preview remembers nothing";

    /* Usage and a faulty layout. */
    EXPECT_EQ(Run({"check", "sales.col", "--lines", "3"}).exitCode, 2) << "--lines needs --data";
    dir.write("bad.col", "Region: START 5\n");
    testsupport::ProgramResult bad = Run({"check", "bad.col", "--data", "sales.txt"});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.err.find("bad.col line 1"), std::string::npos) << bad.err;
}

/* The folders in dir, by name. */
std::vector<std::string> Folders(const std::string &dir) {
    std::vector<std::string> names;
    // Plain files are listed as well as folders, with their paths, so an empty result shows that
    // nothing at all is left in dir.
    for (const auto &entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().string());
    return names;
}

/* A preview stopped in the middle of a long run: meanwhile an import
 * writes into the same database at once, the preview has written nothing
 * there (no WAL), its scratch folder is private, and SIGTERM leaves
 * nothing behind. */
TEST_F(CheckDataTest, APreviewHoldsNoLockAndLeavesNoTraceWhenKilled) {
    dir.write("sales.col", "Region: START 1 END 6\nAmount: START 7 END 15 TYPE N\n");
    dir.write("sales.txt", kSales);
    std::string many;
    // 50000 copies of four lines make 200000 records, enough to keep the preview busy while the
    // test stops and inspects it.
    for (int i = 0; i < 50000; i++) many += kSales;
    dir.write("many.txt", many);
    // Creates the database with its first four documents before the preview is pointed at it.
    ASSERT_EQ(Run({"import", "--db", "docs.db", "--format", "sales.col", "sales.txt"}).exitCode, 0);
    auto walSize = [&] {
        std::error_code error;
        uintmax_t size = std::filesystem::file_size(dir.file("docs.db-wal"), error);
        // A missing WAL file counts as size 0, so the comparison works whether or not the import
        // left one.
        return error ? 0 : size;
    };
    uintmax_t walBefore = walSize();
    std::string tmp = dir.file("tmp");
    std::filesystem::create_directory(tmp);
    auto env = Env();
    // Gives the preview a temporary folder of its own, so whatever appears there comes from it.
    env["TMPDIR"] = tmp;
    pid_t pid = testsupport::StartProgram(TABIMPORT_PROGRAM,
                                          {"check", "sales.col", "--data", "many.txt", "--db", "docs.db"},
                                          dir.path(), env, dir.file("out"), dir.file("err"));
    struct Reaper { // the preview never outlives the test
        pid_t pid;
        ~Reaper() {
            // The check on pid matters because kill with 0 or a negative number addresses a group
            // of processes. SIGKILL also ends a stopped process, so an assertion that fails after
            // SIGSTOP leaves nothing hanging.
            if (pid > 0 && kill(pid, SIGKILL) == 0) waitpid(pid, nullptr, 0);
        }
    } reaper{pid};
    // Waits for the scratch folder to appear, for 3000 turns of 10 ms, about 30 seconds at most,
    // instead of guessing how long the start takes.
    for (int i = 0; i < 3000 && Folders(tmp).empty(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // well into the saves
    // Freezes the preview where it is: a lock it held would stay held and block the import below.
    ASSERT_EQ(kill(pid, SIGSTOP), 0);
    int status = 0;
    // WUNTRACED makes waitpid return for a stopped child too; without it the call would wait for
    // an exit that cannot come. Had the preview already ended, WIFSTOPPED would be false.
    ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
    ASSERT_TRUE(WIFSTOPPED(status)) << "the preview was still running: " << ReadFile("err");

    // The size may shrink or stay the same; only growth would show a write.
    EXPECT_LE(walSize(), walBefore) << "the preview writes nothing to the WAL";
    testsupport::ProgramResult other =
        Run({"import", "--db", "docs.db", "--format", "sales.col", "sales.txt"});
    EXPECT_EQ(other.exitCode, 0) << "the preview holds no write lock: " << other.err;
    std::vector<std::string> scratch = Folders(tmp);
    ASSERT_EQ(scratch.size(), 1u) << "the preview's scratch folder";
    struct stat st {};
    ASSERT_EQ(stat(scratch[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "private";

    // Sent while the process is stopped, SIGTERM stays pending and is delivered when SIGCONT wakes
    // it. In the other order the preview could run on, or even finish, before the signal came.
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    ASSERT_EQ(kill(pid, SIGCONT), 0);
    EXPECT_EQ(testsupport::WaitProgram(pid), 128 + SIGTERM) << ReadFile("err");
    // The child has been waited for, so its number may be reused; 0 keeps the destructor from
    // signalling a stranger.
    reaper.pid = 0;
    EXPECT_TRUE(Folders(tmp).empty()) << "SIGTERM leaves no scratch behind";
    // Two imports of four lines make 8 documents; one saved by the preview would raise the count.
    EXPECT_EQ(Export({"--db", "docs.db"}).size(), 8u) << "both imports, nothing of the preview";
}

} // namespace
