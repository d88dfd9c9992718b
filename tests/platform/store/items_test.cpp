/*
 * items_test.cpp - items through the store: every type's exact bytes
 * after a save and a reopen, and what the "items" SQL view shows of them;
 * duplicate and empty names; finding, replacing and removing items.
 */
#include <cmath>
#include <limits>

#include "store_fixture.h"

namespace storetest {
namespace {

// Drives the document store through its C-style calls and checks that items come back byte for
// byte. The first tests build a document on the fixture's open database, save it, reopen, then
// compare both the item calls and the SQL view with what was appended; the table of cases feeds
// both comparisons, with its index serving as item position. Later tests look at find, replace and
// remove, at the order in which services are first called on a fresh document, and at refused
// arguments. A note ID is read after the save but before the close, because a closed document
// handle is no longer valid.
struct ItemCase {
    const char *label;
    std::string name;
    uint16_t type;
    uint16_t flags;
    std::string value;
    /* What the view shows: name, type name, value, number column. */
    std::string viewName, viewType, viewValue, viewNumber;
};

// Builds a well-formed reference list: a 16-bit little-endian count of 2, then 2 × 16 = 32 bytes.
// Byte i is i * 7 + 1, so the first reference runs from 01 to 6A and the second, from i = 16,
// starts at 71 and ends at DA. Since every byte differs, a swapped or shifted one would show in
// the view's hex.
std::string RefList() {
    std::string v("\x02\x00", 2);
    for (int i = 0; i < 32; i++) v.push_back(char(i * 7 + 1));
    return v;
}

// Returns one table built on first use, so references to its entries stay valid for the whole run.
// The order matters: entry i becomes item i of the document and row i of the view.
const std::vector<ItemCase> &Cases() {
    // Where a value has no natural form for its type, the view is expected to show its bytes in
    // lower-case hex, with no number: -0.0 becomes 0000000000000080, its eight bytes in
    // little-endian order. In times, 0xFFFFFFFF stands for a missing half, and the second half
    // counts hundredths of a second: 4523456 is 12 * 360000 + 33 * 6000 + 5456, hence 12:33:54.56.
    static const std::vector<ItemCase> cases = {
        {"plain text", "City", ITEM_TEXT, 4, "Zürich", "City", "text", "Zürich", "NULL"},
        {"text with quotes and controls", "Note", ITEM_TEXT, 0, std::string("a\"b\\c\n\t\x01", 8), "Note",
         "text", std::string("a\"b\\c\n\t\x01", 8), "NULL"},
        {"text not UTF-8", "Raw", ITEM_TEXT, 4,
         "\xff\xfe"
         "ab",
         "Raw", "text", "fffe6162", "NULL"},
        {"name not UTF-8", "N\xe9", ITEM_TEXT, 4, "x", "4ee9", "text", "x", "NULL"},
        {"empty name and value", "", ITEM_TEXT, 4, "", "", "text", "", "NULL"},
        {"number", "Amount", ITEM_NUMBER, 4, Double(1234.5), "Amount", "number", "1234.5", "1234.5"},
        {"number 0.1", "Tenth", ITEM_NUMBER, 4, Double(0.1), "Tenth", "number", "0.1", "0.1"},
        {"negative zero", "Zero", ITEM_NUMBER, 4, Double(-0.0), "Zero", "number", "0000000000000080", "NULL"},
        {"not a number", "NaN", ITEM_NUMBER, 4, Double(std::numeric_limits<double>::quiet_NaN()), "NaN",
         "number", "000000000000f87f", "NULL"},
        {"number of 3 bytes", "Short", ITEM_NUMBER, 4, "abc", "Short", "number", "616263", "NULL"},
        {"date and time", "When", ITEM_TIME, 4, Time(2451545, 4523456), "When", "time",
         "2000-01-01T12:33:54.56", "NULL"},
        {"date only", "Day", ITEM_TIME, 4, Time(2450874, 0xFFFFFFFFu), "Day", "time", "1998-03-01", "NULL"},
        {"time only", "At", ITEM_TIME, 4, Time(0xFFFFFFFFu, 100), "At", "time", "00:00:01.00", "NULL"},
        {"references", "$REF", ITEM_REFLIST, 4, RefList(), "$REF", "reflist",
         "[\"01080F161D242B323940474E555C636A\",\"71787F868D949BA2A9B0B7BEC5CCD3DA\"]", "NULL"},
        {"references with a wrong count", "$REF", ITEM_REFLIST, 4, std::string("\x05\x00\x01", 3), "$REF",
         "reflist", "050001", "NULL"},
        {"other type", "Blob", 0x0001, 0x8001, std::string("\x00\x01\xff", 3), "Blob", "other", "0001ff",
         "NULL"},
    };
    return cases;
}

TEST_F(StoreTest, EveryItemTypeKeepsItsBytesAndShowsInTheView) {
    DocHandle doc = 0;
    ASSERT_EQ(DocCreate(db_, &doc), 0);
    // Names and values go in with explicit lengths, so embedded zero bytes, as in the "other type"
    // case, and empty strings are passed on whole.
    for (const ItemCase &c : Cases())
        ASSERT_EQ(DocAppendItem(doc, c.flags, c.name.data(), uint16_t(c.name.size()), c.type, c.value.data(),
                                uint32_t(c.value.size())),
                  0)
            << c.label;
    ASSERT_EQ(DocUpdate(doc, 0), 0);
    uint32_t id = DocNoteId(doc);
    ASSERT_NE(id, 0u);
    ASSERT_EQ(DocClose(doc), 0);
    Reopen();

    ASSERT_EQ(DocOpen(db_, id, &doc), 0);
    // Checked before the loop, so that each index below has a case and no item is left over.
    ASSERT_EQ(DocItemCount(doc), Cases().size());
    for (size_t i = 0; i < Cases().size(); i++) {
        const ItemCase &c = Cases()[i];
        const char *name = nullptr;
        uint16_t nameLength = 0, type = 0, flags = 0;
        const void *value = nullptr;
        uint32_t valueLength = 0;
        ASSERT_EQ(DocGetItem(doc, uint16_t(i), &name, &nameLength, &type, &flags, &value, &valueLength), 0);
        EXPECT_EQ(Bytes(name, nameLength), c.name) << c.label;
        EXPECT_EQ(type, c.type) << c.label;
        EXPECT_EQ(flags, c.flags) << c.label;
        EXPECT_EQ(Bytes(value, valueLength), c.value) << c.label;
    }
    EXPECT_EQ(DocClose(doc), 0);

    // ifnull turns a missing number into the text NULL, which the cases can compare as a string.
    // The ORDER BY is needed because rows are matched to cases by index, and SQL promises no order
    // without it.
    auto rows = Query(path_, "SELECT name, type_name, value, ifnull(number, 'NULL'), position FROM items"
                             " WHERE note_id = " +
                                 std::to_string(id) + " ORDER BY position");
    ASSERT_EQ(rows.size(), Cases().size());
    for (size_t i = 0; i < rows.size(); i++) {
        const ItemCase &c = Cases()[i];
        EXPECT_EQ(rows[i][0], c.viewName) << c.label;
        EXPECT_EQ(rows[i][1], c.viewType) << c.label;
        EXPECT_EQ(rows[i][2], c.viewValue) << c.label;
        EXPECT_EQ(rows[i][3], c.viewNumber) << c.label;
        EXPECT_EQ(rows[i][4], std::to_string(i)) << c.label;
    }
}

TEST_F(StoreTest, NumbersRoundTripExactly) {
    // Values that a shortened decimal form would spoil: 0.1 + 0.2 is not the double nearest 0.3,
    // 5e-324 is the smallest subnormal, and the large negative number lies beyond 2^53.
    const double values[] = {0.1 + 0.2, 1e300, 5e-324, -123456789012345680.0, 3.0, 1.0 / 3.0};
    DocHandle doc = 0;
    ASSERT_EQ(DocCreate(db_, &doc), 0);
    // All the items share the name N, so only their position tells them apart; the eight raw bytes
    // of each double are the item's value.
    for (double v : values) ASSERT_EQ(DocAppendItem(doc, 4, "N", 1, ITEM_NUMBER, &v, 8), 0);
    ASSERT_EQ(DocUpdate(doc, 0), 0);
    uint32_t id = DocNoteId(doc);
    DocClose(doc);
    Reopen();
    ExpectNumberItems(db_, id, values);
    // SQLite's sum gives an integer only if its inputs are integers, so the expected "3" rather
    // than "3.0" also checks that the view yields a whole number as an integer.
    auto sum = Query(path_, "SELECT sum(number) FROM items WHERE name = 'N' AND number = 3");
    ASSERT_EQ(sum.size(), 1u);
    EXPECT_EQ(sum[0][0], "3");
}

TEST_F(StoreTest, DuplicateNamesStayInOrderAndFindTakesTheFirstIgnoringCase) {
    DocHandle doc = 0;
    ASSERT_EQ(DocCreate(db_, &doc), 0);
    ASSERT_EQ(DocAppendItem(doc, 4, "Part", 4, ITEM_TEXT, "one", 3), 0);
    ASSERT_EQ(DocAppendItem(doc, 4, "Other", 5, ITEM_TEXT, "x", 1), 0);
    ASSERT_EQ(DocAppendItem(doc, 4, "PART", 4, ITEM_TEXT, "two", 3), 0);
    ASSERT_EQ(DocUpdate(doc, 0), 0);
    uint32_t id = DocNoteId(doc);
    DocClose(doc);
    Reopen();
    ASSERT_EQ(DocOpen(db_, id, &doc), 0);
    const void *value = nullptr;
    uint32_t length = 0;
    uint16_t type = 0;
    // Both Part at position 0 and PART at position 2 match "part"; the value "one" proves that the
    // lower position wins.
    ASSERT_EQ(DocFindItem(doc, "part", 4, &type, &value, &length, 0), 0);
    EXPECT_EQ(Bytes(value, length), "one");
    EXPECT_EQ(type, ITEM_TEXT);
    EXPECT_EQ(DocFindItem(doc, "Missing", 7, nullptr, nullptr, nullptr, 0), ERR_ITEM_NOT_FOUND);
    // A prefix must not match: the comparison has to take the whole name of Part, not just the
    // three characters given.
    EXPECT_EQ(DocFindItem(doc, "Par", 3, nullptr, nullptr, nullptr, 0), ERR_ITEM_NOT_FOUND);
    const char *name = nullptr;
    uint16_t nameLength = 0;
    // Reading by index reaches the second duplicate, which a find by name passes over, and shows
    // that its own spelling was kept.
    ASSERT_EQ(DocGetItem(doc, 2, &name, &nameLength, nullptr, nullptr, &value, &length), 0);
    EXPECT_EQ(Bytes(name, nameLength), "PART");
    EXPECT_EQ(Bytes(value, length), "two");

    /* Replace changes the first only; remove takes every one. */
    ASSERT_EQ(DocReplaceItem(doc, 4, "PaRt", 4, ITEM_TEXT, "uno", 3), 0);
    ASSERT_EQ(DocGetItem(doc, 0, nullptr, nullptr, nullptr, nullptr, &value, &length), 0);
    EXPECT_EQ(Bytes(value, length), "uno");
    // Position 2 still holds "two", so the replacement was made in place at position 0 without
    // moving or touching the later duplicate.
    ASSERT_EQ(DocGetItem(doc, 2, nullptr, nullptr, nullptr, nullptr, &value, &length), 0);
    EXPECT_EQ(Bytes(value, length), "two");
    ASSERT_EQ(DocRemoveItem(doc, "part", 4), 0);
    // Three items less the two spellings of Part leave only Other.
    EXPECT_EQ(DocItemCount(doc), 1);
    EXPECT_EQ(DocRemoveItem(doc, "part", 4), ERR_ITEM_NOT_FOUND);
    // Replacing a name that is not there adds the item, so the count goes from 1 to 2 instead of
    // the call failing.
    ASSERT_EQ(DocReplaceItem(doc, 4, "New", 3, ITEM_TEXT, "n", 1), 0);
    EXPECT_EQ(DocItemCount(doc), 2);
    DocClose(doc);
}

TEST_F(StoreTest, ReplacingAnItemWithItsOwnValueKeepsTheValue) {
    DocHandle doc = 0;
    ASSERT_EQ(DocCreate(db_, &doc), 0);
    ASSERT_EQ(DocAppendItem(doc, 4, "A", 1, ITEM_TEXT, "0123456789abcdefghijklmnopqrstuvwxyz", 36), 0);
    const void *value = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(DocFindItem(doc, "A", 1, nullptr, &value, &length, 0), 0);
    // The new value is the tail of the pointer the find just gave: 36 - 10 = 26 bytes from "a" on.
    // A replace that released or overwrote the old value before copying the new one would spoil
    // its own input.
    ASSERT_EQ(DocReplaceItem(doc, 4, "A", 1, ITEM_TEXT, static_cast<const char *>(value) + 10, 26), 0);
    // Found again, because the earlier pointer need not be valid once the item has been replaced.
    ASSERT_EQ(DocFindItem(doc, "A", 1, nullptr, &value, &length, 0), 0);
    EXPECT_EQ(Bytes(value, length), "abcdefghijklmnopqrstuvwxyz");
    DocClose(doc);
}

/* The items of a document as DocGetItem lists them: name=value, one
 * per item, type and flags with them. */
std::string ListItems(DocHandle doc) {
    std::string list;
    // Counting and reading are themselves services that may come first, so callers must not list a
    // document before the step they want to test.
    for (uint16_t i = 0; i < DocItemCount(doc); i++) {
        const char *name = nullptr;
        const void *value = nullptr;
        uint16_t nameLength = 0, type = 0, flags = 0;
        uint32_t length = 0;
        // This text equals none of the expected lists, so a failed read makes the caller's
        // comparison fail.
        if (DocGetItem(doc, i, &name, &nameLength, &type, &flags, &value, &length) != 0) return "unreadable";
        list += Bytes(name, nameLength) + "=" + Bytes(value, length) + "/" + std::to_string(type) + "/" +
                std::to_string(flags) + " ";
    }
    return list;
}

/* Items appended to a new document are kept as the file's rows take them
 * until a service reads or changes one: each service that may come first
 * must see them as appended, and what follows it (another append, the
 * save) must keep them. */
TEST_F(StoreTest, AppendedItemsReadTheSameWhicheverServiceComesFirst) {
    // The probes are lambdas without captures, which convert to plain function pointers. They
    // return void because the ASSERT macros need it; a failed ASSERT leaves only the probe, and
    // the loop goes on with the document as it is.
    struct Probe {
        const char *label;
        void (*run)(DocHandle doc);
        const char *listed; /* after the probe and one more append */
    };
    // Each list is written as ListItems prints it: 1280 is the text type in decimal, and 32769 is
    // the flags value 0x8001 given to B.
    const Probe probes[] = {
        {"nothing before the save", [](DocHandle) {},
         "A=one/1280/4 =/1280/0 B=\x01\x02/1/32769 D=four/1280/4 "},
        {"count", [](DocHandle doc) { EXPECT_EQ(DocItemCount(doc), 3); },
         "A=one/1280/4 =/1280/0 B=\x01\x02/1/32769 D=four/1280/4 "},
        {"get by index",
         [](DocHandle doc) {
             const void *value = nullptr;
             uint32_t length = 0;
             ASSERT_EQ(DocGetItem(doc, 2, nullptr, nullptr, nullptr, nullptr, &value, &length), 0);
             EXPECT_EQ(Bytes(value, length), "\x01\x02");
         },
         "A=one/1280/4 =/1280/0 B=\x01\x02/1/32769 D=four/1280/4 "},
        {"find by name",
         [](DocHandle doc) {
             const void *value = nullptr;
             uint32_t length = 0;
             ASSERT_EQ(DocFindItem(doc, "a", 1, nullptr, &value, &length, 0), 0);
             EXPECT_EQ(Bytes(value, length), "one");
         },
         "A=one/1280/4 =/1280/0 B=\x01\x02/1/32769 D=four/1280/4 "},
        {"replace", [](DocHandle doc) { ASSERT_EQ(DocReplaceItem(doc, 4, "A", 1, ITEM_TEXT, "uno", 3), 0); },
         "A=uno/1280/4 =/1280/0 B=\x01\x02/1/32769 D=four/1280/4 "},
        {"remove", [](DocHandle doc) { ASSERT_EQ(DocRemoveItem(doc, "", 0), 0); },
         "A=one/1280/4 B=\x01\x02/1/32769 D=four/1280/4 "},
        {"remove them all",
         [](DocHandle doc) {
             // The empty string is a real name here: strlen gives 0, and the removal must take the
             // item with the empty name, not fail or match everything.
             for (const char *name : {"A", "", "B"})
                 ASSERT_EQ(DocRemoveItem(doc, name, uint16_t(strlen(name))), 0);
         },
         "D=four/1280/4 "},
        {"a save", [](DocHandle doc) { ASSERT_EQ(DocUpdate(doc, 0), 0); },
         "A=one/1280/4 =/1280/0 B=\x01\x02/1/32769 D=four/1280/4 "},
    };
    for (const Probe &probe : probes) {
        // Adds the probe's label to failures below, including those raised inside its lambda,
        // which have no label of their own.
        SCOPED_TRACE(probe.label);
        DocHandle doc = 0;
        ASSERT_EQ(DocCreate(db_, &doc), 0);
        ASSERT_EQ(DocAppendItem(doc, 4, "A", 1, ITEM_TEXT, "one", 3), 0);
        ASSERT_EQ(DocAppendItem(doc, 0, "", 0, ITEM_TEXT, "", 0), 0);
        ASSERT_EQ(DocAppendItem(doc, 0x8001, "B", 1, 1, "\x01\x02", 2), 0);
        // Runs with three items appended and nothing read yet, so the probe is the first service
        // to meet them.
        probe.run(doc);
        ASSERT_EQ(DocAppendItem(doc, 4, "D", 1, ITEM_TEXT, "four", 4), 0);
        /* The copy and the save come before anything lists the items. */
        DocHandle copy = 0;
        ASSERT_EQ(DocCopy(doc, &copy), 0);
        ASSERT_EQ(DocUpdate(doc, 0), 0);
        // The copy was taken before the save, so this also shows that saving the original does not
        // disturb it.
        EXPECT_EQ(ListItems(copy), probe.listed);
        ASSERT_EQ(DocClose(copy), 0);
        EXPECT_EQ(ListItems(doc), probe.listed);
        uint32_t id = DocNoteId(doc);
        ASSERT_EQ(DocClose(doc), 0);
        /* A new document in the closed one's place starts empty. */
        ASSERT_EQ(DocCreate(db_, &doc), 0);
        EXPECT_EQ(DocItemCount(doc), 0);
        ASSERT_EQ(DocClose(doc), 0);
        ASSERT_EQ(DocOpen(db_, id, &doc), 0);
        // The same list must now come from the saved document. For the "a save" probe this means
        // the second save, with D added, took the place of the first under the same ID.
        EXPECT_EQ(ListItems(doc), probe.listed);
        ASSERT_EQ(DocClose(doc), 0);
    }
}

TEST_F(StoreTest, BadArgumentsAreRefused) {
    DocHandle doc = 0;
    EXPECT_EQ(DocCreate(0, &doc), ERR_BAD_DB);
    EXPECT_EQ(DocCreate(db_, nullptr), ERR_BAD_ARGUMENT);
    ASSERT_EQ(DocCreate(db_, &doc), 0);
    EXPECT_EQ(DocAppendItem(doc, 4, nullptr, 3, ITEM_TEXT, "x", 1), ERR_BAD_ARGUMENT);
    EXPECT_EQ(DocAppendItem(doc, 4, "A", 1, ITEM_TEXT, nullptr, 1), ERR_BAD_ARGUMENT);
    // The value is really two bytes long, so the length must be refused before anything is copied;
    // otherwise the call would read far past the literal.
    EXPECT_EQ(DocAppendItem(doc, 4, "A", 1, ITEM_TEXT, "x", 0x7FFFFFFF), ERR_ITEM_TOO_LARGE);
    EXPECT_EQ(DocUpdate(doc, 1), ERR_BAD_ARGUMENT);
    // Index 0 is missing because the three refused appends left nothing behind in the document.
    EXPECT_EQ(DocGetItem(doc, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), ERR_ITEM_NOT_FOUND);
    ASSERT_EQ(DocClose(doc), 0);
    /* A closed handle is stale everywhere. */
    EXPECT_EQ(DocClose(doc), ERR_BAD_DOC);
    EXPECT_EQ(DocAppendItem(doc, 4, "A", 1, ITEM_TEXT, "x", 1), ERR_BAD_DOC);
    EXPECT_EQ(DocUpdate(doc, 0), ERR_BAD_DOC);
    EXPECT_EQ(DocComputeBegin(doc), ERR_BAD_DOC);
    // This call returns a count, not a status, so a stale handle looks the same as an empty
    // document.
    EXPECT_EQ(DocItemCount(doc), 0);
    EXPECT_EQ(DocOpen(db_, 12345, &doc), ERR_DOC_NOT_FOUND);
    EXPECT_EQ(DbClose(0), ERR_BAD_DB);
    /* So is a closed database's, also right after it was the one used. */
    const DbHandle closed = db_;
    ASSERT_EQ(DocCreate(closed, &doc), 0);
    ASSERT_EQ(DocClose(doc), 0);
    ASSERT_EQ(DbClose(closed), 0);
    // Cleared so that nothing that uses db_ after this point is given the handle already closed
    // here.
    db_ = 0;
    EXPECT_EQ(DocCreate(closed, &doc), ERR_BAD_DB);
    EXPECT_EQ(DbCommit(closed), ERR_BAD_DB);
    EXPECT_EQ(DbClose(closed), ERR_BAD_DB);
}

} // namespace
} // namespace storetest
