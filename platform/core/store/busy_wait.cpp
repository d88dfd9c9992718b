/*
 * busy_wait.cpp - how a connection to a database file waits for the
 * write lock that another connection holds.
 *
 * One writer at a time may write a file; the others wait. A writer holds
 * the lock for each of its transactions and takes it again at once after
 * each commit, so a waiter may wait for the whole of another's import
 * (`import -j` into one file, several imports at once). A fixed timeout
 * would then fail a waiter that is only behind a busy neighbour. The wait
 * here lasts as long as the file keeps changing (its write-ahead log grows
 * or is rewritten at every commit of the holder) and gives up only when it
 * has not changed for kStallMillis: a program that holds the lock without
 * committing (an open transaction in another tool) is reported, a writer
 * that commits is waited for.
 */
#include <sys/stat.h>

#include <algorithm>
#include <thread>

#include "store/store_internal.h"

namespace store {

namespace {

/* What changes when a writer commits: the size and time of the WAL and
 * of the file. */
struct FileState {
    off_t walSize = -1, fileSize = -1;
    struct timespec walTime {
    }, fileTime{};
    bool operator==(const FileState &o) const {
        return walSize == o.walSize && fileSize == o.fileSize && walTime.tv_sec == o.walTime.tv_sec &&
               walTime.tv_nsec == o.walTime.tv_nsec && fileTime.tv_sec == o.fileTime.tv_sec &&
               fileTime.tv_nsec == o.fileTime.tv_nsec;
    }
};

FileState StateOf(const std::string &path) {
    FileState state;
    struct stat st {};
    if (::stat((path + "-wal").c_str(), &st) == 0) state.walSize = st.st_size, state.walTime = st.st_mtim;
    if (::stat(path.c_str(), &st) == 0) state.fileSize = st.st_size, state.fileTime = st.st_mtim;
    return state;
}

} // namespace

struct BusyWait::Watch {
    FileState state;
    std::chrono::steady_clock::time_point changed;
};

BusyWait::BusyWait(sqlite3 *db, std::string path)
    : path_(std::move(path)), watch_(std::make_unique<Watch>()) {
    sqlite3_busy_handler(db, &BusyWait::Handler, this);
}

BusyWait::~BusyWait() = default;

int BusyWait::Handler(void *context, int tries) {
    return static_cast<BusyWait *>(context)->Wait(tries) ? 1 : 0;
}

/* One more try after a short sleep while the file changes or has changed
 * within kStallMillis; short sleeps, so that a waiter takes the lock soon
 * after the holder lets it go. */
bool BusyWait::Wait(int tries) {
    auto now = std::chrono::steady_clock::now();
    FileState state = StateOf(path_);
    if (tries == 0 || !(state == watch_->state)) {
        watch_->state = state;
        watch_->changed = now;
    }
    stalled_ = now - watch_->changed >= std::chrono::milliseconds(kStallMillis);
    if (stalled_) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(tries + 1, kLongestSleepMillis)));
    return true;
}

} // namespace store
