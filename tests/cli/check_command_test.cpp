/*
 * check_command_test.cpp - `tabimport check` on good and faulty format
 * files.
 */
#include "cli_fixture.h"

// Runs the check command on format files and compares its exit code and output. A sound layout
// must exit with 0 and be described on standard output; a faulty one must exit with 1 and end
// standard error with the fault.
TEST_F(TabimportTest, CheckDescribesTheLayout) {
    auto r = Run({"check", std::string(TABIMPORT_SOURCE_DIR) + "/examples/sales-report.col"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const char *expected :
         {"5 column(s)", "Region", "range  1-12", "Amount", "width  11", "(gap)", "skipped", "Sold", "date",
          "4 header line(s), 2 footer line(s), 20 lines per page",
          "formula: SELECT @IsNumber(Amount) & Region != \"\""})
        EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out;
}

TEST_F(TabimportTest, CheckReportsTheFaultWithItsLine) {
    // The statuses carry the message ids: 0x9D06 is 0x8000 plus 7430, MSG_CONFLICTING_KEYWORD,
    // while 0x1D08 is plain 7432, without the high bit.
    struct Case {
        std::string file;
        std::string lastLine;
    } cases[] = {
        {"A: START 1 END 4\nB: UNTIL ',' START 2\n",
         "line 2: Conflicting Column Format Keyword (status 0x9D06)"},
        {"A: TYPE X\n", "line 1: Invalid Column Format Datatype (status 0x9D0B)"},
        {"; nothing\n\n", "Undefined Column Format (status 0x9D11)"},
        {"A: START 1 END 2\nFORMULASTART\nSELECT 1\n",
         "Column Format File contains FORMULASTART but does not contain a FORMULAEND. No data was imported. "
         "(status 0x1D08)"},
    };
    // Holds a real ESC byte. Echoed raw, ESC [2J would clear the user's terminal, so it must
    // appear as the visible text \x1B.
    dir.write("esc.col", "A: TYPE \x1b[2J\n");
    auto escaped = Run({"check", "esc.col"});
    EXPECT_EQ(escaped.exitCode, 1);
    EXPECT_NE(escaped.err.find("A: TYPE \\x1B[2J"), std::string::npos)
        << "control bytes of the line are escaped: " << escaped.err;
    for (const Case &c : cases) {
        dir.write("f.col", c.file);
        auto r = Run({"check", "f.col"});
        EXPECT_EQ(r.exitCode, 1) << c.file;
        EXPECT_NE(LastLine(r.err).find(c.lastLine), std::string::npos) << c.file << "\n" << r.err;
    }
}
