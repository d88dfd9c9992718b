/*
 * store_documents.cpp - documents: created in memory, saved as one row of
 * the documents table (items in the encoding of item_codec.cpp), opened,
 * copied, changed and closed.
 *
 * Saving with DOC_UPDATE_NOCOMMIT writes the row inside an open
 * transaction; a save without it commits that transaction. The store
 * keeps the rows saved since the last commit, so that when SQLite rolls
 * the transaction back on its own after a failed write they are written
 * again rather than silently lost.
 */
#include <sys/random.h>

#include <cassert>
#include <cstdint>
#include <cstring>

#include "hostapi/platform.h"
#include "store/store_internal.h"

using namespace store;

namespace {

using Lock = RegistryLock;

// Note id first, then the columns, in the same parameter order as kReplaceSql, so WriteRow binds
// either one alike. A NULL note id lets SQLite choose the number. Being a plain INSERT, it fails
// on an id already in the table instead of overwriting the document stored there.
const char kInsertSql[] = "INSERT INTO documents(note_id, identity, sequence, saved_day, saved_time, items)"
                          " VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
// Used for a document that already has a row, and by Replay for every row it writes again.
const char kReplaceSql[] =
    "INSERT OR REPLACE INTO documents(note_id, identity, sequence, saved_day, saved_time, items)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
/* The note ids reserved by writers (ReserveNoteIds): the first one no
 * writer has taken, kept in meta as next_note_id. A reservation starts
 * above every document, those of writers that do not reserve too. */
const char kNextNoteIdSql[] =
    "SELECT max(coalesce((SELECT CAST(value AS INTEGER) FROM meta WHERE key = 'next_note_id'), 1),"
    " coalesce((SELECT max(note_id) FROM documents), 0) + 1)";
// Raises the mark and does not lower it: with 501 stored, writing 401 leaves 501, writing 601
// stores 601.
const char kReserveNoteIdsSql[] =
    "INSERT INTO meta(key, value) VALUES ('next_note_id', ?1)"
    " ON CONFLICT(key) DO UPDATE SET value = max(CAST(value AS INTEGER), excluded.value)";
// Lowers the mark only while it still stands where this reservation ended. With ids 1 to 100
// reserved the mark is 101; giving back from 61 sets it to 61. If another writer has since moved
// it to 201, no row matches and ids 61 to 100 stay unused.
const char kReturnNoteIdsSql[] =
    "UPDATE meta SET value = ?1 WHERE key = 'next_note_id' AND CAST(value AS INTEGER) = ?2";
// SqliteStore::Read takes these columns by position (0, 1, 2), so their order must change together
// with it.
const char kSelectSql[] = "SELECT identity, sequence, items FROM documents WHERE note_id = ?1";
// An empty table gives 0, so NumberedInTurn then expects the first new row to be note 1.
const char kLastNoteIdSql[] = "SELECT coalesce(max(note_id), 0) FROM documents";
/* Schema 2: the statements of row_codec.cpp, made once (their addresses
 * key the statement cache). */
const std::string kShapedSelectSql = ShapedSelectSql();
// Takes the same parameters as kListResponsesSql (?1 after, ?2 limit, ?3 quoted parent identity),
// so List can bind either. DISTINCT because several matching items of one document would otherwise
// list its id more than once.
const char kShapedListResponsesSql[] =
    "SELECT DISTINCT note_id FROM items WHERE note_id > ?1 AND type = 4 AND name = '$REF' COLLATE NOCASE"
    " AND NOT value_is_hex AND instr(value, ?3) > 0 ORDER BY note_id LIMIT ?2";
// SqliteStore::Identity reads these columns by position, 0 to 4.
const char kIdentitySql[] = "SELECT identity, note_class, sequence, saved_day, saved_time FROM documents"
                            " WHERE note_id = ?1";
// Pages by key: the caller passes the last id it received as ?1 and gets the ids after it, so rows
// added or removed between two pages do not shift the position.
const char kListSql[] = "SELECT note_id FROM documents WHERE note_id > ?1 ORDER BY note_id LIMIT ?2";
// Each element of items is an array with the name at 0, the type at 1 and the value at 3.
// json_extract returns an array value as JSON text, where strings stand in double quotes; that is
// why ?3 comes with its quotes on. EXISTS gives a document once however many of its items match.
const char kListResponsesSql[] = "SELECT d.note_id FROM documents d WHERE d.note_id > ?1 AND EXISTS ("
                                 " SELECT 1 FROM json_each(d.items) i WHERE json_extract(i.value, '$[1]') = 4"
                                 "  AND json_extract(i.value, '$[0]') = '$REF' COLLATE NOCASE"
                                 "  AND json_type(i.value, '$[3]') = 'array'"
                                 "  AND instr(json_extract(i.value, '$[3]'), ?3) > 0)"
                                 " ORDER BY d.note_id LIMIT ?2";

/* Random identities, read from the kernel a block at a time. */
void NewIdentity(uint8_t identity[DOC_IDENTITY_SIZE]) {
    // The pool and its position are shared by all callers and have no lock of their own: DocCreate
    // and DocCopy call this with the registry mutex held, and a new caller must do the same.
    static uint8_t pool[4096];
    // Starts as if used up, so the first call fills the pool.
    static size_t used = sizeof pool;
    // An identity is never put together from the end of one block and the start of the next: when
    // too little is left, the rest is dropped and the whole pool refilled. With 16-byte identities
    // a block serves 256 of them.
    if (used + DOC_IDENTITY_SIZE > sizeof pool) {
        size_t filled = 0;
        while (filled < sizeof pool) {
            // getrandom may return fewer bytes than asked for, or -1 when a signal interrupts it;
            // the loop asks again for what is still missing.
            ssize_t n = getrandom(pool + filled, sizeof pool - filled, 0);
            if (n > 0) filled += static_cast<size_t>(n);
        }
        used = 0;
    }
    // The position moves on with every copy, so no bytes of a block are handed out twice.
    std::memcpy(identity, pool + used, DOC_IDENTITY_SIZE);
    used += DOC_IDENTITY_SIZE;
}

/* The current time as a Julian day and hundredths of a second (UTC). */
SaveTime Now() {
    uint32_t day = 0, hundredths = 0;
    ClockNow(&day, &hundredths);
    return SaveTime{day, hundredths};
}

// A null pointer is accepted only with length 0. DocAppendItem and DocReplaceItem call this before
// they touch the document, so a refused item leaves it as it was.
Status CheckItemArguments(const char *name, uint16_t nameLength, const void *value, uint32_t valueLength) {
    if (name == nullptr && nameLength != 0) return ERR_BAD_ARGUMENT;
    if (value == nullptr && valueLength != 0) return ERR_BAD_ARGUMENT;
    if (valueLength > kMaxValueLength) return ERR_ITEM_TOO_LARGE;
    return 0;
}

// Copies name and value into strings of its own, so the result no longer depends on the caller's
// memory. With length 0 the pointer, which may be null, is not used at all.
Item MakeItem(uint16_t flags, const char *name, uint16_t nameLength, uint16_t type, const void *value,
              uint32_t valueLength) {
    Item item;
    if (nameLength) item.name.assign(name, nameLength);
    item.type = type;
    item.flags = flags;
    if (valueLength) item.value.assign(static_cast<const char *>(value), valueLength);
    return item;
}

/* Appends an item to the document. The nth item appended takes over
 * the buffers of the nth spare item where they are larger than a new
 * string's own. The name and value may point into the document's own
 * items: they are copied in place only while no item moves (the vector
 * has room), else into a new item first. Kept out of DocAppendItem, whose
 * common path (AppendSerialized) is then a short one. */
[[gnu::noinline]] void AppendItem(Document &doc, uint16_t flags, const char *name, uint16_t nameLength,
                                  uint16_t type, const void *value, uint32_t valueLength) {
    size_t n = doc.items.size();
    if (n == doc.items.capacity()) {
        Item item;
        if (n < doc.spareItems.size()) item = std::move(doc.spareItems[n]);
        item.name.assign(nameLength ? name : "", nameLength);
        item.value.assign(valueLength ? static_cast<const char *>(value) : "", valueLength);
        item.type = type;
        item.flags = flags;
        doc.items.push_back(std::move(item));
        return;
    }
    /* Built where it stays: an empty item, given a spare's buffer only
     * when that holds more than its own. */
    Item &item = doc.items.emplace_back();
    if (n < doc.spareItems.size()) {
        Item &spare = doc.spareItems[n];
        // Swapping and then clearing keeps the larger capacity with the new item, so the append
        // below need not allocate when the text fits.
        if (spare.name.capacity() > item.name.capacity()) {
            item.name.swap(spare.name);
            item.name.clear();
        }
        if (spare.value.capacity() > item.value.capacity()) {
            item.value.swap(spare.value);
            item.value.clear();
        }
    }
    item.name.append(name, nameLength);
    item.value.append(static_cast<const char *>(value), valueLength);
    item.type = type;
    item.flags = flags;
}

/* Empties a closed document for reuse: its items become the spares of
 * the next one, at most kSpareItems of them and only small buffers; its
 * serialized parts keep their buffers when small. */
void Recycle(Document &doc) {
    for (ByteRun *part : {&doc.appendedSignature, &doc.appendedValues}) {
        part->Clear();
        part->Trim(kSpareAppendedBytes);
    }
    doc.appendedCount = 0;
    // Skipped when there are no items, as in a document whose items stayed serialized: the spares
    // from an earlier use are then kept instead of being swapped for an empty list.
    if (!doc.items.empty()) doc.spareItems.swap(doc.items);
    if (doc.spareItems.size() > kSpareItems) doc.spareItems.resize(kSpareItems);
    for (Item &item : doc.spareItems) {
        // Swapping with a temporary string frees the large buffer; clear() would keep it, and a
        // spare document would hold on to that memory.
        if (item.name.capacity() > kSpareItemBytes) std::string().swap(item.name);
        if (item.value.capacity() > kSpareItemBytes) std::string().swap(item.value);
    }
    // After the swap above this vector holds the former spares. It must be emptied, or they would
    // show up as items of the next document.
    doc.items.clear();
    if (doc.items.capacity() > kSpareItems) std::vector<Item>().swap(doc.items);
    // A note id of 0 is what makes Save insert a new row. Left at its old value, the next document
    // created in this object would replace the row of the closed one.
    doc.database = 0;
    doc.noteId = 0;
    doc.sequence = 0;
}

// Brings a document still kept in serialized parts into items first, then returns the first match
// in item order, or null. The pointer holds only until the item vector changes.
Item *FirstItem(Document &doc, std::string_view name) {
    for (Item &item : MaterializeItems(doc))
        if (SameName(item.name, name)) return &item;
    return nullptr;
}

// Handles count upwards. When the counter wraps to 0 it restarts at the fixed value, because 0 is
// what the calls here hand back for no document.
DocHandle NextHandle(Registry &r) {
    DocHandle handle = r.nextDocument++;
    if (r.nextDocument == 0) r.nextDocument = 0x20000001u;
    return handle;
}

// For a document filled in beforehand, as DocOpen and DocCopy do, so that nothing half read gets a
// handle. The hint at the end fits because a new handle is normally the largest so far.
DocHandle Register(std::unique_ptr<Document> doc) {
    auto &r = GetRegistry();
    DocHandle handle = NextHandle(r);
    r.documents.emplace_hint(r.documents.end(), handle, std::move(doc));
    return handle;
}

/* A new empty document under a new handle: a closed one, in the node
 * that held it in the registry, when there is one (no allocation). It is
 * the document found last: the calls that fill it come next. */
Document &RegisterNew(DocHandle *handle) {
    auto &r = GetRegistry();
    *handle = NextHandle(r);
    Document *doc = nullptr;
    if (r.spareDocuments.empty()) {
        doc =
            r.documents.emplace_hint(r.documents.end(), *handle, std::make_unique<Document>())->second.get();
    } else {
        // The key of a map element can be changed only while its node is outside the map; the node
        // then goes back in under the new handle with its document and the document's buffers
        // intact.
        DocumentMap::node_type node = std::move(r.spareDocuments.back());
        r.spareDocuments.pop_back();
        node.key() = *handle;
        doc = r.documents.insert(r.documents.end(), std::move(node))->second.get();
    }
    r.lastHandle = *handle;
    r.lastDocument = doc;
    return *doc;
}

} // namespace

namespace store {

// Does nothing when a transaction is open, which is how successive saves share one. Every write
// method calls it first.
Status SqliteStore::Begin(Database &db) {
    if (inTransaction) return 0;
    sqlite3_stmt *st = Statement(*this, kBeginSql);
    int rc = st ? sqlite3_step(st) : sqlite3_errcode(conn);
    if (st) sqlite3_reset(st);
    if (rc != SQLITE_DONE && rc != SQLITE_OK)
        return Fail(db, StatusFromSqlite(rc, ERR_DB_WRITE), "begin a transaction");
    inTransaction = true;
    // Between two transactions other writers may have added rows, so the largest note id known
    // from the last one is forgotten and looked up again when needed.
    lastNoteId = -1;
    return 0;
}

/* Writes one row; its items text stays in pendingItems, which does not
 * change until the statement is reset, so SQLite need not copy it. */
int SqliteStore::WriteRow(bool replace, const PendingRow &row) {
    // A row written here may change the largest note id, so the remembered one is dropped;
    // NumberedInTurn asks the table again.
    lastNoteId = -1;
    if (schema >= 2) return WriteShapedRow(*this, replace, row);
    sqlite3_stmt *st = Statement(*this, replace ? kReplaceSql : kInsertSql);
    if (st == nullptr) return sqlite3_errcode(conn);
    // 0 means not numbered yet: binding NULL makes SQLite assign the id, which RowWritten then
    // fetches with sqlite3_last_insert_rowid.
    if (row.noteId != 0)
        sqlite3_bind_int64(st, 1, row.noteId);
    else
        sqlite3_bind_null(st, 1);
    // SQLITE_STATIC makes SQLite use the caller's bytes without a copy, so row must stay unchanged
    // until the statement has been stepped and reset below.
    sqlite3_bind_blob(st, 2, row.identity, DOC_IDENTITY_SIZE, SQLITE_STATIC);
    sqlite3_bind_int64(st, 3, row.sequence);
    sqlite3_bind_int64(st, 4, row.savedDay);
    sqlite3_bind_int64(st, 5, row.savedTime);
    assert(row.itemsOffset + row.itemsLength <= pendingItems.size());
    sqlite3_bind_text(st, 6, pendingItems.data() + row.itemsOffset, static_cast<int>(row.itemsLength),
                      SQLITE_STATIC);
    int rc = sqlite3_step(st);
    sqlite3_reset(st);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

/* Writes the end of this handle's reservation into meta (never lower
 * than another writer's); an SQLite result. */
int SqliteStore::WriteReservation() {
    sqlite3_stmt *st = Statement(*this, kReserveNoteIdsSql);
    if (st == nullptr) return sqlite3_errcode(conn);
    sqlite3_bind_int64(st, 1, reservedEnd);
    int rc = sqlite3_step(st);
    sqlite3_reset(st);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Reserves count consecutive ids and returns the first. When the mark and the table both allow 1,
// a count of 100 gives first = 1 and reservedEnd = 101, the end being one past the last id. The
// reservation is part of the open transaction and lasts only once that is committed.
Status SqliteStore::ReserveNoteIds(Database &db, uint32_t count, int64_t *first) {
    if (Status s = Begin(db)) return s;
    sqlite3_stmt *st = Statement(*this, kNextNoteIdSql);
    if (st == nullptr) return Fail(db, ERR_DB_WRITE, "reserve note ids");
    int rc = sqlite3_step(st);
    int64_t next = rc == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
    sqlite3_reset(st);
    if (rc != SQLITE_ROW) return WriteFailed(db, rc, "reserve note ids");
    // The last id of the range must fit in 32 bits, the width in which the document calls pass
    // note ids. The sum is made in 64 bits, so it does not wrap before the comparison.
    if (next + count - 1 > static_cast<int64_t>(UINT32_MAX)) {
        HostStatusSetDetail(ERR_DB_WRITE, (db.path + ": every note id is taken").c_str());
        return ERR_DB_WRITE;
    }
    // Set before the write because WriteReservation binds this field, and Replay uses it to write
    // the reservation again.
    reservedEnd = next + count;
    if ((rc = WriteReservation()) != SQLITE_OK) return WriteFailed(db, rc, "reserve note ids");
    *first = next;
    return 0;
}

// Gives back the unused ids from next up to, but not including, end; an empty range succeeds
// without opening a transaction. When another writer has reserved past end, the statement changes
// no row and still counts as success: the ids are then simply skipped.
Status SqliteStore::ReturnNoteIds(Database &db, int64_t next, int64_t end) {
    if (next >= end) return 0;
    if (Status s = Begin(db)) return s;
    sqlite3_stmt *st = Statement(*this, kReturnNoteIdsSql);
    if (st == nullptr) return Fail(db, ERR_DB_WRITE, "give back note ids");
    sqlite3_bind_int64(st, 1, next);
    sqlite3_bind_int64(st, 2, end);
    int rc = sqlite3_step(st);
    sqlite3_reset(st);
    if (rc != SQLITE_DONE) return WriteFailed(db, rc, "give back note ids");
    // Keeps a later Replay from writing the old, higher end into meta again. A newer reservation
    // of this handle has another end and is left alone.
    if (reservedEnd == end) reservedEnd = next;
    return 0;
}

/* After SQLite has rolled the transaction back on its own: writes the
 * rows saved since the last commit again, in a new transaction, and the
 * reservation of note ids they use. */
Status SqliteStore::Replay(Database &db) {
    // Must be cleared first: Begin returns at once while it is set, and the rows below would be
    // written without a transaction around them.
    inTransaction = false;
    ForgetUncommittedShapes(*this);
    Status s = Begin(db);
    if (s == 0 && reservedEnd != 0) {
        int rc = WriteReservation();
        if (rc != SQLITE_OK)
            s = Fail(db, StatusFromSqlite(rc, ERR_DB_WRITE), "write again the reservation of note ids");
    }
    // Rows go in the order they were saved, with REPLACE: a document saved twice since the commit
    // has two entries under one note id, and the later must win. Errors are reported through Fail
    // and not WriteFailed, which would call Replay again.
    for (size_t i = 0; s == 0 && i < pending.size(); i++) {
        int rc = WriteRow(true, pending[i]);
        if (rc != SQLITE_OK)
            s = Fail(db, StatusFromSqlite(rc, ERR_DB_WRITE), "write again the saves since the last commit");
    }
    if (s != 0) {
        // ROLLBACK is sent only while a transaction is still open; SQLite may already have ended
        // it together with the failed write, and would then refuse the command.
        if (!sqlite3_get_autocommit(conn)) sqlite3_exec(conn, "ROLLBACK", nullptr, nullptr, nullptr);
        inTransaction = false;
        ForgetUncommittedShapes(*this);
        std::string detail = db.path + ": " + std::to_string(pending.size()) +
                             " document(s) saved since the last commit were lost";
        HostStatusSetDetail(s, detail.c_str());
        // The rows are given up here, after the detail has counted them, so that a later commit or
        // replay does not start from saves already reported as lost.
        pending.clear();
        pendingItems.clear();
        pendingBytes = 0;
    }
    return s;
}

/* Handles a failed write: the transaction may be gone with it. */
Status SqliteStore::WriteFailed(Database &db, int rc, const char *what) {
    Status status = Fail(db, StatusFromSqlite(rc, ERR_DB_WRITE), what);
    if (inTransaction && sqlite3_get_autocommit(conn)) {
        if (Status lost = Replay(db)) return lost;
    }
    return status;
}

// Appends the document's items to pendingItems and describes them in row by offset and length;
// offsets stay right when the buffer grows and moves. The document itself is not changed, so a
// failed write can be tried again. Returns false, with the buffer cut back, when the items are too
// long.
bool SqliteStore::PendRow(const Document &doc, const SaveTime &when, PendingRow &row) {
    row.noteId = doc.noteId;
    row.created = doc.noteId == 0 || doc.numbered;
    std::memcpy(row.identity, doc.identity, DOC_IDENTITY_SIZE);
    // The sequence counts saves: a document at sequence 0 is written as 1, the next save as 2. The
    // document takes the number over in RowWritten, after the write has succeeded.
    row.sequence = doc.sequence + 1;
    row.savedDay = when.day;
    row.savedTime = when.hundredths;
    row.itemsOffset = pendingItems.size();
    // Schema 2 and later store serialized items, so ready bytes are appended as they are and live
    // items are serialized. Schema 1 stores the text made by EncodeItems, which needs a list of
    // items; serialized or appended parts are therefore taken apart into a temporary list first.
    if (!doc.serialized.empty() && schema >= 2) {
        pendingItems.append(doc.serialized);
        row.signatureLength = doc.signatureLength;
    } else if (!doc.serialized.empty()) {
        std::vector<Item> items;
        DeserializeItems(doc.serialized, doc.signatureLength, items);
        EncodeItems(items, pendingItems);
    } else if (schema >= 2) {
        SerializeDocument(doc, pendingItems, &row.signatureLength);
    } else if (doc.appendedCount != 0) {
        std::string bytes;
        size_t signatureLength = 0;
        SerializeDocument(doc, bytes, &signatureLength);
        std::vector<Item> items;
        DeserializeItems(bytes, signatureLength, items);
        EncodeItems(items, pendingItems);
    } else {
        EncodeItems(doc.items, pendingItems);
    }
    row.itemsLength = pendingItems.size() - row.itemsOffset;
    // WriteRow passes the length to SQLite as an int, so anything above INT32_MAX is refused
    // before it gets there.
    if (row.itemsLength <= static_cast<size_t>(INT32_MAX)) return true;
    pendingItems.resize(row.itemsOffset);
    return false;
}

// Runs directly after the row was written, as another insert on the connection would change
// sqlite3_last_insert_rowid. The entry kept in pending receives the assigned note id, so Replay
// writes the row under the id the caller may already have seen.
void SqliteStore::RowWritten(Document &doc, PendingRow &row) {
    if (doc.noteId == 0) doc.noteId = sqlite3_last_insert_rowid(conn);
    doc.numbered = false;
    doc.sequence = row.sequence;
    row.noteId = doc.noteId;
    pendingBytes += row.itemsLength + sizeof row;
    pending.push_back(row);
}

// Commits when asked to, or when the pending rows reach their limit in number or bytes, which
// bounds the memory they take and the work of a Replay. So a save with DOC_UPDATE_NOCOMMIT can
// commit too.
Status SqliteStore::CommitWhenDue(Database &db, bool commit) {
    if (!commit && pending.size() < kMaxPendingRows && pendingBytes < kMaxPendingBytes) return 0;
    Status s = CommitPending(db);
    // When the commit itself failed and SQLite dropped the transaction, the rows are written into
    // a new one. The commit's error is still returned, since nothing has been committed yet.
    if (s != 0 && inTransaction && sqlite3_get_autocommit(conn)) {
        if (Status lost = Replay(db)) return lost;
    }
    return s;
}

// Order matters: the transaction is opened, the row put together, written, and only then is the
// document given its new id and sequence. An error up to the write leaves the document unchanged.
Status SqliteStore::Save(Database &db, Document &doc, const SaveTime &when, bool commit) {
    if (Status s = Begin(db)) return s;
    PendingRow row;
    // A document with a note id of 0, or one numbered in advance but not yet written, is inserted;
    // any other replaces its row.
    bool replace = !(doc.noteId == 0 || doc.numbered);
    if (!PendRow(doc, when, row)) {
        HostStatusSetDetail(ERR_ITEM_TOO_LARGE, "the document's items are too large to save");
        return ERR_ITEM_TOO_LARGE;
    }
    int rc = WriteRow(replace, row);
    if (rc != SQLITE_OK) {
        // Cuts off the text of the failed row, which has no entry in pending, before WriteFailed
        // may write the earlier rows again.
        pendingItems.resize(row.itemsOffset);
        return WriteFailed(db, rc, "save a document");
    }
    RowWritten(doc, row);
    return CommitWhenDue(db, commit);
}

/* Whether SQLite, numbering the rows itself, gives them their own note
 * ids: when they follow each other and the first comes after the largest
 * in the table (the rest then do too: the transaction holds the write
 * lock). SQLite then finds each row's place from the last one instead of
 * searching the table for its id, a tenth of the writer's work. */
bool SqliteStore::NumberedInTurn(const PendingRow *rows) {
    // For example, with 40 as the largest id in the table, rows 41, 42, 43 and so on qualify; 41,
    // 43 or a start at 42 does not.
    for (size_t k = 1; k < kInsertRows; k++)
        if (rows[k].noteId != rows[0].noteId + static_cast<int64_t>(k)) return false;
    // Negative means unknown. The query then runs once, and WriteRows keeps the value up to date,
    // so a run of full groups does not query the table each time.
    if (lastNoteId < 0) {
        sqlite3_stmt *st = Statement(*this, kLastNoteIdSql);
        if (st == nullptr) return false;
        if (sqlite3_step(st) == SQLITE_ROW) lastNoteId = sqlite3_column_int64(st, 0);
        sqlite3_reset(st);
    }
    return lastNoteId >= 0 && rows[0].noteId == lastNoteId + 1;
}

// Writes exactly kInsertRows documents with one statement. False means none of them was saved and
// the caller should save them one by one; lost is set when the earlier saves of the transaction
// went too. It takes only serialized documents numbered in advance and not yet written, in schema
// 2 or later.
bool SqliteStore::WriteRows(Database &db, Document *const *docs, const SaveTime *when, Status *lost) {
    *lost = 0;
    if (schema < 2) return false;
    for (size_t k = 0; k < kInsertRows; k++)
        if (docs[k]->serialized.empty() || !docs[k]->numbered || docs[k]->noteId == 0) return false;
    // The error is not passed on: the caller turns to Save, which calls Begin again and reports
    // it.
    if (Begin(db) != 0) return false;
    size_t mark = pendingItems.size();
    PendingRow rows[kInsertRows];
    int width = -1;
    for (size_t k = 0; k < kInsertRows; k++) {
        bool pended = PendRow(*docs[k], when[k], rows[k]);
        // The rows share one statement made for a single width, so the first row that differs, or
        // has none, ends the attempt. Cutting pendingItems back to mark also removes the text of
        // the rows before it in this group.
        int w = pended ? RowWidth(*this, rows[k]) : -1;
        /* The statement leaves the sequence to its default, 1. */
        if (w < 0 || (k > 0 && w != width) || rows[k].sequence != 1) {
            pendingItems.resize(mark);
            return false;
        }
        width = w;
    }
    bool bySqlite = NumberedInTurn(rows);
    int rc = WriteShapedRows(*this, rows, static_cast<size_t>(width), bySqlite);
    // The ids were consecutive when bound for, so comparing the last one is enough to notice that
    // SQLite numbered the group differently.
    if (rc == SQLITE_OK && bySqlite && sqlite3_last_insert_rowid(conn) != rows[kInsertRows - 1].noteId) {
        /* The rows took other ids than theirs (lastNoteId was wrong): the
         * transaction goes, its saves before are written again, and these
         * one by one. */
        sqlite3_exec(conn, "ROLLBACK", nullptr, nullptr, nullptr);
        // inTransaction is still set although the rollback has ended the transaction; with this
        // error code the failure branch below recognises that state and calls Replay.
        rc = SQLITE_INTERNAL;
    }
    if (rc != SQLITE_OK) lastNoteId = -1;
    // Moves the known maximum forward past this group. While it is unknown the loop does not run,
    // because these ids alone do not tell whether the table has a larger one.
    for (size_t k = 0; k < kInsertRows && lastNoteId >= 0; k++)
        lastNoteId = std::max(lastNoteId, rows[k].noteId);
    if (rc != SQLITE_OK) {
        // The text goes before Replay runs; entries already in pending lie below mark and keep
        // their offsets.
        pendingItems.resize(mark);
        /* SQLite gave up the transaction: the saves before are written
         * again; these are then saved one by one, the failing one
         * failing as it would alone. */
        if (inTransaction && sqlite3_get_autocommit(conn)) *lost = Replay(db);
        return false;
    }
    for (size_t k = 0; k < kInsertRows; k++) RowWritten(*docs[k], rows[k]);
    return true;
}

// Saves groups of kInsertRows while enough documents remain, the others singly. Were the group
// size 4, ten documents would go as 4, 4, 1 and 1. The commit, if wanted, comes once at the end,
// though CommitWhenDue may commit earlier when the limits are reached. On an error, saved tells
// how many leading documents the batch had counted as done.
Status SqliteStore::SaveBatch(Database &db, Document *const *docs, const SaveTime *when, size_t count,
                              bool commit, size_t *saved) {
    *saved = 0;
    size_t alone = 0; /* documents to save one by one before trying a statement of many again */
    for (size_t i = 0; i < count;) {
        if (alone == 0 && count - i >= kInsertRows) {
            Status lost = 0;
            if (WriteRows(db, docs + i, when + i, &lost)) {
                i += kInsertRows;
                *saved = i;
                if (Status s = CommitWhenDue(db, false)) return s;
                continue;
            }
            // Documents saved earlier, perhaps by this very batch, are gone, so going on would
            // hide a gap.
            if (lost != 0) return lost;
            // The next kInsertRows documents go singly, which gets past the one that stopped the
            // group and gives it its own error; after them groups are tried again.
            alone = kInsertRows;
        }
        if (Status s = Save(db, *docs[i], when[i], false)) return s;
        *saved = ++i;
        if (alone > 0) alone--;
    }
    // Reached with a count of 0 as well, so an empty batch with commit set still commits the saves
    // before it.
    return CommitWhenDue(db, commit);
}

Status SqliteStore::Identity(Database &db, uint32_t noteId, IdentityRow &row) {
    sqlite3_stmt *st = Statement(*this, kIdentitySql);
    if (st == nullptr) return Fail(db, ERR_DB_READ, "read a document identity");
    sqlite3_bind_int64(st, 1, noteId);
    int rc = sqlite3_step(st);
    if (rc == SQLITE_DONE) {
        sqlite3_reset(st);
        return ERR_DOC_NOT_FOUND;
    }
    if (rc != SQLITE_ROW) {
        Status s = Fail(db, StatusFromSqlite(rc, ERR_DB_READ), "read a document identity");
        sqlite3_reset(st);
        return s;
    }
    // The length is checked before the copy below, which always reads DOC_IDENTITY_SIZE bytes.
    if (sqlite3_column_bytes(st, 0) != DOC_IDENTITY_SIZE) {
        sqlite3_reset(st);
        return ERR_DB_CORRUPT;
    }
    row.noteClass = static_cast<uint16_t>(sqlite3_column_int(st, 1));
    row.sequence = static_cast<uint32_t>(sqlite3_column_int64(st, 2));
    // The blob belongs to SQLite and is valid only until the statement is reset, so it is copied
    // before that.
    std::memcpy(row.identity, sqlite3_column_blob(st, 0), DOC_IDENTITY_SIZE);
    row.savedDay = static_cast<uint32_t>(sqlite3_column_int64(st, 3));
    row.savedTime = static_cast<uint32_t>(sqlite3_column_int64(st, 4));
    sqlite3_reset(st);
    return 0;
}

// Appends to ids from *count on, so the caller sets it to 0 first. An empty parentHex lists every
// document after the given id, otherwise only those that refer to that parent.
Status SqliteStore::List(Database &db, uint32_t after, const std::string &parentHex, uint32_t *ids,
                         uint32_t room, uint32_t *count) {
    bool parent = !parentHex.empty();
    const char *listResponses = schema >= 2 ? kShapedListResponsesSql : kListResponsesSql;
    sqlite3_stmt *st = Statement(*this, parent ? listResponses : kListSql);
    if (st == nullptr) return Fail(db, ERR_DB_READ, "list documents");
    sqlite3_bind_int64(st, 1, after);
    sqlite3_bind_int64(st, 2, room);
    // The statement is cached and outlives this call, so SQLite is told to make its own copy of
    // the text.
    if (parent) sqlite3_bind_text(st, 3, parentHex.c_str(), -1, SQLITE_TRANSIENT);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW && *count < room)
        ids[(*count)++] = static_cast<uint32_t>(sqlite3_column_int64(st, 0));
    // Both ends are success: SQLITE_DONE when the rows ran out, SQLITE_ROW when the array was full
    // first.
    Status s = rc == SQLITE_ROW || rc == SQLITE_DONE
                   ? 0
                   : Fail(db, StatusFromSqlite(rc, ERR_DB_READ), "list documents");
    sqlite3_reset(st);
    return s;
}

// Fills in identity, sequence and items; DocOpen adds the note id and database. On an error the
// items may be partly filled, so the caller must discard the document. It reads through the
// connection that writes, and so also finds saves not yet committed.
Status SqliteStore::Read(Database &db, uint32_t noteId, Document &doc) {
    sqlite3_stmt *st = Statement(*this, schema >= 2 ? kShapedSelectSql.c_str() : kSelectSql);
    if (st == nullptr) return Fail(db, ERR_DB_READ, "open a document");
    sqlite3_bind_int64(st, 1, noteId);
    int rc = sqlite3_step(st);
    Status status = 0;
    if (rc == SQLITE_DONE) {
        status = ERR_DOC_NOT_FOUND;
    } else if (rc != SQLITE_ROW) {
        status = Fail(db, StatusFromSqlite(rc, ERR_DB_READ), "open a document");
    } else {
        /* Schema 2 and 3 select every column of the row (ShapedSelectSql). */
        bool shaped = schema >= 2;
        int identityColumn = shaped ? 1 : 0, sequenceColumn = shaped ? 3 : 1;
        const void *identity = sqlite3_column_blob(st, identityColumn);
        bool read = false;
        if (shaped) {
            read = ReadShapedRow(*this, st, noteId, doc.items);
        } else {
            const char *items = reinterpret_cast<const char *>(sqlite3_column_text(st, 2));
            int itemsLength = sqlite3_column_bytes(st, 2);
            read = items != nullptr &&
                   DecodeItems(std::string_view(items, static_cast<size_t>(itemsLength)), doc.items);
        }
        // A wrong identity length or items that do not decode make the whole document damaged;
        // nothing is returned in part.
        if (sqlite3_column_bytes(st, identityColumn) != DOC_IDENTITY_SIZE || !read) {
            std::string detail = db.path + ": document " + std::to_string(noteId) + " is damaged";
            HostStatusSetDetail(ERR_DB_CORRUPT, detail.c_str());
            status = ERR_DB_CORRUPT;
        } else {
            std::memcpy(doc.identity, identity, DOC_IDENTITY_SIZE);
            // Kept so that the next Save continues the count: a document read at sequence 3 is
            // written as 4.
            doc.sequence = sqlite3_column_int64(st, sequenceColumn);
        }
    }
    sqlite3_reset(st);
    return status;
}

} // namespace store

extern "C" Status DocCreate(DbHandle database, DocHandle *document) {
    if (Status s = HostFaultPoint("DocCreate", ERR_MEMORY)) return s;
    if (document == nullptr) return ERR_BAD_ARGUMENT;
    *document = 0;
    Lock lock(GetRegistry().mutex);
    // Checked before RegisterNew, so a wrong database handle leaves no document behind in the
    // registry.
    if (FindDatabase(database) == nullptr) return ERR_BAD_DB;
    Document &doc = RegisterNew(document);
    doc.database = database;
    // The identity is made at creation, not at the first save, so DocGetIdentity can give it for a
    // document that was never saved.
    NewIdentity(doc.identity);
    return 0;
}

extern "C" Status DocAppendItem(DocHandle document, uint16_t flags, const char *name, uint16_t nameLength,
                                uint16_t type, const void *value, uint32_t valueLength) {
    if (Status s = HostFaultPoint("DocAppendItem", ERR_MEMORY)) return s;
    Lock lock(GetRegistry().mutex);
    Document *doc = FindDocument(document);
    if (doc == nullptr) return ERR_BAD_DOC;
    if (Status s = CheckItemArguments(name, nameLength, value, valueLength)) return s;
    // ItemCount is used instead of items.size(), which is 0 while the items are still held in
    // serialized parts.
    if (ItemCount(*doc) >= kMaxItems) return ERR_ITEM_TOO_LARGE;
    /* Kept serialized until an item is read back (MaterializeItems); the
     * name and value cannot point into those parts, which no service
     * shows. */
    if (doc->items.empty())
        AppendSerialized(*doc, flags, name, nameLength, type, value, valueLength);
    else
        AppendItem(*doc, flags, name, nameLength, type, value, valueLength);
    return 0;
}

// Gives the first item of that name; each output may be null when not wanted. The value is not
// copied: the pointer leads into the document and ends with a change to that item or the closing
// of the document.
extern "C" Status DocFindItem(DocHandle document, const char *name, uint16_t nameLength, uint16_t *type,
                              const void **value, uint32_t *valueLength, uint32_t /*reserved*/) {
    if (Status s = HostFaultPoint("DocFindItem", ERR_ITEM_NOT_FOUND)) return s;
    Lock lock(GetRegistry().mutex);
    Document *doc = FindDocument(document);
    if (doc == nullptr) return ERR_BAD_DOC;
    if (name == nullptr && nameLength != 0) return ERR_BAD_ARGUMENT;
    Item *item = FirstItem(*doc, std::string_view(name ? name : "", nameLength));
    if (item == nullptr) return ERR_ITEM_NOT_FOUND;
    if (type) *type = item->type;
    if (value) *value = item->value.data();
    if (valueLength) *valueLength = static_cast<uint32_t>(item->value.size());
    return 0;
}

// Brings the document to its database's backend with the current time. Flag bits other than
// DOC_UPDATE_NOCOMMIT are refused before anything is written.
extern "C" Status DocUpdate(DocHandle document, uint16_t flags) {
    if (Status s = HostFaultPoint("DocUpdate", ERR_DB_WRITE)) return s;
    Lock lock(GetRegistry().mutex);
    Document *doc = FindDocument(document);
    if (doc == nullptr) return ERR_BAD_DOC;
    if ((flags & ~DOC_UPDATE_NOCOMMIT) != 0) return ERR_BAD_ARGUMENT;
    Database *db = FindDatabase(doc->database);
    if (db == nullptr) return ERR_BAD_DB;
    if (db->preview) {
        /* Kept nowhere: numbered by the preview's own count. */
        if (doc->noteId == 0) doc->noteId = ++db->previewSaves;
        ++doc->sequence;
        return 0;
    }
    return db->backend->Save(*db, *doc, Now(), (flags & DOC_UPDATE_NOCOMMIT) == 0);
}

// Saves nothing: changes since the last DocUpdate are dropped. Rows already saved but not
// committed are unaffected, as pending and pendingItems hold their own copies. The map node is
// kept with its document for RegisterNew while there is room, else both are freed on return.
extern "C" Status DocClose(DocHandle document) {
    if (Status s = HostFaultPoint("DocClose", ERR_BAD_DOC)) return s;
    auto &r = GetRegistry();
    Lock lock(r.mutex);
    auto found = r.documents.find(document);
    if (found == r.documents.end()) return ERR_BAD_DOC;
    DocumentMap::node_type node = ExtractDocument(r, found);
    if (r.spareDocuments.size() < kSpareDocuments) {
        Recycle(*node.mapped());
        r.spareDocuments.push_back(std::move(node));
    }
    return 0;
}

// Only checks that the handle names an open document; nothing is recorded that DocComputeEnd would
// look for.
extern "C" Status DocComputeBegin(DocHandle document) {
    if (Status s = HostFaultPoint("DocComputeBegin", ERR_BAD_DOC)) return s;
    Lock lock(GetRegistry().mutex);
    return FindDocument(document) ? 0 : ERR_BAD_DOC;
}

extern "C" Status DocComputeEnd(DocHandle document) {
    if (Status s = HostFaultPoint("DocComputeEnd", ERR_BAD_DOC)) return s;
    Lock lock(GetRegistry().mutex);
    return FindDocument(document) ? 0 : ERR_BAD_DOC;
}

// Answers from the stored row, not from an open document, so changes not yet saved do not show.
// Each output may be null; one that is given must have room for its full record.
extern "C" Status DbGetDocumentIdentity(DbHandle database, uint32_t noteId, void *identity, void *info,
                                        uint16_t *noteClass) {
    if (Status s = HostFaultPoint("DbGetDocumentIdentity", ERR_DOC_NOT_FOUND)) return s;
    Lock lock(GetRegistry().mutex);
    Database *db = FindDatabase(database);
    if (db == nullptr) return ERR_BAD_DB;
    if (noteId == 0) return ERR_DOC_NOT_FOUND;
    IdentityRow row;
    if (Status s = db->backend->Identity(*db, noteId, row)) return s;
    if (identity != nullptr) {
        // Built in a zeroed local record and copied out whole, so bytes without a field are 0 and
        // the caller's buffer needs no alignment. The identity comes first, then the day at 16,
        // the time at 20 and the sequence at 24, in the machine's byte order.
        uint8_t record[DOC_IDENTITY_RECORD_SIZE] = {};
        std::memcpy(record, row.identity, DOC_IDENTITY_SIZE);
        std::memcpy(record + 16, &row.savedDay, 4);
        std::memcpy(record + 20, &row.savedTime, 4);
        std::memcpy(record + 24, &row.sequence, 4);
        std::memcpy(identity, record, sizeof record);
    }
    if (info != nullptr) {
        uint8_t record[DOC_INFO_SIZE] = {};
        std::memcpy(record, &noteId, 4);
        std::memcpy(record + 4, &row.sequence, 4);
        std::memcpy(record + 8, &row.noteClass, 2);
        std::memcpy(info, record, sizeof record);
    }
    if (noteClass != nullptr) *noteClass = row.noteClass;
    return 0;
}

// Lists ids above after, in rising order, at most room of them; a full array means the caller
// should ask again with the last id received. A parent other than 0 limits the list to documents
// whose $REF items name it.
extern "C" Status DbListNoteIds(DbHandle database, uint32_t after, uint32_t parent, uint32_t *ids,
                                uint32_t room, uint32_t *count) {
    if (Status s = HostFaultPoint("DbListNoteIds", ERR_DB_READ)) return s;
    if (count == nullptr || (ids == nullptr && room != 0)) return ERR_BAD_ARGUMENT;
    *count = 0;
    Lock lock(GetRegistry().mutex);
    Database *db = FindDatabase(database);
    if (db == nullptr) return ERR_BAD_DB;
    std::string parentHex;
    if (parent != 0) {
        uint8_t identity[DOC_IDENTITY_RECORD_SIZE];
        // This call takes the registry lock a second time on the same thread, so the lock has to
        // allow that. A parent that does not exist ends the listing with its error.
        if (Status s = DbGetDocumentIdentity(database, parent, identity, nullptr, nullptr)) return s;
        // The quotes belong to the search text: they make it match a complete string of the stored
        // list and not a part of a longer one.
        parentHex = "\"" + ToHex(std::string_view(reinterpret_cast<char *>(identity), 16), true) + "\"";
    }
    // Comes after the parent check, so a call with no room still reports an unknown parent.
    if (room == 0) return 0;
    return db->backend->List(*db, after, parentHex, ids, room, count);
}

// The document is read completely before it is registered; on any error it is freed and the
// caller's handle stays 0.
extern "C" Status DocOpen(DbHandle database, uint32_t noteId, DocHandle *document) {
    if (Status s = HostFaultPoint("DocOpen", ERR_DOC_NOT_FOUND)) return s;
    if (document == nullptr) return ERR_BAD_ARGUMENT;
    *document = 0;
    Lock lock(GetRegistry().mutex);
    Database *db = FindDatabase(database);
    if (db == nullptr) return ERR_BAD_DB;
    auto doc = std::make_unique<Document>();
    if (Status s = db->backend->Read(*db, noteId, *doc)) return s;
    doc->noteId = noteId;
    doc->database = database;
    *document = Register(std::move(doc));
    return 0;
}

// 0 stands for a bad handle as well as for a document that has no number yet.
extern "C" uint32_t DocNoteId(DocHandle document) {
    if (HostFaultPoint("DocNoteId", ERR_BAD_DOC)) return 0;
    Lock lock(GetRegistry().mutex);
    Document *doc = FindDocument(document);
    return doc ? static_cast<uint32_t>(doc->noteId) : 0;
}

extern "C" DbHandle DocDatabase(DocHandle document) {
    if (HostFaultPoint("DocDatabase", ERR_BAD_DOC)) return 0;
    Lock lock(GetRegistry().mutex);
    Document *doc = FindDocument(document);
    return doc ? doc->database : 0;
}

extern "C" uint16_t DocItemCount(DocHandle document) {
    if (HostFaultPoint("DocItemCount", ERR_BAD_DOC)) return 0;
    Lock lock(GetRegistry().mutex);
    Document *doc = FindDocument(document);
    // The count is cut to 16 bits, which holds as long as kMaxItems, the limit the append and
    // replace calls enforce, fits in them.
    return doc ? static_cast<uint16_t>(ItemCount(*doc)) : 0;
}

// Index counts from 0 in item order. Name and value point into the document, as in DocFindItem, so
// a caller that goes on to change items while walking through them must copy what it needs first.
extern "C" Status DocGetItem(DocHandle document, uint16_t index, const char **name, uint16_t *nameLength,
                             uint16_t *type, uint16_t *flags, const void **value, uint32_t *valueLength) {
    if (Status s = HostFaultPoint("DocGetItem", ERR_ITEM_NOT_FOUND)) return s;
    Lock lock(GetRegistry().mutex);
    Document *doc = FindDocument(document);
    if (doc == nullptr) return ERR_BAD_DOC;
    const std::vector<Item> &items = MaterializeItems(*doc);
    if (index >= items.size()) return ERR_ITEM_NOT_FOUND;
    const Item &item = items[index];
    if (name) *name = item.name.c_str();
    if (nameLength) *nameLength = static_cast<uint16_t>(item.name.size());
    if (type) *type = item.type;
    if (flags) *flags = item.flags;
    if (value) *value = item.value.data();
    if (valueLength) *valueLength = static_cast<uint32_t>(item.value.size());
    return 0;
}

// Changes the first item of that name and leaves later ones with the same name alone; when there
// is none, a new item is added at the end.
extern "C" Status DocReplaceItem(DocHandle document, uint16_t flags, const char *name, uint16_t nameLength,
                                 uint16_t type, const void *value, uint32_t valueLength) {
    if (Status s = HostFaultPoint("DocReplaceItem", ERR_MEMORY)) return s;
    Lock lock(GetRegistry().mutex);
    Document *doc = FindDocument(document);
    if (doc == nullptr) return ERR_BAD_DOC;
    if (Status s = CheckItemArguments(name, nameLength, value, valueLength)) return s;
    Item *item = FirstItem(*doc, std::string_view(name ? name : "", nameLength));
    if (item == nullptr) {
        // items.size() is the full count here, since FirstItem has already brought the serialized
        // parts into items.
        if (doc->items.size() >= kMaxItems) return ERR_ITEM_TOO_LARGE;
        doc->items.push_back(MakeItem(flags, name, nameLength, type, value, valueLength));
        return 0;
    }
    /* The value may point into the item itself: build the new one first. */
    Item replaced = MakeItem(flags, name, nameLength, type, value, valueLength);
    item->type = type;
    item->flags = flags;
    // The item keeps its place and the name it was stored with; type, flags and value are new.
    item->value = std::move(replaced.value);
    return 0;
}

// Removes every item of that name, unlike DocFindItem and DocReplaceItem, which stop at the first.
// An unchanged item count means that none matched.
extern "C" Status DocRemoveItem(DocHandle document, const char *name, uint16_t nameLength) {
    if (Status s = HostFaultPoint("DocRemoveItem", ERR_ITEM_NOT_FOUND)) return s;
    Lock lock(GetRegistry().mutex);
    Document *doc = FindDocument(document);
    if (doc == nullptr) return ERR_BAD_DOC;
    if (name == nullptr && nameLength != 0) return ERR_BAD_ARGUMENT;
    std::string_view wanted(name ? name : "", nameLength);
    MaterializeItems(*doc);
    size_t before = doc->items.size();
    std::erase_if(doc->items, [&](const Item &item) { return SameName(item.name, wanted); });
    return doc->items.size() == before ? ERR_ITEM_NOT_FOUND : 0;
}

// Copies the items as they are in memory, unsaved changes included. The note id and sequence are
// not taken over and the identity is new, so saving the copy does not touch the original's row.
extern "C" Status DocCopy(DocHandle document, DocHandle *copy) {
    if (Status s = HostFaultPoint("DocCopy", ERR_MEMORY)) return s;
    if (copy == nullptr) return ERR_BAD_ARGUMENT;
    *copy = 0;
    Lock lock(GetRegistry().mutex);
    Document *doc = FindDocument(document);
    if (doc == nullptr) return ERR_BAD_DOC;
    auto duplicate = std::make_unique<Document>();
    duplicate->database = doc->database;
    duplicate->items = MaterializeItems(*doc);
    NewIdentity(duplicate->identity);
    *copy = Register(std::move(duplicate));
    return 0;
}

extern "C" Status DocGetIdentity(DocHandle document, uint8_t identity[DOC_IDENTITY_SIZE]) {
    if (Status s = HostFaultPoint("DocGetIdentity", ERR_BAD_DOC)) return s;
    if (identity == nullptr) return ERR_BAD_ARGUMENT;
    Lock lock(GetRegistry().mutex);
    Document *doc = FindDocument(document);
    if (doc == nullptr) return ERR_BAD_DOC;
    std::memcpy(identity, doc->identity, DOC_IDENTITY_SIZE);
    return 0;
}
