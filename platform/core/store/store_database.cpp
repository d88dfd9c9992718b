/*
 * store_database.cpp - opening, creating, checking and closing document
 * databases (one SQLite file each), the handle registry and the cache of
 * prepared statements.
 *
 * A file is checked before anything is written to it: a file that is not
 * SQLite, an SQLite file of another application or one whose schema is
 * newer is refused and left exactly as it was; a damaged one likewise.
 */
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "hostapi/platform.h"
#include "store/store_internal.h"

namespace store {

namespace {

const char kSchema[] = "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                       "CREATE TABLE documents("
                       " note_id INTEGER PRIMARY KEY,"
                       " identity BLOB NOT NULL CHECK(length(identity) = 16),"
                       " note_class INTEGER NOT NULL DEFAULT 1,"
                       " sequence INTEGER NOT NULL DEFAULT 1,"
                       " saved_day INTEGER NOT NULL,"
                       " saved_time INTEGER NOT NULL,"
                       " items TEXT NOT NULL);"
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
                       " PRIMARY KEY(view_id, position));"
                       /* One row per item, for queries with the sqlite3 shell. */
                       "CREATE VIEW items AS"
                       " SELECT note_id, identity, position, name, name_is_hex, type,"
                       "  CASE type WHEN 1280 THEN 'text' WHEN 768 THEN 'number' WHEN 1024 THEN 'time'"
                       "   WHEN 4 THEN 'reflist' ELSE 'other' END AS type_name,"
                       "  flags,"
                       "  CASE WHEN value_is_hex THEN json_extract(v, '$.x')"
                       "   WHEN type = 1024 THEN"
                       "    CASE WHEN json_extract(v, '$[0]') = 4294967295 THEN ''"
                       "     ELSE date(json_extract(v, '$[0]') - 0.5) END"
                       "    || CASE WHEN json_extract(v, '$[0]') <> 4294967295"
                       "         AND json_extract(v, '$[1]') <> 4294967295 THEN 'T' ELSE '' END"
                       "    || CASE WHEN json_extract(v, '$[1]') = 4294967295 THEN ''"
                       "     ELSE printf('%02d:%02d:%02d.%02d', json_extract(v, '$[1]') / 360000,"
                       "      json_extract(v, '$[1]') / 6000 % 60, json_extract(v, '$[1]') / 100 % 60,"
                       "      json_extract(v, '$[1]') % 100) END"
                       "   WHEN type = 4 THEN v"
                       "   ELSE v END AS value,"
                       "  CASE WHEN type = 768 AND NOT value_is_hex THEN v END AS number,"
                       "  value_is_hex"
                       " FROM (SELECT d.note_id AS note_id, lower(hex(d.identity)) AS identity,"
                       "   CAST(i.key AS INTEGER) AS position,"
                       "   CASE json_type(i.value, '$[0]') WHEN 'object' THEN json_extract(i.value, '$[0].x')"
                       "    ELSE json_extract(i.value, '$[0]') END AS name,"
                       "   json_type(i.value, '$[0]') = 'object' AS name_is_hex,"
                       "   json_extract(i.value, '$[1]') AS type,"
                       "   json_extract(i.value, '$[2]') AS flags,"
                       "   json_extract(i.value, '$[3]') AS v,"
                       "   json_type(i.value, '$[3]') = 'object' AS value_is_hex"
                       "  FROM documents d, json_each(d.items) i);";

bool FileExists(const std::string &path, off_t *size) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    *size = st.st_size;
    return true;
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

enum class FileKind { Ours, Empty, Foreign, Newer, Damaged };

/* Reads what the file is, writing nothing. */
FileKind Classify(sqlite3 *db, int *rc) {
    int64_t tables = 0, appId = 0, version = 0;
    if (!QueryInt(db, "SELECT count(*) FROM sqlite_schema", &tables, rc) ||
        !QueryInt(db, "PRAGMA application_id", &appId, rc) ||
        !QueryInt(db, "PRAGMA user_version", &version, rc))
        return (*rc == SQLITE_BUSY || *rc == SQLITE_LOCKED) ? FileKind::Foreign : FileKind::Damaged;
    if (tables == 0 && appId == 0 && version == 0) return FileKind::Empty;
    if (static_cast<int32_t>(appId) != kApplicationId) return FileKind::Foreign;
    if (version > kSchemaVersion) return FileKind::Newer;
    sqlite3_stmt *st = nullptr;
    *rc = sqlite3_prepare_v2(db, "SELECT value FROM meta WHERE key = 'application'", -1, &st, nullptr);
    if (*rc != SQLITE_OK) return FileKind::Damaged;
    FileKind kind = FileKind::Damaged;
    if (sqlite3_step(st) == SQLITE_ROW) {
        const unsigned char *text = sqlite3_column_text(st, 0);
        if (text != nullptr && std::strcmp(reinterpret_cast<const char *>(text), kApplicationMarker) == 0)
            kind = version == kSchemaVersion ? FileKind::Ours : FileKind::Damaged;
        else
            kind = FileKind::Foreign;
    }
    sqlite3_finalize(st);
    return kind;
}

Status CreateSchema(sqlite3 *db) {
    std::string sql = "BEGIN IMMEDIATE;";
    sql += kSchema;
    sql += "INSERT INTO meta(key, value) VALUES ('application', '";
    sql += kApplicationMarker;
    sql += "'), ('schema', '" + std::to_string(kSchemaVersion) + "');";
    sql += "PRAGMA application_id = " + std::to_string(kApplicationId) + ";";
    sql += "PRAGMA user_version = " + std::to_string(kSchemaVersion) + ";";
    sql += "COMMIT;";
    char *message = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        HostStatusSetDetail(ERR_DB_WRITE, message ? message : "cannot create the schema");
        sqlite3_free(message);
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return StatusFromSqlite(rc, ERR_DB_WRITE);
    }
    return 0;
}

/* Connection settings. WAL with synchronous = NORMAL: a commit appends
 * its pages to the WAL without fsync (a killed process loses nothing
 * committed; only a power cut can take the last commits), and readers in
 * other processes go on reading while the host writes. A checkpoint (which
 * fsyncs) runs once the WAL holds kAutoCheckpointPages pages rather than
 * SQLite's default 1000, so that an import of many small commits does not
 * checkpoint every few hundred of them; DbClose checkpoints what is left.
 * A new file gets kPageSize pages (page_size only takes effect before the
 * first write). */
Status Configure(sqlite3 *db, bool newFile) {
    sqlite3_busy_timeout(db, 5000);
    std::string sql;
    if (newFile) sql += "PRAGMA page_size = " + std::to_string(kPageSize) + ";";
    sql += "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON;"
           " PRAGMA temp_store = MEMORY;";
    sql += "PRAGMA cache_size = -" + std::to_string(kCacheKib) + ";";
    sql += "PRAGMA wal_autocheckpoint = " + std::to_string(kAutoCheckpointPages) + ";";
    char *message = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        HostStatusSetDetail(ERR_DB_OPEN, message ? message : "cannot configure the database");
        sqlite3_free(message);
        return StatusFromSqlite(rc, ERR_DB_OPEN);
    }
    return 0;
}

void FinalizeStatements(Database &database) {
    for (auto &entry : database.statements) sqlite3_finalize(entry.second);
    database.statements.clear();
}

Status OpenChecked(const std::string &path, uint32_t flags, std::unique_ptr<Database> &out) {
    off_t size = 0;
    bool exists = FileExists(path, &size);
    bool create = (flags & DB_OPEN_CREATE) != 0;
    if (!exists && !create) return SetDetail(ERR_DB_OPEN, path + ": no such file");
    if (exists && size > 0 && !HasSqliteHeader(path)) return SetDetail(ERR_DB_NOT_DATABASE, path);
    if (exists && size == 0 && !create) return SetDetail(ERR_DB_NOT_DATABASE, path + ": empty file");

    auto database = std::make_unique<Database>();
    database->path = path;
    int openFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    int rc = sqlite3_open_v2(path.c_str(), &database->db, openFlags, nullptr);
    if (rc != SQLITE_OK) {
        std::string detail = path + ": " + (database->db ? sqlite3_errmsg(database->db) : "cannot open");
        sqlite3_close(database->db);
        return SetDetail(StatusFromSqlite(rc, ERR_DB_OPEN), detail);
    }
    sqlite3_extended_result_codes(database->db, 1);
    sqlite3_busy_timeout(database->db, 5000);
    FileKind kind = Classify(database->db, &rc);
    Status status = 0;
    switch (kind) {
        case FileKind::Ours: break;
        case FileKind::Empty:
            status = create ? 0 : SetDetail(ERR_DB_NOT_DATABASE, path + ": holds no document database");
            break;
        case FileKind::Foreign: status = SetDetail(ERR_DB_NOT_DATABASE, path); break;
        case FileKind::Newer: status = SetDetail(ERR_DB_NEWER, path); break;
        case FileKind::Damaged:
            status = SetDetail(ERR_DB_CORRUPT, path + ": " + sqlite3_errmsg(database->db));
            break;
    }
    if (status == 0) status = Configure(database->db, kind == FileKind::Empty);
    if (status == 0 && kind == FileKind::Empty) status = CreateSchema(database->db);
    if (status == 0) status = LoadDesign(*database);
    if (status != 0) {
        FreeDesign(*database);
        FinalizeStatements(*database);
        sqlite3_close(database->db);
        return status;
    }
    out = std::move(database);
    return 0;
}

} // namespace

const char kBeginSql[] = "BEGIN IMMEDIATE";
const char kCommitSql[] = "COMMIT";

Registry &GetRegistry() {
    static Registry registry;
    return registry;
}

Database *FindDatabase(DbHandle handle) {
    auto &r = GetRegistry();
    auto found = r.databases.find(handle);
    return found == r.databases.end() ? nullptr : found->second.get();
}

Document *FindDocument(DocHandle handle) {
    auto &r = GetRegistry();
    auto found = r.documents.find(handle);
    return found == r.documents.end() ? nullptr : found->second.get();
}

sqlite3_stmt *Statement(Database &database, const char *sql) {
    auto found = database.statements.find(sql);
    if (found != database.statements.end()) {
        sqlite3_reset(found->second);
        sqlite3_clear_bindings(found->second);
        return found->second;
    }
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v3(database.db, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK)
        return nullptr;
    database.statements.emplace(sql, st);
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

Status Fail(Database &database, Status status, const char *what) {
    std::string detail = database.path + ": " + what + ": " + sqlite3_errmsg(database.db);
    HostStatusSetDetail(status, detail.c_str());
    return status;
}

/* Commits the open transaction, if any. */
Status CommitPending(Database &database) {
    if (!database.inTransaction) return 0;
    sqlite3_stmt *st = Statement(database, kCommitSql);
    int rc = st ? sqlite3_step(st) : sqlite3_errcode(database.db);
    if (st) sqlite3_reset(st);
    if (rc != SQLITE_DONE && rc != SQLITE_OK)
        return Fail(database, StatusFromSqlite(rc, ERR_DB_WRITE), "commit");
    database.inTransaction = false;
    database.pending.clear();
    database.pendingItems.clear();
    /* One huge document leaves a huge buffer: give it back. */
    if (database.pendingItems.capacity() > 2 * kMaxPendingBytes) std::string().swap(database.pendingItems);
    database.pendingBytes = 0;
    return 0;
}

} // namespace store

using namespace store;

extern "C" Status DbOpen(const char *path, uint32_t flags, DbHandle *database) {
    if (Status s = HostFaultPoint("DbOpen", ERR_DB_OPEN)) return s;
    if (path == nullptr || path[0] == '\0' || database == nullptr || (flags & ~DB_OPEN_CREATE) != 0)
        return ERR_BAD_ARGUMENT;
    *database = 0;
    std::unique_ptr<Database> opened;
    if (Status s = OpenChecked(path, flags, opened)) return s;
    auto &r = GetRegistry();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    DbHandle handle = r.nextDatabase++;
    r.databases.emplace(handle, std::move(opened));
    *database = handle;
    return 0;
}

extern "C" Status DbClose(DbHandle database) {
    if (Status s = HostFaultPoint("DbClose", ERR_DB_WRITE)) return s;
    auto &r = GetRegistry();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    Database *db = FindDatabase(database);
    if (db == nullptr) return ERR_BAD_DB;
    for (auto it = r.documents.begin(); it != r.documents.end();) {
        if (it->second->database == database)
            it = r.documents.erase(it);
        else
            ++it;
    }
    Status status = CommitPending(*db);
    if (status != 0) sqlite3_exec(db->db, "ROLLBACK", nullptr, nullptr, nullptr);
    /* Copy the WAL into the file now rather than leave it to the next
     * open; SQLite also does this when the last connection closes. */
    if (status == 0) sqlite3_wal_checkpoint_v2(db->db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    FreeDesign(*db);
    FinalizeStatements(*db);
    sqlite3_close(db->db);
    r.databases.erase(database);
    return status;
}
