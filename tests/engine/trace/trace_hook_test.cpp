/*
 * trace_hook_test.cpp - the import run's trace hook: on a small paginated
 * fixture, every line's number, page, fate and field spans as the hook
 * sees them, the saved document's note id, the fates of recomputation
 * and of a stopped run, and the same documents with and without a hook.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/module_state_access.h"
#include "entry/module_exports.h"
#include "hostapi/platform.h"
#include "hostapi/store.h"
#include "support/module_host.h"

using namespace testsupport;

namespace {

struct Span {
    uint32_t column, flags, first, last;
    uint16_t itemType;
    bool operator==(const Span &) const = default;
};

struct Seen {
    uint32_t line, page, pageLine, fate;
    uint64_t offset;
    Status status;
    uint32_t noteId; /* of the saved document, else 0 */
    std::string text;
    std::vector<Span> spans;
};

void Record(void *context, const TabularLineTrace *t) {
    auto *seen = static_cast<std::vector<Seen> *>(context);
    Seen s{t->lineNumber,
           t->page,
           t->pageLine,
           t->fate,
           t->fileOffset,
           t->status,
           t->document != 0 ? DocNoteId(t->document) : 0,
           std::string(t->text, t->textLength),
           {}};
    EXPECT_EQ(t->size, sizeof(TabularLineTrace));
    EXPECT_EQ(t->text[t->textLength], '\0');
    for (uint32_t i = 0; i < t->fieldCount; i++) {
        const TabularFieldSpan *f = TabularFieldAt(t, i);
        s.spans.push_back({f->column, f->flags, f->first, f->last, f->itemType});
    }
    seen->push_back(s);
}

class TraceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(bench_.Begin(), 0);
        TabularSetTraceHook(Record, &seen_);
    }
    void TearDown() override {
        TabularSetTraceHook(nullptr, nullptr);
        bench_.End();
    }
    /* Code at 1-3, Name up to a comma, the selection formula leaves out
     * Bob; pages of 5 lines, one header and one footer line each. */
    void PaginatedLayout() {
        AppendRange(1, 3, "Code");
        AppendUntil(",", "Name", DT_TEXT);
        importJob.formula = CompileFormula("SELECT Name != \"Bob\"");
        ASSERT_NE(importJob.formula, 0u);
        importJob.flags = SF_EXPANDTABS;
        importJob.headerLines = 1;
        importJob.footerLines = 1;
        importJob.linesPerPage = 5;
    }

    ImportBench bench_;
    std::vector<Seen> seen_;
};

const char kPaginated[] = "HEADER\n"     /* 1: page 1 header */
                          "001Alice,x\n" /* 2: saved as note 1 */
                          "   \n"        /* 3: blank */
                          "XXXBob,\n"    /* 4: not selected */
                          "FOOTER\n"     /* 5: page 1 footer */
                          "HEADER 2\n"   /* 6: page 2 header */
                          "002Carol\n"   /* 7: saved, Name left out */
                          "0\t4Eve,\n";  /* 8: saved; tab expanded */

TEST_F(TraceTest, ListsEachLinesFateOnAPaginatedFixture) {
    PaginatedLayout();
    ASSERT_EQ(bench_.ImportText(kPaginated), 0);

    constexpr uint32_t kStoredText = TABULAR_FIELD_STORED;
    struct Expected {
        uint32_t page, pageLine, fate, noteId;
        const char *text;
        std::vector<Span> spans;
    } expected[] = {
        {1, 1, TABULAR_LINE_PAGE_HEADER, 0, "HEADER", {}},
        {1,
         2,
         TABULAR_LINE_SAVED,
         1,
         "001Alice,x",
         {{1, kStoredText, 1, 3, ITEM_NUMBER}, {2, kStoredText, 4, 8, ITEM_TEXT}}},
        {1, 3, TABULAR_LINE_BLANK, 0, "   ", {}},
        {1,
         4,
         TABULAR_LINE_NOT_SELECTED,
         0,
         "XXXBob,",
         {{1, kStoredText, 1, 3, ITEM_TEXT}, {2, kStoredText, 4, 6, ITEM_TEXT}}},
        {1, 5, TABULAR_LINE_PAGE_FOOTER, 0, "FOOTER", {}},
        {2, 1, TABULAR_LINE_PAGE_HEADER, 0, "HEADER 2", {}},
        {2,
         2,
         TABULAR_LINE_SAVED,
         2,
         "002Carol",
         {{1, kStoredText, 1, 3, ITEM_NUMBER}, {2, TABULAR_FIELD_MISSING_DELIMITER, 4, 3, 0}}},
        /* The text after tab expansion: the tab's blanks run up to the
         * stop, and "4" is at column 8. */
        {2,
         3,
         TABULAR_LINE_SAVED,
         3,
         "0      4Eve,",
         {{1, kStoredText, 1, 3, ITEM_NUMBER}, {2, kStoredText, 4, 11, ITEM_TEXT}}},
    };
    ASSERT_EQ(seen_.size(), std::size(expected)) << "the empty line that ends the file is not traced";
    for (size_t i = 0; i < seen_.size(); i++) {
        SCOPED_TRACE("line " + std::to_string(i + 1));
        const Seen &s = seen_[i];
        const Expected &e = expected[i];
        EXPECT_EQ(s.line, i + 1);
        EXPECT_EQ(s.page, e.page);
        EXPECT_EQ(s.pageLine, e.pageLine);
        EXPECT_EQ(s.fate, e.fate);
        EXPECT_EQ(s.status, 0);
        EXPECT_EQ(s.noteId, e.noteId);
        EXPECT_EQ(s.text, e.text);
        EXPECT_EQ(s.spans, e.spans);
    }
    EXPECT_EQ(bench_.Saved().size(), 3u);
}

TEST_F(TraceTest, TheHookOnlyWatches) {
    PaginatedLayout();
    ASSERT_EQ(bench_.ImportText(kPaginated), 0);
    std::vector<DocumentRecord> traced = bench_.Saved();
    ASSERT_EQ(traced.size(), 3u);

    TabularSetTraceHook(nullptr, nullptr);
    seen_.clear();
    ASSERT_EQ(bench_.Restart(), 0);
    PaginatedLayout();
    ASSERT_EQ(bench_.ImportText(kPaginated), 0);
    EXPECT_TRUE(seen_.empty()) << "a removed hook is not called";
    std::vector<DocumentRecord> plain = bench_.Saved();
    ASSERT_EQ(plain.size(), traced.size());
    for (size_t i = 0; i < plain.size(); i++) {
        ASSERT_EQ(plain[i].size(), traced[i].size());
        for (size_t k = 0; k < plain[i].size(); k++) {
            EXPECT_EQ(plain[i][k].name, traced[i][k].name);
            EXPECT_EQ(plain[i][k].type, traced[i][k].type);
            EXPECT_EQ(plain[i][k].value, traced[i][k].value);
        }
    }
}

TEST_F(TraceTest, WidthSkipAndPageBreakLines) {
    /* Without footer lines a form feed among a line's leading blanks
     * starts a new page with the next line. */
    AppendWidth(2, "A");
    AppendWidth(3, "(gap)", DT_AUTO, COLUMN_SKIP);
    AppendWidth(4, "B");
    ASSERT_EQ(bench_.ImportText("ab...cdef\n\f\nxy\n"), 0);
    ASSERT_EQ(seen_.size(), 3u);
    EXPECT_EQ(seen_[0].fate, TABULAR_LINE_SAVED);
    EXPECT_EQ(seen_[0].spans, (std::vector<Span>{{1, TABULAR_FIELD_STORED, 1, 2, ITEM_TEXT},
                                                 {2, TABULAR_FIELD_SKIPPED, 3, 5, 0},
                                                 {3, TABULAR_FIELD_STORED, 6, 9, ITEM_TEXT}}));
    EXPECT_EQ(seen_[1].fate, TABULAR_LINE_BLANK);
    EXPECT_EQ(seen_[1].page, 1u);
    EXPECT_EQ(seen_[1].text, "\x0f\x2c") << "the form feed as the page-break character";
    EXPECT_EQ(seen_[2].page, 2u);
    EXPECT_EQ(seen_[2].pageLine, 1u);
    /* A field beyond the line's end is empty: last = first - 1. */
    EXPECT_EQ(seen_[2].spans, (std::vector<Span>{{1, TABULAR_FIELD_STORED, 1, 2, ITEM_TEXT},
                                                 {2, TABULAR_FIELD_SKIPPED, 3, 2, 0},
                                                 {3, TABULAR_FIELD_STORED, 6, 5, ITEM_TEXT}}));
}

TEST_F(TraceTest, RecomputationFailuresNoItemsAndAStoppedRun) {
    FormFieldDef field = {"C", ITEM_TEXT, FORM_FIELD_COMPUTED, "\"calc\"", nullptr, nullptr};
    ASSERT_EQ(DbFormDefine(bench_.db, "Memo", &field, 1, 0), 0);
    AppendRange(1, 1, "F", DT_TEXT);
    AppendUntil(";", "G", DT_TEXT);
    TextCopy(importJob.formName, "Memo");
    importJob.flags = SF_CALCFIELDS;
    HostFaultSet("EditorCopyAndRefreshNote", 2, ERR_MEMORY, 0);
    InstallMessageRecorder(0x012A); /* stop at a missing delimiter */
    Status status = bench_.ImportText("a;\nb;\nc;\nd\ne;\n");
    EXPECT_EQ(status, 0x9D16);
    ASSERT_EQ(seen_.size(), 4u);
    EXPECT_EQ(seen_[0].fate, TABULAR_LINE_SAVED);
    EXPECT_EQ(seen_[1].fate, TABULAR_LINE_SAVED_NOT_RECOMPUTED);
    EXPECT_EQ(seen_[1].status, ERR_MEMORY);
    EXPECT_EQ(seen_[1].noteId, 2u);
    EXPECT_EQ(seen_[2].fate, TABULAR_LINE_SAVED);
    EXPECT_EQ(seen_[3].fate, TABULAR_LINE_STOPPED);
    EXPECT_EQ(seen_[3].status, 0x9D16);
    EXPECT_EQ(seen_[3].noteId, 0u);
    EXPECT_EQ(seen_[3].spans, (std::vector<Span>{{1, TABULAR_FIELD_STORED, 1, 1, ITEM_TEXT},
                                                 {2, TABULAR_FIELD_MISSING_DELIMITER, 2, 1, 0}}));

    /* No formula and no stored item: the document is not kept. */
    seen_.clear();
    ASSERT_EQ(bench_.Restart(), 0);
    TabularSetTraceHook(Record, &seen_);
    AppendUntil(";", "G", DT_TEXT);
    ASSERT_EQ(bench_.ImportText("no delimiter\n"), 0);
    ASSERT_EQ(seen_.size(), 1u);
    EXPECT_EQ(seen_[0].fate, TABULAR_LINE_NO_ITEMS);
}

/* Each line's place in the file is where its bytes start: after the line
 * end before it, whatever that end was (CR, LF, 0x1A, LF with a zero
 * byte), after a byte order mark's line, after the rest of a cut line and
 * across the reader's chunks. The fixture is put together line by line,
 * so the offsets are the sums of the pieces before. */
TEST_F(TraceTest, GivesWhereEachLineStartsInTheFile) {
    const std::string pieces[] = {
        std::string("\xEF\xBB\xBF") + "abc\n", /* a byte order mark before the first line */
        "def\r",                 /* CR LF: a line and ... */
        "\n",                    /* ... an empty one */
        std::string("gh\n\0", 4), /* the zero byte goes with the line end */
        std::string(2000, 'x') + "\n", /* cut at the longest line, across a chunk */
        "ijk\x1A",              /* 0x1A ends a line */
        "lmn\n",
    };
    std::string text;
    std::vector<uint64_t> starts;
    for (const std::string &piece : pieces) {
        starts.push_back(text.size());
        text += piece;
    }
    AppendRange(1, 3, "Code", DT_TEXT);
    TabularSetLongLines(TABULAR_LONG_LINES_TRUNCATE);
    Status status = bench_.ImportText(text);
    TabularSetLongLines(TABULAR_LONG_LINES_STOP);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(seen_.size(), starts.size());
    for (size_t i = 0; i < seen_.size(); i++) {
        SCOPED_TRACE("line " + std::to_string(i + 1));
        EXPECT_EQ(seen_[i].offset, starts[i]);
    }
}

} // namespace
