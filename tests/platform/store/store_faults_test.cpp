/*
 * store_faults_test.cpp - failures of the store's backend calls, made by
 * the wrapping backend of fault_store.cpp: a commit that fails after its
 * rows were written, a close that fails, and refused opens, saves, reads
 * and design changes, each leaving the database as it was and the next
 * call working.
 */
#include <sys/stat.h>

#include <cstdio>
#include <functional>

#include "store/fault_store.h"
#include "store_fixture.h"

namespace storetest {
namespace {

using store::StoreCall;

class StoreFaultTest : public StoreTest {
protected:
    void TearDown() override {
        store::StoreFaultClear();
        StoreTest::TearDown();
    }
    /* Opens the database again wrapped, then arms the fault: its calls
     * are counted from here. */
    void Arm(StoreCall call, uint32_t nth, bool persistent = false) {
        store::StoreFaultSet(StoreCall::Any, 0, 0, false);
        Reopen();
        store::StoreFaultSet(call, nth, 0, persistent);
    }
    /* The values of the documents another connection sees in the file. */
    std::vector<std::string> Committed() {
        std::vector<std::string> values;
        for (const auto &row : Query(path_, "SELECT value FROM items ORDER BY note_id"))
            values.push_back(row[0]);
        return values;
    }
    Status Save(const std::string &text, uint16_t flags) {
        DocHandle doc = 0;
        EXPECT_EQ(DocCreate(db_, &doc), 0);
        EXPECT_EQ(DocAppendItem(doc, 4, "Line", 4, ITEM_TEXT, text.data(), uint32_t(text.size())), 0);
        Status s = DocUpdate(doc, flags);
        DocClose(doc);
        return s;
    }
    uint64_t CreatedCount() {
        uint64_t count = 0;
        EXPECT_EQ(DbCreatedCount(db_, &count), 0);
        return count;
    }
};

using Strings = std::vector<std::string>;

/* The commit fails after the document's row was written (a save that
 * commits, or DbCommit after saves): nothing is committed or counted, the
 * rows stay for the next commit, which commits them all. */
TEST_F(StoreFaultTest, ACommitThatFailsKeepsItsRowsForTheNextCommit) {
    const struct {
        const char *name;
        bool byDbCommit;
    } cases[] = {{"a save that commits", false}, {"DbCommit", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(DbClose(db_), 0);
        std::remove(path_.c_str());
        ASSERT_EQ(DbOpen(path_.c_str(), DB_OPEN_CREATE, &db_), 0);
        Arm(StoreCall::Commit, 1);
        ASSERT_EQ(Save("one", DOC_UPDATE_NOCOMMIT), 0);
        if (c.byDbCommit) {
            ASSERT_EQ(Save("two", DOC_UPDATE_NOCOMMIT), 0);
            EXPECT_EQ(DbCommit(db_), ERR_DB_WRITE);
        } else {
            EXPECT_EQ(Save("two", 0), ERR_DB_WRITE);
        }
        EXPECT_EQ(Committed(), Strings{});
        EXPECT_EQ(CreatedCount(), 0u);
        EXPECT_EQ(NoteIds().size(), 2u); /* the handle reads its own rows */
        ASSERT_EQ(DbCommit(db_), 0);
        EXPECT_EQ(Committed(), (Strings{"one", "two"}));
        EXPECT_EQ(CreatedCount(), 2u);
    }
}

/* A full disk under the writer thread (saves with a commit interval go
 * through it): its 15th save fails, and every one after. The saves
 * queued after the failed one are lost with it; the failure, with its
 * detail, is the result of exactly one later call (a save or DbCommit);
 * DbCommit commits, and counts, exactly the documents before it; once
 * the disk has room again saves work. */
TEST_F(StoreFaultTest, AWriterFailureIsReportedOnceAndOnlyWhatWasWrittenCounts) {
    Arm(StoreCall::Save, 15, true);
    ASSERT_EQ(DbSetCommitInterval(db_, 60000), 0);
    Strings texts;
    for (int i = 1; i <= 5; i++) {
        texts.push_back("doc " + std::to_string(i));
        ASSERT_EQ(Save(texts.back(), 0), 0);
    }
    ASSERT_EQ(DbCommit(db_), 0);
    EXPECT_EQ(CreatedCount(), 5u);
    int reported = 0;
    std::string detail;
    auto take = [&](Status s) {
        if (s == 0) return;
        EXPECT_EQ(s, ERR_DB_WRITE);
        char text[512] = "";
        HostStatusGetDetail(s, text, sizeof text);
        detail = text;
        reported++;
    };
    for (int i = 6; i <= 40 && reported == 0; i++) {
        texts.push_back("doc " + std::to_string(i));
        take(Save(texts.back(), i % 10 == 0 ? 0 : DOC_UPDATE_NOCOMMIT));
    }
    take(DbCommit(db_));
    EXPECT_EQ(reported, 1) << "the failure is reported once";
    EXPECT_NE(detail.find("injected fault"), std::string::npos) << detail;
    texts.resize(14);
    EXPECT_EQ(Committed(), texts);
    EXPECT_EQ(CreatedCount(), 14u);
    EXPECT_EQ(DbCommit(db_), 0) << "reported once";
    store::StoreFaultClear();
    ASSERT_EQ(Save("after", 0), 0);
    ASSERT_EQ(DbCommit(db_), 0);
    texts.push_back("after");
    EXPECT_EQ(Committed(), texts);
    EXPECT_EQ(CreatedCount(), 15u);
}

/* A close that fails lets go of the file without committing: what was
 * committed stays, the rest is gone, and the file is free for the next
 * open, whether the close failed once or every close fails. */
TEST_F(StoreFaultTest, AFailedCloseLosesOnlyWhatWasNotCommitted) {
    for (bool persistent : {false, true}) {
        SCOPED_TRACE(persistent ? "every close fails" : "one close fails");
        ASSERT_EQ(DbClose(db_), 0);
        std::remove(path_.c_str());
        ASSERT_EQ(DbOpen(path_.c_str(), DB_OPEN_CREATE, &db_), 0);
        Arm(StoreCall::Close, 1, persistent);
        ASSERT_EQ(Save("one", 0), 0);
        ASSERT_EQ(Save("two", DOC_UPDATE_NOCOMMIT), 0);
        EXPECT_EQ(DbClose(db_), ERR_DB_WRITE);
        db_ = 0;
        store::StoreFaultClear();
        EXPECT_EQ(Committed(), Strings{"one"});
        ASSERT_EQ(DbOpen(path_.c_str(), 0, &db_), 0);
        ASSERT_EQ(Save("three", 0), 0);
        EXPECT_EQ(Committed(), (Strings{"one", "three"}));
    }
}

/* A refused call changes nothing, in the file or in memory, and the same
 * call works once the fault is gone. */
TEST_F(StoreFaultTest, ARefusedCallChangesNothingAndWorksAgain) {
    const struct {
        const char *name;
        StoreCall call;
        Status status;
        std::function<Status()> attempt;
        std::function<void()> unchanged;
    } cases[] = {
        {"open", StoreCall::Open, ERR_DB_OPEN,
         [this] {
             DbHandle other = 0;
             Status s = DbOpen(dir_.file("new.db").c_str(), DB_OPEN_CREATE, &other);
             if (s == 0) {
                 EXPECT_EQ(DbClose(other), 0);
             }
             return s;
         },
         [this] {
             struct stat st {};
             EXPECT_NE(::stat(dir_.file("new.db").c_str(), &st), 0);
         }},
        {"save", StoreCall::Save, ERR_DB_WRITE, [this] { return Save("two", 0); },
         [this] {
             EXPECT_EQ(Committed(), Strings{"one"});
             EXPECT_EQ(NoteIds().size(), 1u);
         }},
        {"read", StoreCall::Read, ERR_DB_READ,
         [this] {
             DocHandle doc = 0;
             Status s = DocOpen(db_, NoteIds()[0], &doc);
             if (s == 0)
                 DocClose(doc);
             else
                 EXPECT_EQ(doc, 0u);
             return s;
         },
         [] {}},
        {"list", StoreCall::List, ERR_DB_READ,
         [this] {
             uint32_t ids[4], count = 9;
             Status s = DbListNoteIds(db_, 0, 0, ids, 4, &count);
             EXPECT_EQ(count, s == 0 ? 1u : 0u);
             return s;
         },
         [] {}},
        {"design change", StoreCall::Design, ERR_DB_WRITE,
         [this] {
             const FormFieldDef fields[] = {
                 {"Qty", ITEM_NUMBER, FORM_FIELD_EDITABLE, nullptr, nullptr, nullptr}};
             return DbFormDefine(db_, "Order", fields, 1, 0);
         },
         [this] {
             EXPECT_EQ(DbFormAt(db_, 0, nullptr, nullptr, nullptr), ERR_FORM_NOT_FOUND);
             Reopen();
             EXPECT_EQ(DbFormAt(db_, 0, nullptr, nullptr, nullptr), ERR_FORM_NOT_FOUND);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(DbClose(db_), 0);
        std::remove(path_.c_str());
        ASSERT_EQ(DbOpen(path_.c_str(), DB_OPEN_CREATE, &db_), 0);
        ASSERT_EQ(Save("one", 0), 0);
        Arm(c.call, 1);
        EXPECT_EQ(c.attempt(), c.status);
        Status injected = 0;
        EXPECT_EQ(store::StoreFaultFirstInjected(&injected), c.call);
        EXPECT_EQ(injected, c.status);
        store::StoreFaultClear();
        c.unchanged();
        EXPECT_EQ(c.attempt(), 0);
    }
}

/* A fault from the nth call on fails every later call of its kind, and
 * only of its kind; once cleared, every call works again. */
TEST_F(StoreFaultTest, APersistentFaultFailsEveryLaterCallOfItsKind) {
    Arm(StoreCall::Save, 2, true);
    EXPECT_EQ(Save("one", 0), 0);
    EXPECT_EQ(Save("two", 0), ERR_DB_WRITE);
    EXPECT_EQ(Save("three", DOC_UPDATE_NOCOMMIT), ERR_DB_WRITE);
    EXPECT_EQ(NoteIds().size(), 1u);
    EXPECT_EQ(DbCommit(db_), 0);
    store::StoreFaultClear();
    EXPECT_EQ(Save("four", 0), 0);
    EXPECT_EQ(Committed(), (Strings{"one", "four"}));
}

} // namespace
} // namespace storetest
