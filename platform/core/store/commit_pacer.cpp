/*
 * commit_pacer.cpp - commits by time: a backend that wraps the backend of
 * an open database (of either store) and decides when the commits that
 * saves ask for happen.
 *
 * A save with flags 0 asks for a commit of every save before it. A
 * commit costs the store far more than a save (a WAL append and its
 * locks in SQLite, a round trip to the server), and an import asks for
 * one every tenth document. So a save that asks commits only when the
 * last commit is at least the database's commit interval old; else the
 * request waits, and the first save after the interval has passed
 * commits (or the writer thread, at the moment it passes: CommitDue).
 * DbCommit and DbClose commit at once, whatever the interval. A kill of
 * the program so loses at most the saves of the last interval; what is
 * committed stays committed, as before. An interval of 0 commits at
 * every request.
 */
#include <memory>

#include "store/store_internal.h"

namespace store {

CommitClock::time_point Backend::CommitDue(const Database & /*db*/) const {
    return CommitClock::time_point::max();
}

namespace {

class PacedStore final : public Backend {
public:
    explicit PacedStore(std::unique_ptr<Backend> inner)
        : inner_(std::move(inner)), lastCommit_(CommitClock::now()) {}

    Status Save(Database &db, Document &doc, const SaveTime &when, bool commit) override {
        requested_ = requested_ || commit;
        CommitClock::time_point now = CommitClock::now();
        bool due = requested_ && now - lastCommit_ >= db.commitInterval.load();
        Status s = inner_->Save(db, doc, when, due);
        /* A failed commit answers the request too: the saves it did not
         * commit wait for the next request, as without the interval. */
        if (due) requested_ = false;
        if (s == 0 && due) lastCommit_ = now;
        return s;
    }
    /* The commit the batch asks for is decided once, after its last
     * save, as for a save that asks; a failed save (not its commit)
     * leaves the request waiting. */
    Status SaveBatch(Database &db, Document *const *docs, const SaveTime *when, size_t count, bool commit,
                     size_t *saved) override {
        requested_ = requested_ || commit;
        CommitClock::time_point now = CommitClock::now();
        bool due = requested_ && now - lastCommit_ >= db.commitInterval.load();
        Status s = inner_->SaveBatch(db, docs, when, count, due, saved);
        bool committed = due && *saved == count;
        if (committed) requested_ = false;
        if (s == 0 && committed) lastCommit_ = now;
        return s;
    }
    Status Commit(Database &db) override {
        Status s = inner_->Commit(db);
        requested_ = false;
        if (s == 0) lastCommit_ = CommitClock::now();
        return s;
    }
    CommitClock::time_point CommitDue(const Database &db) const override {
        if (!requested_) return CommitClock::time_point::max();
        return lastCommit_ + db.commitInterval.load();
    }
    Status Close(Database &db, bool keep) override { return inner_->Close(db, keep); }
    Status Read(Database &db, uint32_t noteId, Document &doc) override {
        return inner_->Read(db, noteId, doc);
    }
    Status Identity(Database &db, uint32_t noteId, IdentityRow &row) override {
        return inner_->Identity(db, noteId, row);
    }
    Status List(Database &db, uint32_t after, const std::string &parentHex, uint32_t *ids, uint32_t room,
                uint32_t *count) override {
        return inner_->List(db, after, parentHex, ids, room, count);
    }
    Status LoadDesign(Database &db) override { return inner_->LoadDesign(db); }
    Status ReserveNoteIds(Database &db, uint32_t count, int64_t *first) override {
        return inner_->ReserveNoteIds(db, count, first);
    }
    Status ReturnNoteIds(Database &db, int64_t next, int64_t end) override {
        return inner_->ReturnNoteIds(db, next, end);
    }
    Status DefineForm(Database &db, const Form &form, int64_t *id) override {
        return inner_->DefineForm(db, form, id);
    }
    Status DefineView(Database &db, const View &view, int64_t *id) override {
        return inner_->DefineView(db, view, id);
    }
    Status RemoveDesign(Database &db, DesignKind kind, int64_t id) override {
        return inner_->RemoveDesign(db, kind, id);
    }

private:
    std::unique_ptr<Backend> inner_;
    CommitClock::time_point lastCommit_;
    bool requested_ = false; /* a save asked for a commit that has not happened yet */
};

} // namespace

void PaceCommits(Database &db) { db.backend = std::make_unique<PacedStore>(std::move(db.backend)); }

} // namespace store
