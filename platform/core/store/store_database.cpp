/*
 * store_database.cpp - opening, creating, checking and closing document
 * databases (one SQLite file each), the handle registry and the cache of
 * prepared statements.
 *
 * A file is checked before anything is written to it: a file that is not
 * SQLite, an SQLite file of another application or one whose schema is
 * newer is refused and left exactly as it was; a damaged one likewise.
 * Only regular files are opened: a directory or a device is refused.
 *
 * A database opened for reading (DB_OPEN_READONLY) is never written, so
 * it can be read in a read-only directory or on read-only media. One
 * opened for writing there is refused up front with ERR_DB_READONLY,
 * saying whether the file, its directory or the file system is the
 * reason, rather than failing later as if the file were damaged.
 *
 * Several programs may create the same new database at once: the schema
 * is written in an immediate transaction that first looks again whether
 * another program has written it meanwhile; the others wait for it and
 * then use the database it made.
 */
#include <linux/membarrier.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <mutex>
#include <thread>

#include "hostapi/platform.h"
#include "store/store_internal.h"

namespace store {

namespace {

/* Attempts of DbOpen while the file is busy: about 5 seconds. */
constexpr int kOpenRetries = 250;
constexpr int kOpenRetryMillis = 20;

/* The tables every schema version shares; the documents tables of
 * schema 2 and 3 come from ShapedSchemaSql (row_codec.cpp). */
const char kDesignSchema[] = "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                             "CREATE TABLE forms("
                             " form_id INTEGER PRIMARY KEY,"
                             " names TEXT NOT NULL);"
                             "CREATE TABLE form_fields("
                             " form_id INTEGER NOT NULL REFERENCES forms(form_id) ON DELETE CASCADE,"
                             " position INTEGER NOT NULL,"
                             " name TEXT NOT NULL,"
                             " type INTEGER NOT NULL,"
                             " kind INTEGER NOT NULL,"
                             " value_formula TEXT,"
                             " translation_formula TEXT,"
                             " validation_formula TEXT,"
                             " PRIMARY KEY(form_id, position));"
                             "CREATE TABLE views("
                             " view_id INTEGER PRIMARY KEY,"
                             " name TEXT NOT NULL UNIQUE COLLATE NOCASE,"
                             " is_default INTEGER NOT NULL DEFAULT 0);"
                             "CREATE TABLE view_columns("
                             " view_id INTEGER NOT NULL REFERENCES views(view_id) ON DELETE CASCADE,"
                             " position INTEGER NOT NULL,"
                             " item_name TEXT NOT NULL,"
                             " display_width INTEGER NOT NULL,"
                             " flags INTEGER NOT NULL,"
                             " PRIMARY KEY(view_id, position));";

std::string DirectoryOf(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

/* Why a database at path cannot be written (empty when it can be): the
 * file system, the file or its directory (SQLite writes its -wal and
 * -shm companions beside the file) is read-only. */
std::string ReadOnlyReason(const std::string &path, bool exists) {
    std::string directory = DirectoryOf(path);
    struct statvfs fs {};
    if (::statvfs(exists ? path.c_str() : directory.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY) != 0)
        return "it is on a read-only file system";
    if (exists && ::access(path.c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS || errno == EPERM))
        return "the file is read-only";
    if (::access(directory.c_str(), W_OK | X_OK) != 0 &&
        (errno == EACCES || errno == EROFS || errno == EPERM))
        return "its directory " + directory + " is read-only";
    return "";
}

/* The first 16 bytes of every SQLite file. */
bool HasSqliteHeader(const std::string &path) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    char header[16] = {};
    size_t n = std::fread(header, 1, sizeof header, f);
    std::fclose(f);
    return n == sizeof header && std::memcmp(header, "SQLite format 3", 16) == 0;
}

Status SetDetail(Status status, const std::string &detail) {
    HostStatusSetDetail(status, detail.c_str());
    return status;
}

/* Runs a query of one integer; false when it fails. */
bool QueryInt(sqlite3 *db, const char *sql, int64_t *value, int *rc) {
    sqlite3_stmt *st = nullptr;
    *rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    if (*rc != SQLITE_OK) return false;
    *rc = sqlite3_step(st);
    bool ok = *rc == SQLITE_ROW;
    if (ok) {
        *value = sqlite3_column_int64(st, 0);
        *rc = SQLITE_OK;
    }
    sqlite3_finalize(st);
    return ok;
}

enum class FileKind { Ours, Empty, Foreign, Newer, Damaged, Busy, Unreadable };

/* One read transaction around the reads of Classify. Read one by one,
 * they could straddle another program's creation of the schema (the
 * table count and application id from before it, the schema version
 * from after) and take a database just made for another program's file.
 * Without the transaction (BEGIN failed) the reads are made as before. */
class ReadSnapshot {
public:
    explicit ReadSnapshot(sqlite3 *db) : db_(db) {
        began_ = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~ReadSnapshot() {
        if (began_ && !sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    }
    ReadSnapshot(const ReadSnapshot &) = delete;
    ReadSnapshot &operator=(const ReadSnapshot &) = delete;

private:
    sqlite3 *db_;
    bool began_ = false;
};

/* Reads what the file is, writing nothing; *why says what is wrong with
 * a file that is not Ours or Empty. */
FileKind Classify(sqlite3 *db, int *rc, std::string *why, int *schema) {
    ReadSnapshot snapshot(db);
    int64_t tables = 0, appId = 0, version = 0;
    if (!QueryInt(db, "SELECT count(*) FROM sqlite_schema", &tables, rc) ||
        !QueryInt(db, "PRAGMA application_id", &appId, rc) ||
        !QueryInt(db, "PRAGMA user_version", &version, rc)) {
        *why = sqlite3_errmsg(db);
        switch (*rc & 0xFF) {
            case SQLITE_BUSY:
            case SQLITE_LOCKED: return FileKind::Busy;
            case SQLITE_CORRUPT:
            case SQLITE_NOTADB: return FileKind::Damaged;
            default: return FileKind::Unreadable;
        }
    }
    if (tables == 0 && appId == 0 && version == 0) return FileKind::Empty;
    if (static_cast<int32_t>(appId) != kApplicationId) return FileKind::Foreign;
    if (version > kSchemaVersion) return FileKind::Newer;
    sqlite3_stmt *st = nullptr;
    *rc = sqlite3_prepare_v2(db, "SELECT value FROM meta WHERE key = 'application'", -1, &st, nullptr);
    if (*rc != SQLITE_OK) {
        *why = std::string("its meta table cannot be read: ") + sqlite3_errmsg(db);
        return FileKind::Damaged;
    }
    FileKind kind = FileKind::Damaged;
    *why = "its meta table does not name the application";
    if (sqlite3_step(st) == SQLITE_ROW) {
        const unsigned char *text = sqlite3_column_text(st, 0);
        if (text != nullptr && std::strcmp(reinterpret_cast<const char *>(text), kApplicationMarker) == 0) {
            kind = version >= kOldestSchemaVersion ? FileKind::Ours : FileKind::Damaged;
            *why = "its schema version (PRAGMA user_version) is " + std::to_string(version) +
                   ", older than any this host reads: the file was changed by another program";
            *schema = static_cast<int>(version);
        } else {
            kind = FileKind::Foreign;
        }
    }
    sqlite3_finalize(st);
    return kind;
}

/* Writes the schema of a new database. When another program has written
 * one since the file was found empty, nothing is written and *created
 * stays false: the caller looks at the file again. */
Status CreateSchema(sqlite3 *db, bool *created) {
    *created = false;
    char *message = nullptr;
    int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, &message);
    if (rc == SQLITE_OK) {
        int64_t tables = 0;
        if (QueryInt(db, "SELECT count(*) FROM sqlite_schema", &tables, &rc) && tables != 0) {
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            return 0;
        }
        std::string sql = kDesignSchema;
        sql += ShapedSchemaSql(kFirstValueColumns);
        sql += "INSERT INTO meta(key, value) VALUES ('application', '";
        sql += kApplicationMarker;
        sql += "'), ('schema', '" + std::to_string(kSchemaVersion) + "');";
        sql += "PRAGMA application_id = " + std::to_string(kApplicationId) + ";";
        sql += "PRAGMA user_version = " + std::to_string(kSchemaVersion) + ";";
        sql += "COMMIT;";
        rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    }
    if (rc != SQLITE_OK) {
        HostStatusSetDetail(ERR_DB_WRITE, message ? message : "cannot create the schema");
        sqlite3_free(message);
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return StatusFromSqlite(rc, ERR_DB_WRITE);
    }
    *created = true;
    return 0;
}

/* Checkpoints are run by the store itself rather than by SQLite's
 * automatic checkpoint: once the WAL has grown by a number of pages since
 * the last attempt. While another program holds a read snapshot the WAL
 * cannot be emptied; SQLite's own rule would then try again at every
 * commit, each attempt going over the whole WAL, and an import would slow
 * down many times over.
 *
 * The copy runs on the database's checkpointer thread, started at the
 * first checkpoint; after a pass of it that copied all it saw, the writer
 * copies the few frames committed since, so that the next transaction
 * starts the WAL again (see checkpointer.cpp). Without the thread the
 * writer checkpoints itself. */
int WalHook(void *context, sqlite3 *db, const char *name, int pages) {
    auto *store = static_cast<SqliteStore *>(context);
    if (pages < store->checkpointPages) store->checkpointPages = 0; /* the WAL was restarted */
    Checkpointer *checkpointer = store->checkpointer.get();
    if (checkpointer != nullptr && checkpointer->TakeCopied()) {
        sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        store->checkpointPages = pages;
        return SQLITE_OK;
    }
    if (pages - store->checkpointPages < kAutoCheckpointPages) return SQLITE_OK;
    if (checkpointer == nullptr && !store->checkpointerTried) {
        store->checkpointerTried = true;
        store->checkpointer = Checkpointer::Start(store->file);
        checkpointer = store->checkpointer.get();
    }
    if (checkpointer != nullptr)
        checkpointer->Request();
    else
        sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    store->checkpointPages = pages;
    return SQLITE_OK;
}

/* Connection settings. WAL with synchronous = NORMAL: a commit appends
 * its pages to the WAL without fsync (a killed process loses nothing
 * committed; only a power cut can take the last commits), and readers in
 * other processes go on reading while the host writes. A checkpoint (which
 * fsyncs) runs once the WAL has grown by kAutoCheckpointPages pages (see
 * WalHook) rather than SQLite's default 1000, so that an import of many
 * small commits does not checkpoint every few hundred of them; DbClose
 * checkpoints what is left. A new file gets kPageSize pages (page_size
 * only takes effect before the first write). A connection that only
 * reads changes nothing of the file.
 *
 * The schema's one check, that an identity is 16 bytes, holds for every
 * row this store writes by construction (it binds a fixed array of
 * DOC_IDENTITY_SIZE bytes), and evaluating it for each row costs a bulk
 * import about a twelfth of the writer's time: this connection skips it
 * (ignore_check_constraints); other programs writing the file keep it. */
Status Configure(SqliteStore &store, bool newFile, bool readOnly) {
    sqlite3 *db = store.conn;
    std::string sql;
    if (readOnly) {
        sql = "PRAGMA query_only = ON; PRAGMA temp_store = MEMORY;";
    } else {
        if (newFile) sql += "PRAGMA page_size = " + std::to_string(kPageSize) + ";";
        sql += "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON;"
               " PRAGMA temp_store = MEMORY; PRAGMA ignore_check_constraints = ON;";
    }
    sql += "PRAGMA cache_size = -" + std::to_string(kCacheKib) + ";";
    char *message = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        HostStatusSetDetail(ERR_DB_OPEN, message ? message : "cannot configure the database");
        sqlite3_free(message);
        return StatusFromSqlite(rc, ERR_DB_OPEN);
    }
    if (!readOnly) sqlite3_wal_hook(db, WalHook, &store);
    return 0;
}

/* Refuses what is no regular file before SQLite touches it: a directory,
 * or a device, where SQLite would leave a -journal file beside it. */
Status CheckFileKind(const std::string &path, bool *exists, off_t *size) {
    struct stat st {};
    *exists = ::stat(path.c_str(), &st) == 0;
    if (!*exists) return 0;
    *size = st.st_size;
    if (S_ISDIR(st.st_mode)) return SetDetail(ERR_DB_OPEN, path + ": is a directory");
    if (!S_ISREG(st.st_mode))
        return SetDetail(ERR_DB_OPEN, path + ": not a regular file (a device, FIFO or socket)");
    return 0;
}

/* The status of a file that is not Ours (or Empty, when that is fine). */
Status KindStatus(FileKind kind, const std::string &path, const std::string &why, bool create,
                  bool readOnly) {
    switch (kind) {
        case FileKind::Ours: return 0;
        case FileKind::Empty:
            return create ? 0 : SetDetail(ERR_DB_NOT_DATABASE, path + ": holds no document database");
        case FileKind::Foreign: return SetDetail(ERR_DB_NOT_DATABASE, path);
        case FileKind::Newer: return SetDetail(ERR_DB_NEWER, path);
        case FileKind::Damaged: return SetDetail(ERR_DB_CORRUPT, path + ": " + why);
        case FileKind::Busy: return SetDetail(ERR_DB_BUSY, path + ": " + why);
        case FileKind::Unreadable: {
            std::string reason = readOnly ? "" : ReadOnlyReason(path, true);
            if (!reason.empty()) return SetDetail(ERR_DB_READONLY, path + ": " + reason);
            return SetDetail(ERR_DB_READ, path + ": " + why);
        }
    }
    return ERR_DB_OPEN;
}

/* Opens path with SQLite. Read-only, a database in a directory where its
 * -shm companion cannot be made is opened as immutable: nobody can write
 * it there either. */
/* SQLite keeps no count of its memory use: that count takes a lock
 * around every allocation, several per saved document, and the host
 * never asks for it. Only possible before SQLite starts, so a program
 * that used SQLite before its first database keeps the count. */
void ConfigureSqliteOnce() {
    static std::once_flag once;
    std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

int OpenSqlite(const std::string &path, bool create, bool readOnly, sqlite3 **db) {
    ConfigureSqliteOnce();
    int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX |
                (create ? SQLITE_OPEN_CREATE : 0);
    return sqlite3_open_v2(path.c_str(), db, flags, nullptr);
}

int OpenImmutable(const std::string &path, sqlite3 **db) {
    std::string uri = "file:";
    for (unsigned char c : path) {
        if (c == '%' || c == '?' || c == '#' || c < 0x20 || c == 0x7F) {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            uri += escaped;
        } else {
            uri += static_cast<char>(c);
        }
    }
    uri += "?immutable=1";
    return sqlite3_open_v2(uri.c_str(), db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI,
                           nullptr);
}

Status OpenChecked(const std::string &path, uint32_t flags, std::unique_ptr<Database> &out) {
    off_t size = 0;
    bool exists = false;
    bool create = (flags & DB_OPEN_CREATE) != 0;
    bool readOnly = (flags & DB_OPEN_READONLY) != 0;
    bool dryRun = (flags & DB_OPEN_DRY_RUN) != 0;
    bool preview = (flags & DB_OPEN_PREVIEW) != 0;
    if (Status s = CheckFileKind(path, &exists, &size)) return s;
    /* A dry run or a preview writes no file: a missing or empty one is an
     * empty database in memory. */
    bool inMemory = (dryRun || preview) && (!exists || size == 0);
    if (!exists && !create) return SetDetail(ERR_DB_OPEN, path + ": no such file");
    /* A preview of a real file only reads it. */
    if (preview && !inMemory) readOnly = true, create = false;
    if (exists && size > 0 && !HasSqliteHeader(path)) return SetDetail(ERR_DB_NOT_DATABASE, path);
    if (exists && size == 0 && !create) return SetDetail(ERR_DB_NOT_DATABASE, path + ": empty file");
    if (!readOnly && !inMemory) {
        std::string reason = ReadOnlyReason(path, exists);
        if (!reason.empty())
            return SetDetail(ERR_DB_READONLY,
                             path + ": " + reason +
                                 (exists ? " (reading it works: export, form list, view list)"
                                         : ": the database cannot be created"));
    }

    auto database = std::make_unique<Database>();
    database->path = path;
    database->dryRun = dryRun;
    database->preview = preview;
    auto owned = std::make_unique<SqliteStore>(inMemory ? ":memory:" : path);
    SqliteStore &store = *owned;
    database->backend = std::move(owned);
    int rc = OpenSqlite(store.file, create, readOnly, &store.conn);
    if (rc != SQLITE_OK) {
        std::string detail = path + ": " + (store.conn ? sqlite3_errmsg(store.conn) : "cannot open");
        return SetDetail(StatusFromSqlite(rc, ERR_DB_OPEN), detail);
    }
    sqlite3_extended_result_codes(store.conn, 1);
    store.busyWait = std::make_unique<BusyWait>(store.conn, path);
    std::string why;
    FileKind kind = Classify(store.conn, &rc, &why, &store.schema);
    if (kind == FileKind::Unreadable && readOnly && ReadOnlyReason(path, true) != "") {
        store.Disconnect();
        store.busyWait.reset();
        rc = OpenImmutable(path, &store.conn);
        if (rc == SQLITE_OK) {
            sqlite3_extended_result_codes(store.conn, 1);
            kind = Classify(store.conn, &rc, &why, &store.schema);
        } else {
            why = store.conn ? sqlite3_errmsg(store.conn) : "cannot open";
        }
    }
    Status status = KindStatus(kind, path, why, create, readOnly);
    if (status == 0) status = Configure(store, kind == FileKind::Empty, readOnly);
    if (status == 0 && kind == FileKind::Empty) {
        bool created = false;
        status = CreateSchema(store.conn, &created);
        if (status == 0 && created) store.schema = kSchemaVersion;
        if (status == 0 && !created) {
            /* Another program created the database meanwhile. */
            kind = Classify(store.conn, &rc, &why, &store.schema);
            status = KindStatus(kind, path, why, false, readOnly);
        }
    }
    if (status == 0) status = store.LoadDesign(*database);
    if (status != 0) return status; /* the record and its backend close what they opened */
    out = std::move(database);
    return 0;
}

} // namespace

const char kBeginSql[] = "BEGIN IMMEDIATE";
const char kCommitSql[] = "COMMIT";

namespace {

/* Registers the process for expedited membarrier calls; false when the
 * kernel has none. */
bool RegisterBarrier() {
    return syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0 &&
           syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) == 0;
}

} // namespace

RegistryMutex::RegistryMutex() : barrier_(RegisterBarrier()) {}

void RegistryMutex::LockState(std::thread::id self) {
    int expected = kFree;
    if (!state_.compare_exchange_strong(expected, kHeld, std::memory_order_acquire,
                                        std::memory_order_relaxed)) {
        while (state_.exchange(kWaited, std::memory_order_acquire) != kFree)
            state_.wait(kWaited, std::memory_order_relaxed);
    }
    std::thread::id favoured = favoured_.load(std::memory_order_relaxed);
    if (!favourDecided_) {
        favourDecided_ = true;
        if (barrier_) favoured_.store(self, std::memory_order_relaxed);
    } else if (favoured != std::thread::id() && favoured != self) {
        favoured_.store(std::thread::id(), std::memory_order_relaxed);
        /* Registered when the favour was given, the barrier cannot fail. */
        [[maybe_unused]] long barrier = syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0);
        assert(barrier == 0);
        while (favouredIn_.load(std::memory_order_acquire)) std::this_thread::yield();
    }
    owner_.store(self, std::memory_order_relaxed);
    depth_ = 1;
}

namespace {
/* The registry is made as the library loads, while the process most
 * likely has one thread: its lock registers for the barrier then. */
[[maybe_unused]] const Registry &gLoadedRegistry = GetRegistry();
} // namespace

Database *LookUpDatabase(Registry &r, DbHandle handle) {
    auto found = r.databases.find(handle);
    if (found == r.databases.end()) return nullptr;
    r.lastDatabaseHandle = handle;
    r.lastDatabase = found->second.get();
    return r.lastDatabase;
}

Document *LookUpDocument(Registry &r, DocHandle handle) {
    auto found = r.documents.find(handle);
    if (found == r.documents.end()) return nullptr;
    r.lastHandle = handle;
    r.lastDocument = found->second.get();
    return r.lastDocument;
}

DocumentMap::node_type ExtractDocument(Registry &registry, DocumentMap::iterator at) {
    registry.lastHandle = 0;
    registry.lastDocument = nullptr;
    return registry.documents.extract(at);
}

sqlite3_stmt *Prepared(SqliteStore &store, const char *sql) {
    auto found = store.statements.find(sql);
    if (found != store.statements.end()) return found->second;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v3(store.conn, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK)
        return nullptr;
    store.statements.emplace(sql, st);
    return st;
}

sqlite3_stmt *Statement(SqliteStore &store, const char *sql) {
    sqlite3_stmt *st = Prepared(store, sql);
    if (st != nullptr) {
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
    }
    return st;
}

Status StatusFromSqlite(int rc, Status fallback) {
    switch (rc & 0xFF) {
        case SQLITE_OK:
        case SQLITE_ROW:
        case SQLITE_DONE: return 0;
        case SQLITE_NOMEM: return ERR_MEMORY;
        case SQLITE_BUSY:
        case SQLITE_LOCKED: return ERR_DB_BUSY;
        case SQLITE_CORRUPT: return ERR_DB_CORRUPT;
        case SQLITE_NOTADB: return ERR_DB_NOT_DATABASE;
        case SQLITE_TOOBIG: return ERR_ITEM_TOO_LARGE;
        default: return fallback;
    }
}

Status SqliteStore::Fail(Database &db, Status status, const char *what) {
    std::string detail = db.path + ": " + what + ": " + sqlite3_errmsg(conn);
    if (status == ERR_DB_BUSY && busyWait && busyWait->Stalled())
        detail += " (the program holding the file's write lock has not written to it for " +
                  std::to_string(BusyWait::kStallMillis / 1000) + " s)";
    HostStatusSetDetail(status, detail.c_str());
    return status;
}

Status SqliteStore::CommitPending(Database &db) {
    if (!inTransaction) return 0;
    if (db.dryRun) {
        /* The rows stay written in the open transaction, which DbClose
         * rolls back; nothing needs keeping for a retry. */
        pending.clear();
        pendingItems.clear();
        pendingBytes = 0;
        return 0;
    }
    sqlite3_stmt *st = Statement(*this, kCommitSql);
    int rc = st ? sqlite3_step(st) : sqlite3_errcode(conn);
    if (st) sqlite3_reset(st);
    if (rc != SQLITE_DONE && rc != SQLITE_OK) return Fail(db, StatusFromSqlite(rc, ERR_DB_WRITE), "commit");
    inTransaction = false;
    /* One atomic addition per commit, not per row. */
    uint64_t created = 0;
    for (const PendingRow &row : pending) created += row.created ? 1 : 0;
    db.createdCommitted += created;
    newShapes.clear();
    pending.clear();
    pendingItems.clear();
    /* One huge document leaves a huge buffer: give it back. */
    if (pendingItems.capacity() > 2 * kMaxPendingBytes) std::string().swap(pendingItems);
    pendingBytes = 0;
    return 0;
}

void SqliteStore::Disconnect() {
    for (auto &entry : statements) sqlite3_finalize(entry.second);
    statements.clear();
    boundHeader = BoundHeader();
    for (BoundHeader &header : rowHeaders) header = BoundHeader();
    sqlite3_close(conn);
    conn = nullptr;
}

SqliteStore::~SqliteStore() {
    checkpointer.reset();
    Disconnect();
}

Status SqliteStore::Commit(Database &db) { return CommitPending(db); }

Status SqliteStore::Close(Database &db, bool keep) {
    /* Waits for a pass that is running; what it left is copied below. */
    checkpointer.reset();
    bool commit = keep && !db.dryRun;
    Status status = commit ? CommitPending(db) : 0;
    if (status != 0 || !commit) {
        sqlite3_exec(conn, "ROLLBACK", nullptr, nullptr, nullptr);
        ForgetUncommittedShapes(*this);
        pending.clear();
        pendingItems.clear();
        pendingBytes = 0;
        inTransaction = false;
    }
    /* Copy the WAL into the file now rather than leave it to the next
     * open; SQLite also does this when the last connection closes. */
    if (status == 0 && commit && !sqlite3_db_readonly(conn, "main"))
        sqlite3_wal_checkpoint_v2(conn, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    Disconnect();
    return status;
}

Database::~Database() {
    backend.reset();
    FreeDesign(*this);
}

} // namespace store

using namespace store;

namespace {

/* Registers an open database; its backend wrapped, from the inside out,
 * in the test faults' one (while they are armed), the commit pacer and,
 * with writer, the writer thread. */
Status Register(std::unique_ptr<Database> opened, DbHandle *database, bool writer) {
    assert(opened->backend != nullptr);
    StoreFaultWrap(*opened);
    PaceCommits(*opened);
    if (writer) StartWriter(*opened);
    auto &r = GetRegistry();
    RegistryLock lock(r.mutex);
    DbHandle handle = r.nextDatabase++;
    r.databases.emplace(handle, std::move(opened));
    *database = handle;
    return 0;
}

} // namespace

extern "C" Status DbOpen(const char *path, uint32_t flags, DbHandle *database) {
    if (Status s = HostFaultPoint("DbOpen", ERR_DB_OPEN)) return s;
    if (path == nullptr || path[0] == '\0' || database == nullptr ||
        (flags & ~(DB_OPEN_CREATE | DB_OPEN_READONLY | DB_OPEN_DRY_RUN | DB_OPEN_PREVIEW)) != 0 ||
        (flags & (DB_OPEN_CREATE | DB_OPEN_READONLY)) == (DB_OPEN_CREATE | DB_OPEN_READONLY) ||
        (flags & (DB_OPEN_DRY_RUN | DB_OPEN_PREVIEW)) == (DB_OPEN_DRY_RUN | DB_OPEN_PREVIEW))
        return ERR_BAD_ARGUMENT;
    *database = 0;
    if (Status s = StoreFaultOpen(path)) return s;
    std::unique_ptr<Database> opened;
    if (IsServerAddress(path)) {
        if (Status s = OpenServer(path, flags, opened)) return s;
        return Register(std::move(opened), database, false);
    }
    /* Another program opening or creating the file at the same moment
     * can hold a lock that SQLite does not wait for (while it switches a
     * new file to WAL or writes its schema): try again for a while. */
    Status s = OpenChecked(path, flags, opened);
    for (int attempt = 0; s == ERR_DB_BUSY && attempt < kOpenRetries; attempt++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kOpenRetryMillis));
        s = OpenChecked(path, flags, opened);
    }
    if (s != 0) return s;
    /* A file opened to write saves through a writer thread. */
    return Register(std::move(opened), database, (flags & (DB_OPEN_READONLY | DB_OPEN_PREVIEW)) == 0);
}

extern "C" Status DbCommit(DbHandle database) {
    if (Status s = HostFaultPoint("DbCommit", ERR_DB_WRITE)) return s;
    auto &r = GetRegistry();
    RegistryLock lock(r.mutex);
    Database *db = FindDatabase(database);
    if (db == nullptr) return ERR_BAD_DB;
    if (db->preview) return 0; /* nothing was written */
    return db->backend->Commit(*db);
}

extern "C" Status DbSetCommitInterval(DbHandle database, uint32_t milliseconds) {
    auto &r = GetRegistry();
    RegistryLock lock(r.mutex);
    Database *db = FindDatabase(database);
    if (db == nullptr) return ERR_BAD_DB;
    db->commitInterval = std::chrono::milliseconds(milliseconds);
    return 0;
}

extern "C" Status DbCreatedCount(DbHandle database, uint64_t *count) {
    if (count == nullptr) return ERR_BAD_ARGUMENT;
    *count = 0;
    auto &r = GetRegistry();
    RegistryLock lock(r.mutex);
    Database *db = FindDatabase(database);
    if (db == nullptr) return ERR_BAD_DB;
    *count = db->createdCommitted;
    return 0;
}

extern "C" Status DbClose(DbHandle database) {
    if (Status s = HostFaultPoint("DbClose", ERR_DB_WRITE)) return s;
    auto &r = GetRegistry();
    RegistryLock lock(r.mutex);
    Database *db = FindDatabase(database);
    if (db == nullptr) return ERR_BAD_DB;
    r.lastHandle = 0;
    r.lastDocument = nullptr;
    for (auto it = r.documents.begin(); it != r.documents.end();) {
        if (it->second->database == database)
            it = r.documents.erase(it);
        else
            ++it;
    }
    Status status = db->backend->Close(*db, true);
    r.lastDatabaseHandle = 0;
    r.lastDatabase = nullptr;
    r.databases.erase(database);
    return status;
}
