/*
 * commands_sound_test.cpp - the commands besides the import (infer,
 * check, check --data, --report, the list commands, settings) hold to the
 * import's rules: nothing destroyed, nothing reaches the terminal that
 * could drive it, no failure reported as success. One row per case, each
 * naming the fault it catches.
 *
 * Every row works in its own scratch directory: device nodes, FIFOs and
 * files are made there, never the machine's own.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "robust_fixture.h"

namespace {

/* A small fixed-width file that infer makes two columns of. */
const char kTwoColumns[] = "Name  Amount\nab    12\ncd    34\nef    56\n";

/* Bytes that act on a terminal: an OSC 52 clipboard write ended by BEL,
 * a CSI colour and the C1 controls CSI (U+009B) and OSC (U+009D). */
const std::string kCsi = "\xC2\x9B", kOsc = "\xC2\x9D";
const std::string kHostile = "\x1B]52;c;SGk=\x07\x1B[31m" + kCsi + "31m" + kOsc + "0;t\x07";

/* True when text holds none of the hostile bytes. */
bool Clean(const std::string &text) {
    return text.find('\x1B') == std::string::npos && text.find('\x07') == std::string::npos &&
           text.find(kCsi) == std::string::npos && text.find(kOsc) == std::string::npos;
}

/* The entries of a directory whose names start with prefix. */
size_t EntriesStartingWith(const std::string &dir, const std::string &prefix) {
    size_t n = 0;
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        if (entry.path().filename().string().rfind(prefix, 0) == 0) n++;
    return n;
}

/* ---- 1: infer -o ------------------------------------------------------------ */

void InferWritesOnlyARegularOrNewFile(RobustTest &t) {
    t.dir.write("data.txt", kTwoColumns);
    t.dir.write("schema.csv", "column,start,length\nName,1,6\nAmount,7,6\n");
    std::string device = t.Device("nulldev", 3);
    ASSERT_EQ(::link(t.dir.file("data.txt").c_str(), t.dir.file("hard.txt").c_str()), 0);
    ASSERT_EQ(::mkfifo(t.dir.file("fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(t.dir.file("folder"));
    std::filesystem::create_symlink(device, t.dir.file("to-device"));
    struct {
        const char *output, *message;
    } refused[] = {
        {"nulldev", "not a regular file"},
        {"to-device", "not a regular file"},
        {"fifo", "not a regular file"},
        {"folder", "not a regular file"},
        {"data.txt", "the data file being read"},
        {"hard.txt", "the data file being read"},
        {"schema.csv", "the schema file being read"},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.output);
        auto r = t.Run({"infer", "data.txt", "--schema", "schema.csv", "-o", c.output});
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_TRUE(t.Has(t.LastLine(r.err), c.message)) << r.err;
    }
    EXPECT_TRUE(t.IsCharDevice(device)) << "the device became a regular file";
    EXPECT_EQ(testsupport::ReadFileBytes(t.dir.file("data.txt")), kTwoColumns) << "the data was replaced";
    EXPECT_EQ(testsupport::ReadFileBytes(t.dir.file("schema.csv")),
              "column,start,length\nName,1,6\nAmount,7,6\n");

    // A new file, a regular one (its mode kept) and one through a link are written.
    t.dir.write("old.col", "; old\n");
    ::chmod(t.dir.file("old.col").c_str(), 0640);
    t.dir.write("real.col", "; real\n");
    std::filesystem::create_symlink("real.col", t.dir.file("link.col"));
    for (const char *output : {"new.col", "old.col", "link.col"}) {
        SCOPED_TRACE(output);
        auto r = t.Run({"infer", "data.txt", "-o", output});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(t.Has(testsupport::ReadFileBytes(t.dir.file(output)), "Amount: START 7")) << output;
    }
    struct stat old {};
    ASSERT_EQ(::stat(t.dir.file("old.col").c_str(), &old), 0);
    EXPECT_EQ(old.st_mode & 0777, 0640u);
    EXPECT_TRUE(std::filesystem::is_symlink(t.dir.file("link.col"))) << "the link was replaced by a file";
    EXPECT_TRUE(t.Has(testsupport::ReadFileBytes(t.dir.file("real.col")), "Amount: START 7"));
    EXPECT_EQ(EntriesStartingWith(t.dir.path(), ".tabimport"), 0u) << "a temporary file was left";
    EXPECT_EQ(EntriesStartingWith(t.dir.path(), "new.col.tmp"), 0u);
}

/* ---- 2: import --report ---------------------------------------------------- */

void ReportNeverOverwritesWhatTheImportUses(RobustTest &t) {
    t.Fixture(50);
    ASSERT_EQ(t.Run({"import", "--format", "one.col", "data.txt"}).exitCode, 0);
    std::string data = testsupport::ReadFileBytes(t.dir.file("data.txt"));
    std::string settings = testsupport::ReadFileBytes(t.dir.file("settings"));
    std::string device = t.Device("nulldev", 3);
    t.dir.write("kept.jsonl", "kept\n");
    std::filesystem::create_symlink("kept.jsonl", t.dir.file("link.jsonl"));
    struct {
        const char *report, *message;
    } cases[] = {
        {"tabimport.db", "names the database"},
        {"tabimport.db-wal", "names the database"},
        {"./tabimport.db-shm", "names the database"},
        {"data.txt", "names an input file"},
        {"one.col", "names the format file"},
        {"settings", "names the settings file"},
        {"nulldev", "not a regular file"},
        {"link.jsonl", "not a regular file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.report);
        auto r = t.Run({"import", "--format", "one.col", "--report", c.report, "data.txt"});
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_TRUE(t.Has(t.LastLine(r.err), c.message)) << r.err;
        EXPECT_EQ(r.out, "") << "something was imported";
    }
    EXPECT_EQ(t.Export().size(), 50u) << "the documents were lost";
    EXPECT_EQ(testsupport::ReadFileBytes(t.dir.file("data.txt")), data);
    EXPECT_EQ(testsupport::ReadFileBytes(t.dir.file("one.col")), "Value: UNTIL ''\n");
    EXPECT_EQ(testsupport::ReadFileBytes(t.dir.file("settings")), settings);
    EXPECT_EQ(testsupport::ReadFileBytes(t.dir.file("kept.jsonl")), "kept\n");
    EXPECT_TRUE(t.IsCharDevice(device));

    // Refused before the database is created: none is left behind.
    for (const char *report : {"new.db", "no-such-folder/r.jsonl"}) {
        SCOPED_TRACE(report);
        auto r = t.Run({"import", "--db", "new.db", "--format", "one.col", "--report", report, "data.txt"});
        EXPECT_NE(r.exitCode, 0) << r.err;
        EXPECT_FALSE(std::filesystem::exists(t.dir.file("new.db")));
    }
    auto ok = t.Run({"import", "--format", "one.col", "--report", "kept.jsonl", "data.txt"});
    EXPECT_EQ(ok.exitCode, 0) << ok.err;
    EXPECT_EQ(testsupport::ReadFileBytes(t.dir.file("kept.jsonl")), "") << "every line made a document";
}

/* ---- 3: what reaches the terminal ------------------------------------------ */

void NoControlReachesTheTerminal(RobustTest &t) {
    std::string hostile = kHostile;
    // Data with the bytes, and names and formulas of the database with them.
    t.dir.write("cols.col", "Code: START 1 END 4\nText" + kCsi +
                                "x: START 5 END 60\nFORMULASTART\nSELECT Text" + kCsi + "x != \"" + hostile +
                                "\"\nFORMULAEND\n");
    t.dir.write("data.txt", "A1  red" + hostile + " alert\nB2  plain\n");
    ASSERT_EQ(t.Run({"import", "--format", "cols.col", "data.txt"}).exitCode, 0);
    ASSERT_EQ(t.Run({"form", "add", "Form" + hostile, "--field", "F" + kCsi + "x:text", "--computed",
                     "T=\"" + hostile + "\""})
                  .exitCode,
              0);
    ASSERT_EQ(t.Run({"view", "add", "View" + hostile, "--column", "Item" + kOsc + "x:10"}).exitCode, 0);
    t.dir.write("bad-schema.csv", "column,start,length\nName," + hostile + ",3\n");
    t.dir.write("name" + hostile + ".txt", kTwoColumns);
    struct {
        const char *what;
        std::vector<std::string> args;
        const char *shown; /* a part of the output, escaped */
    } cases[] = {
        {"check: column name and formula", {"check", "cols.col"}, "Text\\u009Bx != \"\\x1B]52;c;SGk=\\x07"},
        {"check --data: typed values", {"check", "cols.col", "--data", "data.txt"}, "\"red\\x1B]52"},
        {"check --data: the ruler line",
         {"check", "cols.col", "--data", "data.txt"},
         "A1  red~]52;c;SGk=~~[31m~31m~0;t~"},
        {"form list", {"form", "list"}, "Form\\x1B]52;c;SGk=\\x07\\x1B[31m\\u009B31m\\u009D0;t\\x07"},
        {"form list: field and formula", {"form", "list"}, "F\\u009Bx"},
        {"view list", {"view", "list"}, "Item\\u009Dx"},
        {"export --table", {"export", "--table"}, "red\\x1B]52;c;SGk=\\x07\\x1B[31m\\u009B31m"},
        {"infer --schema error", {"infer", "data.txt", "--schema", "bad-schema.csv"}, "\"\\x1B]52;c;SGk="},
        {"infer: a file name", {"infer", "name" + hostile + ".txt"}, "name\\x1B]52"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto r = t.Run(c.args);
        EXPECT_TRUE(Clean(r.out)) << r.out;
        EXPECT_TRUE(Clean(r.err)) << r.err;
        EXPECT_TRUE(t.Has(r.out + r.err, c.shown)) << r.out << r.err;
    }
}

/* ---- 5: writes that fail --------------------------------------------------- */

void WritesThatFailAreFailures(RobustTest &t) {
    t.Fixture();
    t.dir.write("two.txt", kTwoColumns);
    ASSERT_EQ(t.Run({"import", "--format", "one.col", "data.txt"}).exitCode, 0);
    ASSERT_EQ(t.Run({"form", "add", "Order", "--field", "Value:text"}).exitCode, 0);
    ASSERT_EQ(t.Run({"view", "add", "V", "--column", "Value:10"}).exitCode, 0);
    t.Device("full", 7);
    const char *commands[] = {
        "infer two.txt", "check one.col", "check one.col --data data.txt",    "form list",
        "view list",     "settings",      "import --format one.col data.txt",
    };
    for (const char *command : commands) {
        SCOPED_TRACE(command);
        auto r = t.Shell(std::string("\"$TABIMPORT\" ") + command + " > full");
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_TRUE(t.Has(t.LastLine(r.err), "No space left on device")) << r.err;
    }
    // A setting the settings file cannot take (a format file's name with a
    // line break): the import is done, the failure to remember it is said.
    std::string odd = "odd\nname.col";
    t.dir.write(odd, "Value: UNTIL ''\n");
    auto r = t.Run({"import", "--format", odd, "data.txt"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.out, "data.txt: 3 document(s) created\n");
    EXPECT_TRUE(t.Has(t.LastLine(r.err), "the settings could not be saved")) << r.err;
    EXPECT_TRUE(t.Has(t.LastLine(r.err), "TABIMPORT_COLFILE")) << r.err;
}

/* ---- 6: what infer reads and proposes --------------------------------------- */

void InferReadsWhatTheImportReadsOrSaysWhy(RobustTest &t) {
    ASSERT_EQ(::mkfifo(t.dir.file("fifo").c_str(), 0600), 0);
    std::string data = kTwoColumns;
    struct {
        const char *how, *command;
    } inputs[] = {
        {"-", "printf '%s' \"$DATA\" | \"$TABIMPORT\" infer - -o p.col"},
        {"FIFO", "(printf '%s' \"$DATA\" > fifo &); \"$TABIMPORT\" infer fifo -o p.col"},
        {"process substitution", "\"$TABIMPORT\" infer <(printf '%s' \"$DATA\") -o p.col"},
    };
    for (const auto &c : inputs) {
        SCOPED_TRACE(c.how);
        std::filesystem::remove(t.dir.file("p.col"));
        auto r = t.Shell("export DATA='" + data + "'; " + c.command);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(t.Has(r.err, ": 2 column(s)")) << r.err;
        EXPECT_TRUE(t.Has(testsupport::ReadFileBytes(t.dir.file("p.col")), "Amount: START 7")) << r.err;
    }

    // A line whose tabs expand past the loader's largest position: the
    // layout still loads.
    std::string tabs;
    for (int i = 0; i < 8300; i++) tabs += "a\t";
    t.dir.write("tabs.txt", data + tabs + "\n");
    auto wide = t.Run({"infer", "tabs.txt", "-o", "tabs.col"});
    EXPECT_EQ(wide.exitCode, 0) << wide.err;
    auto check = t.Run({"check", "tabs.col"});
    EXPECT_EQ(check.exitCode, 0) << check.err << testsupport::ReadFileBytes(t.dir.file("tabs.col"));

    // A line longer than a record may be, over 4 GiB (sparse), UTF-16 and
    // binary data: refused, nothing written.
    t.dir.write("long.txt", data + std::string(70000, 'x') + "\n");
    std::filesystem::resize_file(t.dir.write("big.txt", "a\n"), (4ull << 30) + 1);
    t.dir.write("utf16.txt", std::string("\xFF\xFEN\0a\0m\0e\0\n\0a\0b\0\n\0", 18));
    std::string binary;
    for (uint32_t x = 12345, i = 0; i < 4000; i++) {
        x = x * 1103515245u + 12345u;
        binary.push_back((char)(x >> 23));
    }
    t.dir.write("binary.bin", binary);
    struct {
        const char *file, *message;
    } refused[] = {
        {"long.txt", "long.txt line 5 is 70000 bytes long"},
        {"big.txt", "File is larger than 4 GiB: big.txt"},
        {"utf16.txt", "UTF-16"},
        {"binary.bin", "the import cannot read"},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.file);
        auto r = t.Run({"infer", c.file, "-o", "refused.col"});
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_TRUE(t.Has(t.LastLine(r.err), c.message)) << r.err;
        EXPECT_FALSE(std::filesystem::exists(t.dir.file("refused.col")));
    }
    std::filesystem::remove(t.dir.file("big.txt"));
}

/* ---- 7: formulas of form add ---------------------------------------------- */

void FormulaArgumentsAreNotStatements(RobustTest &t) {
    struct {
        const char *computed; /* --computed NAME=FORMULA */
        const char *name;
        nlohmann::json first, second; /* its value for " -5 hello" and "  7 world" */
    } cases[] = {
        {"S=@If(N > 0; 1; 0)", "S", 0, 1},
        {"L=@Left(A; 2)", "L", "he", "wo"},
        {"R=@Round(N / 3; 0.5)", "R", -1.5, 2.5},
        {"Q=@If(@Begins(A; \"w;\"); \"semi;colon\"; \"(none;)\")", "Q", "(none;)", "(none;)"},
        {"M=x := @Left(A; 1); x + \";\"", "M", "h;", "w;"}, // a top-level ';' still ends a statement
    };
    std::vector<std::string> args = {"form", "add", "F", "--field", "N:number", "--field", "A:text"};
    for (const auto &c : cases) args.insert(args.end(), {"--computed", c.computed});
    auto add = t.Run(args);
    ASSERT_EQ(add.exitCode, 0) << add.err;
    t.dir.write("f.col", "N: START 1 END 3 TYPE N\nA: START 5 END 10\n");
    t.dir.write("d.txt", " -5 hello\n  7 world\n");
    auto import = t.Run({"import", "--format", "f.col", "--form", "F", "--calc", "d.txt"});
    ASSERT_EQ(import.exitCode, 0) << import.err;
    EXPECT_FALSE(t.Has(import.err, "without recomputation")) << import.err;
    auto docs = t.Export();
    ASSERT_EQ(docs.size(), 2u);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.computed);
        EXPECT_EQ(t.Item(docs[0], c.name)["value"], c.first);
        EXPECT_EQ(t.Item(docs[1], c.name)["value"], c.second);
    }
}

const Row kRows[] = {
    {"Item01_InferWritesOnlyARegularOrNewFile",
     "infer -o turned a device into a file, replaced the data with the layout, through a predictable name",
     InferWritesOnlyARegularOrNewFile},
    {"Item02_ReportNeverOverwritesWhatTheImportUses",
     "--report on the database, an input or a device truncated it; a failed open left an empty database",
     ReportNeverOverwritesWhatTheImportUses},
    {"Item03_NoControlReachesTheTerminal",
     "ESC, BEL and C1 controls of data and names reached the terminal from check, the lists and infer",
     NoControlReachesTheTerminal},
    {"Item05_WritesThatFailAreFailures",
     "output into a full device, or a setting that could not be saved, exited 0", WritesThatFailAreFailures},
    {"Item06_InferReadsWhatTheImportReadsOrSaysWhy",
     "infer read nothing of a pipe, took 4 GiB, wrote END 65536, proposed an encoding the import refuses",
     InferReadsWhatTheImportReadsOrSaysWhy},
    {"Item07_FormulaArgumentsAreNotStatements",
     "form add --computed 'N=@If(N > 0; 1; 0)' was a syntax error: the text was split at every ';'",
     FormulaArgumentsAreNotStatements},
};

class CommandsSound : public RobustTest, public ::testing::WithParamInterface<Row> {};

TEST_P(CommandsSound, Holds) {
    SCOPED_TRACE(GetParam().fault);
    GetParam().check(*this);
}

INSTANTIATE_TEST_SUITE_P(Items, CommandsSound, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row> &testInfo) {
                             return std::string(testInfo.param.name);
                         });

} // namespace
