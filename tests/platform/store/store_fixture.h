/*
 * store_fixture.h - a scratch database for the store's tests, and small
 * helpers to save documents and read the file with SQLite directly.
 */
#ifndef TESTS_PLATFORM_STORE_STORE_FIXTURE_H
#define TESTS_PLATFORM_STORE_STORE_FIXTURE_H

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <string>
#include <vector>

#include "hostapi/platform.h"
#include "hostapi/store.h"
#include "support/test_files.h"

namespace storetest {

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        HostFaultClear();
        path_ = dir_.file("docs.db");
        ASSERT_EQ(DbOpen(path_.c_str(), DB_OPEN_CREATE, &db_), 0);
    }
    void TearDown() override {
        HostFaultClear();
        if (db_ != 0) {
            EXPECT_EQ(DbClose(db_), 0);
        }
    }
    void Reopen() {
        ASSERT_EQ(DbClose(db_), 0);
        db_ = 0;
        ASSERT_EQ(DbOpen(path_.c_str(), 0, &db_), 0);
    }
    /* Creates and saves a document holding one text item "Line" = text. */
    uint32_t SaveText(const std::string &text, uint16_t flags = 0) {
        DocHandle doc = 0;
        EXPECT_EQ(DocCreate(db_, &doc), 0);
        EXPECT_EQ(DocAppendItem(doc, 4, "Line", 4, ITEM_TEXT, text.data(), uint32_t(text.size())), 0);
        EXPECT_EQ(DocUpdate(doc, flags), 0);
        uint32_t id = DocNoteId(doc);
        EXPECT_EQ(DocClose(doc), 0);
        return id;
    }
    std::vector<uint32_t> NoteIds() {
        std::vector<uint32_t> ids(64);
        uint32_t count = 0;
        EXPECT_EQ(DbListNoteIds(db_, 0, 0, ids.data(), uint32_t(ids.size()), &count), 0);
        ids.resize(count);
        return ids;
    }

    testsupport::TempDir dir_;
    std::string path_;
    DbHandle db_ = 0;
};

/* Rows of a query run on a separate SQLite connection, every column as
 * text ("NULL" for null). */
inline std::vector<std::vector<std::string>> Query(const std::string &path, const std::string &sql) {
    std::vector<std::vector<std::string>> rows;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << path;
        sqlite3_close(db);
        return rows;
    }
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
    } else {
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int c = 0; c < sqlite3_column_count(st); c++) {
                const unsigned char *t = sqlite3_column_text(st, c);
                row.push_back(
                    t ? std::string(reinterpret_cast<const char *>(t), size_t(sqlite3_column_bytes(st, c)))
                      : "NULL");
            }
            rows.push_back(row);
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

inline std::string Bytes(const void *p, size_t n) { return std::string(static_cast<const char *>(p), n); }

inline std::string Double(double v) { return Bytes(&v, 8); }

/* Document id of db holds one number item per value, in order, each with
 * exactly the value's eight bytes. */
template <size_t N> void ExpectNumberItems(DbHandle db, uint32_t id, const double (&values)[N]) {
    DocHandle doc = 0;
    ASSERT_EQ(DocOpen(db, id, &doc), 0);
    for (size_t i = 0; i < N; i++) {
        const void *value = nullptr;
        uint32_t length = 0;
        ASSERT_EQ(DocGetItem(doc, uint16_t(i), nullptr, nullptr, nullptr, nullptr, &value, &length), 0);
        ASSERT_EQ(length, 8u);
        // The value's bytes, bit for bit (-0 and NaN payloads included).
        // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
        EXPECT_EQ(std::memcmp(value, &values[i], 8), 0) << values[i];
    }
    DocClose(doc);
}

inline std::string Time(uint32_t day, uint32_t hundredths) {
    char b[8];
    std::memcpy(b, &day, 4);
    std::memcpy(b + 4, &hundredths, 4);
    return Bytes(b, 8);
}

/* An item as a document must hold it. */
struct Expected {
    std::string name;
    uint16_t type, flags;
    std::string value;
};

/* Document id of db holds exactly the expected items, in order. */
inline void ExpectItems(DbHandle db, uint32_t id, const std::vector<Expected> &expected) {
    DocHandle doc = 0;
    ASSERT_EQ(DocOpen(db, id, &doc), 0) << id;
    ASSERT_EQ(DocItemCount(doc), expected.size()) << id;
    for (size_t i = 0; i < expected.size(); i++) {
        const char *name = nullptr;
        uint16_t nameLength = 0, type = 0, flags = 0;
        const void *value = nullptr;
        uint32_t length = 0;
        ASSERT_EQ(DocGetItem(doc, uint16_t(i), &name, &nameLength, &type, &flags, &value, &length), 0);
        EXPECT_EQ(Bytes(name, nameLength), expected[i].name) << id << " " << i;
        EXPECT_EQ(type, expected[i].type) << id << " " << i;
        EXPECT_EQ(flags, expected[i].flags) << id << " " << i;
        EXPECT_EQ(Bytes(value, length), expected[i].value) << id << " " << i;
    }
    DocClose(doc);
}

} // namespace storetest

#endif
