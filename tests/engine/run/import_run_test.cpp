/*
 * import_run_test.cpp - the import run through TabularViewImport, on
 * small fixture files with layouts built here, a real database and the
 * host's formula compiler: pagination, fields, missing delimiters,
 * selection, "$REF" and "Form", saving and its failures, and releasing
 * the layout.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/module_state_access.h"
#include "entry/module_exports.h"
#include "hostapi/dialogs.h"
#include "hostapi/platform.h"
#include "hostapi/store.h"
#include "layout/column_layout.h"
#include "resources/message_ids.h"
#include "support/module_host.h"
#include "support/test_files.h"

using namespace testsupport;

namespace {
// Holds one entry for each DocUpdate call in this program, in call order. The tests' own saves,
// such as the one in SaveParent, are recorded along with those of the run.
std::vector<uint16_t> gSaveFlags;
std::vector<std::string> gCountTexts;
} // namespace

/* Record the save flags and the progress count texts the run uses, then
 * let the host's own services do their work. */
extern "C" Status DocUpdate(DocHandle document, uint16_t flags) {
    using Proc = Status (*)(DocHandle, uint16_t);
    // RTLD_NEXT looks past this definition to the next one in library search order. Calling
    // DocUpdate by name here would recurse. The static keeps the address, so the lookup happens
    // once.
    static Proc real = reinterpret_cast<Proc>(dlsym(RTLD_NEXT, "DocUpdate"));
    // Recorded before the call, so a save that then fails leaves its flags here too.
    gSaveFlags.push_back(flags);
    return real(document, flags);
}

extern "C" Status UIXProgressSetText(ProgressHandle progress, const char *line1, const char *line2) {
    using Proc = Status (*)(ProgressHandle, const char *, const char *);
    static Proc real = reinterpret_cast<Proc>(dlsym(RTLD_NEXT, "UIXProgressSetText"));
    // A null second line is skipped, because a std::string can't be built from a null pointer. An
    // empty gCountTexts therefore means that no second line was set.
    if (line2 != nullptr) gCountTexts.push_back(line2);
    return real(progress, line1, line2);
}

namespace {

// Fixture shared by the tests below: each one sets up importJob and the column layout, calls Run
// with the file's text, then reads the database back through Saved or Values.
class RunTest : public ::testing::Test {
protected:
    // Runs once per test, not once per table case. The records are cleared after Begin, so nothing
    // the start-up does stays in them; a test that looks at gCountTexts case by case clears it
    // again in its loop.
    void SetUp() override {
        ASSERT_EQ(bench_.Begin(), 0);
        gSaveFlags.clear();
        gCountTexts.clear();
    }
    void TearDown() override { bench_.End(); }

    // The flags here belong to the call itself, such as TVI_RELEASELAYOUT. The SF_ flags are a
    // separate set, which tests store in importJob.flags beforehand.
    Status Run(const std::string &content, uint32_t flags = 0) { return bench_.ImportText(content, flags); }
    std::vector<DocumentRecord> Saved() { return bench_.Saved(); }
    // Returns one entry per saved document, in the order Saved gives them. A document without the
    // item still takes its place, as an empty string, so positions match documents;
    // FailedFormLookupAddsNoFormName relies on this.
    std::vector<std::string> Values(const std::string &name) {
        std::vector<std::string> values;
        for (const DocumentRecord &d : Saved()) values.push_back(ItemText(d, name));
        return values;
    }

    ImportBench bench_;
};

// Both bounds are included and the last line is terminated too: Lines(1, 3) gives "l1\nl2\nl3\n".
// A from greater than to gives an empty string.
std::string Lines(int from, int to, const char *prefix = "l") {
    std::string s;
    for (int i = from; i <= to; ++i) s += prefix + std::to_string(i) + "\n";
    return s;
}

// The counterpart of Lines for expectations: Named({3, 4}) gives "l3" and "l4", without line ends.
std::vector<std::string> Named(std::initializer_list<int> numbers) {
    std::vector<std::string> v;
    for (int n : numbers) v.push_back("l" + std::to_string(n));
    return v;
}

/* ---- Pagination ------------------------------------------------------------ */

struct PageCase {
    const char *title;
    std::string content;
    // Copied into the importJob fields of the same meaning. A perPage of 0 means the input has no
    // pages, so the header is skipped once only.
    uint16_t header, footer, perPage;
    std::vector<std::string> kept;
};

TEST_F(RunTest, Pagination) {
    const std::vector<PageCase> cases = {
        {"headers 2, footers 1, 10 lines per page", Lines(1, 25), 2, 1, 10,
         Named({3, 4, 5, 6, 7, 8, 9, 13, 14, 15, 16, 17, 18, 19, 23, 24, 25})},
        {"headers 3, no pages", Lines(1, 8), 3, 0, 0, Named({4, 5, 6, 7, 8})},
        {"lines per page equal to footer lines", Lines(1, 9), 0, 3, 3, {}},
        {"CR LF: empty lines count", "a\r\nb\r\nc\r\n", 2, 0, 0, {"b", "c"}},
        {"form feed starts a page without footer lines", "h\na\n\f\nh2\nb\n", 1, 0, 0, {"a", "b"}},
        {"form feed among leading blanks", "h\na\n  \f \nh2\nb\n", 1, 0, 0, {"a", "b"}},
        {"form feed changes nothing with a footer line", "h\na\n\f\nh2\nb\n", 1, 1, 100, {"a", "h2", "b"}},
        {"blanks and controls only: no document, a page line", "a\n \x01\t \nc\nd\n", 0, 1, 3, {"a", "d"}},
        {"a form feed after visible text starts no page", "h\na\nb\f\nc\n", 1, 0, 0, {"a", "b\x0F\x2C", "c"}},
        {"more footer lines than lines per page: no footer range", Lines(1, 7), 1, 5, 3, Named({2, 3, 5, 6})},
    };
    for (const PageCase &c : cases) {
        SCOPED_TRACE(c.title);
        ASSERT_EQ(bench_.Restart(), 0);
        // An empty delimiter takes the whole line into one text item, so comparing the values of
        // "L" shows exactly which lines were kept. The column is appended after the restart, as
        // are the job settings.
        AppendUntil("", "L", DT_TEXT);
        importJob.headerLines = c.header;
        importJob.footerLines = c.footer;
        importJob.linesPerPage = c.perPage;
        EXPECT_EQ(Run(c.content), 0);
        EXPECT_EQ(Values("L"), c.kept);
    }
}

// The input runs past the largest 16-bit value. If the line number wrapped to 0 there, the
// following lines would look like a new header and be skipped, and the count below would fall
// short of 65597.
TEST_F(RunTest, NoPagesMeansNoSecondHeaderAfterLine65535) {
    std::string content;
    for (int i = 0; i < 65600; ++i) content += "x\n";
    importJob.headerLines = 3;
    // With 0 as the call number no call is made to fail; the entry only makes HostFaultCalls
    // count.
    HostFaultSet("DocCreate", 0, 0, 0);
    EXPECT_EQ(Run(content), 0);
    /* Every line after the third gets its document (created and, with no
     * layout, discarded). */
    EXPECT_EQ(HostFaultCalls("DocCreate"), 65600u - 3u);
}

/* ---- Fields ----------------------------------------------------------------- */

struct Expected {
    // Items are compared by index, so the order of a case's list is checked along with names and
    // types.
    std::string name;
    uint16_t type;
    std::string text; /* ITEM_TEXT: the value; ITEM_NUMBER: the number */
};

struct FieldCase {
    const char *title;
    // A callback rather than data, because the Append functions add to the shared layout at once.
    // It has to run inside the loop, after the restart.
    std::function<void()> layout;
    std::string line;
    std::vector<Expected> items;
    // Goes to importJob.flags, not to the call's flags. Cases that leave it out run with 0.
    uint32_t flags = 0;
};

// Turns an item into text that can stand in a table. A number's value is the eight raw bytes of a
// double, copied with memcpy because the string's buffer isn't a double object; "%g" then prints
// 42.0 as "42". A time gives an empty string, so for it only the type is checked.
std::string Describe(const ItemRecord &item) {
    if (item.type == ITEM_NUMBER && item.value.size() == 8) {
        double v = 0;
        std::memcpy(&v, item.value.data(), 8);
        char text[64];
        std::snprintf(text, sizeof text, "%g", v);
        return text;
    }
    if (item.type == ITEM_TIME) return "";
    return item.value;
}

TEST_F(RunTest, Fields) {
    const std::string euro = "\xE2\x82\xAC";
    const std::vector<FieldCase> cases = {
        {"UNTIL keeps blanks, RANGE trims",
         [] {
             // The delimiter is at position 7, so the range 8 to 13 covers the second "  ab  ".
             // Both columns see the same six characters, and only the range loses its blanks.
             AppendUntil(";", "U", DT_TEXT);
             AppendRange(8, 13, "R", DT_TEXT);
         },
         "  ab  ;  ab  ",
         {{"U", ITEM_TEXT, "  ab  "}, {"R", ITEM_TEXT, "ab"}}},
        {"DT_TEXT forces text; other types infer",
         [] {
             // The declared type doesn't decide the result unless it is DT_TEXT: "abc" under
             // DT_NUMBER stays text, and "42" under DT_DATE becomes a number.
             AppendUntil(";", "T", DT_TEXT);
             AppendUntil(";", "N", DT_NUMBER);
             AppendUntil(";", "A", DT_AUTO);
             AppendUntil("", "Num", DT_DATE);
         },
         "12/03/98;abc;12/03/98;42",
         {{"T", ITEM_TEXT, "12/03/98"},
          {"N", ITEM_TEXT, "abc"},
          {"A", ITEM_TIME, ""},
          {"Num", ITEM_NUMBER, "42"}}},
        {"a skipped UNTIL column moves the position",
         [] {
             // The skipped column stores no item but still consumes "def,", so C starts at "ghi".
             AppendUntil(",", "A", DT_TEXT);
             AppendUntil(",", "(skip)", DT_TEXT, COLUMN_SKIP);
             AppendUntil("", "C", DT_TEXT);
         },
         "abc,def,ghi",
         {{"A", ITEM_TEXT, "abc"}, {"C", ITEM_TEXT, "ghi"}}},
        {"a skipped WIDTH column moves the position",
         [] {
             // The range ends at position 2, the skipped width covers 3 to 5, and B takes 6 and 7.
             AppendRange(1, 2, "A", DT_TEXT);
             AppendWidth(3, "(w)", DT_TEXT, COLUMN_SKIP);
             AppendWidth(2, "B", DT_TEXT);
         },
         "aabbbcc",
         {{"A", ITEM_TEXT, "aa"}, {"B", ITEM_TEXT, "cc"}}},
        {"an empty delimiter takes the rest; a WIDTH after it is empty",
         [] {
             // W finds nothing left but is still stored, as an empty text item. A column whose
             // delimiter is missing differs: it stores no item at all.
             AppendUntil("", "All", DT_TEXT);
             AppendWidth(3, "W", DT_TEXT);
         },
         "abc def",
         {{"All", ITEM_TEXT, "abc def"}, {"W", ITEM_TEXT, ""}}},
        {"a double-byte UNTIL field moves the position by its bytes",
         [] {
             // The field and its comma are three bytes, so the position moves from 1 to 4. WIDTH
             // then counts characters, and the fourth character of the line is "b", hence "bc" and
             // not "ab".
             AppendUntil(",", "U", DT_TEXT);
             AppendWidth(2, "W", DT_TEXT);
         },
         "\xC3\xA9,abcd",
         {{"U", ITEM_TEXT, "\xC3\xA9"}, {"W", ITEM_TEXT, "bc"}}},
        {"delimiters match without regard to case",
         [] {
             // The whole three-character delimiter is passed over, so B starts at "def".
             AppendUntil("xyz", "A", DT_TEXT);
             AppendUntil("", "B", DT_TEXT);
         },
         "abcXYZdef",
         {{"A", ITEM_TEXT, "abc"}, {"B", ITEM_TEXT, "def"}}},
        {"a definition without a name",
         [] { AppendRange(1, 3, nullptr, DT_TEXT); },
         "abcdef",
         {{"", ITEM_TEXT, "abc"}}},
        {"a RANGE number", [] { AppendRange(1, 6, "N"); }, "  42  x", {{"N", ITEM_NUMBER, "42"}}},
        {"tabs expanded before fields are cut",
         [] { AppendRange(8, 8, "T", DT_TEXT); },
         "a\tb",
         {{"T", ITEM_TEXT, "b"}},
         SF_EXPANDTABS},
        {"tabs left alone without SF_EXPANDTABS",
         [] { AppendRange(3, 3, "T", DT_TEXT); },
         "a\tb",
         {{"T", ITEM_TEXT, "b"}}},
        {"an unknown kind cuts nothing",
         [] {
             // The kind is overwritten after the append to get a value that AppendRange wouldn't
             // set. W still starts at the first character, so the unknown column neither stores an
             // item nor moves the position.
             AppendRange(1, 1, "X", DT_TEXT)->kind = 9;
             AppendWidth(2, "W", DT_TEXT);
         },
         "abc",
         {{"W", ITEM_TEXT, "ab"}}},
    };
    for (const FieldCase &c : cases) {
        SCOPED_TRACE(c.title);
        ASSERT_EQ(bench_.Restart(), 0);
        c.layout();
        importJob.flags = c.flags;
        ASSERT_EQ(Run(c.line + "\n"), 0);
        std::vector<DocumentRecord> saved = Saved();
        ASSERT_EQ(saved.size(), 1u);
        // Has to be an ASSERT: the loop indexes both lists by the expected size, and a shorter
        // document would be read out of range. A failure here leaves the test, so later cases
        // don't run.
        ASSERT_EQ(saved[0].size(), c.items.size());
        for (size_t i = 0; i < c.items.size(); ++i) {
            EXPECT_EQ(saved[0][i].name, c.items[i].name);
            EXPECT_EQ(saved[0][i].type, c.items[i].type) << c.items[i].name;
            EXPECT_EQ(Describe(saved[0][i]), c.items[i].text) << c.items[i].name;
        }
    }
}

/* A 1534-byte line of CP1252 0x80 bytes translates to 4602 bytes of
 * euro signs: both a RANGE and an UNTIL field are cut to the longest
 * whole-character prefix that fits the field buffer. With tabs in it and
 * SF_EXPANDTABS, the translated line is longer than the room tabs may
 * grow into: every tab becomes one blank and nothing is written past the
 * line. */
TEST_F(RunTest, LongMultiByteLineIsCutIntoTheFieldBuffer) {
    const struct {
        const char *title;
        std::string line;
        uint32_t flags;
        // Range positions count characters, not bytes. In the second line the tab is character
        // 1001, so the range gives a euro sign, one blank and another euro sign, which shows that
        // the tab didn't grow.
        std::string around; /* positions 1000 to 1002 */
    } cases[] = {
        {"no tabs", std::string(1534, '\x80'), 0, "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC"},
        {"tabs expanded", std::string(1000, '\x80') + "\t" + std::string(533, '\x80'), SF_EXPANDTABS,
         "\xE2\x82\xAC \xE2\x82\xAC"},
    };
    std::string expected;
    // 511 signs of three bytes make 1533 bytes. One more would end at 1536, which is more than the
    // field keeps.
    for (int i = 0; i < 511; ++i) expected += "\xE2\x82\xAC";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title);
        ASSERT_EQ(bench_.Restart(), 0);
        ASSERT_EQ(HostSetImportEncoding("windows-1252"), 0);
        AppendUntil("", "U", DT_TEXT);
        AppendRange(1, 1534, "R", DT_TEXT);
        // Declared without DT_TEXT, so this value also passes through type inference; it must come
        // out as the same cut text.
        AppendRange(1, 1534, "Auto");
        AppendRange(1000, 1002, "Around", DT_TEXT);
        importJob.flags = c.flags;
        // Taken after the columns are appended, so their memory isn't reported at the end of the
        // case. What remains in the report is memory the run itself failed to release.
        uint64_t mark = HostMemMark();
        ASSERT_EQ(Run(c.line + "\n"), 0);
        std::vector<DocumentRecord> saved = Saved();
        ASSERT_EQ(saved.size(), 1u);
        EXPECT_EQ(ItemText(saved[0], "U"), expected);
        EXPECT_EQ(ItemText(saved[0], "R"), expected);
        EXPECT_EQ(ItemText(saved[0], "Auto"), expected);
        EXPECT_EQ(ItemText(saved[0], "Around"), c.around);
        EXPECT_EQ(HeldBlocksSince(mark), "");
    }
}

/* ---- Missing delimiters ---------------------------------------------------------- */

TEST_F(RunTest, MissingDelimiterAnsweredGoOn) {
    struct {
        const char *title;
        bool hook;
    } cases[] = {{"asked, answered go on", true}, {"no message hook: nobody asked", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title);
        ASSERT_EQ(bench_.Restart(), 0);
        // The recorder's argument is the answer given to each question; 0 means go on. Without a
        // recorder the run must reach the same documents and leave no message.
        if (c.hook) InstallMessageRecorder(0);
        AppendUntil(";", "F", DT_TEXT);
        AppendUntil("", "G", DT_TEXT);
        EXPECT_EQ(Run("abc\nx;y\n"), 0);
        std::vector<DocumentRecord> saved = Saved();
        ASSERT_EQ(saved.size(), 2u);
        EXPECT_FALSE(HasItem(saved[0], "F"));
        EXPECT_EQ(ItemText(saved[0], "G"), "abc"); /* starts where F would have */
        EXPECT_EQ(ItemText(saved[1], "F"), "x");
        EXPECT_EQ(ItemText(saved[1], "G"), "y");
        std::vector<MessageRecord> expected;
        // One message, although there are two lines: the second line has its delimiter. Mode 1
        // marks the question, while MissingDelimiterAnsweredStop sees mode 0 on the closing
        // notice.
        if (c.hook) expected.push_back({"Delimiter ';' for field 'F' not found", 1});
        ASSERT_EQ(RecordedMessages().size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(RecordedMessages()[i].text, expected[i].text);
            EXPECT_EQ(RecordedMessages()[i].mode, expected[i].mode);
        }
    }
}

TEST_F(RunTest, MissingDelimiterAnsweredStop) {
    InstallMessageRecorder(0x012A);
    AppendUntil(";", "F", DT_TEXT);
    uint64_t mark = HostMemMark();
    // The third line lacks the delimiter and the answer stops the run. The two documents already
    // saved stay, the one for "c" is not stored, and "d;4" is never imported although it is well
    // formed.
    EXPECT_EQ(Run("a;1\nb;2\nc\nd;4\n"), 0x9D16);
    EXPECT_EQ(Values("F"), (std::vector<std::string>{"a", "b"}));
    ASSERT_EQ(RecordedMessages().size(), 2u);
    EXPECT_EQ(RecordedMessages()[0].mode, 1);
    EXPECT_EQ(RecordedMessages()[1].text, "Import terminated due to missing field delimiters");
    EXPECT_EQ(RecordedMessages()[1].mode, 0);
    EXPECT_EQ(HeldBlocksSince(mark), "");
}

TEST_F(RunTest, DelimiterQuestionIsCutAtACharacterBoundary) {
    std::string longName;
    for (int i = 0; i < 300; ++i) longName += "\xC3\xA9";
    const std::string prefix = "Delimiter ';' for field '";
    // These 25 bytes leave room for 115 characters of two bytes each, 255 bytes in all. The rest
    // of the name and the closing words of the message are lost.
    std::string cut = prefix;
    while (cut.size() + 2 <= 255) cut += "\xC3\xA9";
    struct {
        const char *title;
        std::vector<uint16_t> missing;
        std::string name;
        // When the module lacks the text, the question falls back to the message number written as
        // its high and low byte: 7445 is 29 * 256 + 21, hence "#29:21".
        std::string question;
    } cases[] = {
        {"a long name", {}, longName, cut},
        {"no 7445 text", {MSG_DELIMITER_NOT_FOUND}, "F", "#29:21"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title);
        ASSERT_EQ(bench_.Restart(), 0);
        InstallMessageRecorder(0);
        // Built anew for each case and kept in scope until the checks are done, since the run uses
        // its handle to load texts.
        MessageModule module(c.missing);
        AppendUntil(";", c.name.c_str(), DT_TEXT);
        EXPECT_EQ(bench_.ImportText("abc\n", 0, module.handle()), 0);
        ASSERT_EQ(RecordedMessages().size(), 1u);
        EXPECT_EQ(RecordedMessages()[0].text, c.question);
        EXPECT_LE(RecordedMessages()[0].text.size(), 255u);
    }
}

/* ---- Selection and extras --------------------------------------------------------- */

uint32_t SaveParent(DbHandle db, uint8_t identity[DOC_IDENTITY_SIZE]) {
    DocHandle parent = 0;
    EXPECT_EQ(DocCreate(db, &parent), 0);
    EXPECT_EQ(DocAppendItem(parent, 4, "Subject", 7, ITEM_TEXT, "parent", 6), 0);
    EXPECT_EQ(DocUpdate(parent, 0), 0);
    uint32_t id = DocNoteId(parent);
    EXPECT_EQ(DocGetIdentity(parent, identity), 0);
    DocClose(parent);
    return id;
}

TEST_F(RunTest, FormulaSelectingEveryDocumentWithoutLayout) {
    uint8_t identity[DOC_IDENTITY_SIZE];
    uint32_t parent = SaveParent(bench_.db, identity);
    HicSetSelectedDocumentId(bench_.context.get(), parent);
    // There are no columns, so the items come from the response flag and the form name alone. The
    // formula selects each document, and the empty line between "one" and "two" still produces
    // none.
    importJob.formula = CompileFormula("1");
    ASSERT_NE(importJob.formula, 0u);
    importJob.flags = SF_RESPONSE;
    TextCopy(importJob.formName, "Memo");
    HostFaultSet("DbGetDocumentIdentity", 0, 0, 0);
    ASSERT_EQ(Run("one\n\ntwo\n"), 0);
    /* The parent's identity is fetched for every kept document. */
    EXPECT_EQ(HostFaultCalls("DbGetDocumentIdentity"), 2u);
    HostFaultClear();

    std::vector<DocumentRecord> responses = ReadDocuments(bench_.db, parent);
    ASSERT_EQ(responses.size(), 2u);
    // The explicit length is needed: built from the literal alone, the string would end before the
    // zero byte. The parent's identity follows these two bytes directly.
    std::string reference("\x01\x00", 2);
    reference += std::string(reinterpret_cast<const char *>(identity), DOC_IDENTITY_SIZE);
    for (const DocumentRecord &d : responses) {
        ASSERT_EQ(d.size(), 2u);
        EXPECT_EQ(d[0].name, "$REF");
        EXPECT_EQ(d[0].type, ITEM_REFLIST);
        EXPECT_EQ(d[0].value, reference);
        EXPECT_EQ(d[1].name, "Form");
        EXPECT_EQ(d[1].type, ITEM_TEXT);
        EXPECT_EQ(d[1].value, "Memo");
    }
    EXPECT_EQ(importJob.documentCount, 2u);
}

TEST_F(RunTest, SelectionAndFormName) {
    struct {
        const char *title;
        const char *formula;
        const char *column;
        const char *formName;
        // One list per saved document, each with its items in stored order, so a selection that
        // drops a line shows up as a shorter outer list.
        std::vector<std::vector<std::pair<std::string, std::string>>> documents;
    } cases[] = {
        {"a formula choosing lines", "F = \"keep\"", "F", "", {{{"F", "keep"}}}},
        {"a FIELD assignment stores its item",
         "FIELD Extra := F + \"!\"; SELECT 1",
         "F",
         "",
         {{{"F", "keep"}, {"Extra", "keep!"}}, {{"F", "drop"}, {"Extra", "drop!"}}}},
        {"a Form column beats the form name",
         nullptr,
         "Form",
         "Memo",
         {{{"Form", "keep"}}, {{"Form", "drop"}}}},
        {"the form name follows the layout's items",
         nullptr,
         "F",
         "Memo",
         {{{"F", "keep"}, {"Form", "Memo"}}, {{"F", "drop"}, {"Form", "Memo"}}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title);
        ASSERT_EQ(bench_.Restart(), 0);
        // "keep" and "drop" both have four characters, so the range takes the whole line and the
        // column name alone decides which item it becomes.
        AppendRange(1, 4, c.column, DT_TEXT);
        if (c.formula != nullptr) {
            importJob.formula = CompileFormula(c.formula);
            ASSERT_NE(importJob.formula, 0u);
        }
        // An empty name adds no "Form" item; the cases with a formula depend on this for their
        // item counts.
        TextCopy(importJob.formName, c.formName);
        ASSERT_EQ(Run("keep\ndrop\n"), 0);
        std::vector<DocumentRecord> saved = Saved();
        ASSERT_EQ(saved.size(), c.documents.size());
        for (size_t i = 0; i < saved.size(); ++i) {
            ASSERT_EQ(saved[i].size(), c.documents[i].size());
            for (size_t k = 0; k < saved[i].size(); ++k) {
                EXPECT_EQ(saved[i][k].name, c.documents[i][k].first);
                EXPECT_EQ(saved[i][k].value, c.documents[i][k].second);
            }
        }
    }
}

/* Only the answer "no such item" adds the form name; a lookup that fails
 * otherwise adds nothing and the run goes on. */
TEST_F(RunTest, FailedFormLookupAddsNoFormName) {
    AppendRange(1, 1, "F", DT_TEXT);
    TextCopy(importJob.formName, "Memo");
    // The first lookup belongs to the document for "a", which is saved without "Form". The second
    // lookup answers normally, so "b" gets "Memo".
    HostFaultSet("DocFindItem", 1, ERR_MEMORY, 0);
    ASSERT_EQ(Run("a\nb\n"), 0);
    EXPECT_EQ(Values("Form"), (std::vector<std::string>{"", "Memo"}));
    EXPECT_EQ(Values("F"), (std::vector<std::string>{"a", "b"}));
}

TEST_F(RunTest, EveryTenthSaveCommitsAndDiscardedDocumentsDoNotCount) {
    /* Line 4 lacks the delimiter: with nobody to ask, it stores no item
     * and its document is discarded. */
    AppendUntil(";", "F", DT_TEXT);
    std::string content;
    for (int i = 1; i <= 13; ++i) content += (i == 4 ? "x\n" : "a;\n");
    ASSERT_EQ(Run(content), 0);
    EXPECT_EQ(gSaveFlags, (std::vector<uint16_t>{4, 4, 4, 4, 4, 4, 4, 4, 4, 0, 4, 4}));
    EXPECT_EQ(Saved().size(), 12u);
    EXPECT_EQ(gCountTexts.back(), "12 document(s) created...");
}

TEST_F(RunTest, FailedRecomputationSavesTheDocumentAsBuilt) {
    FormFieldDef field = {"C", ITEM_TEXT, FORM_FIELD_COMPUTED, "\"calc\"", nullptr, nullptr};
    ASSERT_EQ(DbFormDefine(bench_.db, "Memo", &field, 1, 0), 0);
    AppendRange(1, 1, "F", DT_TEXT);
    TextCopy(importJob.formName, "Memo");
    importJob.flags = SF_CALCFIELDS;
    // The 0 is what the second call is made to return, and the run takes it as a failure. Document
    // "b" is then saved without "C" but with its own "F", and the third document is computed
    // again.
    HostFaultSet("EditorCopyAndRefreshNote", 2, 0, 0);
    ASSERT_EQ(Run("a\nb\nc\n"), 0);
    EXPECT_EQ(Values("C"), (std::vector<std::string>{"calc", "", "calc"}));
    EXPECT_EQ(Values("F"), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(RunTest, FailuresStopTheRunAndKeepEarlierDocuments) {
    struct {
        const char *title;
        const char *service;
        // Which call fails, counted from HostFaultSet on. The layout has one column, so the third
        // DocAppendItem belongs to the third document and two are already saved.
        uint32_t nth;
        Status status;
        size_t saved;
        const char *lastCount; /* null: no count shown */
    } cases[] = {
        {"DocUpdate on the 5th document", "DocUpdate", 5, ERR_DB_WRITE, 4, "4 document(s) created..."},
        {"DocAppendItem on the 3rd item", "DocAppendItem", 3, ERR_MEMORY, 2, "2 document(s) created..."},
        {"DocCreate on the 2nd line", "DocCreate", 2, ERR_MEMORY, 1, "1 document(s) created..."},
        {"FileRead at once", "FileRead", 1, ERR_FILE_READ, 0, nullptr},
        {"the working block", "MemAllocHandle", 1, ERR_MEMORY, 0, nullptr},
        {"the import table", "CharsetGetImportTable", 1, ERR_CHARSET, 0, nullptr},
        {"the formula evaluation", "FormulaEvaluate", 2, ERR_FORMULA_EVAL, 1, "1 document(s) created..."},
        {"the formula start", "FormulaComputeStart", 3, ERR_MEMORY, 2, "2 document(s) created..."},
        {"the identity of the parent", "DbGetDocumentIdentity", 1, ERR_DOC_NOT_FOUND, 0, nullptr},
    };
    uint8_t identity[DOC_IDENTITY_SIZE];
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title);
        ASSERT_EQ(bench_.Restart(), 0);
        // Restart doesn't touch this record, and the cases that expect no count would otherwise
        // find the texts of an earlier case.
        gCountTexts.clear();
        AppendRange(1, 1, "F", DT_TEXT);
        bool response = std::strcmp(c.service, "DbGetDocumentIdentity") == 0;
        if (response) {
            // The parent is saved in the same database that Saved reads, so it is added to the
            // expected total below. documentCount covers the run's own documents and leaves it
            // out.
            HicSetSelectedDocumentId(bench_.context.get(), SaveParent(bench_.db, identity));
            importJob.flags = SF_RESPONSE;
        }
        // Without a formula the run would have no reason to call the Formula services and the
        // fault would never strike. Compiling comes before the mark and the fault, so it neither
        // shows up as held memory nor uses up a counted call.
        if (std::strncmp(c.service, "Formula", 7) == 0) importJob.formula = CompileFormula("1");
        uint64_t mark = HostMemMark();
        HostFaultSet(c.service, c.nth, c.status, 0);
        EXPECT_EQ(Run("a\nb\nc\nd\ne\nf\n"), c.status);
        // Cleared before the checks, so that reading the documents back isn't subject to the
        // forced failure.
        HostFaultClear();
        size_t parents = response ? 1 : 0;
        EXPECT_EQ(Saved().size(), c.saved + parents);
        EXPECT_EQ(importJob.documentCount, c.saved);
        if (c.lastCount != nullptr) {
            ASSERT_FALSE(gCountTexts.empty());
            EXPECT_EQ(gCountTexts.back(), c.lastCount);
        } else {
            EXPECT_TRUE(gCountTexts.empty());
        }
        EXPECT_EQ(HeldBlocksSince(mark), "");
    }
}

/* ---- View-defined layouts and releasing ------------------------------------------ */

TEST_F(RunTest, ViewDefinedLayoutReplacesAndIsReleased) {
    // Widths are divided by eight to get characters: 24 gives three, 16 gives two. The hidden
    // column yields no definition and takes up no characters, so "abcde" splits into "abc" and
    // "de" and the layout counts two columns.
    ViewColumnArray view({{"A", 24, 0}, {"Hidden", 80, VCD_FLAG_HIDDEN}, {"B", 16, 0}});
    view.InstallIn(bench_.context);
    struct {
        const char *title;
        uint32_t flags;
        uint16_t layoutAfter;
    } cases[] = {{"kept for the next call", 0, 2}, {"released", TVI_RELEASELAYOUT, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title);
        ASSERT_EQ(bench_.Restart(), 0);
        // Taken before the column and the formula are made, unlike in the tests above, because
        // here the run has to release both of them when TVI_RELEASELAYOUT is set.
        uint64_t mark = HostMemMark();
        AppendRange(1, 9, "Old", DT_TEXT);
        // Refers to a column that only the view defines. The line "zzzxx" is dropped only if "A"
        // was cut from the view's layout before the formula was evaluated.
        importJob.formula = CompileFormula("A != \"zzz\"");
        ASSERT_NE(importJob.formula, 0u);
        importJob.flags = SF_VIEWCOLUMNS;
        ASSERT_EQ(Run("abcde\nzzzxx\n", c.flags), 0);
        std::vector<DocumentRecord> saved = Saved();
        ASSERT_EQ(saved.size(), 1u);
        EXPECT_EQ(ItemText(saved[0], "A"), "abc");
        EXPECT_EQ(ItemText(saved[0], "B"), "de");
        EXPECT_FALSE(HasItem(saved[0], "Old"));
        EXPECT_EQ(columnLayout.count, c.layoutAfter);
        if (c.flags & TVI_RELEASELAYOUT) {
            EXPECT_EQ(importJob.formula, 0u);
            EXPECT_EQ(HeldBlocksSince(mark), "");
        } else {
            /* The replaced layout is gone; what is held is the view's
             * definitions and names and the formula. */
            std::string held = HeldBlocksSince(mark);
            EXPECT_EQ(held.find("testhost"), std::string::npos) << held;
            EXPECT_NE(importJob.formula, 0u);
        }
    }
}

} // namespace

namespace {

/* The message module is the host's: a template whose conversions do not
 * match the arguments the run passes is never used as a format. */
TEST_F(RunTest, MessageTemplatesWithForeignConversionsAreNotFormats) {
    // A "%s" given the numeric count would make the formatter read a number as an address, and a
    // surplus conversion would read an argument that wasn't passed. Such a question falls back to
    // the message number, and such a count to the bare figure. Matching conversions may still have
    // widths: "[%-3s|%.1s]" pads ";" to three characters and gives "[;  |F]".
    struct {
        const char *title;
        std::map<uint16_t, std::string> replaced;
        std::string question;
        std::string count;
    } cases[] = {
        {"the module's own texts", {}, "Delimiter ';' for field 'F' not found", "1 document(s) created..."},
        {"%s in the count, %d in the question",
         {{MSG_DOCUMENTS_CREATED, "%s created"}, {MSG_DELIMITER_NOT_FOUND, "%d of %s"}},
         "#29:21",
         "1"},
        {"one argument too many",
         {{MSG_DOCUMENTS_CREATED, "%ld of %ld"}, {MSG_DELIMITER_NOT_FOUND, "%s %s %s"}},
         "#29:21",
         "1"},
        {"percent signs and widths are fine",
         {{MSG_DOCUMENTS_CREATED, "100%% %5ld"}, {MSG_DELIMITER_NOT_FOUND, "[%-3s|%.1s]"}},
         "[;  |F]",
         "100%     1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title);
        ASSERT_EQ(bench_.Restart(), 0);
        // The check below looks at the last text, which could otherwise be one left by the
        // previous case.
        gCountTexts.clear();
        InstallMessageRecorder(0);
        MessageModule module({}, c.replaced);
        AppendUntil(";", "F", DT_TEXT);
        // G is needed for the count: F stores nothing here, and a document without items would be
        // discarded, so no count text would appear.
        AppendUntil("", "G", DT_TEXT);
        EXPECT_EQ(bench_.ImportText("abc\n", 0, module.handle()), 0);
        ASSERT_EQ(RecordedMessages().size(), 1u);
        EXPECT_EQ(RecordedMessages()[0].text, c.question);
        ASSERT_FALSE(gCountTexts.empty());
        EXPECT_EQ(gCountTexts.back(), c.count);
    }
}

} // namespace
