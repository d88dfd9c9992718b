/*
 * dry_run_test.cpp - DB_OPEN_DRY_RUN: documents are saved, numbered and
 * readable through the same handle, yet nothing reaches the file, every
 * tenth-save commit included; design data stays as it is; a missing file
 * is not created.
 */
#include <sys/stat.h>

#include "store_fixture.h"

namespace storetest {
namespace {

// The file is first filled and closed in normal mode, so that the dry run has a document and a
// form to leave unchanged.
TEST_F(StoreTest, ADryRunSavesNothing) {
    uint32_t kept = SaveText("kept");
    ASSERT_EQ(DbFormDefine(db_, "Memo", nullptr, 0, 0), 0);
    ASSERT_EQ(DbClose(db_), 0);
    db_ = 0;

    ASSERT_EQ(DbOpen(path_.c_str(), DB_OPEN_DRY_RUN, &db_), 0);
    std::vector<uint32_t> saved;
    // Saves 9 and 19 pass 0 and so ask for a commit, the point at which a dry run could reach the
    // file by mistake.
    for (int i = 0; i < 25; i++) saved.push_back(SaveText("dry " + std::to_string(i), i % 10 == 9 ? 0 : 4));
    EXPECT_EQ(saved.front(), kept + 1) << "note ids as an import would get them";
    EXPECT_EQ(saved.back(), kept + 25);
    // The kept document and the 25 dry ones.
    EXPECT_EQ(NoteIds().size(), 26u) << "the dry run reads its own saves";
    DocHandle doc = 0;
    ASSERT_EQ(DocOpen(db_, saved[3], &doc), 0);
    EXPECT_EQ(DocClose(doc), 0);
    EXPECT_EQ(Query(path_, "SELECT count(*) FROM documents"), (std::vector<std::vector<std::string>>{{"1"}}))
        << "no other reader sees a saved document";
    // Design changes are refused outright, while reading the existing form still works.
    EXPECT_EQ(DbFormDefine(db_, "Letter", nullptr, 0, 0), ERR_DB_WRITE);
    uint32_t context = 0;
    EXPECT_EQ(DbFormContext(db_, "Memo", &context), 0);
    ASSERT_EQ(DbClose(db_), 0);
    db_ = 0;

    // A normal open shows what really reached the file: one document and no Letter form.
    ASSERT_EQ(DbOpen(path_.c_str(), 0, &db_), 0);
    EXPECT_EQ(NoteIds(), (std::vector<uint32_t>{kept}));
    EXPECT_EQ(DbFormContext(db_, "Letter", &context), ERR_FORM_NOT_FOUND);
}

// The dry run flag alone does not excuse a missing file. Together with DB_OPEN_CREATE the store
// can be used as if new, numbering from 1, without the file appearing.
TEST_F(StoreTest, ADryRunCreatesNoFile) {
    std::string missing = dir_.file("missing.db");
    DbHandle dry = 0;
    EXPECT_EQ(DbOpen(missing.c_str(), DB_OPEN_DRY_RUN, &dry), ERR_DB_OPEN);
    ASSERT_EQ(DbOpen(missing.c_str(), DB_OPEN_DRY_RUN | DB_OPEN_CREATE, &dry), 0);
    DocHandle doc = 0;
    ASSERT_EQ(DocCreate(dry, &doc), 0);
    ASSERT_EQ(DocUpdate(doc, 0), 0);
    EXPECT_EQ(DocNoteId(doc), 1u);
    EXPECT_EQ(DocClose(doc), 0);
    EXPECT_EQ(DbClose(dry), 0);
    struct stat st;
    EXPECT_NE(stat(missing.c_str(), &st), 0) << "no file was made";
}

} // namespace
} // namespace storetest
