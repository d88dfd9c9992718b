/*
 * store_internal.h - the document store's inner records: open databases,
 * open documents, the handle registry and the item encoding, shared by
 * the store's source files.
 */
#ifndef PLATFORM_CORE_STORE_STORE_INTERNAL_H
#define PLATFORM_CORE_STORE_STORE_INTERNAL_H

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "hostapi/calendar.h"
#include "hostapi/store.h"

namespace store {

/* Schema version of the files this host makes: 3 (shapes and value
 * columns, row_codec.cpp, as many value columns as the widest document
 * needs). Files of version 2 (always 32 value columns) are read and
 * written by the same code; files of version 1 (items as one JSON column,
 * item_codec.cpp) in their own layout. */
inline constexpr int kSchemaVersion = 3;
inline constexpr int kOldestSchemaVersion = 1;
/* A documents row of schema 2 or 3 has at most 32 value columns,
 * v0..v31 (schema 2 always all of them); a new file starts with
 * kFirstValueColumns and gains columns as wider documents are saved. */
inline constexpr int kValueColumns = 32;
inline constexpr int kFirstValueColumns = 1;
/* PRAGMA application_id of a document database: "TBID". */
inline constexpr int32_t kApplicationId = 0x54424944;
/* Marker in the meta table. */
inline constexpr const char *kApplicationMarker = "tabimport-document-store";

/* Page size of new files, page cache per connection, and the growth of
 * the WAL in pages that triggers a checkpoint (see WalHook in
 * store_database.cpp). */
inline constexpr int kPageSize = 4096;
inline constexpr int kCacheKib = 2000;
inline constexpr int kAutoCheckpointPages = 2500;

/* Largest item value and number of items in one document. */
inline constexpr uint32_t kMaxValueLength = 16u * 1024u * 1024u;
inline constexpr size_t kMaxItems = 0xFFFF;

/* Saves kept in one open transaction before the store commits on its own
 * (a save without commit only means "no need to commit yet"): the server
 * store's kMaxPendingDocuments, the file's kMaxPendingRows, and at most
 * kMaxPendingBytes of either. Each commit of the file writes the pages it
 * shares with the one before to the WAL again, so it commits about as
 * often as a 10 ms interval asks on a fast import; a higher count would
 * commit less still, but the rows held for a replay (PendingRow) would
 * add megabytes to the program's memory. */
inline constexpr size_t kMaxPendingDocuments = 1000;
inline constexpr size_t kMaxPendingRows = 4096;
inline constexpr size_t kMaxPendingBytes = 8u * 1024u * 1024u;

/* Closed documents, and items per document, kept for reuse; a spare item
 * keeps its buffers only while they are small. */
inline constexpr size_t kSpareDocuments = 16;
inline constexpr size_t kSpareItems = 256;
inline constexpr size_t kSpareItemBytes = 256;
/* The largest serialized part of a closed document kept for reuse. */
inline constexpr size_t kSpareAppendedBytes = 64 * 1024;

/* New documents written kInsertRows at a time by one statement: fewer
 * statement runs, and SQLite appends each row after the one before
 * without looking for its place in the table again. */
inline constexpr size_t kInsertRows = 16;

/* Transaction statements, prepared once per database (Statement). */
extern const char kBeginSql[];
extern const char kCommitSql[];

struct Item {
    std::string name;
    uint16_t type = 0;
    uint16_t flags = 0;
    std::string value;
};

/* A form as the design tables hold it, with its fields in order. */
struct FormField {
    std::string name;
    uint16_t type = 0;
    uint16_t kind = 0;
    std::string valueFormula, translationFormula, validationFormula;
    bool hasValue = false, hasTranslation = false, hasValidation = false;
    /* Compiled on first use (DbFormFieldCode); freed with the design. */
    MemHandle valueCode = 0, translationCode = 0, validationCode = 0;
};
struct Form {
    uint32_t id = 0;   /* the formContext value naming it */
    std::string names; /* "Display|Alias" */
    std::vector<std::string> nameList;
    std::vector<FormField> fields;
};
struct ViewColumn {
    std::string itemName;
    uint16_t width = 0;
    uint8_t flags = 0;
};
struct View {
    uint32_t id = 0;
    std::string name;
    bool isDefault = false;
    std::vector<ViewColumn> columns;
};

/* A document saved since the last commit: replayed when the database
 * rolls its transaction back on its own after a failed statement. Its
 * encoded items are bytes [itemsOffset, itemsOffset + itemsLength) of
 * SqliteStore::pendingItems, so a save allocates nothing once the buffers
 * have grown to the size of one transaction. */
struct PendingRow {
    int64_t noteId = 0;
    uint8_t identity[DOC_IDENTITY_SIZE] = {};
    int64_t sequence = 0;
    int64_t savedDay = 0, savedTime = 0;
    size_t itemsOffset = 0, itemsLength = 0;
    bool created = false; /* a new document, not a rewrite */
    /* Schema 2: the bytes start with the shape's signature (see
     * SerializeItems); 0 in files of schema 1. */
    size_t signatureLength = 0;
};

struct Database;
struct Document;

/* A thread with its own connection to a database file that runs passive
 * checkpoints when the writer asks (checkpointer.cpp). */
class Checkpointer {
public:
    static std::unique_ptr<Checkpointer> Start(const std::string &path);
    ~Checkpointer();
    Checkpointer(const Checkpointer &) = delete;
    Checkpointer &operator=(const Checkpointer &) = delete;
    /* Asks for a pass unless one is asked for or running. */
    void Request();
    /* True once, after a pass that copied every frame it saw. */
    bool TakeCopied();

private:
    explicit Checkpointer(sqlite3 *db);
    void Run();
    sqlite3 *db_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool requested_ = false, running_ = false, copied_ = false, stop_ = false;
    std::thread thread_; /* last: starts once the fields above are set */
};

/* The busy handler of a connection to a database file: waits for the
 * write lock while the file changes, gives up once it has not changed for
 * kStallMillis (busy_wait.cpp). */
class BusyWait {
public:
    static constexpr int kStallMillis = 5000;
    BusyWait(sqlite3 *db, std::string path);
    ~BusyWait();
    BusyWait(const BusyWait &) = delete;
    BusyWait &operator=(const BusyWait &) = delete;
    /* The last wait ended because the file did not change. */
    bool Stalled() const { return stalled_; }

private:
    static constexpr int kLongestSleepMillis = 2;
    struct Watch;
    static int Handler(void *context, int tries);
    bool Wait(int tries);
    std::string path_;
    std::unique_ptr<Watch> watch_;
    bool stalled_ = false;
};

/* A document's identity record as DbGetDocumentIdentity gives it. */
struct IdentityRow {
    uint8_t identity[DOC_IDENTITY_SIZE] = {};
    uint16_t noteClass = 1;
    uint32_t sequence = 0, savedDay = 0, savedTime = 0;
};

/* When a save happened: a Julian day and hundredths of a second (UTC),
 * taken once by DocUpdate for whichever backend writes the document. */
struct SaveTime {
    int64_t day = 0, hundredths = 0;
};

/* The clock of commits by time. */
using CommitClock = std::chrono::steady_clock;

/* Forms or views, for the design changes that treat both alike. */
enum class DesignKind { Form, View };

/* The storage behind a database handle: one object per open database,
 * owning its connection and everything it keeps for it (SqliteStore
 * below, the server store of server_store.cpp, or in tests a wrapper of
 * either, fault_store.cpp). The host services check their arguments,
 * find the handles and keep the documents in memory; everything that
 * reads or writes the storage goes through this interface, with the
 * shared record of the database. Each call runs with the registry lock
 * held. */
class Backend {
public:
    virtual ~Backend() = default;
    /* Saves the document (a new note id when it has none) as saved at
     * when; commit: commits every save so far as well. */
    virtual Status Save(Database &db, Document &doc, const SaveTime &when, bool commit) = 0;
    /* Saves docs[0] to docs[count - 1] in order as that many calls of
     * Save would, each as saved at its when, and with commit commits
     * after the last; stops at the first failure, *saved being the
     * documents saved before it (the writer thread's batches). The SQLite
     * store writes runs of new documents in one statement. */
    virtual Status SaveBatch(Database &db, Document *const *docs, const SaveTime *when, size_t count,
                             bool commit, size_t *saved);
    /* Commits every save so far (nothing to do: 0). */
    virtual Status Commit(Database &db) = 0;
    /* When a commit that a save asked for and that was put off falls due
     * (CommitClock::time_point::max(): none is waiting); see PacedStore. */
    virtual CommitClock::time_point CommitDue(const Database &db) const;
    /* Note ids for new documents that no other writer of the database
     * will take: count of them from *first, reserved in the open
     * transaction, for saves of documents whose note id is set and
     * numbered (the writer thread numbers documents as they are queued,
     * writer_store.cpp). ReturnNoteIds gives back those from next to end
     * when no writer has reserved any after them. A backend that numbers
     * documents only as it saves them does not override these. */
    virtual Status ReserveNoteIds(Database &db, uint32_t count, int64_t *first);
    virtual Status ReturnNoteIds(Database &db, int64_t next, int64_t end);
    /* Lets go of the storage. keep: commits every save so far first (a
     * dry run never does); else what is not committed yet is given up,
     * as when that commit fails. */
    virtual Status Close(Database &db, bool keep) = 0;
    /* Reads a saved document's identity, sequence and items into doc. */
    virtual Status Read(Database &db, uint32_t noteId, Document &doc) = 0;
    virtual Status Identity(Database &db, uint32_t noteId, IdentityRow &row) = 0;
    /* Note ids above after, ascending, at most room; parentHex nonempty:
     * only documents whose "$REF" list holds that quoted identity. */
    virtual Status List(Database &db, uint32_t after, const std::string &parentHex, uint32_t *ids,
                        uint32_t room, uint32_t *count) = 0;
    /* Design data: (re)loads db.forms and db.views. */
    virtual Status LoadDesign(Database &db) = 0;
    /* Design changes, each whole or not at all: a form (form.id 0: a new
     * one, whose id comes back in *id; else that form redefined) with its
     * fields; a view likewise with its columns (isDefault: the only
     * default view from now on); a form or view removed. The caller has
     * committed the saves before and reloads the design data after. */
    virtual Status DefineForm(Database &db, const Form &form, int64_t *id) = 0;
    virtual Status DefineView(Database &db, const View &view, int64_t *id) = 0;
    virtual Status RemoveDesign(Database &db, DesignKind kind, int64_t id) = 0;
};

/* A bound parameter of a design statement: text, integer or null. */
struct DesignArg {
    bool isText;
    std::string text;
    int64_t number;
    bool isNull = false;
};

/* A backend whose design data lives in the SQL tables both stores share
 * (forms, form_fields, views, view_columns): the statements of a change
 * are the same (store_design.cpp), each backend runs them in its own
 * transaction. Statements are written with ?N placeholders. */
class SqlDesignBackend : public Backend {
public:
    Status DefineForm(Database &db, const Form &form, int64_t *id) final;
    Status DefineView(Database &db, const View &view, int64_t *id) final;
    Status RemoveDesign(Database &db, DesignKind kind, int64_t id) final;

protected:
    virtual Status DesignBegin(Database &db) = 0;
    /* Runs one statement; *id receives the first column of a RETURNING row. */
    virtual Status DesignRun(Database &db, const char *sql, const std::vector<DesignArg> &args,
                             int64_t *id) = 0;
    virtual Status DesignCommit(Database &db) = 0;
    virtual void DesignRollback(Database &db) = 0;

private:
    /* Runs write between DesignBegin and DesignCommit, rolling back when
     * any step fails. */
    template <typename Write> Status InTransaction(Database &db, Write write);
};

/* The backend of one SQLite file: its connection, its prepared
 * statements, its caches of shapes and value columns, the rows saved
 * since the last commit and its checkpointer. Its methods live beside the
 * SQLite code they run: documents in store_documents.cpp, opening,
 * commits and closing in store_database.cpp, design data in
 * store_design.cpp, rows in row_codec.cpp. */
class SqliteStore final : public SqlDesignBackend {
public:
    /* file: the file the connection opens (":memory:" for a dry run of a
     * missing file); the checkpointer opens it too. */
    explicit SqliteStore(std::string opened) : file(std::move(opened)) {}
    ~SqliteStore() override;
    SqliteStore(const SqliteStore &) = delete;
    SqliteStore &operator=(const SqliteStore &) = delete;

    Status Save(Database &db, Document &doc, const SaveTime &when, bool commit) override;
    Status SaveBatch(Database &db, Document *const *docs, const SaveTime *when, size_t count, bool commit,
                     size_t *saved) override;
    Status Commit(Database &db) override;
    Status Close(Database &db, bool keep) override;
    Status Read(Database &db, uint32_t noteId, Document &doc) override;
    Status Identity(Database &db, uint32_t noteId, IdentityRow &row) override;
    Status List(Database &db, uint32_t after, const std::string &parentHex, uint32_t *ids, uint32_t room,
                uint32_t *count) override;
    Status LoadDesign(Database &db) override;
    Status ReserveNoteIds(Database &db, uint32_t count, int64_t *first) override;
    Status ReturnNoteIds(Database &db, int64_t next, int64_t end) override;

    /* Commits the open transaction, if any. */
    Status CommitPending(Database &db);
    /* Records the SQLite message as the detail of status and returns it. */
    Status Fail(Database &db, Status status, const char *what);
    /* Finalizes the statements and closes the connection. */
    void Disconnect();

    std::string file;
    sqlite3 *conn = nullptr;
    int schema = kSchemaVersion;
    /* Schema 2: shape ids by signature, the signatures made in the open
     * transaction (forgotten when it rolls back) and the items of shapes
     * read by id (names, types and flags, no values). */
    std::unordered_map<std::string, int64_t> shapeIds;
    std::vector<std::string> newShapes;
    std::unordered_map<int64_t, std::vector<Item>> shapes;
    /* The signature and id of the shape saved last: an import saves one
     * shape over and over, and finds it here without hashing it. */
    std::string lastSignature;
    int64_t lastShapeId = 0;
    std::vector<uint16_t> lastTypes; /* the types of its items, in order */
    /* Value columns of the documents table as this connection last saw
     * it; 0: not known (not read yet, or after a rollback that may have
     * taken a widening back). Another program may have added columns
     * since: the width is read again before any is added
     * (EnsureValueColumns). */
    int valueColumns = 0;
    /* The natural texts of time and reference list values bound to the
     * documents insert, one per value column (see WriteShapedRow). */
    std::vector<std::string> valueTexts;
    std::unordered_map<const char *, sqlite3_stmt *> statements;
    /* The sequence, save time and shape bound last to a documents
     * insert (statement: which one; null when none is). */
    struct BoundHeader {
        sqlite3_stmt *statement = nullptr;
        int64_t sequence = 0, savedDay = 0, savedTime = 0, shapeId = 0;
        bool operator==(const BoundHeader &) const = default;
    };
    BoundHeader boundHeader;
    /* The same for each row of the inserts of kInsertRows rows
     * (WriteShapedRows), whose parameters SQLite keeps from run to run
     * as well. */
    BoundHeader rowHeaders[kInsertRows];
    bool inTransaction = false;
    /* The largest note id in documents as this transaction knows it (-1:
     * not known; a transaction begins not knowing it, and a row written
     * alone forgets it). */
    int64_t lastNoteId = -1;
    /* The end of the note ids this handle reserved last (meta
     * next_note_id), written again when a rollback took it back. */
    int64_t reservedEnd = 0;
    std::vector<PendingRow> pending;
    std::string pendingItems; /* the encoded items of the pending rows */
    size_t pendingBytes = 0;
    int checkpointPages = 0; /* WAL pages at the last checkpoint attempt */
    /* Started at the first checkpoint; null before, or when it could not
     * be started (the writer then checkpoints itself). */
    std::unique_ptr<Checkpointer> checkpointer;
    bool checkpointerTried = false;
    /* The connection's busy handler; null for an immutable connection,
     * which takes no locks. */
    std::unique_ptr<BusyWait> busyWait;

protected:
    Status DesignBegin(Database &db) override;
    Status DesignRun(Database &db, const char *sql, const std::vector<DesignArg> &args, int64_t *id) override;
    Status DesignCommit(Database &db) override;
    void DesignRollback(Database &db) override;

private:
    Status Begin(Database &db);
    Status Replay(Database &db);
    Status WriteFailed(Database &db, int rc, const char *what);
    /* The pending row of a save of doc at when, its items appended to
     * pendingItems; false when they are too large for a row. */
    bool PendRow(const Document &doc, const SaveTime &when, PendingRow &row);
    /* Keeps the written row of doc for a replay. */
    void RowWritten(Document &doc, PendingRow &row);
    /* Commits when asked or when the rows kept for a replay are many. */
    Status CommitWhenDue(Database &db, bool commit);
    /* Writes kInsertRows new documents in one statement; false when they
     * are to be saved one by one (they cannot share a statement, or it
     * failed), *lost nonzero when the statement failed and so did the
     * writing again of the saves before them that SQLite gave up. */
    bool WriteRows(Database &db, Document *const *docs, const SaveTime *when, Status *lost);
    bool NumberedInTurn(const PendingRow *rows);
    int WriteReservation();
    int WriteRow(bool replace, const PendingRow &row);
};

/* True when address names a PostgreSQL server ("postgresql://...",
 * "postgres://..."); anything else is an SQLite file path. */
bool IsServerAddress(const char *address);
/* A server's connection string as messages show it: without its
 * passwords (server_address.cpp). */
std::string Redacted(std::string_view address);
/* Overwrites the passwords of a server's connection string with '*' in
 * place (all of it after the scheme when libpq cannot read it). */
void MaskSecrets(char *address);
/* True when an '@' of the address stands after its user part, or after
 * a '/' when it has none: a user name or password with an unencoded '@'
 * or '/'. libpq reads such an address otherwise than its writer meant
 * (the rest of the password as the host or the database) and quotes
 * those parts in its messages, so it is refused, never shown. */
bool HasStrayAt(std::string_view address);
/* The secret values libpq reads from a connection string. */
std::vector<std::string> Secrets(const char *address);
/* A libpq message with the texts it quotes (which may be parts of the
 * address) replaced by "...", but for single characters. */
std::string WithoutQuotedTexts(std::string_view message);
/* text with each secret of at least kShortestScrubbedSecret characters
 * replaced by "...": shorter ones would take ordinary words with them. */
inline constexpr size_t kShortestScrubbedSecret = 4;
std::string WithoutSecrets(std::string text, const std::vector<std::string> &secrets);
/* Connects to the server and checks or creates its schema. */
Status OpenServer(const char *address, uint32_t flags, std::unique_ptr<Database> &out);

/* The record of an open database that every backend shares: where it is,
 * how it was opened, what this handle has committed, and its design data
 * in memory. Everything else belongs to the backend. */
struct Database {
    Database() = default;
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    /* The address as it may be shown: the file path, or the server's
     * connection string without its password. */
    std::string path;
    bool dryRun = false;       /* DB_OPEN_DRY_RUN: nothing is ever committed */
    bool preview = false;      /* DB_OPEN_PREVIEW: only read, saves kept nowhere */
    uint32_t previewSaves = 0; /* the preview's own count of new documents */
    /* New documents committed by this handle; counted by the writer
     * thread, read by the program's. */
    std::atomic<uint64_t> createdCommitted{0};
    /* The least time between two commits that saves ask for (PacedStore);
     * 0 until DbSetCommitInterval: a commit at every request. */
    std::atomic<std::chrono::milliseconds> commitInterval{std::chrono::milliseconds(0)};
    std::vector<Form> forms;
    std::vector<View> views;
    /* Last: goes before the record it works for. */
    std::unique_ptr<Backend> backend;
};

/* Bytes appended at the end, a few at a time: unlike std::string, room
 * taken for new bytes is not filled first, and an append is a bounds
 * check and a copy. */
class ByteRun {
public:
    ByteRun() = default;
    ByteRun(const ByteRun &) = delete;
    ByteRun &operator=(const ByteRun &) = delete;
    /* Room for n more bytes at the end, to be written by the caller. */
    char *Extend(size_t n) {
        if (n > capacity_ - size_) Reserve(size_ + n);
        char *at = data_.get() + size_;
        size_ += n;
        return at;
    }
    std::string_view View() const { return {data_.get(), size_}; }
    size_t Size() const { return size_; }
    void Clear() { size_ = 0; }
    /* Gives the buffer back when it holds more than limit bytes. */
    void Trim(size_t limit) {
        if (capacity_ <= limit) return;
        data_.reset();
        size_ = capacity_ = 0;
    }

private:
    void Reserve(size_t need) {
        size_t capacity = std::max<size_t>({need, 2 * capacity_, 256});
        std::unique_ptr<char[]> data(new char[capacity]);
        if (size_ != 0) std::memcpy(data.get(), data_.get(), size_);
        data_ = std::move(data);
        capacity_ = capacity;
    }
    std::unique_ptr<char[]> data_;
    size_t size_ = 0, capacity_ = 0;
};

struct Document {
    DbHandle database = 0;
    int64_t noteId = 0; /* 0 while never saved */
    uint8_t identity[DOC_IDENTITY_SIZE] = {};
    int64_t sequence = 0;
    /* noteId was reserved for it (ReserveNoteIds): its save creates it. */
    bool numbered = false;
    /* The writer thread's documents: the items as SerializeItems wrote
     * them, in place of items (which stay empty), so that the file's
     * store takes the bytes as they are. Only the SQLite store is behind
     * a writer thread and reads them. */
    std::string_view serialized;
    size_t signatureLength = 0;
    std::vector<Item> items;
    /* Items appended while items holds none are kept as the file's rows
     * take them, the two parts SerializeItems writes: the signature (type,
     * flags, name length and name of each) and the values (length and
     * bytes of each). An import appends the items of a document and saves
     * it without reading one back, so its save copies the two parts as
     * they are; the first service that reads or changes the items one by
     * one moves them into items (MaterializeItems). Only one of the two
     * ever holds items. */
    ByteRun appendedSignature, appendedValues;
    size_t appendedCount = 0;
    /* The items of the document closed before, kept for their string
     * capacity: the nth item appended takes over the buffers of the nth
     * spare, so a recycled document appends items without allocating. */
    std::vector<Item> spareItems;
};

/* The registry's lock: recursive, as a service may call another. Every
 * document call takes it (an import a dozen times a line), so its path
 * without a waiter is short and inline: one exchange to take it, one to
 * give it up; a thread that finds it held sleeps on the state until the
 * holder, seeing a waiter, wakes it.
 *
 * The first thread to take it is favoured: while no other thread has
 * taken it, that thread takes and gives it up with plain stores, without
 * the exchanges, which on an import cost more than the calls they guard.
 * The first other thread to take it ends the favour for good: holding the
 * state, it withdraws the favour, has every thread of the process pass a
 * full memory barrier (membarrier) and waits until the favoured thread is
 * out. The favoured thread says it is in and then looks whether it is
 * still favoured: past the barrier, either the other thread sees it in or
 * it sees the favour gone and takes the state like any thread. Where that
 * barrier is not to be had no thread is favoured. */
class RegistryMutex {
public:
    /* Registers the process for the barrier at once: while the process
     * has one thread, as when the registry is first used, that costs
     * microseconds; later the kernel waits for every CPU to pass a
     * quiescent state, tens of milliseconds of each run. */
    RegistryMutex();
    void lock() {
        std::thread::id self = std::this_thread::get_id();
        /* Only this thread ever stores its own id: seeing it, it holds
         * the lock. */
        if (owner_.load(std::memory_order_relaxed) == self) {
            ++depth_;
            return;
        }
        if (favoured_.load(std::memory_order_relaxed) == self) {
            favouredIn_.store(true, std::memory_order_relaxed);
            /* Only the compiler is kept from moving the look past the
             * store; the withdrawing thread's barrier orders them. */
            std::atomic_signal_fence(std::memory_order_seq_cst);
            if (favoured_.load(std::memory_order_relaxed) == self) {
                owner_.store(self, std::memory_order_relaxed);
                depth_ = 1;
                byFavour_ = true;
                return;
            }
            favouredIn_.store(false, std::memory_order_release);
        }
        LockState(self);
    }
    void unlock() {
        assert(owner_.load(std::memory_order_relaxed) == std::this_thread::get_id() && depth_ > 0);
        if (--depth_ != 0) return;
        owner_.store(std::thread::id(), std::memory_order_relaxed);
        if (byFavour_) {
            byFavour_ = false;
            favouredIn_.store(false, std::memory_order_release);
            return;
        }
        if (state_.exchange(kFree, std::memory_order_release) == kWaited) state_.notify_one();
    }

private:
    /* Takes the state (and gives or withdraws the favour). */
    void LockState(std::thread::id self);

    static constexpr int kFree = 0, kHeld = 1, kWaited = 2; /* kWaited: held, a thread may wait */
    std::atomic<int> state_{kFree};
    std::atomic<std::thread::id> owner_{};
    unsigned depth_ = 0; /* the owner's only */
    /* The favoured thread; none before the first lock and after the
     * favour is withdrawn. */
    std::atomic<std::thread::id> favoured_{};
    std::atomic<bool> favouredIn_{false}; /* stored by the favoured thread only */
    bool favourDecided_ = false;          /* under the state */
    bool barrier_ = false;                /* the process may favour a thread */
    bool byFavour_ = false;               /* the owner's only: taken without the state */
};
using RegistryLock = std::lock_guard<RegistryMutex>;

/* Ordered by handle: handles are given in increasing order, so a new one
 * goes in at the end without hashing, and a lookup among the few open
 * documents of a run takes a comparison or two rather than a division. */
using DocumentMap = std::map<DocHandle, std::unique_ptr<Document>>;

/* The registry of open databases and documents. Every service holds the
 * lock for its whole call. */
struct Registry {
    RegistryMutex mutex;
    std::map<DbHandle, std::unique_ptr<Database>> databases;
    DocumentMap documents;
    /* Closed documents kept for reuse (at most kSpareDocuments), each in
     * the registry's node that held it. */
    std::vector<DocumentMap::node_type> spareDocuments;
    DbHandle nextDatabase = 0x10000001u;
    DocHandle nextDocument = 0x20000001u;
    /* The document found last: a module appends the items of one
     * document call after call. Reset whenever a document is erased. */
    DocHandle lastHandle = 0;
    Document *lastDocument = nullptr;
    /* The database found last, likewise: reset when it is closed. */
    DbHandle lastDatabaseHandle = 0;
    Database *lastDatabase = nullptr;
};
/* The registry, made at the first call. Inline, as every service takes
 * it, some more than once. */
inline Registry &GetRegistry() {
    static Registry registry;
    return registry;
}
/* The database open under the handle, null when none is: the one found
 * last without a lookup (inline), any other by LookUpDatabase. */
Database *LookUpDatabase(Registry &registry, DbHandle handle);
inline Database *FindDatabase(DbHandle handle) {
    Registry &r = GetRegistry();
    if (handle == r.lastDatabaseHandle && r.lastDatabase != nullptr) return r.lastDatabase;
    return LookUpDatabase(r, handle);
}
/* The document open under the handle, null when none is: the one found
 * last without a lookup (inline), any other by LookUpDocument. */
Document *LookUpDocument(Registry &registry, DocHandle handle);
inline Document *FindDocument(DocHandle handle) {
    Registry &r = GetRegistry();
    if (handle == r.lastHandle && r.lastDocument != nullptr) return r.lastDocument;
    return LookUpDocument(r, handle);
}
/* Takes the document out of the registry (and out of its lookup cache). */
DocumentMap::node_type ExtractDocument(Registry &registry, DocumentMap::iterator at);

/* A cached prepared statement of sql (a string constant: its address is
 * the key), reset and cleared; null on failure. */
sqlite3_stmt *Statement(SqliteStore &store, const char *sql);
/* The same statement as it was left, for a caller that resets it after
 * each run and binds every parameter before the next: nothing to clear. */
sqlite3_stmt *Prepared(SqliteStore &store, const char *sql);
/* Maps an SQLite result to a host status (fallback for the generic ones). */
Status StatusFromSqlite(int rc, Status fallback);

/* Frees the compiled formulas of the design data in memory. */
void FreeDesign(Database &database);

/* Test faults (fault_store.cpp): nonzero when the open of the database
 * at address must fail; and, while a fault is armed, the database's
 * backend wrapped in one that fails the calls the test chose. */
Status StoreFaultOpen(const char *address);
void StoreFaultWrap(Database &database);

/* Wraps the database's backend in one that makes the commits saves ask
 * for by time (commit_pacer.cpp). */
void PaceCommits(Database &database);
/* Wraps the database's backend in one whose saves go through a queue to
 * a writer thread of its own (writer_store.cpp). The backend must
 * reserve note ids (ReserveNoteIds). */
void StartWriter(Database &database);

/* ---- Item encoding (item_codec.cpp) ---------------------------------- */

inline bool IsValidUtf8(std::string_view text) { return TextIsUtf8(text.data(), text.size()) != 0; }
/* Appends the items as the JSON text of the documents.items column. */
void EncodeItems(const std::vector<Item> &items, std::string &out);
/* Parses the column back; false when it is not an encoding of items. */
bool DecodeItems(std::string_view json, std::vector<Item> &items);
/* Lower-case hex of bytes. */
std::string ToHex(std::string_view bytes, bool upper = false);

/* ---- Document rows of schema 2 and 3 (row_codec.cpp) ----------------- */

/* Appends the items as a signature (type, flags, name length and name of
 * each) followed by the values (length and bytes of each). */
void SerializeItems(const std::vector<Item> &items, std::string &out, size_t *signatureLength);
/* The items of SerializeItems' bytes back (for a file of schema 1). */
void DeserializeItems(std::string_view bytes, size_t signatureLength, std::vector<Item> &items);
/* The document's items, after moving those kept serialized into items. */
std::vector<Item> &MaterializeItems(Document &doc);
/* Appends an item to the document's serialized parts (items empty). */
void AppendSerialized(Document &doc, uint16_t flags, const char *name, uint16_t nameLength, uint16_t type,
                      const void *value, uint32_t valueLength);
/* The number of the document's items, serialized or not. */
inline size_t ItemCount(const Document &doc) { return doc.items.size() + doc.appendedCount; }
/* The bytes SerializeDocument appends. */
size_t SerializedSize(const Document &doc);
/* Appends the document's items as SerializeItems writes them. */
void SerializeDocument(const Document &doc, std::string &out, size_t *signatureLength);
/* Writes the pending row, inserted or replacing its note id; an SQLite
 * result. */
int WriteShapedRow(SqliteStore &store, bool replace, const PendingRow &row);
/* The number of items of a row's signature when the row can be one of
 * the rows of WriteShapedRows (its values fit into the value columns the
 * table has), else -1. */
int RowWidth(const SqliteStore &store, const PendingRow &row);
/* Inserts kInsertRows new pending rows of reserved note ids, each of
 * width items and of sequence 1, in one statement (numberedBySqlite: the
 * ids are those SQLite gives them, see NumberedInTurn); an SQLite
 * result. */
int WriteShapedRows(SqliteStore &store, const PendingRow *rows, size_t width, bool numberedBySqlite);
/* Reads the items of a row of ShapedSelectSql (every column of the
 * documents row); false when it is damaged. */
bool ReadShapedRow(SqliteStore &store, sqlite3_stmt *st, int64_t noteId, std::vector<Item> &items);
/* After a rollback: shapes made in the transaction are gone from the
 * file, and so may be value columns added in it. */
void ForgetUncommittedShapes(SqliteStore &store);
/* The documents, shapes and more_values tables and the items view, with
 * value columns v0..v(width - 1). */
std::string ShapedSchemaSql(int width);
/* The insert of a row with count values (at most kValueColumns of them
 * go into the row); a string that lives as long as the process. The
 * insert of a new document (not replace) that is not numbered leaves its
 * note id to SQLite and has no parameter ?1. */
const char *ShapedInsertSql(bool replace, bool numbered, size_t count);
/* The insert of kInsertRows new documents with width values each
 * (WriteShapedRows), of reserved note ids or numbered by SQLite, their
 * sequence 1; a string that lives as long as the process. */
const char *ShapedInsertRowsSql(size_t width, bool numberedBySqlite);
std::string ShapedSelectSql();

/* The natural text of a time or reference list value (the value
 * columns' TEXT form), and back; false when the value has none. */
bool NaturalValueText(uint16_t type, std::string_view value, std::string &text);
bool ValueFromNaturalText(uint16_t type, std::string_view text, std::string &value);

/* ASCII case-insensitive equality (names of items, forms and views). */
bool SameName(std::string_view a, std::string_view b);

} // namespace store

#endif
