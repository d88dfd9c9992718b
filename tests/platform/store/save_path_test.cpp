/*
 * save_path_test.cpp - the fast paths of saving: numbers stored as SQL
 * numbers, closed documents reused for new ones, the shape saved last
 * found again, text checked as UTF-8 eight ASCII bytes at a time, and the
 * rows of one insert of many that keep what the run before bound.
 */
#include <charconv>
#include <cmath>
#include <map>
#include <string>

#include "store_fixture.h"

namespace storetest {
namespace {

/* Numbers are stored as SQL numbers, whole ones below 2^53 as integers,
 * and the bytes read back are the same. */
TEST_F(StoreTest, NumbersAreStoredAsSqlNumbers) {
    const double values[] = {
        1234.56, -0.05,           0.01,        0.1,     2.5, 100.0, 1200.0, 1e6, -3e7, 0.0, 9999999999999.99,
        1e13,    123456789012.34, 0.07 + 0.01, 17.3 * 3};
    DocHandle doc = 0;
    ASSERT_EQ(DocCreate(db_, &doc), 0);
    for (double v : values) ASSERT_EQ(DocAppendItem(doc, 4, "N", 1, ITEM_NUMBER, &v, 8), 0);
    ASSERT_EQ(DocUpdate(doc, 0), 0);
    uint32_t id = DocNoteId(doc);
    DocClose(doc);

    auto stored = Query(path_, "SELECT typeof(number) FROM items WHERE note_id = " + std::to_string(id) +
                                   " ORDER BY position");
    ASSERT_EQ(stored.size(), std::size(values));
    for (size_t i = 0; i < stored.size(); i++)
        EXPECT_EQ(stored[i][0], values[i] == std::trunc(values[i]) ? "integer" : "real") << values[i];

    ExpectNumberItems(db_, id, values);
}

/* A document made after others were closed starts empty, and an item may
 * be appended from a value inside the same document. */
TEST_F(StoreTest, ReusedDocumentsStartEmpty) {
    const std::string longText(300, 'L');
    for (int round = 0; round < 3; round++) {
        DocHandle doc = 0;
        ASSERT_EQ(DocCreate(db_, &doc), 0);
        EXPECT_EQ(DocItemCount(doc), 0) << round;
        EXPECT_EQ(DocNoteId(doc), 0u) << round;
        ASSERT_EQ(DocAppendItem(doc, 4, "Short", 5, ITEM_TEXT, "abc", 3), 0);
        ASSERT_EQ(DocAppendItem(doc, 4, "Long", 4, ITEM_TEXT, longText.data(), uint32_t(longText.size())), 0);
        for (int copy = 0; copy < 20; copy++) {
            const void *value = nullptr;
            uint32_t length = 0;
            ASSERT_EQ(
                DocGetItem(doc, uint16_t(copy % 2), nullptr, nullptr, nullptr, nullptr, &value, &length), 0);
            ASSERT_EQ(DocAppendItem(doc, 4, "Copy", 4, ITEM_TEXT, value, length), 0);
        }
        ASSERT_EQ(DocUpdate(doc, round == 1 ? 0 : DOC_UPDATE_NOCOMMIT), 0);
        ASSERT_EQ(DocClose(doc), 0);
    }
    Reopen();
    auto counts = Query(
        path_, "SELECT note_id, count(*), sum(length(value)) FROM items GROUP BY note_id ORDER BY note_id");
    ASSERT_EQ(counts.size(), 3u);
    for (const auto &row : counts) {
        EXPECT_EQ(row[1], "22");
        EXPECT_EQ(row[2], std::to_string(11 * (3 + 300)));
    }
}

/* The items of one document of a reuse sequence: count items named
 * prefix and k, each value valueLength bytes. */
struct ReuseCase {
    const char *label;
    int count;
    size_t valueLength;
    const char *prefix = "N";
};

std::string ReuseValue(int document, int k, size_t length) {
    std::string v = std::to_string(document) + ":" + std::to_string(k) + ":";
    v.resize(length, char('a' + (document + k) % 26));
    return v.substr(0, length);
}

/* Documents one after another reuse the items of the one closed before:
 * fewer items, more items, more than the spares kept, buffers larger than
 * the spares keep, long names, none at all. Each reads back as it was saved, and each
 * keeps its own shape, also when two shapes take turns. */
TEST_F(StoreTest, ReusedItemsAndTheLastShapeKeepEveryDocumentExact) {
    const ReuseCase cases[] = {
        {"eight short", 8, 5},
        {"three short", 3, 5},
        {"twelve long", 12, 40},
        {"eight short again", 8, 5},
        {"none", 0, 0},
        {"more than the spares", 300, 3},
        {"large buffers", 4, 1000},
        {"small after large", 4, 2},
        {"long names", 6, 5, "An item name longer than a short string "},
        {"short names after long", 6, 5},
        {"eight short last", 8, 5},
    };
    std::vector<uint32_t> ids;
    for (int d = 0; d < int(std::size(cases)); d++) {
        const ReuseCase &c = cases[d];
        DocHandle doc = 0;
        ASSERT_EQ(DocCreate(db_, &doc), 0) << c.label;
        EXPECT_EQ(DocItemCount(doc), 0) << c.label;
        for (int k = 0; k < c.count; k++) {
            std::string name = c.prefix + std::to_string(k), value = ReuseValue(d, k, c.valueLength);
            ASSERT_EQ(DocAppendItem(doc, 4, name.data(), uint16_t(name.size()), ITEM_TEXT, value.data(),
                                    uint32_t(value.size())),
                      0)
                << c.label;
        }
        ASSERT_EQ(DocUpdate(doc, d % 3 == 2 ? 0 : DOC_UPDATE_NOCOMMIT), 0) << c.label;
        ids.push_back(DocNoteId(doc));
        ASSERT_EQ(DocClose(doc), 0);
    }
    /* Two shapes in turn: the one saved last is not the one wanted. */
    for (int d = 0; d < 6; d++) {
        DocHandle doc = 0;
        ASSERT_EQ(DocCreate(db_, &doc), 0);
        const char *name = d % 2 ? "Tock" : "Tick";
        ASSERT_EQ(DocAppendItem(doc, 4, name, uint16_t(strlen(name)), ITEM_TEXT, "x", 1), 0);
        ASSERT_EQ(DocUpdate(doc, DOC_UPDATE_NOCOMMIT), 0);
        ids.push_back(DocNoteId(doc));
        ASSERT_EQ(DocClose(doc), 0);
    }
    Reopen();
    for (int d = 0; d < int(std::size(cases)); d++) {
        const ReuseCase &c = cases[d];
        std::vector<Expected> expected;
        for (int k = 0; k < c.count; k++)
            expected.push_back({c.prefix + std::to_string(k), ITEM_TEXT, 4, ReuseValue(d, k, c.valueLength)});
        SCOPED_TRACE(c.label);
        ExpectItems(db_, ids[size_t(d)], expected);
    }
    for (int d = 0; d < 6; d++)
        ExpectItems(db_, ids[std::size(cases) + size_t(d)], {{d % 2 ? "Tock" : "Tick", ITEM_TEXT, 4, "x"}});
    EXPECT_EQ(Query(path_, "SELECT count(*) FROM shapes WHERE shape_id IN"
                           " (SELECT shape_id FROM shape_items WHERE name IN ('Tick', 'Tock'))")[0][0],
              "2");
}

/* Two handles on one file save in turn, each into the note ids of its
 * own reserved block, sixteen rows to a statement: whether a handle's
 * rows follow the largest id in the file (SQLite numbers them) or not
 * (they are written with their ids), every document keeps the note id
 * its save gave it. */
TEST_F(StoreTest, RowsOfTwoHandlesInTurnKeepTheirNoteIds) {
    DbHandle other = 0;
    ASSERT_EQ(DbOpen(path_.c_str(), 0, &other), 0);
    for (DbHandle db : {db_, other}) ASSERT_EQ(DbSetCommitInterval(db, 10), 0);
    std::map<uint32_t, std::string> saved;
    for (int round = 0; round < 4; round++) {
        for (DbHandle db : {db_, other}) {
            for (int k = 0; k < 40; k++) {
                std::string text = std::string(db == db_ ? "first " : "second ") + std::to_string(round) +
                                   "." + std::to_string(k);
                DocHandle doc = 0;
                ASSERT_EQ(DocCreate(db, &doc), 0);
                ASSERT_EQ(DocAppendItem(doc, 4, "Line", 4, ITEM_TEXT, text.data(), uint32_t(text.size())), 0);
                ASSERT_EQ(DocUpdate(doc, DOC_UPDATE_NOCOMMIT), 0);
                EXPECT_TRUE(saved.emplace(DocNoteId(doc), text).second) << text;
                ASSERT_EQ(DocClose(doc), 0);
            }
            ASSERT_EQ(DbCommit(db), 0);
        }
    }
    ASSERT_EQ(DbClose(other), 0);
    Reopen();
    ASSERT_EQ(saved.size(), 320u);
    for (const auto &[id, text] : saved) {
        SCOPED_TRACE(text);
        ExpectItems(db_, id, {{"Line", ITEM_TEXT, 4, text}});
    }
    EXPECT_EQ(Query(path_, "SELECT count(*) FROM documents")[0][0], "320");
}

/* Text is stored as TEXT exactly when it is valid UTF-8. Each sequence,
 * valid or not, is placed at every offset of an ASCII run, so that it
 * falls inside, across and after the eight-byte words the check skips,
 * and the answer is the one of the byte-by-byte check. */
TEST_F(StoreTest, TextIsCheckedAsUtf8AtEveryOffset) {
    struct Sequence {
        const char *label;
        std::string bytes;
        bool valid;
    };
    const Sequence sequences[] = {
        {"ASCII only", "", true},
        {"two-byte", "\xc3\xa9", true},
        {"three-byte", "\xe2\x82\xac", true},
        {"four-byte", "\xf0\x9d\x84\x9e", true},
        {"continuation alone", "\x80", false},
        {"overlong", "\xc0\xaf", false},
        {"surrogate", "\xed\xa0\x80", false},
        {"above U+10FFFF", "\xf4\x90\x80\x80", false},
        {"cut short", "\xe2\x82", false},
        {"byte FF", "\xff", false},
    };
    struct Saved {
        std::string label, text;
        bool valid;
    };
    std::vector<Saved> saved;
    DocHandle doc = 0;
    ASSERT_EQ(DocCreate(db_, &doc), 0);
    for (const Sequence &seq : sequences) {
        for (size_t offset = 0; offset <= 17; offset++) {
            for (size_t tail : {size_t(0), size_t(9)}) {
                std::string text = std::string(offset, 'a') + seq.bytes + std::string(tail, 'z');
                saved.push_back(
                    {std::string(seq.label) + " at " + std::to_string(offset) + "+" + std::to_string(tail),
                     text, seq.valid});
                ASSERT_EQ(DocAppendItem(doc, 4, "T", 1, ITEM_TEXT, text.data(), uint32_t(text.size())), 0);
            }
        }
    }
    ASSERT_EQ(DocUpdate(doc, 0), 0);
    uint32_t id = DocNoteId(doc);
    DocClose(doc);
    auto rows = Query(path_, "SELECT value_is_hex FROM items WHERE note_id = " + std::to_string(id) +
                                 " ORDER BY position");
    ASSERT_EQ(rows.size(), saved.size());
    std::vector<Expected> expected;
    for (size_t i = 0; i < saved.size(); i++) {
        EXPECT_EQ(rows[i][0], saved[i].valid ? "0" : "1") << saved[i].label;
        expected.push_back({"T", ITEM_TEXT, 4, saved[i].text});
    }
    Reopen();
    ExpectItems(db_, id, expected);
}

/* Through the writer thread, new documents are inserted many rows to a
 * statement, and a row's sequence, time and shape are bound only when
 * they differ from what that row of the statement held before. Two
 * shapes of the same width with their types the other way round take
 * turns at random, so that each row of the statement changes its shape
 * now and then and keeps it otherwise: every document reads back with
 * its own names, types and values. */
TEST_F(StoreTest, RowsOfOneInsertKeepTheirOwnShapes) {
    ASSERT_EQ(DbSetCommitInterval(db_, 60000), 0);
    constexpr uint32_t kDocuments = 40 * 16;
    auto dayFirst = [](uint32_t k) { return ((k * 2654435761u) >> 13) % 3 == 0; };
    auto day = [](uint32_t k) {
        uint32_t part[2] = {2451545 + k, 0xFFFFFFFFu};
        return std::string(reinterpret_cast<const char *>(part), 8);
    };
    std::vector<uint32_t> ids;
    for (uint32_t k = 0; k < kDocuments; k++) {
        DocHandle doc = 0;
        ASSERT_EQ(DocCreate(db_, &doc), 0);
        std::string note = "note " + std::to_string(k), when = day(k);
        auto appendDay = [&] { return DocAppendItem(doc, 0, "Day", 3, ITEM_TIME, when.data(), 8); };
        auto appendNote = [&] {
            return DocAppendItem(doc, 0, "Note", 4, ITEM_TEXT, note.data(), uint32_t(note.size()));
        };
        ASSERT_EQ(dayFirst(k) ? appendDay() : appendNote(), 0);
        ASSERT_EQ(dayFirst(k) ? appendNote() : appendDay(), 0);
        ASSERT_EQ(DocUpdate(doc, k % 10 == 9 ? 0 : DOC_UPDATE_NOCOMMIT), 0);
        ids.push_back(DocNoteId(doc));
        ASSERT_EQ(DocClose(doc), 0);
    }
    Reopen();
    for (uint32_t k = 0; k < kDocuments; k++) {
        Expected dayItem{"Day", ITEM_TIME, 0, day(k)},
            noteItem{"Note", ITEM_TEXT, 0, "note " + std::to_string(k)};
        SCOPED_TRACE("document " + std::to_string(k));
        ExpectItems(db_, ids[k],
                    dayFirst(k) ? std::vector<Expected>{dayItem, noteItem}
                                : std::vector<Expected>{noteItem, dayItem});
    }
    EXPECT_EQ(Query(path_, "SELECT count(*) FROM items WHERE name = 'Day' AND type_name = 'time'"
                           " AND NOT value_is_hex")[0][0],
              std::to_string(kDocuments));
}

} // namespace
} // namespace storetest
