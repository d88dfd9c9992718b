/*
 * durability_test.cpp - what survives: committed saves across a killed
 * process, unsaved documents leaving nothing, failed saves, rewrites of
 * opened documents, identities, and files the store must refuse without
 * touching them.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <thread>

#include "store_fixture.h"

namespace storetest {
namespace {

// The child saves and then waits, and the parent kills it and reads the file. The pipe orders the
// two: the kill comes only after the child has reported that its saves are done.
TEST_F(StoreTest, KilledProcessLosesOnlyTheUncommittedSaves) {
    // Closed before the fork, because an SQLite connection must not be carried into a child
    // process.
    ASSERT_EQ(DbClose(db_), 0);
    db_ = 0;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, so it does not run the parent's exit handlers or go on with
    // the tests. An early exit makes the WIFSIGNALED check in the parent fail, and the codes 2 to
    // 4 name the step.
    if (child == 0) {
        DbHandle db = 0;
        if (DbOpen(path_.c_str(), 0, &db) != 0) _exit(2);
        /* Nine saves without commit and one with: ten committed; then
         * three more without commit, which the kill must take away. */
        for (int i = 1; i <= 13; i++) {
            DocHandle doc = 0;
            std::string text = "line " + std::to_string(i);
            if (DocCreate(db, &doc) ||
                DocAppendItem(doc, 4, "Line", 4, ITEM_TEXT, text.data(), uint32_t(text.size())) ||
                DocUpdate(doc, i == 10 ? 0 : DOC_UPDATE_NOCOMMIT) || DocClose(doc))
                _exit(3);
        }
        // A document with an item that is not saved at the time of the kill; it must not show up
        // among the ten.
        DocHandle open = 0;
        DocCreate(db, &open);
        DocAppendItem(open, 4, "Line", 4, ITEM_TEXT, "never saved", 11);
        if (write(ready[1], "r", 1) != 1) _exit(4);
        pause();
        _exit(0);
    }
    // With the parent's write end closed, a child that dies early ends the read with 0 bytes
    // instead of leaving the parent waiting forever.
    close(ready[1]);
    char signal = 0;
    ASSERT_EQ(read(ready[0], &signal, 1), 1);
    close(ready[0]);
    // SIGKILL cannot be caught, so no closing code gets the chance to commit the last three saves.
    kill(child, SIGKILL);
    int status = 0;
    // Waiting makes sure the process is gone, and its file locks with it, before the file is read.
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    auto check = Query(path_, "PRAGMA integrity_check");
    ASSERT_EQ(check.size(), 1u);
    EXPECT_EQ(check[0][0], "ok");
    auto lines = Query(path_, "SELECT value FROM items WHERE name = 'Line' ORDER BY note_id");
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines.front()[0], "line 1");
    EXPECT_EQ(lines.back()[0], "line 10");
    ASSERT_EQ(DbOpen(path_.c_str(), 0, &db_), 0);
    EXPECT_EQ(NoteIds().size(), 10u);
}

/* A commit a save asks for waits until the last commit is an interval
 * old, and is made then, with no further call; DbCommit and DbClose
 * commit at once. Another connection sees only what is committed. */
TEST_F(StoreTest, CommitsThatSavesAskForWaitForTheInterval) {
    auto committed = [this] { return Query(path_, "SELECT count(*) FROM documents")[0][0]; };
    // A minute is far longer than the test takes, so no commit can fall due before the explicit
    // one.
    ASSERT_EQ(DbSetCommitInterval(db_, 60000), 0);
    SaveText("one");
    SaveText("two");
    EXPECT_EQ(committed(), "0") << "the interval has not passed";
    ASSERT_EQ(DbCommit(db_), 0);
    EXPECT_EQ(committed(), "2");
    ASSERT_EQ(DbSetCommitInterval(db_, 300), 0);
    SaveText("three");
    SaveText("four", DOC_UPDATE_NOCOMMIT);
    EXPECT_EQ(committed(), "2") << "the last commit is younger than 300 ms";
    // The clock starts a little after the last commit, so the wait measured from here may be
    // shorter than 300 ms; the check below therefore asks for only 200.
    auto start = std::chrono::steady_clock::now();
    // Polls without calling the store, since the commit has to come by itself. The limit of 10
    // seconds turns a missing commit into a failure instead of a hang.
    while (committed() == "2" && std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(committed(), "4") << "the commit is made once due, every save before it with it";
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    // Neither due nor asked for, so only the closing can commit it.
    SaveText("five", DOC_UPDATE_NOCOMMIT);
    Reopen();
    EXPECT_EQ(committed(), "5") << "closing commits every save";
    EXPECT_EQ(DbSetCommitInterval(0x7FFFFFFF, 0), ERR_BAD_DB);
}

// Covers both ways to abandon a document: closing it without DocUpdate, and leaving it open when
// the database is closed.
TEST_F(StoreTest, UnsavedDocumentsLeaveNoTrace) {
    DocHandle closed = 0, leftOpen = 0;
    ASSERT_EQ(DocCreate(db_, &closed), 0);
    ASSERT_EQ(DocAppendItem(closed, 4, "A", 1, ITEM_TEXT, "x", 1), 0);
    ASSERT_EQ(DocClose(closed), 0);
    ASSERT_EQ(DocCreate(db_, &leftOpen), 0);
    ASSERT_EQ(DocAppendItem(leftOpen, 4, "B", 1, ITEM_TEXT, "y", 1), 0);
    SaveText("kept", DOC_UPDATE_NOCOMMIT);
    /* Closing the database commits the save and drops the open document. */
    Reopen();
    // The handle died with its database and now answers as a document without items.
    EXPECT_EQ(DocItemCount(leftOpen), 0);
    auto rows = Query(path_, "SELECT name, value FROM items");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][1], "kept");
}

TEST_F(StoreTest, FailedSaveWritesNothingAndLaterSavesWork) {
    SaveText("one", DOC_UPDATE_NOCOMMIT);
    SaveText("two", DOC_UPDATE_NOCOMMIT);
    // Makes the next DocUpdate fail, and only that one; the second call below goes through.
    HostFaultSet("DocUpdate", 1, 0, 0);
    DocHandle doc = 0;
    ASSERT_EQ(DocCreate(db_, &doc), 0);
    ASSERT_EQ(DocAppendItem(doc, 4, "Line", 4, ITEM_TEXT, "three", 5), 0);
    EXPECT_EQ(DocUpdate(doc, 0), ERR_DB_WRITE);
    // The note id stays 0, so the document still counts as unsaved and can be tried again.
    EXPECT_EQ(DocNoteId(doc), 0u);
    /* The same document saves once the fault is gone. */
    EXPECT_EQ(DocUpdate(doc, 0), 0);
    EXPECT_NE(DocNoteId(doc), 0u);
    DocClose(doc);
    auto rows = Query(path_, "SELECT value FROM items ORDER BY note_id");
    // The two earlier uncommitted saves are there as well: undoing the failed save must not take
    // them along.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2][0], "three");
}

TEST_F(StoreTest, OpenedDocumentRewrittenReplacesItsRow) {
    uint32_t id = SaveText("before");
    DocHandle doc = 0;
    ASSERT_EQ(DocOpen(db_, id, &doc), 0);
    uint8_t identityBefore[DOC_IDENTITY_SIZE], identityAfter[DOC_IDENTITY_SIZE];
    ASSERT_EQ(DocGetIdentity(doc, identityBefore), 0);
    ASSERT_EQ(DocReplaceItem(doc, 4, "Line", 4, ITEM_TEXT, "after", 5), 0);
    ASSERT_EQ(DocUpdate(doc, 0), 0);
    EXPECT_EQ(DocNoteId(doc), id);
    DocClose(doc);
    Reopen();
    // Still a single document, so the rewrite replaced the row rather than adding one.
    EXPECT_EQ(NoteIds(), std::vector<uint32_t>{id});
    ASSERT_EQ(DocOpen(db_, id, &doc), 0);
    ASSERT_EQ(DocGetIdentity(doc, identityAfter), 0);
    EXPECT_EQ(std::memcmp(identityBefore, identityAfter, DOC_IDENTITY_SIZE), 0);
    const void *value = nullptr;
    uint32_t length = 0;
    // The item was saved as "Line" and is found as "line": item names are matched without regard
    // to case.
    ASSERT_EQ(DocFindItem(doc, "line", 4, nullptr, &value, &length, 0), 0);
    EXPECT_EQ(Bytes(value, length), "after");
    /* A copy is a new, unsaved document with the same items. */
    DocHandle copy = 0;
    ASSERT_EQ(DocCopy(doc, &copy), 0);
    EXPECT_EQ(DocNoteId(copy), 0u);
    EXPECT_EQ(DocItemCount(copy), 1);
    ASSERT_EQ(DocGetIdentity(copy, identityAfter), 0);
    EXPECT_NE(std::memcmp(identityBefore, identityAfter, DOC_IDENTITY_SIZE), 0);
    DocClose(copy);
    DocClose(doc);
}

TEST_F(StoreTest, IdentitiesAreUniqueAndRecordsStayInTheirRoom) {
    std::set<std::string> seen;
    for (int i = 0; i < 500; i++) {
        DocHandle doc = 0;
        ASSERT_EQ(DocCreate(db_, &doc), 0);
        uint8_t identity[DOC_IDENTITY_SIZE];
        ASSERT_EQ(DocGetIdentity(doc, identity), 0);
        // A repeated identity would not enlarge the set, so its size counts the distinct ones.
        seen.insert(Bytes(identity, sizeof identity));
        DocClose(doc);
    }
    EXPECT_EQ(seen.size(), 500u);

    DocHandle doc = 0;
    ASSERT_EQ(DocCreate(db_, &doc), 0);
    ASSERT_EQ(DocUpdate(doc, 0), 0);
    uint32_t id = DocNoteId(doc);
    uint8_t identity[DOC_IDENTITY_SIZE];
    ASSERT_EQ(DocGetIdentity(doc, identity), 0);
    DocClose(doc);
    // Eight extra bytes behind each record hold 0xAA and must still do so after the call.
    uint8_t record[DOC_IDENTITY_RECORD_SIZE + 8], info[DOC_INFO_SIZE + 8];
    std::memset(record, 0xAA, sizeof record);
    std::memset(info, 0xAA, sizeof info);
    uint16_t noteClass = 0;
    ASSERT_EQ(DbGetDocumentIdentity(db_, id, record, info, &noteClass), 0);
    EXPECT_EQ(std::memcmp(record, identity, DOC_IDENTITY_SIZE), 0);
    for (size_t i = DOC_IDENTITY_RECORD_SIZE; i < sizeof record; i++) EXPECT_EQ(record[i], 0xAA) << i;
    for (size_t i = DOC_INFO_SIZE; i < sizeof info; i++) EXPECT_EQ(info[i], 0xAA) << i;
    uint32_t infoId = 0;
    // The note id is in the first four bytes of the info record; memcpy reads it without asking
    // for alignment of the byte buffer.
    std::memcpy(&infoId, info, 4);
    EXPECT_EQ(infoId, id);
    EXPECT_EQ(noteClass, 1);
    EXPECT_EQ(DbGetDocumentIdentity(db_, id + 100, record, nullptr, nullptr), ERR_DOC_NOT_FOUND);
}

TEST_F(StoreTest, ResponsesAreListedByTheirParent) {
    uint32_t parent = SaveText("parent");
    SaveText("unrelated");
    uint8_t record[DOC_IDENTITY_RECORD_SIZE];
    ASSERT_EQ(DbGetDocumentIdentity(db_, parent, record, nullptr, nullptr), 0);
    // The length is given because the second byte is zero and would otherwise end the string.
    std::string ref("\x01\x00", 2);
    ref.append(reinterpret_cast<char *>(record), DOC_IDENTITY_SIZE);
    DocHandle doc = 0;
    ASSERT_EQ(DocCreate(db_, &doc), 0);
    ASSERT_EQ(DocAppendItem(doc, 4, "$REF", 4, ITEM_REFLIST, ref.data(), uint32_t(ref.size())), 0);
    ASSERT_EQ(DocUpdate(doc, 0), 0);
    uint32_t response = DocNoteId(doc);
    DocClose(doc);
    uint32_t ids[4], count = 0;
    // With a parent given, only its responses are listed; the unrelated document is left out.
    ASSERT_EQ(DbListNoteIds(db_, 0, parent, ids, 4, &count), 0);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(ids[0], response);
    // Parent 0 lists all documents. Three exist, but the array has room for 2, and the count tells
    // how many were stored.
    ASSERT_EQ(DbListNoteIds(db_, 0, 0, ids, 2, &count), 0);
    EXPECT_EQ(count, 2u);
    // Continues after the last id received, which leaves the third document. A long list can be
    // read piece by piece this way.
    ASSERT_EQ(DbListNoteIds(db_, ids[1], 0, ids, 4, &count), 0);
    EXPECT_EQ(count, 1u);
}

/* ---- Files the store refuses ---------------------------------------- */

struct RefusalCase {
    const char *label;
    // Builds the file at the given path before the store is asked to open it.
    void (*make)(const std::string &path);
    Status expected;
};

void MakeText(const std::string &path) {
    FILE *f = fopen(path.c_str(), "wb");
    fputs("Name,Amount\nA,1\n", f);
    fclose(f);
}

// Goes through SQLite directly, so it can put a file into a state the store itself would not
// write. It returns void because ASSERT_EQ leaves the function with a plain return.
void Exec(const std::string &path, const char *sql) {
    sqlite3 *db = nullptr;
    sqlite3_open(path.c_str(), &db);
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

void MakeForeign(const std::string &path) { Exec(path, "CREATE TABLE t(a); INSERT INTO t VALUES (1);"); }

// A proper store file with one document, the starting point for the newer and the damaged file.
void MakeOurs(const std::string &path) {
    DbHandle db = 0;
    ASSERT_EQ(DbOpen(path.c_str(), DB_OPEN_CREATE, &db), 0);
    DocHandle doc = 0;
    DocCreate(db, &doc);
    DocAppendItem(doc, 4, "A", 1, ITEM_TEXT, "x", 1);
    DocUpdate(doc, 0);
    DocClose(doc);
    ASSERT_EQ(DbClose(db), 0);
}

void MakeNewer(const std::string &path) {
    MakeOurs(path);
    // Leaving WAL mode brings all content into the one file that is compared later. Version 99 is
    // above the 3 the store writes itself.
    Exec(path, "PRAGMA journal_mode = DELETE; PRAGMA user_version = 99;");
}

void MakeDamaged(const std::string &path) {
    MakeOurs(path);
    Exec(path, "PRAGMA journal_mode = DELETE;");
    /* Garbage over the schema page after the file header. */
    FILE *f = fopen(path.c_str(), "r+b");
    // The first 100 bytes are SQLite's file header. They stay intact, so the file still passes for
    // a database and is reported as damaged, not as something else.
    fseek(f, 100, SEEK_SET);
    for (int i = 0; i < 2000; i++) fputc(0x5A, f);
    fclose(f);
}

void MakeEmpty(const std::string &path) { fclose(fopen(path.c_str(), "wb")); }

TEST(StoreFiles, RefusedFilesAreLeftUntouched) {
    const RefusalCase cases[] = {
        {"text file", MakeText, ERR_DB_NOT_DATABASE},
        {"another application's SQLite file", MakeForeign, ERR_DB_NOT_DATABASE},
        {"newer schema", MakeNewer, ERR_DB_NEWER},
        {"damaged file", MakeDamaged, ERR_DB_CORRUPT},
        {"empty file without create", MakeEmpty, ERR_DB_NOT_DATABASE},
    };
    for (const RefusalCase &c : cases) {
        testsupport::TempDir dir;
        std::string path = dir.file("file.db");
        c.make(path);
        // Read before the first attempt, so a journal mode change or any other write during a
        // refused open shows up as a difference.
        std::string before = testsupport::ReadFileBytes(path);
        DbHandle db = 0;
        EXPECT_EQ(DbOpen(path.c_str(), 0, &db), c.expected) << c.label;
        // A refused open must leave no handle that a caller might go on to use.
        EXPECT_EQ(db, 0u) << c.label;
        /* Asking to create changes nothing for a file that exists. */
        if (c.make != MakeEmpty) {
            EXPECT_EQ(DbOpen(path.c_str(), DB_OPEN_CREATE, &db), c.expected) << c.label;
        }
        EXPECT_EQ(testsupport::ReadFileBytes(path), before) << c.label;
    }
}

TEST(StoreFiles, MissingFileNeedsCreate) {
    testsupport::TempDir dir;
    std::string path = dir.file("new.db");
    DbHandle db = 0;
    EXPECT_EQ(DbOpen(path.c_str(), 0, &db), ERR_DB_OPEN);
    ASSERT_EQ(DbOpen(path.c_str(), DB_OPEN_CREATE, &db), 0);
    ASSERT_EQ(DbClose(db), 0);
    // WAL mode is recorded in the file, so a connection that did not set it sees it too.
    auto mode = Query(path, "PRAGMA journal_mode");
    ASSERT_EQ(mode.size(), 1u);
    EXPECT_EQ(mode[0][0], "wal");
    auto version = Query(path, "PRAGMA user_version");
    EXPECT_EQ(version[0][0], "3");
    // Once the file exists, it opens without DB_OPEN_CREATE.
    ASSERT_EQ(DbOpen(path.c_str(), 0, &db), 0);
    ASSERT_EQ(DbClose(db), 0);
}

} // namespace
} // namespace storetest
