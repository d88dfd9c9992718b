/*
 * import_report_test.cpp - the import report: the summary after each
 * file and the --report JSON lines account for every line of the file
 * (counted here on their own, as the import counts them), and each small
 * fixture shows a fault the report makes visible: CR LF lines with
 * HEADERLINE 2, a validation that rejects every document, a windows-1252
 * file read as UTF-8, a missing delimiter.
 */
#include <fstream>
#include <sstream>

#include "cli_fixture.h"
#include "support/import_lines.h"

namespace {

// Adds to the command line fixture what is needed to balance a report: read it, count a reason,
// and compare the lines and documents with an independent count of the data's lines.
class ImportReportTest : public TabimportTest {
protected:
    // Parses one JSON object per line. A file that cannot be opened gives an empty list, so tests
    // check the size or that it is not empty before they index. A line that is no JSON throws and
    // fails the test.
    std::vector<nlohmann::json> ReadReport(const std::string &name) const {
        std::ifstream in(dir.file(name));
        std::vector<nlohmann::json> lines;
        std::string line;
        while (std::getline(in, line))
            if (!line.empty()) lines.push_back(nlohmann::json::parse(line));
        return lines;
    }

    // Adds 1 for each match, as the comparison is a bool. The lines are read as const, where a
    // missing key may not be looked up with [], so every report line has to carry a reason.
    static size_t Count(const std::vector<nlohmann::json> &report, const std::string &reason) {
        size_t n = 0;
        for (const auto &l : report) n += l["reason"] == reason;
        return n;
    }

    /* Report lines that are not documents, plus the documents, are the lines. */
    void ExpectAccounted(const std::string &data, const std::vector<nlohmann::json> &report,
                         size_t documents) {
        size_t lines = testsupport::ImportLines(data).size();
        size_t notDocuments = 0;
        // Report lines with document true are left out, since the same line is already counted in
        // documents. Three amounts saved without recomputation give 0 + 3 = 3 lines, not 6.
        for (const auto &l : report) notDocuments += l["document"] == false;
        EXPECT_EQ(notDocuments + documents, lines);
    }
};

TEST_F(ImportReportTest, EveryLineOfARealReportIsAccountedFor) {
    /* The charge report: pages of 65 lines, totals under every customer. */
    std::string data =
        std::string(TABIMPORT_SOURCE_DIR) + "/tests/cli/infer/data/gnucobol__sample_charge_report.txt";
    // The formula picks the lines whose CustNo is a number. The totals have none, so they are
    // reported as not selected instead of becoming documents.
    dir.write("charges.col", "HEADERLINE 4 FOOTERLINE 0 LINESPERPAGE 65\n"
                             "CustNo: START 1 END 7 TYPE N\nName: START 8 END 28\nCharge: START 86 END 101\n"
                             "FORMULASTART\nSELECT @IsNumber(CustNo)\nFORMULAEND\n");
    testsupport::ProgramResult r = Run({"import", "--format", "charges.col", "--report", "r.jsonl", data});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<nlohmann::json> report = ReadReport("r.jsonl");
    std::vector<nlohmann::json> docs = Export();
    // Opened in binary so that the line count works on the same bytes as the import, line ends
    // included.
    std::ifstream in(data, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    ExpectAccounted(bytes.str(), report, docs.size());
    // Four header lines on each of the two pages.
    EXPECT_EQ(Count(report, "page header"), 8u);
    EXPECT_EQ(Count(report, "not selected"), 7u) << "the totals";
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(report[0]["line"], 1);
    EXPECT_EQ(report[0]["page"], 1);
    EXPECT_NE(report[0]["text"].get<std::string>().find("C U S T O M E R"), std::string::npos);
    size_t lines = testsupport::ImportLines(bytes.str()).size();
    // The blank count is taken from the report itself, so the summary and the JSON lines have to
    // agree on it; the other numbers are fixed.
    EXPECT_NE(r.err.find(std::to_string(lines) + " line(s) read: 8 page header, 0 page footer, " +
                         std::to_string(Count(report, "blank")) + " blank, 7 not selected, 55 document(s)"),
              std::string::npos)
        << r.err;
}

TEST_F(ImportReportTest, CrLfWithHeaderline2SkipsTheEmptyHalfNotTheNames) {
    /* Two header lines, CR LF: HEADERLINE 2 skips the title and the empty
     * line after it, so the names row becomes a document. */
    std::string data = "Sales 2024\r\nRegion Amount\r\nEast   12\r\nWest   7\r\n";
    // The four rows count as 7 lines, since each CR LF leaves an empty line before the next row
    // and none follows the last. The title and its empty half use up HEADERLINE 2, which leaves
    // two blanks and three documents: the names row, East and West.
    dir.write("sales.txt", data);
    dir.write("sales.col", "HEADERLINE 2\nRegion: START 1 END 6\nAmount: START 8 END 13\n");
    testsupport::ProgramResult r =
        Run({"import", "--format", "sales.col", "--report", "r.jsonl", "sales.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<nlohmann::json> report = ReadReport("r.jsonl");
    ExpectAccounted(data, report, Export().size());
    EXPECT_NE(
        r.err.find("7 line(s) read: 2 page header, 0 page footer, 2 blank, 0 not selected, 3 document(s)"),
        std::string::npos)
        << r.err;
    // Asserted because the next two lines index the report, whose first entries are the header
    // lines.
    ASSERT_EQ(Count(report, "page header"), 2u);
    EXPECT_EQ(report[0]["text"], "Sales 2024");
    EXPECT_EQ(report[1]["text"], "") << "the second header line is the empty half of the CR LF";
    EXPECT_EQ(Item(Export()[0], "Region")["value"], "Region") << "the names row became a document";
}

TEST_F(ImportReportTest, AValidationThatRejectsEveryDocumentIsSaid) {
    // None of the amounts 5, 17 and 9 is above 1000, so the validation fails for each document
    // once --calc asks for recomputation.
    ASSERT_EQ(Run({"form", "add", "Order", "--field", "Amount:number", "--validate", "Amount=Amount > 1000"})
                  .exitCode,
              0);
    std::string data = "5\n17\n9\n";
    dir.write("amounts.txt", data);
    dir.write("amounts.col", "Amount: UNTIL ''\n");
    testsupport::ProgramResult r = Run({"import", "--format", "amounts.col", "--form", "Order", "--calc",
                                        "--report", "r.jsonl", "amounts.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // A failed validation does not reject the document: all three are saved, the exit code is 0,
    // and the summary gives the number not recomputed in brackets.
    EXPECT_NE(
        r.err.find("3 line(s) read: 0 page header, 0 page footer, 0 blank, 0 not selected, 3 document(s) "
                   "(3 not recomputed)"),
        std::string::npos)
        << r.err;
    std::vector<nlohmann::json> report = ReadReport("r.jsonl");
    ASSERT_EQ(report.size(), 3u) << "every document saved other than asked";
    // These are the entries where document is true, so each must also name the note it was saved
    // as.
    for (const auto &l : report) {
        EXPECT_EQ(l["reason"], "saved without recomputation");
        EXPECT_EQ(l["document"], true);
        EXPECT_TRUE(l.contains("noteid"));
    }
    EXPECT_NE(report[0]["detail"].get<std::string>().find("validation"), std::string::npos) << report[0];
    ExpectAccounted(data, report, Export().size());
}

TEST_F(ImportReportTest, Windows1252ReadAsUtf8IsCountedWithAHint) {
    std::string data;
    size_t high = 0;
    for (int i = 0; i < 30; ++i) {
        // The letter e after a hex escape is written as \x65, because a hex escape takes in every
        // hex digit that follows and \xE9e would be read as one number.
        std::string line = i == 0
                               ? "plain line\n"
                               : "Le caf\xE9 co\xFBte 3 \x80, la cr\xE8me br\xFBl\xE9\x65 \x93maison\x94 est "
                                 "pr\xE9par\xE9\x65 \xE0 la fa\xE7on de la r\xE9gion, d\xE9j\xE0 " +
                                     std::to_string(i) + "\n";
        // Counts the bytes that are no ASCII, each expected to become one U+FFFD. The loop
        // variable is unsigned because a plain char may be signed, and then no byte would reach
        // 0x80.
        for (unsigned char c : line) high += c >= 0x80;
        data += line;
    }
    dir.write("menu.txt", data);
    dir.write("menu.col", "Text: UNTIL ''\n");
    testsupport::ProgramResult r = Run({"import", "--format", "menu.col", "menu.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Ends before the name of the encoding, since the hint may settle on either of the two
    // accepted below.
    std::string expected = std::to_string(high) +
                           " character(s) could not be read as UTF-8 and became U+FFFD "
                           "(first: line 2); the file may be in ";
    EXPECT_NE(r.err.find(expected), std::string::npos) << r.err;
    EXPECT_TRUE(r.err.find("try --encoding windows-1252") != std::string::npos ||
                r.err.find("try --encoding ISO-8859-1") != std::string::npos)
        << r.err;

    /* --quiet keeps the warning and drops the summary. */
    testsupport::ProgramResult quiet = Run({"import", "--quiet", "--format", "menu.col", "menu.txt"});
    EXPECT_NE(quiet.err.find("could not be read as UTF-8"), std::string::npos) << quiet.err;
    EXPECT_EQ(quiet.err.find("line(s) read"), std::string::npos) << quiet.err;

    /* Read in the right encoding, nothing is lost. */
    testsupport::ProgramResult right =
        Run({"import", "--encoding", "windows-1252", "--format", "menu.col", "menu.txt"});
    EXPECT_EQ(right.err.find("U+FFFD"), std::string::npos) << right.err;
}

TEST_F(ImportReportTest, FieldsLeftOutForAMissingDelimiter) {
    // West has no semicolon, so Region is left out there and the line still becomes a document.
    // The two complete lines are not listed, which is why the report has a single entry.
    std::string data = "East;12\nWest\nNorth;3\n";
    dir.write("d.txt", data);
    dir.write("d.col", "Region: UNTIL ';'\nAmount: UNTIL ''\n");
    testsupport::ProgramResult r = Run({"import", "--format", "d.col", "--on-missing-delimiter", "continue",
                                        "--report", "r.jsonl", "d.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(
        r.err.find("field Region (column 1) left out of 1 line(s) for a missing delimiter (first: line 2)"),
        std::string::npos)
        << r.err;
    std::vector<nlohmann::json> report = ReadReport("r.jsonl");
    ASSERT_EQ(report.size(), 1u);
    EXPECT_EQ(report[0]["line"], 2);
    EXPECT_EQ(report[0]["text"], "West");
    ExpectAccounted(data, report, Export().size());
}

/* The question about a missing delimiter comes for every line; answered
 * by --on-missing-delimiter continue it prints nothing per line: the
 * summary says it once per field, --report lists the lines. */
TEST_F(ImportReportTest, AMissingDelimiterIsSaidOncePerField) {
    dir.write("p.txt", "a,x;1\nb,y;2\nno comma\nc,no semicolon\nalso none\nd,z;3\n");
    dir.write("p.col", "Key: UNTIL ','\nMid: UNTIL ';'\nValue: UNTIL ''\n");
    testsupport::ProgramResult r = Run({"import", "--format", "p.col", "--on-missing-delimiter", "continue",
                                        "--report", "r.jsonl", "p.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("not found"), std::string::npos) << "no line of its own per line: " << r.err;
    const char *summaries[] = {"tabimport: p.txt: field Key (column 1) left out of 2 line(s) for a missing "
                               "delimiter (first: line 3)\n",
                               "tabimport: p.txt: field Mid (column 2) left out of 3 line(s) for a missing "
                               "delimiter (first: line 3)\n"};
    for (const char *summary : summaries) {
        // The second search starts one character after the first hit, so it finds the summary only
        // if it was printed twice. If the first search fails, at + 1 wraps to 0 and the second
        // check adds no failure of its own.
        size_t at = r.err.find(summary);
        EXPECT_NE(at, std::string::npos) << r.err;
        EXPECT_EQ(r.err.find(summary, at + 1), std::string::npos) << "once: " << r.err;
    }
    std::vector<nlohmann::json> report = ReadReport("r.jsonl");
    ASSERT_EQ(report.size(), 3u);
    const char *details[] = {"2 field(s) left out: delimiter missing (columns 1, 2)",
                             "1 field(s) left out: delimiter missing (column 2)",
                             "2 field(s) left out: delimiter missing (columns 1, 2)"};
    for (size_t i = 0; i < report.size(); i++) {
        EXPECT_EQ(report[i]["line"], i + 3);
        EXPECT_EQ(report[i]["detail"], details[i]);
    }
}

} // namespace
