/*
 * printed_reports_test.cpp - reports as printed, end to end through
 * tabimport: records of three lines (with LF and CR LF line ends), a
 * record cut short by a page break, records that go on while a blank
 * leads, a group footer's total on every detail document, a footer that
 * never comes (at the end of the file, past GROUPFOOTERLIMIT, and saved
 * without it), three record types with their own fields and forms, the
 * real charge report with each customer's total, and the import report's
 * counts for each, which add up to the lines read.
 */
#include <sstream>

#include "cli/cli_fixture.h"

namespace {

std::string Fixture(const std::string &name) {
    return std::string(TABIMPORT_SOURCE_DIR) + "/tests/cli/printed/fixtures/" + name;
}

std::string ChargeReport() {
    return std::string(TABIMPORT_SOURCE_DIR) + "/tests/cli/infer/data/gnucobol__sample_charge_report.txt";
}

/* The JSON lines of a --report file. */
std::vector<nlohmann::json> ReportLines(const std::string &path) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(testsupport::ReadFileBytes(path));
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

/* "field=value" for each named item of every document, in order. */
std::vector<std::string> Values(const std::vector<nlohmann::json> &docs,
                                const std::vector<std::string> &names) {
    std::vector<std::string> out;
    for (const auto &doc : docs) {
        std::string row;
        for (const std::string &name : names) {
            nlohmann::json item;
            for (const auto &i : doc["items"])
                if (i["name"] == name && item.is_null()) item = i;
            std::string value = item.is_null()              ? "-"
                                : item["value"].is_string() ? item["value"].get<std::string>()
                                                            : item["value"].dump();
            row += (row.empty() ? "" : "|") + value;
        }
        out.push_back(row);
    }
    return out;
}

/* A new database for the next import. */
void RemoveDatabase(const testsupport::TempDir &dir) {
    for (const char *name : {"tabimport.db", "tabimport.db-wal", "tabimport.db-shm"})
        std::remove(dir.file(name).c_str());
}

/* The fields of a line need not be together: Acct is cut from the
 * first line after fields of the third. */
const char kThreeLines[] = "LINESPERRECORD 3\n"
                           "Name: START 1 END 10 TYPE T\n"
                           "Street: START 1 END 20 RECORDLINE 2 TYPE T\n"
                           "City: START 1 END 10 RECORDLINE 3 TYPE T\n"
                           "Balance: WIDTH 8 RECORDLINE 3 TYPE N\n"
                           "Acct: START 11 END 14\n";

} // namespace

TEST_F(TabimportTest, ThreeLineRecordsWithEitherLineEnd) {
    dir.write("three.col", kThreeLines);
    for (const char *end : {"\n", "\r\n"}) {
        SCOPED_TRACE(end[0] == '\r' ? "CR LF" : "LF");
        std::string e = end;
        dir.write("a.txt", "J. Smith  1001" + e + "12 High St" + e + "Leeds        12.50" + e +
                               "A. Jones  1002" + e + "3 Low Rd" + e + "York          7.25" + e);
        RemoveDatabase(dir);
        auto r = Run({"import", "--format", "three.col", "--report", "r.jsonl", "a.txt"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        auto docs = Export();
        EXPECT_EQ(Values(docs, {"Name", "Acct", "Street", "City", "Balance"}),
                  (std::vector<std::string>{"J. Smith|1001.0|12 High St|Leeds|12.5",
                                            "A. Jones|1002.0|3 Low Rd|York|7.25"}));
        /* A CR LF is two lines to the import: the empty one after each
         * CR goes with the record as a line of it. */
        EXPECT_NE(r.err.find(
                      e == "\n" ? "6 line(s) read: 0 page header, 0 page footer, 0 blank, 4 continuation, 0 "
                                  "not selected, 2 document(s)"
                                : "11 line(s) read: 0 page header, 0 page footer, 1 blank, 8 continuation, 0 "
                                  "not selected, 2 document(s)"),
                  std::string::npos)
            << r.err;
        /* Every line went into a saved document, but for the rest of the
         * last line end, which no record was open for. */
        std::vector<std::string> listed;
        for (const auto &line : ReportLines(dir.file("r.jsonl")))
            listed.push_back(std::to_string(line["line"].get<int>()) + " " +
                             line["reason"].get<std::string>());
        EXPECT_EQ(listed, e == "\n" ? std::vector<std::string>{} : std::vector<std::string>{"6 blank"});
    }

    /* check --data shows the record's lines, each with its own fields. */
    auto r = Run({"check", "--data", "a.txt", "three.col"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("     1 document      J. Smith  1001\n                     [--------][--]\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(" continuation  Leeds        12.50\n                     [--------][------]\n"),
              std::string::npos)
        << r.out;
}

TEST_F(TabimportTest, RecordCutShortByAPageBreakIsImportedAndReported) {
    dir.write("pg.col", std::string("HEADERLINE 1 LINESPERPAGE 5\n") + kThreeLines);
    dir.write("pg.txt", "ADDRESSES\n"
                        "J. Smith  1001\n12 High St\nLeeds        12.50\n"
                        "A. Jones  1002\n"
                        "ADDRESSES\n"
                        "B. Brown  1003\n9 Mill Lane\nHull          1.00\n");
    auto r = Run({"import", "--format", "pg.col", "--report", "r.jsonl", "pg.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Values(Export(), {"Name", "Street", "City", "Balance"}),
              (std::vector<std::string>{"J. Smith|12 High St|Leeds|12.5", "A. Jones|||",
                                        "B. Brown|9 Mill Lane|Hull|1.0"}));
    EXPECT_NE(
        r.err.find("9 line(s) read: 2 page header, 0 page footer, 0 blank, 4 continuation, 0 not selected, "
                   "3 document(s)"),
        std::string::npos)
        << r.err;
    EXPECT_NE(
        r.err.find("1 record(s) ended before their last line; the fields of the missing lines are empty "
                   "(first: line 5)"),
        std::string::npos)
        << r.err;
    bool listed = false;
    for (const auto &line : ReportLines(dir.file("r.jsonl")))
        if (line["line"] == 5) {
            listed = true;
            EXPECT_EQ(line["document"], true);
            EXPECT_NE(line["detail"].get<std::string>().find("ended before its last line"),
                      std::string::npos);
        }
    EXPECT_TRUE(listed);
}

TEST_F(TabimportTest, RecordsGoOnWhileTheNextLineStartsWithABlank) {
    dir.write("c.col", "CONTINUATION 1 ' '\n"
                       "Name: START 1 END 10 TYPE T\n"
                       "Note1: START 3 END 30 RECORDLINE 2 TYPE T\n"
                       "Note2: START 3 END 30 RECORDLINE 3 TYPE T\n");
    dir.write("c.txt", "Alpha\n  first\n  second\n  third\nBeta\n\nGamma\n  only\n");
    auto r = Run({"import", "--format", "c.col", "c.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    /* A fourth line is the record's, though no field is cut from it. */
    EXPECT_EQ(Values(Export(), {"Name", "Note1", "Note2"}),
              (std::vector<std::string>{"Alpha|first|second", "Beta||", "Gamma|only|"}));
    EXPECT_NE(
        r.err.find("8 line(s) read: 0 page header, 0 page footer, 1 blank, 4 continuation, 0 not selected, "
                   "3 document(s)"),
        std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("ended before"), std::string::npos)
        << "a record that goes on while a test holds is never short";
}

namespace {

const char kFooterLayout[] = "Item: START 1 END 6 TYPE T\n"
                             "Qty: START 7 END 9\n"
                             "Total: START 7 END 9 GROUPFOOTER 1 'TOTAL'\n";
const char kFooterData[] = "apple  1\n"
                           "pear   2\n"
                           "TOTAL  3\n"
                           "\n"
                           "fig    4\n"
                           "plum   5\n"
                           "kiwi   6\n"
                           "TOTAL 15\n";

} // namespace

TEST_F(TabimportTest, GroupFooterTotalOnEachDetailDocument) {
    dir.write("f.col", kFooterLayout);
    dir.write("f.txt", kFooterData);
    auto r = Run({"import", "--format", "f.col", "--report", "r.jsonl", "f.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto docs = Export();
    EXPECT_EQ(Values(docs, {"Item", "Qty", "Total"}),
              (std::vector<std::string>{"apple|1.0|3.0", "pear|2.0|3.0", "fig|4.0|15.0", "plum|5.0|15.0",
                                        "kiwi|6.0|15.0"}));
    ASSERT_FALSE(docs.empty());
    EXPECT_EQ(docs[0]["items"].back()["name"], "Total") << "the footer's items come after the line's own";
    EXPECT_NE(
        r.err.find("8 line(s) read: 0 page header, 0 page footer, 1 blank, 2 group footer, 0 not selected, "
                   "5 document(s)"),
        std::string::npos)
        << r.err;
    /* The lines that made no document, in file order although the
     * documents were saved when their footer came. */
    std::vector<std::string> listed;
    for (const auto &line : ReportLines(dir.file("r.jsonl")))
        listed.push_back(std::to_string(line["line"].get<int>()) + " " + line["reason"].get<std::string>());
    EXPECT_EQ(listed, (std::vector<std::string>{"3 group footer", "4 blank", "8 group footer"}));

    /* The selection formula sees the footer's items. */
    dir.write("s.col", std::string(kFooterLayout) + "FORMULASTART\nSELECT Total > 10\nFORMULAEND\n");
    RemoveDatabase(dir);
    r = Run({"import", "--format", "s.col", "f.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Export().size(), 3u) << r.err;

    /* check shows where the footer field comes from and the bound. */
    r = Run({"check", "f.col"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("auto  from group footer \"TOTAL\" at 1\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("group footer: documents wait for it up to 1000 lines, then the import stops\n"),
              std::string::npos)
        << r.out;

    /* check --data shows the footer line and what it gives. */
    r = Run({"check", "--data", "f.txt", "f.col"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("     8 group footer  TOTAL 15\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("=> Total \"15\""), std::string::npos) << r.out;
}

TEST_F(TabimportTest, FooterThatNeverComes) {
    /* At the end of the file: the run stops, naming the group's first
     * line; the documents of the groups before stay saved. */
    dir.write("f.col", kFooterLayout);
    dir.write("f.txt", "apple  1\nTOTAL  1\nfig    4\nplum   5\n");
    auto r = Run({"import", "--format", "f.col", "--report", "r.jsonl", "f.txt"});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(
        r.err.find("Group Footer did not come: f.txt line 3: the group that begins there has no footer line "
                   "('TOTAL' at position 1) before the end of the file"),
        std::string::npos)
        << r.err;
    EXPECT_NE(
        r.err.find("4 line(s) read: 0 page header, 0 page footer, 0 blank, 1 group footer, 0 not selected, "
                   "1 document(s), 1 held for a group footer, not saved, stopped on line 3"),
        std::string::npos)
        << r.err;
    EXPECT_EQ(Values(Export(), {"Item", "Total"}), (std::vector<std::string>{"apple|1.0"}));

    /* Past GROUPFOOTERLIMIT: the line that passes the bound stops the run. */
    dir.write("l.col", std::string("GROUPFOOTERLIMIT 1\n") + kFooterLayout);
    RemoveDatabase(dir);
    r = Run({"import", "--format", "l.col", "f.txt"});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find("has no footer line ('TOTAL' at position 1) within 1 lines (GROUPFOOTERLIMIT)"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("1 held for a group footer, not saved, stopped on line 4"), std::string::npos)
        << r.err;

    /* With SAVEWITHOUTFOOTER the group is saved without the footer's values. */
    dir.write("w.col", std::string("GROUPFOOTERLIMIT 2 SAVEWITHOUTFOOTER\n") + kFooterLayout);
    dir.write("w.txt", "apple  1\nTOTAL  1\nfig    4\nplum   5\nkiwi   6\nTOTAL 11\nlime   7\n");
    RemoveDatabase(dir);
    r = Run({"import", "--format", "w.col", "w.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Values(Export(), {"Item", "Total"}),
              (std::vector<std::string>{"apple|1.0", "fig|", "plum|", "kiwi|11.0", "lime|"}));
    EXPECT_NE(
        r.err.find("7 line(s) read: 0 page header, 0 page footer, 0 blank, 2 group footer, 0 not selected, "
                   "5 document(s)"),
        std::string::npos)
        << r.err;
    EXPECT_NE(
        r.err.find("3 document(s) saved without their group footer, which did not come (first: line 3)"),
        std::string::npos)
        << r.err;
}

TEST_F(TabimportTest, ThreeRecordTypesWithTheirOwnFieldsAndForms) {
    dir.write("t.col", "Code: START 1 END 1 TYPE T\n"
                       "RECORDWHEN 1 'H' FORMNAME 'Header'\n"
                       "Batch: START 2 END 5 TYPE T\n"
                       "Date: WIDTH 8 TYPE T\n"
                       "RECORDWHEN 1 'D' FORMNAME 'Detail'\n"
                       "Item: START 2 END 6 TYPE T\n"
                       "Amount: WIDTH 7 TYPE N\n"
                       "RECORDWHEN |Code = \"T\"|\n"
                       "Count: START 2 END 4 TYPE N\n");
    dir.write("t.txt", "H004203121998\nD1001A  12.50\nX stray line\nD1002B   7.25\nT002\n");
    auto r = Run({"import", "--format", "t.col", "--report", "r.jsonl", "t.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Values(Export(), {"Code", "Batch", "Date", "Item", "Amount", "Count", "Form"}),
              (std::vector<std::string>{"H|0042|03121998|-|-|-|Header", "D|-|-|1001A|12.5|-|Detail",
                                        "D|-|-|1002B|7.25|-|Detail", "T|-|-|-|-|2.0|-"}));
    EXPECT_NE(r.err.find("5 line(s) read: 0 page header, 0 page footer, 0 blank, 1 of no record type, 0 not "
                         "selected, 4 document(s)"),
              std::string::npos)
        << r.err;
    auto listed = ReportLines(dir.file("r.jsonl"));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["line"], 3);
    EXPECT_EQ(listed[0]["reason"], "no record type");

    r = Run({"check", "t.col"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("record type 1: lines holding \"H\" at 1, form Header\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("record type 3: lines for which the formula Code = \"T\" holds\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Amount               width  7                         number  of record type 2"),
              std::string::npos)
        << r.out;
    r = Run({"check", "--data", "t.txt", "t.col"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("     3 no type       X stray line\n"), std::string::npos) << r.out;
}

TEST_F(TabimportTest, ChargeReportItemsCarryTheirCustomersTotal) {
    auto r = Run({"import", "--format", Fixture("charge-totals.col"), "--report", "r.jsonl", ChargeReport()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto docs = Export();
    ASSERT_EQ(docs.size(), 55u);
    /* Each customer's items and the total printed below them; Z. HAMPTON's
     * run on to page 2, above their total. */
    const struct {
        const char *name;
        size_t items;
        const char *total;
    } customers[] = {{"J. LANGDON", 4, "$43.91"}, {"L. MORRISEY", 9, "$228.67"}, {"M. JACKSON", 5, "$198.88"},
                     {"S. LEVITT", 7, "$337.30"}, {"K. CONKLIN", 12, "$482.91"}, {"Z. HAMPTON", 4, "$273.30"},
                     {"M. LARSON", 14, "$723.30"}};
    size_t at = 0;
    for (const auto &c : customers)
        for (size_t k = 0; k < c.items; ++k, ++at) {
            SCOPED_TRACE(std::string(c.name) + " item " + std::to_string(k + 1));
            ASSERT_LT(at, docs.size());
            EXPECT_EQ(Item(docs[at], "Name")["value"], c.name);
            EXPECT_EQ(Item(docs[at], "Total")["value"], c.total);
        }
    EXPECT_EQ(at, docs.size());
    EXPECT_EQ(Item(docs[39], "Page")["value"], 2);
    /* Every line read is in one count: 6 header, 62 blank, 7 total lines
     * and 55 documents make the 130 lines. */
    EXPECT_NE(r.err.find("130 line(s) read: 6 page header, 0 page footer, 62 blank, 7 group footer, 0 not "
                         "selected, 55 document(s)"),
              std::string::npos)
        << r.err;
    size_t footers = 0;
    for (const auto &line : ReportLines(dir.file("r.jsonl"))) footers += line["reason"] == "group footer";
    EXPECT_EQ(footers, 7u);
}
