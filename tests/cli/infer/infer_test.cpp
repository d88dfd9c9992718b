/*
 * infer_test.cpp - the layout inference against real files and small
 * fixtures: for every real file, the layout its own documentation or
 * schema gives (tests/cli/infer/reference) must be recovered: the same
 * page layout, every boundary of a fixed-width layout that a blank column
 * shows, every field of a delimited one; a published schema gives its
 * columns exactly. Lines and their fates under a layout are the filter
 * module's own, read through the runner the program uses.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "cli/infer/infer_layout.h"
#include "tests/cli/infer/infer_support.h"
#include "cli/infer/schema_csv.h"
#include "cli/infer/text_scan.h"
#include "support/import_lines.h"
#include "tests/cli/cli_fixture.h"

namespace {

const std::string kHere = std::string(TABIMPORT_SOURCE_DIR) + "/tests/cli/infer/";
const std::string kRealData = "/work/shared/realdata/";

using testinfer::ReadFile;

// True for whatever stat can reach, a directory as well as a file. It decides whether the optional
// shared copies join a test, and proves that a failed run left no output behind.
bool Exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

/* ---- A format file, read the simple way the files here are written ---- */

struct RefColumn {
    std::string name;
    // Positions count from 1 and include both ends. Both stay 0 for a column that is read up to a
    // delimiter, so they mean nothing while until is set.
    uint32_t start = 0, end = 0;
    bool until = false;
    std::string delimiter;
};

// Holds a reference layout and an inferred one alike: both come out of ParseLayout, so a
// comparison sees only what the format text says. A page number of 0 means the text did not give
// it.
struct RefLayout {
    uint32_t header = 0, footer = 0, perPage = 0;
    std::vector<RefColumn> columns;
    std::string encoding = "UTF-8"; /* what the file is read in */
};

// Returns the number behind the first "word " in the line, or 0 when the word is absent. stoul
// stops at the first character that is no digit, so in "START 93 END 99" the word START gives 93
// and END gives 99. A word followed by something that is no number makes stoul throw, which fails
// the test.
uint32_t After(const std::string &line, const std::string &word) {
    size_t at = line.find(word + " ");
    return at == std::string::npos ? 0 : (uint32_t)std::stoul(line.substr(at + word.size() + 1));
}

// Goes through the text once, line by line, and keeps only page numbers and columns. The order of
// the checks matters: comments and formula lines must be gone before the search for a colon, which
// takes any remaining line with one as a column.
RefLayout ParseLayout(const std::string &text) {
    RefLayout layout;
    std::istringstream in(text);
    std::string line;
    bool formula = false;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == ';') continue;
        /* The formula's lines (FIELD X := ...) are no columns. */
        if (line.rfind("FORMULASTART", 0) == 0 || line.rfind("FORMULAEND", 0) == 0) {
            // The two words first differ at index 7: FORMULASTART has an S there and FORMULAEND an
            // E. So one test both opens and closes the block.
            formula = line[7] == 'S';
            continue;
        }
        // The ":=" of a conversion such as "FIELD ITEM_COST := ..." holds a colon, and without
        // this skip it would be added as a column.
        if (formula) continue;
        if (line.rfind("HEADERLINE", 0) == 0) {
            layout.header = After(line, "HEADERLINE");
            layout.footer = After(line, "FOOTERLINE");
            layout.perPage = After(line, "LINESPERPAGE");
            continue;
        }
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        RefColumn c;
        c.name = line.substr(0, colon);
        size_t until = line.find("UNTIL '");
        if (until != std::string::npos) {
            c.until = true;
            // "UNTIL '" is seven characters long, so until + 7 is the first character of the
            // delimiter, and the search for the closing quote starts there. For "UNTIL ';'" the
            // text between the quotes is ";".
            size_t close = line.find('\'', until + 7);
            c.delimiter = line.substr(until + 7, close - until - 7);
        } else {
            c.start = After(line, "START");
            c.end = After(line, "END");
        }
        layout.columns.push_back(c);
    }
    return layout;
}

/* ---- Lines as the module reads them under a layout ------------------- */

using testsupport::ImportLines;

struct ReadLine {
    infer::LineFate fate;
    std::string text;
};

// Runs the file through the module under the layout's page numbers and encoding and keeps every
// reported line in order, whatever its fate. Callers can therefore compare two layouts line by
// line at the same index.
std::vector<ReadLine> ModuleLines(const std::string &path, const RefLayout &layout) {
    infer::LineRun run;
    run.path = path;
    run.encoding = layout.encoding;
    run.header = (uint16_t)layout.header, run.footer = (uint16_t)layout.footer,
    run.perPage = (uint16_t)layout.perPage;
    std::vector<ReadLine> lines;
    cli::ModuleLineRunner()(run, [&](const infer::ModuleLine &l) {
        // The text is copied into a string of its own, so the list can be used after the callback
        // has returned.
        lines.push_back(ReadLine{l.fate, std::string(l.text)});
    });
    return lines;
}

/* ---- Boundaries a blank column shows ------------------------------------ */

struct Run {
    uint32_t from, to; /* 1-based, inclusive: the blank positions */
};

/* Positions blank on every data line with text on both sides on most. */
std::vector<Run> BlankRuns(const std::vector<std::vector<uint32_t>> &data) {
    size_t width = 0;
    for (const auto &chars : data) width = std::max(width, chars.size());
    // One flag for each position, set as soon as a single line has text there. Positions past the
    // end of a short line count as blank, so ragged lines do not hide a gap.
    std::vector<bool> text(width, false);
    for (const auto &chars : data)
        for (size_t p = 0; p < chars.size(); ++p)
            if (!infer::IsBlankChar(chars[p])) text[p] = true;
    std::vector<Run> runs;
    for (size_t p = 0; p < width;) {
        if (text[p]) {
            ++p;
            continue;
        }
        size_t q = p;
        while (q < width && !text[q]) ++q;
        // Counts the lines with text both before and after the gap. A gap that only a few long
        // lines cross says little about columns, so it must be shown by more than half of the
        // lines.
        size_t both = 0;
        for (const auto &chars : data) {
            bool left = false, right = false;
            for (size_t i = 0; i < p && i < chars.size(); ++i) left |= !infer::IsBlankChar(chars[i]);
            for (size_t i = q; i < chars.size(); ++i) right |= !infer::IsBlankChar(chars[i]);
            if (left && right) ++both;
        }
        // Blanks at the left margin or at the right edge separate nothing and are left out. The
        // loop works with 0-based positions from p up to but not including q, while a Run is
        // 1-based and inclusive: blanks at indexes 4 and 5 give p = 4 and q = 6, hence the run
        // 5-6.
        if (p > 0 && q < width && both * 2 > data.size()) runs.push_back(Run{(uint32_t)p + 1, (uint32_t)q});
        p = q;
    }
    return runs;
}

/* The boundary before a column that starts at `start` lies in the run
 * when the column starts on a blank of it or just after it. */
bool InRun(uint32_t start, const Run &run) { return start >= run.from && start <= run.to + 1; }

// One file under test. Its name is also the key to its reference layout, through ReferenceName.
struct RealFile {
    const char *file;
    const char *schema; /* a published schema, or nullptr */
};

// Each entry needs a copy in data/ and a layout in reference/, since the tests below open both
// without a check. Entries with a schema also take part in the schema test, and their reference
// must then match the schema's names, starts and ends exactly.
const RealFile kRealFiles[] = {
    {"readr__fwf-sample.txt", nullptr},
    {"readr__massey-rating.txt", nullptr},
    {"readr__epa78.txt", nullptr},
    {"csvkit__testfixed", "csvkit__testfixed_schema.csv"},
    {"csvkit__test_utf8_bom.csv", nullptr},
    {"csvkit__realdata__census_2000__VROUTFSJ.TXt",
     "csvkit__realdata__census_2000__determination_schema.csv"},
    {"csvkit__realdata__event-notification-rpt-lastmonth.txt", nullptr},
    {"dwd__KL_Tageswerte_Beschreibung_Stationen.txt", nullptr},
    {"gnucobol__sample_charge_report.txt", nullptr},
    {"rfc__rfc1035.txt", nullptr},
};

// The extension is dropped only when the last dot comes after the last "__", so a dot earlier in
// the name would stay. "readr__epa78.txt" leads to readr__epa78.col, and "csvkit__testfixed",
// which has no dot, simply gets .col added.
std::string ReferenceName(const std::string &file) {
    std::string base = file;
    size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot > base.rfind("__")) base = base.substr(0, dot);
    return kHere + "reference/" + base + ".col";
}

/* The copy here, and the whole file when the shared folder is there. */
std::vector<std::string> Copies(const std::string &file) {
    std::vector<std::string> paths = {kHere + "data/" + file};
    if (Exists(kRealData + file)) paths.push_back(kRealData + file);
    return paths;
}

// The result takes the way through the written format file and back instead of being read from
// InferResult directly, so an error in WriteFormatFile shows up in these tests too. ParseLayout
// does not read the encoding, which is why it is copied over separately.
RefLayout Inferred(const std::string &path, const infer::InferOptions &options = {}) {
    infer::InferResult r = infer::InferFile(path, testinfer::Options(options));
    RefLayout layout = ParseLayout(infer::WriteFormatFile(r, path));
    layout.encoding = r.encoding;
    return layout;
}

// Compares what becomes of each line under the two layouts, not the page numbers themselves:
// different numbers that treat every line alike pass.
void ExpectSamePages(const std::string &path, const RefLayout &ref, const RefLayout &got) {
    std::vector<ReadLine> want = ModuleLines(path, ref), have = ModuleLines(path, got);
    // The loop below indexes both lists with one counter, so they must have the same length. A
    // failure here leaves only this helper, and the calling test goes on.
    ASSERT_EQ(want.size(), have.size());
    size_t differ = 0, first = 0;
    // Lines that are blank under the reference are not compared, as it makes no difference whether
    // a layout skips them as blank or as part of a page header. The counter goes up only on a real
    // difference, and the first one is kept, counted from 1, for the message.
    for (size_t i = 0; i < want.size(); ++i)
        if (want[i].fate != infer::LineFate::Blank && want[i].fate != have[i].fate && differ++ == 0)
            first = i + 1;
    EXPECT_EQ(differ, 0u) << "first differing line " << first << " (HEADERLINE " << got.header
                          << " FOOTERLINE " << got.footer << " LINESPERPAGE " << got.perPage << ")";
}

// Takes the data lines as the reference selects them, so wrong pages in the inferred layout cannot
// change the evidence. A reference boundary that falls in no blank run is passed over, because the
// data gives no sign of it.
void ExpectBlankBoundaries(const std::string &path, const RefLayout &ref, const RefLayout &got) {
    std::vector<std::vector<uint32_t>> data;
    for (const ReadLine &l : ModuleLines(path, ref))
        if (l.fate == infer::LineFate::Data) data.push_back(infer::Positions(l.text, true));
    std::vector<Run> runs = BlankRuns(data);
    size_t shown = 0;
    for (size_t k = 1; k < ref.columns.size(); ++k) {
        for (const Run &run : runs) {
            if (!InRun(ref.columns[k].start, run)) continue;
            ++shown;
            bool found = false;
            // Any inferred column from the second on may satisfy the run, whatever its name. A
            // start on one of the blanks or just after them is equally good: for the run 5-6,
            // starts 5, 6 and 7 all pass.
            for (size_t j = 1; j < got.columns.size(); ++j) found |= InRun(got.columns[j].start, run);
            EXPECT_TRUE(found) << "no column starts in the blank positions " << run.from << "-" << run.to
                               << " before " << ref.columns[k].name;
        }
    }
    if (ref.columns.size() > 1) {
        EXPECT_GT(shown, 0u) << "the reference shows no boundary: the check would be empty";
    }
}

TEST(InferRealFiles, RecoversTheDocumentedLayout) {
    for (const RealFile &f : kRealFiles) {
        RefLayout ref = ParseLayout(ReadFile(ReferenceName(f.file)));
        ASSERT_FALSE(ref.columns.empty()) << f.file;
        for (const std::string &path : Copies(f.file)) {
            SCOPED_TRACE(path);
            RefLayout got = Inferred(path);
            // Both layouts must be read in the same encoding. Otherwise a character of several
            // bytes could count as one position under one of them and as several under the other.
            ref.encoding = got.encoding;
            ExpectSamePages(path, ref, got);
            // The reference's first column decides how the whole file is checked. Delimited fields
            // are compared one by one with their names, while fixed columns are only checked for
            // boundaries, since blanks in the data cannot prove an exact start or a name.
            if (ref.columns[0].until) {
                ASSERT_EQ(got.columns.size(), ref.columns.size());
                for (size_t k = 0; k < ref.columns.size(); ++k) {
                    EXPECT_TRUE(got.columns[k].until) << k;
                    EXPECT_EQ(got.columns[k].name, ref.columns[k].name);
                    EXPECT_EQ(got.columns[k].delimiter, ref.columns[k].delimiter);
                }
            } else {
                ExpectBlankBoundaries(path, ref, got);
            }
        }
    }
}

TEST(InferRealFiles, SchemaGivesItsColumnsExactly) {
    for (const RealFile &f : kRealFiles) {
        if (f.schema == nullptr) continue;
        RefLayout ref = ParseLayout(ReadFile(ReferenceName(f.file)));
        for (const std::string &path : Copies(f.file)) {
            SCOPED_TRACE(path);
            infer::InferOptions options;
            options.schema = infer::ReadSchemaFile(kHere + "data/" + f.schema);
            // The flag is set along with the schema's columns. Unlike in the test above, the
            // names, starts and ends must then match one by one, not just fall in the same gap.
            options.useSchema = true;
            RefLayout got = Inferred(path, options);
            ASSERT_EQ(got.columns.size(), ref.columns.size());
            for (size_t k = 0; k < ref.columns.size(); ++k) {
                EXPECT_EQ(got.columns[k].name, ref.columns[k].name);
                EXPECT_EQ(got.columns[k].start, ref.columns[k].start) << ref.columns[k].name;
                EXPECT_EQ(got.columns[k].end, ref.columns[k].end) << ref.columns[k].name;
            }
            ExpectSamePages(path, ref, got);
        }
    }
}

/* What infer says about the real files beyond the columns. */
TEST(InferRealFiles, EncodingTypesAndLinesThatFitNoPattern) {
    infer::InferResult dwd =
        infer::InferFile(kHere + "data/dwd__KL_Tageswerte_Beschreibung_Stationen.txt", testinfer::Options());
    EXPECT_FALSE(dwd.validUtf8);
    EXPECT_EQ(dwd.encoding, "ISO-8859-1");
    EXPECT_GT(dwd.confidence, 0);
    EXPECT_EQ(dwd.invalidLine, 5u); /* "Baden-Württemberg", after the two CR LF header lines */
    EXPECT_EQ(dwd.columns[0].type, 'T') << "station ids keep their leading zeros";
    EXPECT_NE(infer::ImportCommand(dwd, "x.col", "f.txt").find("--encoding ISO-8859-1"), std::string::npos);

    infer::InferResult charges =
        infer::InferFile(kHere + "data/gnucobol__sample_charge_report.txt", testinfer::Options());
    ASSERT_GE(charges.misfits.size(), 3u);
    EXPECT_EQ(charges.misfits[0], 9u); /* the first customer's total */
    EXPECT_EQ(charges.misfits[1], 21u);
    EXPECT_EQ(charges.formula, "SELECT @IsNumber(CUST_NO)");

    infer::InferResult rfc = infer::InferFile(kHere + "data/rfc__rfc1035.txt", testinfer::Options());
    EXPECT_EQ(rfc.formFeeds, 4u);
    ASSERT_FALSE(rfc.misfits.empty());
    EXPECT_EQ(rfc.misfits[0], 52u); /* "Mockapetris ... [Page 1]" */

    std::string eventPath = kHere + "data/csvkit__realdata__event-notification-rpt-lastmonth.txt";
    infer::InferResult events = infer::InferFile(eventPath, testinfer::Options());
    EXPECT_TRUE(events.delimited);
    EXPECT_EQ(events.longRecords, 6u);
    EXPECT_EQ(events.lines, ImportLines(ReadFile(eventPath)).size()) << "a long line is one line";
    // CR and LF each end a line, so 9 records make 18 line ends, with an empty line after each
    // record. The last of those is not counted, which leaves 17.
    EXPECT_EQ(events.lines, 17u) << "9 records with CR LF; the empty last line is none";
}

/* ---- Small fixtures --------------------------------------------------- */

class InferFixture : public ::testing::Test {
protected:
    testsupport::TempDir dir;

    // Writes the bytes unchanged, as the binary mode keeps CR, 0x1A and zero bytes, and infers
    // from them. The temporary stream is closed at the end of its statement, so the file is
    // complete before InferFile opens it. Each call replaces data.txt, which lets one test loop
    // over many cases.
    infer::InferResult Infer(const std::string &bytes, const infer::InferOptions &options = {}) {
        std::string path = dir.file("data.txt");
        std::ofstream(path, std::ios::binary) << bytes;
        return infer::InferFile(path, testinfer::Options(options));
    }
};

TEST_F(InferFixture, LineEndsAreCountedLikeTheImport) {
    struct Case {
        const char *name;
        std::string bytes;
        uint64_t lines;
        uint16_t header;
    };
    // With CR LF the four lines have three empty ones between them, which makes 7, and the two
    // header lines with the empty line after each make 4. The zero byte case needs its explicit
    // length, because a plain literal would end at that byte; 38 characters reach just past the
    // "12".
    const Case cases[] = {
        {"LF", "Name   Amount\n-----  ------\nEast   12\nWest   7\n", 4, 2},
        {"CR LF", "Name   Amount\r\n-----  ------\r\nEast   12\r\nWest   7\r\n", 7, 4},
        {"CR", "Name   Amount\r-----  ------\rEast   12\rWest   7\r", 4, 2},
        {"0x1A ends a line", std::string("Name   Amount\n-----  ------\x1A") + "East   12\nWest   7", 4, 2},
        {"a zero byte after LF goes with it", std::string("Name   Amount\n\0-----  ------\nEast   12\n", 38),
         3, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        infer::InferResult r = Infer(c.bytes);
        EXPECT_EQ(r.lines, c.lines);
        // The count is checked against a second source as well, the test support's own line
        // splitter, so the expected number in the table cannot drift from the import's rule
        // unnoticed.
        EXPECT_EQ(r.lines, ImportLines(c.bytes).size());
        EXPECT_EQ(r.headerLines, c.header);
        ASSERT_EQ(r.columns.size(), 2u);
        EXPECT_EQ(r.columns[0].name, "Name");
        EXPECT_EQ(r.columns[1].type, 'N');
    }
}

TEST_F(InferFixture, TypesAndDateOrder) {
    /* Codes, a day-first date column, an ambiguous one and mixed kinds. */
    infer::InferResult r = Infer("Code  Day         Other       Mixed\n"
                                 "0042  25/12/2020  01/02/2020  12\n"
                                 "0107  03/11/2020  02/03/2020  abc\n"
                                 "0200  13/01/2021  03/04/2020  7\n");
    ASSERT_EQ(r.columns.size(), 4u);
    EXPECT_EQ(r.columns[0].type, 'T');
    EXPECT_NE(r.columns[0].notes.at(0).find("leading zeros"), std::string::npos);
    EXPECT_EQ(r.columns[1].type, 'D');
    // 25/12/2020 and 13/01/2021 settle the order, as neither 25 nor 13 can be a month. In the
    // third column no number before the year is above 12, so it is still a date but carries a
    // note.
    EXPECT_EQ(r.dateOrder, "DMY");
    EXPECT_EQ(r.columns[2].type, 'D');
    ASSERT_FALSE(r.columns[2].notes.empty());
    EXPECT_NE(r.columns[2].notes[0].find("ambiguous"), std::string::npos);
    EXPECT_EQ(r.columns[3].type, 'T');
    EXPECT_NE(r.columns[3].notes.at(0).find("mixes"), std::string::npos);
    EXPECT_NE(infer::ImportCommand(r, "l.col", "d.txt").find("--date-order DMY"), std::string::npos);
}

/* The conventions a file's numbers and dates are written in become the
 * import's options: without them the import would keep the values as
 * texts. */
TEST_F(InferFixture, NumberAndDateConventions) {
    struct Case {
        const char *name;
        std::string bytes;
        // types holds one letter for each column, from left to right: "TND" is a text, a number
        // and a date. An empty order or separator means that infer found no need to state one.
        std::string types, order, separator;
        bool decimalComma;
    };
    const Case cases[] = {
        {"decimal commas, dates with points",
         "Ort;Temp;Tag\nKiel;12,5;24.12.2020\nUlm;-3,25;03.01.2021\nHof;7;13.02.2021\n", "TND", "DMY", ".",
         true},
        /* Three digits after the comma read as thousands as well. */
        {"a comma before three digits proves nothing", "Ort;Anzahl\nKiel;1,250\nUlm;2,500\nHof;3,750\n", "TN",
         "", "", false},
        {"a decimal point elsewhere rules decimal commas out", "A;B;C\nx;12,5;1.5\ny;3,5;2.25\nz;4,5;3.75\n",
         "TTN", "", "", false},
        {"the year first with slashes", "Item  Day\nA1    2020/12/24\nB2    2021/01/03\nC3    2021/02/13\n",
         "TD", "YMD", "", false},
        /* ISO dates are read whatever the order and the separator. */
        {"ISO dates", "Item  Day\nA1    2020-12-24\nB2    2021-01-03\nC3    2021-02-13\n", "TD", "", "",
         false},
        {"dashes with the year last", "Item  Day\nA1    24-12-2020\nB2    03-01-2021\nC3    13-02-2021\n",
         "TD", "DMY", "-", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        infer::InferResult r = Infer(c.bytes);
        std::string types;
        for (const infer::InferColumn &column : r.columns) types += column.type;
        EXPECT_EQ(types, c.types);
        EXPECT_EQ(r.dateOrder, c.order);
        EXPECT_EQ(r.dateSeparator, c.separator);
        EXPECT_EQ(r.decimalComma, c.decimalComma);
        std::string command = infer::ImportCommand(r, "l.col", "d.txt");
        // Compares two truths, so it fails in both directions: when a needed option is missing and
        // when the command names one that the data does not call for.
        EXPECT_EQ(command.find("--decimal , --thousands .") != std::string::npos, c.decimalComma) << command;
        EXPECT_EQ(command.find("--date-separator") != std::string::npos, !c.separator.empty()) << command;
    }
}

TEST_F(InferFixture, AFewValuesWithLeadingZerosMakeACodeColumn) {
    /* Postal codes of three to five digits, one of them with a leading
     * zero: as numbers "060" would become 60. */
    infer::InferResult r = Infer("zip,count\n100,4\n1020,7\n15001,2\n060,9\n20133,1\n");
    ASSERT_EQ(r.columns.size(), 2u);
    EXPECT_EQ(r.columns[0].type, 'T');
    ASSERT_FALSE(r.columns[0].notes.empty());
    EXPECT_NE(r.columns[0].notes[0].find("line 5: \"060\""), std::string::npos) << r.columns[0].notes[0];
    EXPECT_EQ(r.columns[1].type, 'N');
}

TEST_F(InferFixture, NamesBecomeValidUniqueItemNames) {
    infer::InferResult r = Infer("Amount;amount;2nd value;% share;\n1;2;3;4;\n5;6;7;8;\n");
    ASSERT_TRUE(r.delimited);
    // The delimiter at the end of each line closes the fourth field and does not open a fifth,
    // empty one.
    ASSERT_EQ(r.columns.size(), 4u);
    EXPECT_EQ(r.columns[0].name, "Amount");
    EXPECT_EQ(r.columns[1].name, "amount_2"); /* item names ignore case */
    EXPECT_EQ(r.columns[2].name, "F2nd_value");
    EXPECT_EQ(r.columns[3].name, "share");
}

TEST_F(InferFixture, Windows1252IsDetectedWithItsConfidence) {
    // The letter after \xE9 in the third word is written as \x65, because a plain "e" would be
    // read as one more digit of the escape. The bytes 0x93 and 0x94 are quotation marks in
    // windows-1252 but control characters in ISO-8859-1; the test still accepts either name.
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += "Caf\xE9 cr\xE8me br\xFBl\xE9\x65 d\xE9j\xE0 vu \x93quoted\x94 na\xEFve r\xE9sum\xE9 " +
                std::to_string(i) + "\n";
    infer::InferResult r = Infer(text);
    EXPECT_FALSE(r.validUtf8);
    EXPECT_EQ(r.invalidLine, 1u);
    EXPECT_TRUE(r.encoding == "windows-1252" || r.encoding == "ISO-8859-1") << r.encoding;
    EXPECT_GT(r.confidence, 10);
    std::string layout = infer::WriteFormatFile(r, "data.txt");
    EXPECT_NE(layout.find("confidence"), std::string::npos);
    EXPECT_TRUE(infer::IsValidUtf8(layout)) << "the format file is UTF-8 whatever the data";
}

TEST_F(InferFixture, LinesPastTheSampleAreStillCounted) {
    /* The decisions come from the first 50 lines; a total at line 900 is
     * still listed, and every line is counted. */
    std::string text;
    // A detail line is 8 + 1 + 6 + 1 + 8 = 24 characters wide. The total is right-aligned at 30,
    // so its ten characters take positions 21 to 30 and run across the end of the last column.
    for (int i = 1; i <= 1000; ++i) {
        char line[64];
        if (i == 900)
            std::snprintf(line, sizeof line, "%30s\n", "99999.00 *");
        else
            std::snprintf(line, sizeof line, "%-8s %6d %8.2f\n", ("N" + std::to_string(i % 7)).c_str(), i,
                          i * 1.5);
        text += line;
    }
    infer::InferOptions options;
    options.sampleLines = 50;
    infer::InferResult r = Infer(text, options);
    EXPECT_EQ(r.lines, 1000u);
    // A line that fits no column still counts as a data line: the total is among the 1000 and is
    // listed as a misfit besides.
    EXPECT_EQ(r.dataLines, 1000u);
    ASSERT_EQ(r.misfits.size(), 1u);
    EXPECT_EQ(r.misfits[0], 900u);
}

/* ---- The schema reader ------------------------------------------------ */

TEST(InferSchema, ReadsRealCsv) {
    struct Case {
        const char *name;
        std::string csv;
        uint32_t firstStart;
    };
    // Every case describes the same two columns, A at 1 with length 4 and B at 5. Starts counted
    // from 0 are moved up by one, so 0 and 4 become 1 and 5. The columns of the schema file are
    // found by name, whatever their order and case, and others such as "meaning" or "num" are
    // ignored.
    const Case cases[] = {
        {"LF, 1-based", "column,start,length\nA,1,4\nB,5,2\n", 1},
        {"CR only", "column,start,length\rA,1,4\rB,5,2\r", 1},
        {"CR LF, 0-based", "column,start,length\r\nA,0,4\r\nB,4,2\r\n", 1},
        {"quoted field over lines",
         "meaning,column,start,length\n\"one\nline, two\",A,1,4\n\"x\"\"y\",B,5,2\n", 1},
        {"other columns, other case, BOM", "\xEF\xBB\xBFnum,Length,START,Column\n1,4,1,A\n2,2,5,B\n", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<infer::SchemaColumn> cols = infer::ParseSchema(c.csv, "schema.csv");
        ASSERT_EQ(cols.size(), 2u);
        EXPECT_EQ(cols[0].name, "A");
        EXPECT_EQ(cols[0].start, c.firstStart);
        EXPECT_EQ(cols[0].length, 4u);
        EXPECT_EQ(cols[1].name, "B");
        EXPECT_EQ(cols[1].start, 5u);
    }
}

TEST(InferSchema, SaysWhatIsWrong) {
    struct Case {
        std::string csv;
        const char *message;
    };
    // Records are counted with the names row as the first, so a mistake in the first row of values
    // is reported as record 2.
    const Case cases[] = {
        {"name,start,length\nA,1,4\n", "must name the columns column, start and length"},
        {"column,start,length\nA,one,4\n", "record 2: start \"one\" is not a whole number"},
        {"column,start,length\nA,1\n", "record 2: it has 2 field(s)"},
        {"column,start,length\nA,1,0\n", "record 2: length is 0"},
        {"column,start,length\n", "names no column"},
    };
    for (const Case &c : cases) {
        try {
            infer::ParseSchema(c.csv, "s.csv");
            // Reached only when ParseSchema did not throw. It records the failure without leaving
            // the loop, so the remaining cases still run.
            ADD_FAILURE() << "accepted: " << c.csv;
        } catch (const infer::SchemaError &e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

/* ---- The command ------------------------------------------------------ */

class InferCommandTest : public TabimportTest {};

TEST_F(InferCommandTest, WritesALayoutTheModuleLoadsAndImports) {
    std::string data = kHere + "data/gnucobol__sample_charge_report.txt";
    testsupport::ProgramResult r = Run({"infer", data, "-o", "charges.col"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("tabimport import --format charges.col " + data), std::string::npos) << r.err;
    /* The selection keeps exactly the detail lines: it is applied, and
     * loads with the real module. */
    std::string layout = ReadFile(dir.file("charges.col"));
    EXPECT_NE(layout.find("\nSELECT @IsNumber(CUST_NO)\nFORMULAEND\n"), std::string::npos) << layout;
    /* The amounts ("$22.52") become numbers in the same block. */
    EXPECT_NE(layout.find("\nFORMULASTART\nFIELD ITEM_COST := "), std::string::npos) << layout;
    testsupport::ProgramResult check = Run({"check", "charges.col"});
    ASSERT_EQ(check.exitCode, 0) << check.err;
    EXPECT_NE(check.out.find("65 lines per page"), std::string::npos) << check.out;
    testsupport::ProgramResult import = Run({"import", "--format", "charges.col", data});
    ASSERT_EQ(import.exitCode, 0) << import.err;
    /* 62 data lines, 7 of them totals. */
    std::vector<nlohmann::json> docs = Export();
    ASSERT_EQ(docs.size(), 55u);
    EXPECT_EQ(Item(docs[0], "CUST_NAME")["value"], "J. LANGDON");
    // The value is compared as a number, not as the text "$22.52": this shows that the conversion
    // in the format file was really carried out by the import.
    EXPECT_EQ(Item(docs[0], "CHARGE")["value"], 22.52);
    EXPECT_EQ(Item(docs[3], "DISCT_AMT")["value"], 0.13) << "$.13";
}

/* A names row taken back (no column below it differs from it in kind):
 * the columns are decided again with that line, and the layout is theirs
 * alone. The quote of the first decision (quoted fields between commas)
 * once stayed in the fixed-width layout of the second, which the import
 * refuses, so infer wrote nothing. */
TEST_F(InferCommandTest, ColumnsDecidedAgainKeepNothingOfTheFirstDecision) {
    std::ofstream(dir.file("quoted.txt")) << "alpha beta\n\"x,y\",z\n";
    testsupport::ProgramResult r = Run({"infer", "quoted.txt", "-o", "quoted.col"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string layout = ReadFile(dir.file("quoted.col"));
    EXPECT_EQ(layout.find("QUOTE"), std::string::npos) << layout;
    // With the names row taken back, both lines are data and form a single column. It ends at 10,
    // the length of "alpha beta", the longer of the two.
    EXPECT_NE(layout.find(": START 1 END 10 "), std::string::npos) << layout;
    testsupport::ProgramResult check = Run({"check", "quoted.col"});
    EXPECT_EQ(check.exitCode, 0) << check.err;
}

/* infer counts lines as the module does: its count is the one the
 * import's summary gives, and the layout imports every real file. */
TEST_F(InferCommandTest, CountsLinesAsTheImportDoes) {
    for (const RealFile &f : kRealFiles) {
        SCOPED_TRACE(f.file);
        std::string data = kHere + "data/" + f.file;
        infer::InferResult inferred = infer::InferFile(data, testinfer::Options());
        std::string layout = dir.file("layout.col");
        std::ofstream(layout) << infer::WriteFormatFile(inferred, data);
        /* The command infer prints, as it prints it. */
        std::istringstream command(infer::ImportCommand(inferred, layout, data));
        std::vector<std::string> args;
        // The command is split at white space only, with no regard to quotes, so this works as
        // long as the paths in it contain no blanks.
        for (std::string word; command >> word;) args.push_back(word);
        ASSERT_EQ(args.at(0), "tabimport");
        args.erase(args.begin());
        // Run takes the arguments without the program's name, so that word is removed first. The
        // database option then goes in right after the subcommand, ahead of the options that infer
        // printed.
        args.insert(args.begin() + 1, {"--db", dir.file("db")});
        testsupport::ProgramResult r = Run(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.err.find(": " + std::to_string(inferred.lines) + " line(s) read: "), std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("U+FFFD"), std::string::npos) << r.err;
        // Every file is imported into the same path, so the database is removed to let the next
        // one start from nothing.
        std::filesystem::remove(dir.file("db"));
    }
}

/* infer reads lines and pages through the module: a module whose page
 * header is one line longer than the layout says makes infer count one
 * data line less on every page. */
TEST(InferModuleRules, AnotherPageRuleInTheModuleChangesWhatInferCounts) {
    testsupport::TempDir dir;
    std::string text;
    for (int page = 1; page <= 4; ++page) {
        text += "STOCK LIST                              PAGE " + std::to_string(page) + "\n";
        text += "ITEM        COUNT\n";
        for (int i = 0; i < 8; ++i)
            text += "W" + std::to_string(1000 + page * 10 + i) + "       " + std::to_string(100 + i) + "\n";
    }
    std::string path = dir.write("pages.txt", text);
    infer::InferResult real = infer::InferFile(path, testinfer::Options());
    // Each page has 2 header lines and 8 items, which gives 10 lines a page and 4 * 8 = 32 data
    // lines. These checks may end the test early, so they stand before the environment is changed.
    ASSERT_EQ(real.linesPerPage, 10u);
    ASSERT_EQ(real.headerLines, 2u);
    EXPECT_EQ(real.dataLines, 32u);
    const char *before = std::getenv("TABIMPORT_MODULE");
    // The value is copied before setenv, which may invalidate the pointer that getenv returned.
    // After that, the pointer is only compared with null, to tell a variable that was unset from
    // one that was empty.
    std::string saved = before != nullptr ? before : "";
    setenv("TABIMPORT_MODULE", TABFILTER_PAGE_VARIANT, 1);
    // The options are built anew, so the line runner is created with the changed variable in
    // place. The environment is put back before the results are checked, as later tests in this
    // process need the usual module.
    infer::InferResult variant = infer::InferFile(path, testinfer::Options());
    if (before != nullptr)
        setenv("TABIMPORT_MODULE", saved.c_str(), 1);
    else
        unsetenv("TABIMPORT_MODULE");
    EXPECT_EQ(variant.linesPerPage, 10u);
    EXPECT_EQ(variant.headerLines, 2u);
    // Three lines skipped on each page of 10 leave 7, and 4 * 7 = 28. The page length and the
    // header that infer decides on stay the same, and so does the total count, because the rule
    // changes a line's fate and not where lines end.
    EXPECT_EQ(variant.dataLines, 28u) << "the variant module skips three lines a page";
    EXPECT_EQ(variant.lines, real.lines);
}

TEST_F(InferCommandTest, FailuresSayWhat) {
    testsupport::ProgramResult missing = Run({"infer", "no-such-file.txt"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("cannot open no-such-file.txt"), std::string::npos) << missing.err;
    // The data file is readable and only the schema lacks its required names, so the second
    // failure can come from nothing but the schema. The output name is given to show that the
    // error comes before anything is written.
    std::ofstream(dir.file("bad.csv")) << "col,start\n";
    std::ofstream(dir.file("d.txt")) << "abc\n";
    testsupport::ProgramResult schema = Run({"infer", "d.txt", "--schema", "bad.csv", "-o", "out.col"});
    EXPECT_EQ(schema.exitCode, 1);
    EXPECT_NE(schema.err.find("column, start and length"), std::string::npos) << schema.err;
    EXPECT_FALSE(Exists(dir.file("out.col"))) << "nothing is written on a failure";
}

} // namespace
