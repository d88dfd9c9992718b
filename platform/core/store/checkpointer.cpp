/*
 * checkpointer.cpp - copies a database's write-ahead log into its file on
 * a thread of its own, so that an import does not wait for the copy and
 * its two fsyncs.
 *
 * A commit only appends pages to the WAL; now and then those pages must
 * be copied into the database file so the WAL can start again from its
 * beginning. Done in the committing thread, that copy and its fsyncs stop
 * the import for tens of milliseconds each time. The checkpointer does
 * the bulk of it on its own connection to the same file, with SQLite's
 * passive checkpoint, which never blocks the writer or any reader.
 *
 * SQLite starts the WAL again only when every frame in it has been copied
 * at the moment a transaction begins. A writer that commits every few
 * microseconds always outruns a copy that ends in an fsync, so once the
 * thread has copied all it saw, the writer itself copies the few frames
 * committed since (Catch), which takes little time because the thread has
 * already written and synced everything before them. The next
 * transaction then starts the WAL from its beginning.
 */
#include <exception>

#include "hostapi/platform.h"
#include "store/store_internal.h"

namespace store {

namespace {
/* Passes at most per request, and the frames committed during a pass
 * that are left to the writer without one more. */
constexpr int kMaxPasses = 4;
constexpr int kFewFrames = 256;
} // namespace

Checkpointer::Checkpointer(sqlite3 *db) : db_(db), thread_([this] { Run(); }) {}

Checkpointer::~Checkpointer() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
    sqlite3_close(db_);
}

/* Opens a second connection to path and starts its thread; null when
 * either cannot be had, and the writer then checkpoints in its own
 * thread as before. */
std::unique_ptr<Checkpointer> Checkpointer::Start(const std::string &path) {
    if (HostFaultPoint("DbCheckpointThread", ERR_MEMORY) != 0) return nullptr;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    /* A first read opens the WAL, which a checkpoint needs; the thread's
     * connection never checkpoints on its own either. */
    if (sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_wal_autocheckpoint(db, 0);
    try {
        return std::unique_ptr<Checkpointer>(new Checkpointer(db));
    } catch (const std::exception &) {
        sqlite3_close(db);
        return nullptr;
    }
}

void Checkpointer::Request() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (running_ || requested_) return;
        requested_ = true;
    }
    wake_.notify_one();
}

bool Checkpointer::TakeCopied() {
    std::lock_guard<std::mutex> lock(mutex_);
    bool copied = copied_;
    copied_ = false;
    return copied;
}

void Checkpointer::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return requested_ || stop_; });
        if (stop_) return;
        requested_ = false;
        running_ = true;
        lock.unlock();
        int logFrames = 0, copiedFrames = 0;
        int rc =
            sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logFrames, &copiedFrames);
        /* The writer went on committing during the pass: copy that too,
         * while it is more than a few pages, so that the writer's own
         * copy is short. */
        for (int pass = 1; pass < kMaxPasses && rc == SQLITE_OK && copiedFrames == logFrames; pass++) {
            int before = logFrames;
            if (sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logFrames,
                                          &copiedFrames) != SQLITE_OK) {
                rc = SQLITE_BUSY;
                break;
            }
            if (logFrames - before < kFewFrames) break;
        }
        lock.lock();
        running_ = false;
        /* Everything the pass saw is in the file: the writer may catch
         * up with the rest. A pass that copied nothing (a reader holds an
         * old snapshot) leaves the writer alone. */
        copied_ = rc == SQLITE_OK && copiedFrames > 0 && copiedFrames == logFrames;
    }
}

} // namespace store
