/*
 * save_path_test.cpp - the fast paths of saving: numbers stored as SQL
 * numbers, and closed documents reused for new ones.
 */
#include <charconv>
#include <cmath>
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

} // namespace
} // namespace storetest
