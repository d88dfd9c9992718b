/*
 * format_loader_test.cpp - LoadColumnFormatFile over a table of small
 * files: line classes, names, kinds and position checks, file order,
 * the 1534-byte split, tab expansion, the formula, the diagnostics of
 * the line where loading stopped, and the held-block report (an earlier
 * layout is released; a failed load holds nothing).
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/module_state_access.h"
#include "hostapi/platform.h"
#include "hostapi/store.h"
#include "layout/format/format_test_support.h"
#include "support/test_files.h"

namespace {

using formattest::CaseName;
using formattest::Repeat;

struct ExpectedDef {
    uint16_t kind, start, end, width, dataType;
    uint32_t flags;
    const char *name;      /* null: no name */
    const char *delimiter; /* null: no delimiter */
};

struct LoadCase {
    const char *label;
    std::string content;
    Status status;
    std::vector<ExpectedDef> defs;
    bool expandTabs = false;
    bool formula = false;
    uint32_t diagLine = 0;
    int diagColumn = -1; /* -1: not checked */
};

std::string Binary() {
    std::string s;
    for (int r = 0; r < 8; ++r)
        for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
    return s;
}

const std::string kPad(1534 - 10, ' '); /* after a 10-byte "a: WIDTH 1" */

// clang-format off
const LoadCase kCases[] = {
    {"empty file", "", FORMAT_UNDEFINED, {}},
    {"comments and blanks", "; c\n\n   \n\t\x01\n;x: START 1 END 2\n",
     FORMAT_UNDEFINED, {}},
    {"page layout only", "HEADERLINE 4 FOOTERLINE 2 LINESPERPAGE 66\n",
     FORMAT_UNDEFINED, {}},
    {"name and type only", "Name: TYPE N\n", FORMAT_UNDEFINED, {}},
    {"blank then comment mark", "  ;note\na: WIDTH 1\n", 0,
     {{COLUMN_WIDTH, 0, 0, 1, DT_AUTO, 0, "a", nullptr}}, true},
    {"three columns in order",
     "A: START 1 END 3 TYPE T\nB: WIDTH 2\nC: UNTIL ','\n", 0,
     {{COLUMN_RANGE, 1, 3, 3, DT_TEXT, 0, "A", nullptr},
      {COLUMN_WIDTH, 0, 0, 2, DT_AUTO, 0, "B", nullptr},
      {COLUMN_UNTIL, 0, 0, 0, DT_AUTO, 0, "C", ","}},
     true},
    {"until only clears tab expansion", "R: UNTIL ','\nS: UNTIL '' TYPE D\n", 0,
     {{COLUMN_UNTIL, 0, 0, 0, DT_AUTO, 0, "R", ","},
      {COLUMN_UNTIL, 0, 0, 0, DT_DATE, 0, "S", ""}}},
    {"no name part", "START 5 WIDTH 1\n", 0,
     {{COLUMN_RANGE, 5, 5, 1, DT_AUTO, 0, nullptr, nullptr}}, true},
    {"colon first", "  : WIDTH 2\n", 0,
     {{COLUMN_WIDTH, 0, 0, 2, DT_AUTO, 0, nullptr, nullptr}}, true},
    {"name ends at blank", "Last Name: START 1 END 20\n", 0,
     {{COLUMN_RANGE, 1, 20, 20, DT_AUTO, 0, "Last", nullptr}}, true},
    {"skipped column", "(gap): WIDTH 3\n", 0,
     {{COLUMN_WIDTH, 0, 0, 3, DT_AUTO, COLUMN_SKIP, "(gap)", nullptr}}, true},
    {"keyword text in a name", "END: WIDTH 4\n", 0,
     {{COLUMN_WIDTH, 0, 0, 4, DT_AUTO, 0, "END", nullptr}}, true},
    {"malformed bytes in a name", "\xFF\xFE: START 1 END 3\n", 0,
     {{COLUMN_RANGE, 1, 3, 3, DT_AUTO, 0, "\xFF\xFE", nullptr}}, true},
    {"start end equal", "a: START 10 END 10\n", 0,
     {{COLUMN_RANGE, 10, 10, 1, DT_AUTO, 0, "a", nullptr}}, true},
    {"start with width", "a: START 10 WIDTH 5\n", 0,
     {{COLUMN_RANGE, 10, 14, 5, DT_AUTO, 0, "a", nullptr}}, true},
    {"end replaces width", "a: START 1 WIDTH 4 END 10\n", 0,
     {{COLUMN_RANGE, 1, 10, 10, DT_AUTO, 0, "a", nullptr}}, true},
    {"start 0 and width 0", "a: START 0 END 5\nb: WIDTH 0\n", 0,
     {{COLUMN_RANGE, 0, 5, 6, DT_AUTO, 0, "a", nullptr},
      {COLUMN_WIDTH, 0, 0, 0, DT_AUTO, 0, "b", nullptr}},
     true},
    {"start after end", "a: WIDTH 1\na: START 10 END 5\n",
     FORMAT_INVALID_POSITION, {}, false, false, 2, 0},
    {"start alone", "a: START 10\n", FORMAT_INVALID_POSITION, {}, false, false, 1},
    {"end alone", "END 10\n", FORMAT_INVALID_POSITION, {}, false, false, 1},
    {"width and end", "WIDTH 5 END 9\n", FORMAT_INVALID_POSITION, {}, false,
     false, 1},
    {"keyword fault has a column", "a: START 1 UNTIL ','\n",
     FORMAT_CONFLICTING_KEYWORD, {}, false, false, 1, 12},
    {"split line", "a: WIDTH 1" + kPad + "b: WIDTH 4\n", 0,
     {{COLUMN_WIDTH, 0, 0, 1, DT_AUTO, 0, "a", nullptr},
      {COLUMN_WIDTH, 0, 0, 4, DT_AUTO, 0, "b", nullptr}},
     true},
    {"split line keeps its number", "x: WIDTH 1\na: WIDTH 1" + kPad + "END 3\n",
     FORMAT_INVALID_POSITION, {}, false, false, 2},
    {"CR LF lines", "a: WIDTH 1\r\nb: WIDTH 2\r\n\r\nc: START x\r\n",
     FORMAT_INVALID_POSITION, {}, false, false, 4, 4},
    {"lone CR", "a: WIDTH 1\rb: START 1 END x\n", FORMAT_INVALID_POSITION, {},
     false, false, 2},
    {"block never ends", "a: WIDTH 3\nFORMULASTART\nx\n",
     FORMAT_FORMULA_NOT_ENDED, {}},
    {"block never ends, long", "a: WIDTH 3\nFORMULASTART\n" + Repeat("y\n\n", 30000),
     FORMAT_FORMULA_NOT_ENDED, {}},
    {"formula too long", "a: WIDTH 3\nFORMULASTART\n" + Repeat(std::string(1500, 'z') + "\n", 50),
     ERR_FORMULA_TOO_LONG, {}, false, false, 2 + 44},
    {"block opened on the last line", "FORMULASTART\n", FORMAT_FORMULA_NOT_ENDED, {}},
    {"open block outweighs a fault on its line",
     "a: WIDTH 1\nb: START 5 END 2 FORMULASTART\n", FORMAT_FORMULA_NOT_ENDED, {},
     false, false, 2},
    {"end without start", "a: WIDTH 1\nFORMULAEND\n", FORMAT_CONFLICTING_KEYWORD,
     {}, false, false, 2, 1},
    {"formula", "a: WIDTH 1\nFORMULASTART\nSELECT 1\nFORMULAEND\n", 0,
     {{COLUMN_WIDTH, 0, 0, 1, DT_AUTO, 0, "a", nullptr}}, true, true},
    {"definition line opens the block",
     "a: WIDTH 1 FORMULASTART\nSELECT 1\nFORMULAEND junk\nb: WIDTH 2\n", 0,
     {{COLUMN_WIDTH, 0, 0, 1, DT_AUTO, 0, "a", nullptr},
      {COLUMN_WIDTH, 0, 0, 2, DT_AUTO, 0, "b", nullptr}},
     true, true},
    {"formula lines keep their colons",
     "a: WIDTH 1\nFORMULASTART\nb := \"x:y\";\n\n;c\nSELECT b = \"x:y\"\nFORMULAEND\n", 0,
     {{COLUMN_WIDTH, 0, 0, 1, DT_AUTO, 0, "a", nullptr}}, true, true},
    {"formula released after a later fault",
     "a: WIDTH 1\nFORMULASTART\nSELECT 1\nFORMULAEND\nb: START 3\n",
     FORMAT_INVALID_POSITION, {}, false, false, 5},
    /* Its first line holds a zero byte: a fault of that line. */
    {"binary file", Binary(), ERR_ZERO_BYTE, {}, false, false, 1, 1},
    {"one 100 KB line", std::string(100000, 'x'), FORMAT_UNDEFINED, {}},
};
// clang-format on

void PrintTo(const LoadCase &c, std::ostream *os) { *os << c.label; }

class FormatLoaderTable : public formattest::FileLoadTest<LoadCase> {
protected:
    void SetUp() override {
        FileLoadTest::SetUp();
        // An earlier layout with a fixed-position column: the load must
        // release it and decide tab expansion afresh.
        ASSERT_EQ(Load("old: START 1 END 2\n"), 0);
        ASSERT_EQ(columnLayout.count, 1);
        ASSERT_TRUE(importJob.flags & SF_EXPANDTABS);
    }
};

std::string Text(const char *p) { return p ? std::string(p) : std::string("(none)"); }

TEST_P(FormatLoaderTable, File) {
    const LoadCase &c = GetParam();
    EXPECT_EQ(Load(c.content), c.status);
    EXPECT_EQ(columnLayout.count, c.defs.size());
    const ColumnDef *def = columnLayout.head;
    const ColumnDef *prev = nullptr;
    for (const ExpectedDef &e : c.defs) {
        ASSERT_NE(def, nullptr);
        EXPECT_EQ(def->prev, prev);
        EXPECT_EQ(def->kind, e.kind);
        EXPECT_EQ(def->start, e.start);
        EXPECT_EQ(def->end, e.end);
        EXPECT_EQ(def->width, e.width);
        EXPECT_EQ(def->dataType, e.dataType);
        EXPECT_EQ(def->flags, e.flags);
        EXPECT_EQ(Text(def->name), Text(e.name));
        EXPECT_EQ(def->nameLength, e.name ? std::string(e.name).size() : 0u);
        EXPECT_EQ(Text(def->delimiter), Text(e.delimiter));
        EXPECT_EQ(def->delimiterLength, e.delimiter ? std::string(e.delimiter).size() : 0u);
        prev = def;
        def = def->next;
    }
    EXPECT_EQ(def, nullptr);
    EXPECT_EQ((importJob.flags & SF_EXPANDTABS) != 0, c.expandTabs);
    EXPECT_EQ(importJob.formula != 0, c.formula);
    EXPECT_EQ(formatLoadDiagnostics.lineNumber, c.diagLine);
    if (c.diagColumn >= 0) {
        EXPECT_EQ(formatLoadDiagnostics.column, static_cast<uint32_t>(c.diagColumn));
    }
    if (c.status != 0) {
        // Nothing of the failed load nor of the earlier layout is held.
        EXPECT_EQ(HostMemHeldSince(mark_, nullptr, nullptr), 0u);
    } else {
        ReleaseModuleLayout();
        EXPECT_EQ(HostMemHeldSince(mark_, nullptr, nullptr), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, FormatLoaderTable, ::testing::ValuesIn(kCases), CaseName<LoadCase>);

class FormatLoader : public FormatLoaderTable {};

// Page-layout values are stored as they are read and stay when the file is
// rejected afterwards.
TEST_F(FormatLoader, PageLayoutStaysAfterRejection) {
    EXPECT_EQ(Load("HEADERLINE 4 FOOTERLINE 2 LINESPERPAGE 66\n"), FORMAT_UNDEFINED);
    EXPECT_EQ(importJob.headerLines, 4);
    EXPECT_EQ(importJob.footerLines, 2);
    EXPECT_EQ(importJob.linesPerPage, 66);
}

// The line kept for diagnostics is cut at a character boundary, and the
// column counts characters.
TEST_F(FormatLoader, DiagnosticsOfALongMultibyteLine) {
    std::string name = Repeat("\xC3\xA9", 500); /* 500 characters, 1000 bytes */
    EXPECT_EQ(Load("ok: WIDTH 1\n" + name + ": START 1 UNTIL 'x'\n"), FORMAT_CONFLICTING_KEYWORD);
    EXPECT_EQ(formatLoadDiagnostics.lineNumber, 2u);
    EXPECT_EQ(formatLoadDiagnostics.column, 500u + 3 + 8);
    std::string kept = formatLoadDiagnostics.lineText;
    EXPECT_EQ(kept, name.substr(0, 254));
    EXPECT_EQ(HostMemHeldSince(mark_, nullptr, nullptr), 0u);

    // A long name of its own is kept whole.
    EXPECT_EQ(Load(name + ": WIDTH 3\n"), 0);
    ASSERT_NE(columnLayout.head, nullptr);
    EXPECT_EQ(columnLayout.head->nameLength, name.size());
    EXPECT_EQ(std::string(columnLayout.head->name), name);
    EXPECT_EQ(formatLoadDiagnostics.lineNumber, 0u);
    EXPECT_EQ(formatLoadDiagnostics.lineText[0], '\0');
}

TEST_F(FormatLoader, TenThousandDefinitions) {
    std::string content;
    for (int i = 0; i < 10000; ++i) content += "f" + std::to_string(i) + ": WIDTH 2\n";
    EXPECT_EQ(Load(content), 0);
    EXPECT_EQ(columnLayout.count, 10000);
    int n = 0;
    const ColumnDef *last = nullptr;
    for (const ColumnDef *d = columnLayout.head; d; d = d->next, ++n) last = d;
    EXPECT_EQ(n, 10000);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(std::string(last->name), "f9999");
}

// The layout's count is 16 bits: a file with more definitions is refused
// rather than left with a count that no longer matches its list.
TEST_F(FormatLoader, TooManyDefinitions) {
    std::string content = Repeat("W: WIDTH 1\n", 65536);
    EXPECT_EQ(Load(content), ERR_TOO_MANY_COLUMNS);
    EXPECT_EQ(columnLayout.count, 0);
    EXPECT_EQ(columnLayout.head, nullptr);
    EXPECT_EQ(formatLoadDiagnostics.lineNumber, 65536u);
    EXPECT_EQ(HostMemHeldSince(mark_, nullptr, nullptr), 0u);
}

// When the reader cannot be allocated, nothing at all has changed.
TEST_F(FormatLoader, ReaderAllocationFailureTouchesNothing) {
    const ColumnDef *before = columnLayout.head;
    HostFaultSet("MemAllocHandle", 1, ERR_MEMORY, 0);
    EXPECT_EQ(Load("a: UNTIL ','\n"), ERR_MEMORY);
    HostFaultClear();
    EXPECT_EQ(columnLayout.head, before);
    EXPECT_EQ(columnLayout.count, 1);
    EXPECT_TRUE(importJob.flags & SF_EXPANDTABS);
}

// Every allocation and every read of a load can fail: each failure comes
// back as the host gave it, with the layout empty and nothing held.
TEST_F(FormatLoader, EveryFailureReleasesEverything) {
    const std::string content = "HEADERLINE 1\nA: START 1 END 3\nB: UNTIL ';'\nFORMULASTART\nSELECT 1\n"
                                "FORMULAEND\nC: WIDTH 2 TYPE N\n";
    for (const char *service : {"alloc", "FileRead", "MemLock"}) {
        // Start from an empty layout: a failure to allocate or lock the
        // reader leaves the layout as it was.
        ReleaseModuleLayout();
        mark_ = HostMemMark();
        for (uint32_t nth = 1;; ++nth) {
            HostFaultSet(service, nth, 0, 0);
            Status status = Load(content);
            bool hit = HostFaultCalls(service) >= nth;
            HostFaultClear();
            if (!hit) {
                EXPECT_EQ(status, 0) << service << " " << nth;
                EXPECT_EQ(columnLayout.count, 3);
                break;
            }
            EXPECT_NE(status, 0) << service << " " << nth;
            EXPECT_EQ(columnLayout.count, 0) << service << " " << nth;
            EXPECT_EQ(importJob.formula, 0u) << service << " " << nth;
            EXPECT_EQ(HostMemHeldSince(mark_, nullptr, nullptr), 0u) << service << " " << nth;
            ASSERT_LT(nth, 200u);
        }
    }
}

// A read that fails while the formula block is open gives 7432, which
// outweighs every other status; outside the block the reader's status
// comes back. Both files are longer than one 1536-byte chunk, so that the
// second read fails after the first chunk has been handled.
TEST_F(FormatLoader, ReadFailureInsideAndOutsideTheBlock) {
    struct {
        const char *label;
        std::string content;
        Status status;
    } cases[] = {
        {"inside", "a: WIDTH 1\nFORMULASTART\n" + Repeat("SELECT 1;\n", 300) + "FORMULAEND\n",
         FORMAT_FORMULA_NOT_ENDED},
        {"outside", "a: WIDTH 1\nFORMULASTART\nSELECT 1\nFORMULAEND\n" + Repeat("b: WIDTH 2\n", 300),
         ERR_FILE_READ},
    };
    for (const auto &c : cases) {
        HostFaultSet("FileRead", 2, ERR_FILE_READ, 0);
        Status status = Load(c.content);
        uint32_t reads = HostFaultCalls("FileRead");
        HostFaultClear();
        EXPECT_GE(reads, 2u) << c.label;
        EXPECT_EQ(status, c.status) << c.label;
        EXPECT_EQ(columnLayout.count, 0) << c.label;
        EXPECT_EQ(importJob.formula, 0u) << c.label;
        EXPECT_EQ(HostMemHeldSince(mark_, nullptr, nullptr), 0u) << c.label;
    }
}

// A formula without a value (only assignments, or nothing) is compiled a
// second time with ";1" appended; other compile errors come back at once.
TEST_F(FormatLoader, FormulaRetryWithSelectAll) {
    struct {
        const char *body;
        Status status;
        uint32_t compiles;
    } cases[] = {
        {"SELECT 1\n", 0, 1},
        {"FIELD t := 1\n", 0, 2},
        {"a := 1;\nFIELD t := a\n", 0, 2},
        {"", 0, 2},
        {"SELECT (1\n", ERR_FORMULA_UNBALANCED, 1},
        {"FIELD t := (1\n", ERR_FORMULA_UNBALANCED, 1},
    };
    for (const auto &c : cases) {
        HostFaultSet("FormulaCompile", 0, 0, 0); // counts the calls only
        Status status = Load(std::string("a: WIDTH 1\nFORMULASTART\n") + c.body + "FORMULAEND\n");
        uint32_t calls = HostFaultCalls("FormulaCompile");
        HostFaultClear();
        EXPECT_EQ(status, c.status) << c.body;
        EXPECT_EQ(calls, c.compiles) << c.body;
        EXPECT_EQ(importJob.formula != 0, c.status == 0) << c.body;
        if (c.status != 0) {
            EXPECT_EQ(formatLoadDiagnostics.lineNumber, 3u + (*c.body ? 1 : 0));
            EXPECT_EQ(HostMemHeldSince(mark_, nullptr, nullptr), 0u) << c.body;
        }
    }
}

// The compiled formula of the retry selects every document.
TEST_F(FormatLoader, RetriedFormulaSelects) {
    ASSERT_EQ(Load("a: WIDTH 1\nFORMULASTART\nFIELD t := 1\nFORMULAEND\n"), 0);
    ASSERT_NE(importJob.formula, 0u);
    DbHandle db = 0;
    ASSERT_EQ(DbOpen(dir_.file("select.db").c_str(), DB_OPEN_CREATE, &db), 0);
    DocHandle doc = 0;
    ASSERT_EQ(DocCreate(db, &doc), 0);
    const void *code = MemLock(importJob.formula);
    FormulaContext context = 0;
    ASSERT_EQ(FormulaComputeStart(0, code, &context), 0);
    Status s = FormulaEvaluate(context, 0, doc, 0);
    int32_t selected = 0;
    if (s == 0) {
        EXPECT_EQ(FormulaGetResult(context, 0, &selected, nullptr, nullptr, nullptr, nullptr), 0);
    }
    FormulaComputeStop(context);
    MemUnlock(importJob.formula);
    DocClose(doc);
    DbClose(db);
    ASSERT_EQ(s, 0);
    EXPECT_NE(selected, 0);
}

} // namespace
