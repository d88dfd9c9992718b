/*
 * preview_test.cpp - DB_OPEN_PREVIEW: a preview only reads. Its saves
 * are numbered by its own count and kept nowhere, another writer can
 * write the file while the preview is open, the file and its WAL do not
 * change, design data stays as it is, and a missing file is not made.
 */
#include <sys/stat.h>

#include "store_fixture.h"

namespace storetest {
namespace {

off_t FileSize(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

TEST_F(StoreTest, APreviewOnlyReads) {
    uint32_t kept = SaveText("kept");
    ASSERT_EQ(DbFormDefine(db_, "Memo", nullptr, 0, 0), 0);
    ASSERT_EQ(DbClose(db_), 0);
    db_ = 0;

    ASSERT_EQ(DbOpen(path_.c_str(), DB_OPEN_PREVIEW, &db_), 0);
    std::vector<uint32_t> saved;
    for (int i = 0; i < 25; i++)
        saved.push_back(SaveText("preview " + std::to_string(i), i % 10 == 9 ? 0 : 4));
    EXPECT_EQ(saved.front(), 1u) << "the preview's own count";
    EXPECT_EQ(saved.back(), 25u);
    EXPECT_EQ(DbCommit(db_), 0);
    EXPECT_EQ(NoteIds(), (std::vector<uint32_t>{kept})) << "the preview's saves are kept nowhere";
    EXPECT_EQ(DbFormDefine(db_, "Letter", nullptr, 0, 0), ERR_DB_WRITE);
    uint32_t context = 0;
    EXPECT_EQ(DbFormContext(db_, "Memo", &context), 0) << "design data is read";

    // Another writer takes the write lock at once while the preview is open.
    DbHandle writer = 0;
    ASSERT_EQ(DbOpen(path_.c_str(), 0, &writer), 0);
    DocHandle doc = 0;
    ASSERT_EQ(DocCreate(writer, &doc), 0);
    ASSERT_EQ(DocAppendItem(doc, 4, "Line", 4, ITEM_TEXT, "w", 1), 0);
    EXPECT_EQ(DocUpdate(doc, 0), 0) << "the preview holds no write lock";
    EXPECT_EQ(DocClose(doc), 0);
    EXPECT_EQ(DbClose(writer), 0);
    ASSERT_EQ(DbClose(db_), 0);
    db_ = 0;
    EXPECT_EQ(Query(path_, "SELECT count(*) FROM documents"), (std::vector<std::vector<std::string>>{{"2"}}))
        << "the kept document and the writer's";
}

TEST_F(StoreTest, APreviewWritesNeitherFileNorWal) {
    SaveText("kept");
    ASSERT_EQ(DbClose(db_), 0);
    db_ = 0;
    off_t fileBefore = FileSize(path_), walBefore = FileSize(path_ + "-wal");
    ASSERT_EQ(DbOpen(path_.c_str(), DB_OPEN_PREVIEW, &db_), 0);
    for (int i = 0; i < 2000; i++) SaveText(std::string(500, 'x'), 4);
    ASSERT_EQ(DbClose(db_), 0);
    db_ = 0;
    EXPECT_EQ(FileSize(path_), fileBefore);
    EXPECT_LE(FileSize(path_ + "-wal"), std::max<off_t>(walBefore, 0)) << "the WAL did not grow";
}

TEST_F(StoreTest, APreviewCreatesNoFileAndRefusesADryRunWithIt) {
    std::string missing = dir_.file("missing.db");
    DbHandle preview = 0;
    EXPECT_EQ(DbOpen(missing.c_str(), DB_OPEN_PREVIEW, &preview), ERR_DB_OPEN);
    EXPECT_EQ(DbOpen(missing.c_str(), DB_OPEN_PREVIEW | DB_OPEN_DRY_RUN | DB_OPEN_CREATE, &preview),
              ERR_BAD_ARGUMENT);
    ASSERT_EQ(DbOpen(missing.c_str(), DB_OPEN_PREVIEW | DB_OPEN_CREATE, &preview), 0);
    DocHandle doc = 0;
    ASSERT_EQ(DocCreate(preview, &doc), 0);
    ASSERT_EQ(DocAppendItem(doc, 4, "Line", 4, ITEM_TEXT, "p", 1), 0);
    ASSERT_EQ(DocUpdate(doc, 0), 0);
    EXPECT_EQ(DocNoteId(doc), 1u);
    const void *value = nullptr;
    EXPECT_EQ(DocFindItem(doc, "Line", 4, nullptr, &value, nullptr, 0), 0) << "readable until closed";
    EXPECT_EQ(DocClose(doc), 0);
    EXPECT_EQ(DbClose(preview), 0);
    EXPECT_EQ(FileSize(missing), -1) << "no file was made";
}

} // namespace
} // namespace storetest
