/*
 * quoted_records_test.cpp - quoted fields and records that go on over
 * several lines, through the tabimport program: each case imports a small
 * file with a layout of delimited TYPE T columns under the file's QUOTE,
 * and every field of every document must be what Python's csv module
 * (csv_reference.py: csv.reader with skipinitialspace, CR LF made LF)
 * reads from the same bytes. The import's summary must add up to the
 * lines read; faults must name the line the record began on and keep the
 * documents before it.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "cli/cli_fixture.h"

namespace {

struct RecordCase {
    const char *name;
    std::string data;
    const char *delimiter = ",";
    const char *quote = "\"";
    int columns = 3;
    /* Lines of the layout before the columns (the page layout). */
    std::string layoutHead;
    /* The bytes Python reads, when they are not data's: data without its
     * page header lines, or the part before a faulty record. */
    std::string reference;
    /* A fault: a text the error stream must hold; the documents are then
     * those of reference. */
    const char *error = nullptr;
    /* The continuation lines the summary must count; -1: any. */
    int continuations = -1;
    const char *longLines = "stop";
};

std::string Repeat(const std::string &s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

const std::string kBigQuoted = "a,\"" + Repeat(std::string(999, 'x') + "\n", 66) + "\",c\n";
const std::string kLongLine = "a," + std::string(5000, 'y') + ",\"q, " + std::string(3000, 'z') + "\"\n";

// clang-format off
const RecordCase kCases[] = {
    {"quotes around delimiters", "\"Smith, John\",\"New York, NY\",12.50\nplain,\"a,b,c\",x\n"},
    {"doubled quotes are one", "\"O\"\"Brien\",Boston,7\n\"say \"\"hi\"\"\",\"\"\"\",\"\"\"\"\"\"\n"},
    {"a line end inside quotes (LF)", "a,\"one\ntwo\",c\nd,\"\n\n\",f\ng,h,i\n", ",", "\"", 3, "", "", nullptr, 3},
    {"a line end inside quotes (CR LF)", "a,\"one\r\ntwo\",c\r\nd,e,f\r\n", ",", "\"", 3, "", "", nullptr, 2},
    {"blanks before a quote", "a,  \"b, c\",   d\n \"x\",y,  \"z\"\n"},
    {"text after the closing quote is kept", "\"ab\"cd,\"e\" ,f\n"},
    {"empty and empty quoted fields", "\"\",,x\n,\"\",\n\"\",\"\",\"\"\n"},
    {"a quoted header row", "\"Name\",\"City, State\",\"Note\"\n\"a\",\"b, c\",d\n", ",", "\"", 3,
     "HEADERLINE 1\n", "\"a\",\"b, c\",d\n"},
    {"a quote character other than '\"'", "~203~^~g~^~Protein, total~\n~205~^~g~^~a ~~b~~ c~\n", "^", "~"},
    {"a tab delimiter with quotes", "\"a\tb\"\tc\t\"d\"\"e\"\n", "\t"},
    {"continuation lines count against the page layout",
     "H1\n\"a\nb\",1,2\nH2\nc,3,4\n\"d\",e,5\nH3\n\"g\nh\",6,7\n", ",", "\"", 3, "HEADERLINE 1 LINESPERPAGE 3\n",
     "\"a\nb\",1,2\nc,3,4\n\"d\",e,5\n\"g\nh\",6,7\n", nullptr, 2},
    {"an unclosed quote", "a,b,c\nd,\"e,f\ng,h,i\n", ",", "\"", 3, "", "a,b,c\n",
     "line 2: the record that begins there has a quoted field that is not closed before the end of the file"},
    {"a record over the limit", "first,1,2\n" + kBigQuoted + "last,3,4\n", ",", "\"", 3, "", "first,1,2\n",
     "line 2: the record that begins there, with its quoted line ends, is longer than the 65535 bytes"},
    {"a long line read whole", "a,b,c\n" + kLongLine + "d,e,f\n", ",", "\"", 3, "", "", nullptr, 0, "whole"},
    {"a long line inside quotes read whole", "a,\"" + std::string(2000, 'w') + "\n" + std::string(3000, 'v') +
     "\",c\n", ",", "\"", 3, "", "", nullptr, 1, "whole"},
};
// clang-format on

void PrintTo(const RecordCase &c, std::ostream *os) { *os << c.name; }

class QuotedRecords : public TabimportTest, public ::testing::WithParamInterface<RecordCase> {
protected:
    /* The rows csv_reference.py reads from file. */
    std::vector<std::vector<std::string>> Reference(const std::string &file, const RecordCase &c) {
        testsupport::ProgramResult r = testsupport::RunProgram(
            "/usr/bin/env",
            {"python3", std::string(TABIMPORT_SOURCE_DIR) + "/tests/cli/records/csv_reference.py",
             dir.file(file), c.delimiter, c.quote});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return nlohmann::json::parse(r.out).get<std::vector<std::vector<std::string>>>();
    }

    static std::string Layout(const RecordCase &c) {
        std::string layout = c.layoutHead + "QUOTE '" + c.quote + "'\n";
        for (int k = 1; k <= c.columns; ++k)
            layout += "F" + std::to_string(k) + ": UNTIL '" + (k < c.columns ? c.delimiter : "") + "' TYPE T\n";
        return layout;
    }
};

/* The numbers of "N line(s) read: a page header, b page footer, ..." must
 * add up to N; returns the continuation count (0 when not said). */
int CheckSummary(const std::string &err) {
    std::smatch m;
    EXPECT_TRUE(std::regex_search(err, m, std::regex("(\\d+) line\\(s\\) read: ([^\\n]*)"))) << err;
    if (m.empty()) return -1;
    uint64_t lines = std::stoull(m[1]), parts = 0;
    /* The line a run stops on is said apart: "..., stopped on line N". */
    if (err.find(", stopped on line ") != std::string::npos) parts = 1;
    int continuations = 0;
    std::string rest = m[2];
    std::regex part("(\\d+) ([a-z ()]+?)(,|$)");
    rest = rest.substr(0, rest.find(", stopped on line "));
    for (std::sregex_iterator it(rest.begin(), rest.end(), part), end; it != end; ++it) {
        parts += std::stoull((*it)[1]);
        if ((*it)[2] == "continuation") continuations = std::stoi((*it)[1]);
    }
    EXPECT_EQ(parts, lines) << err;
    return continuations;
}

TEST_P(QuotedRecords, ImportsWhatPythonReads) {
    const RecordCase &c = GetParam();
    dir.write("data.txt", c.data);
    dir.write("reference.txt", c.reference.empty() ? c.data : c.reference);
    dir.write("layout.col", Layout(c));
    testsupport::ProgramResult r =
        Run({"import", "--format", "layout.col", "--long-lines", c.longLines, "data.txt"});
    if (c.error != nullptr) {
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    } else {
        EXPECT_EQ(r.exitCode, 0) << r.err;
    }
    int continuations = CheckSummary(r.err);
    if (c.continuations >= 0) {
        EXPECT_EQ(continuations, c.continuations) << r.err;
    }

    std::vector<std::vector<std::string>> rows = Reference("reference.txt", c);
    std::vector<nlohmann::json> docs = Export();
    ASSERT_EQ(docs.size(), rows.size()) << r.err;
    for (size_t i = 0; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].size(), (size_t)c.columns) << "row " << i;
        for (int k = 0; k < c.columns; ++k) {
            nlohmann::json item = Item(docs[i], "F" + std::to_string(k + 1));
            ASSERT_FALSE(item.is_null()) << "document " << i << " has no F" << k + 1;
            EXPECT_EQ(item["type"], "text");
            EXPECT_EQ(item["value"].get<std::string>(), rows[i][k]) << "document " << i << ", F" << k + 1;
        }
    }
}

std::string CaseName(const ::testing::TestParamInfo<RecordCase> &param) {
    std::string name;
    for (const char *p = param.param.name; *p != 0; ++p)
        if (std::isalnum((unsigned char)*p)) name += *p;
    return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, QuotedRecords, ::testing::ValuesIn(kCases), CaseName);

} // namespace

class QuotedValues : public TabimportTest {};

/* Quoted values are typed like any other; TYPE T keeps them text. */
TEST_F(QuotedValues, AreTypedLikeOthers) {
    dir.write("data.txt", "\"12.5\",\"007\",\"2024-03-12\"\n");
    dir.write("layout.col", "QUOTE\nA: UNTIL ','\nB: UNTIL ',' TYPE T\nC: UNTIL ''\n");
    testsupport::ProgramResult r = Run({"import", "--format", "layout.col", "data.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<nlohmann::json> docs = Export();
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(Item(docs[0], "A")["type"], "number");
    EXPECT_EQ(Item(docs[0], "A")["value"], 12.5);
    EXPECT_EQ(Item(docs[0], "B")["type"], "text");
    EXPECT_EQ(Item(docs[0], "B")["value"], "007");
    EXPECT_EQ(Item(docs[0], "C")["type"], "time");
}

/* check --data marks quoted fields "..." on the record's line, shows the
 * record's line ends as controls, and lists its continuation lines. */
TEST_F(QuotedValues, CheckShowsQuotedSpansAndContinuations) {
    dir.write("data.txt", "\"a, b\",x\n\"c\nd\",y\n");
    dir.write("layout.col", "QUOTE\nA: UNTIL ','\nB: UNTIL ''\n");
    testsupport::ProgramResult r = Run({"check", "layout.col", "--data", "data.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("3 line(s) read: 0 page header, 0 page footer, 0 blank, 1 continuation, 0 not "
                         "selected, 2 document(s)"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("     1 document      \"a, b\",x\n                     \"----\" |\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("     2 document      \"c~d\",y\n                     \"---\" |\n"
                         "     3 continuation  d\",y\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\"c\\x0Ad\""), std::string::npos) << r.out;
}
