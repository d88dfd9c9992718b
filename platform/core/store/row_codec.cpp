/*
 * row_codec.cpp - the layout of documents in files of schema 2 and 3: a
 * document's item names, types and flags (its shape) are stored once in
 * the shapes tables, and the values of its first 32 items in the value
 * columns v0, v1, ... of its documents row as plain SQLite values, so
 * that summing one item over a million documents reads numbers straight
 * from the rows:
 *
 *   text        TEXT                   (valid UTF-8)
 *   number      INTEGER or REAL        (finite, not -0; whole numbers
 *                                       below 2^53 as INTEGER)
 *   time        TEXT "YYYY-MM-DD", "HH:MM:SS.cc" or both joined by 'T'
 *                                      (years 1 to 9999)
 *   reference   TEXT ["<32 hex>", ...] (count word matching the identities)
 *   otherwise   BLOB of the exact bytes (also every other type)
 *
 * Items from the 33rd on go to more_values, one row each.
 *
 * A file of schema 2 has all 32 value columns. One of schema 3 starts
 * with kFirstValueColumns of them; a save of a document wider than the
 * table first adds the columns it needs (ALTER TABLE, and the items view
 * made again for the new width) inside its own transaction, so that a
 * rollback takes the widening back with the save. SQLite stores a byte
 * for every NULL column of a row: columns that no document uses would
 * cost every row a byte each.
 */
#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstring>

#include "hostapi/platform.h"
#include "store/store_internal.h"

namespace store {

namespace {

const char kFindShapeSql[] = "SELECT shape_id FROM shapes WHERE signature = ?1";
const char kInsertShapeSql[] = "INSERT INTO shapes(signature) VALUES (?1)";
const char kInsertShapeItemSql[] = "INSERT INTO shape_items(shape_id, position, name, name_is_hex, type, "
                                   "flags) VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
const char kShapeSignatureSql[] = "SELECT signature FROM shapes WHERE shape_id = ?1";
const char kDeleteMoreSql[] = "DELETE FROM more_values WHERE note_id = ?1";
const char kInsertMoreSql[] = "INSERT INTO more_values(note_id, position, value) VALUES (?1, ?2, ?3)";
const char kSelectMoreSql[] = "SELECT position, value FROM more_values WHERE note_id = ?1 ORDER BY position";
const char kSavepointSql[] = "SAVEPOINT document_write";
const char kReleaseSql[] = "RELEASE document_write";
const char kRollbackToSql[] = "ROLLBACK TO document_write";

/* Columns of a documents row of schema 2 or 3 before v0: note_id,
 * identity, note_class, sequence, saved_day, saved_time, shape_id. */
constexpr int kShapeColumn = 6;
constexpr int kFirstValueColumn = 7;
const char kAllColumnsSql[] = "SELECT * FROM documents LIMIT 0";

/* Shapes cached per database before the caches are emptied. */
constexpr size_t kMaxCachedShapes = 1024;

/* Julian day numbers of 0001-01-01 and 9999-12-31 (proleptic Gregorian). */
constexpr uint32_t kFirstDay = 1721426;
constexpr uint32_t kLastDay = 5373484;
constexpr uint32_t kNoPart = 0xFFFFFFFFu;
constexpr uint32_t kHundredthsPerDay = 8640000;

uint16_t Get16(const char *p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
uint32_t Get32(const char *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void Put16(std::string &out, uint16_t v) { out.append(reinterpret_cast<const char *>(&v), 2); }
void Put32(std::string &out, uint32_t v) { out.append(reinterpret_cast<const char *>(&v), 4); }

/* "00" to "99": the two digits of every value below 100. */
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

/* Writes value (below 100) as two digits. */
char *TwoDigits(char *d, uint32_t value) {
    assert(value < 100);
    std::memcpy(d, kDigitPairs + 2 * value, 2);
    return d + 2;
}

/* The text of a time value; false when it has no such text (a day
 * outside years 1 to 9999, a time of day past midnight, both parts
 * missing). */
bool FormatTime(uint32_t jdn, uint32_t hundredths, char out[24], size_t *length) {
    bool hasDay = jdn != kNoPart, hasTime = hundredths != kNoPart;
    if (!hasDay && !hasTime) return false;
    if (hasDay && (jdn < kFirstDay || jdn > kLastDay)) return false;
    if (hasTime && hundredths >= kHundredthsPerDay) return false;
    char *d = out;
    if (hasDay) {
        int32_t year, month, day;
        CalendarDate(jdn, &year, &month, &day);
        auto y = static_cast<uint32_t>(year);
        d = TwoDigits(d, y / 100);
        d = TwoDigits(d, y % 100);
        *d++ = '-';
        d = TwoDigits(d, static_cast<uint32_t>(month));
        *d++ = '-';
        d = TwoDigits(d, static_cast<uint32_t>(day));
    }
    if (hasDay && hasTime) *d++ = 'T';
    if (hasTime) {
        d = TwoDigits(d, hundredths / 360000);
        *d++ = ':';
        d = TwoDigits(d, hundredths / 6000 % 60);
        *d++ = ':';
        d = TwoDigits(d, hundredths / 100 % 60);
        *d++ = '.';
        d = TwoDigits(d, hundredths % 100);
    }
    *length = static_cast<size_t>(d - out);
    return true;
}

bool ReadDigits(const char *p, int width, int *value) {
    *value = 0;
    for (int i = 0; i < width; i++) {
        if (p[i] < '0' || p[i] > '9') return false;
        *value = *value * 10 + (p[i] - '0');
    }
    return true;
}

bool ParseDay(const char *p, uint32_t *jdn) {
    int year, month, day;
    if (!ReadDigits(p, 4, &year) || p[4] != '-' || !ReadDigits(p + 5, 2, &month) || p[7] != '-' ||
        !ReadDigits(p + 8, 2, &day))
        return false;
    if (!CalendarIsDate(year, month, day)) return false;
    *jdn = CalendarDay(year, month, day);
    return true;
}

bool ParseClock(const char *p, uint32_t *hundredths) {
    int h, m, s, c;
    if (!ReadDigits(p, 2, &h) || p[2] != ':' || !ReadDigits(p + 3, 2, &m) || p[5] != ':' ||
        !ReadDigits(p + 6, 2, &s) || p[8] != '.' || !ReadDigits(p + 9, 2, &c))
        return false;
    if (h > 23 || m > 59 || s > 59) return false;
    *hundredths = static_cast<uint32_t>(((h * 60 + m) * 60 + s) * 100 + c);
    return true;
}

/* Reads the text FormatTime writes; false for any other text. */
bool ParseTime(std::string_view text, uint32_t *jdn, uint32_t *hundredths) {
    *jdn = *hundredths = kNoPart;
    if (text.size() == 10) return ParseDay(text.data(), jdn);
    if (text.size() == 11) return ParseClock(text.data(), hundredths);
    if (text.size() == 22 && text[10] == 'T')
        return ParseDay(text.data(), jdn) && ParseClock(text.data() + 11, hundredths);
    return false;
}

const char kHexUpper[] = "0123456789ABCDEF";

bool IsWellFormedReferences(std::string_view bytes) {
    if (bytes.size() < 2) return false;
    return bytes.size() == 2 + size_t{Get16(bytes.data())} * DOC_IDENTITY_SIZE;
}

void FormatReferences(std::string_view bytes, std::string &out) {
    out.assign("[");
    for (size_t at = 2; at < bytes.size(); at += DOC_IDENTITY_SIZE) {
        if (at > 2) out.push_back(',');
        out.push_back('"');
        for (size_t i = 0; i < DOC_IDENTITY_SIZE; i++) {
            unsigned char c = static_cast<unsigned char>(bytes[at + i]);
            out.push_back(kHexUpper[c >> 4]);
            out.push_back(kHexUpper[c & 15]);
        }
        out.push_back('"');
    }
    out.push_back(']');
}

int UpperHexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

/* Reads the text FormatReferences writes; false for any other text. */
bool ParseReferences(std::string_view text, std::string &out) {
    out.clear();
    if (text.size() < 2 || text.front() != '[' || text.back() != ']') return false;
    std::string_view body = text.substr(1, text.size() - 2);
    constexpr size_t kEntry = 2 * DOC_IDENTITY_SIZE + 2;
    size_t count = body.empty() ? 0 : (body.size() + 1) / (kEntry + 1);
    if (!body.empty() && count * (kEntry + 1) - 1 != body.size()) return false;
    if (count > 0xFFFF) return false;
    Put16(out, static_cast<uint16_t>(count));
    for (size_t i = 0; i < count; i++) {
        std::string_view e = body.substr(i * (kEntry + 1), kEntry);
        if (e.front() != '"' || e.back() != '"') return false;
        if (i + 1 < count && body[i * (kEntry + 1) + kEntry] != ',') return false;
        for (size_t k = 1; k + 1 < kEntry; k += 2) {
            int hi = UpperHexDigit(e[k]), lo = UpperHexDigit(e[k + 1]);
            if (hi < 0 || lo < 0) return false;
            out.push_back(static_cast<char>(hi * 16 + lo));
        }
    }
    return true;
}

/* Binds one item's value as its natural SQLite value, or else as a BLOB
 * of its bytes. Nothing is copied: v must stay as it is until the
 * statement has run, and so must text, which receives the natural text of
 * a time or a reference list. */
void BindValue(sqlite3_stmt *st, int column, uint16_t type, std::string_view v, std::string &text) {
    const char *bytes = v.empty() ? "" : v.data();
    int length = static_cast<int>(v.size());
    switch (type) {
        case ITEM_TEXT:
            if (IsValidUtf8(v)) {
                sqlite3_bind_text(st, column, bytes, length, SQLITE_STATIC);
                return;
            }
            break;
        case ITEM_NUMBER:
            if (v.size() == 8) {
                double d;
                std::memcpy(&d, v.data(), 8);
                if (std::isfinite(d) && !(d == 0 && std::signbit(d))) {
                    if (std::fabs(d) < 9007199254740992.0 && d == std::trunc(d))
                        sqlite3_bind_int64(st, column, static_cast<int64_t>(d));
                    else
                        sqlite3_bind_double(st, column, d);
                    return;
                }
            }
            break;
        case ITEM_TIME:
            if (v.size() == 8) {
                char formatted[24];
                size_t n = 0;
                if (FormatTime(Get32(v.data()), Get32(v.data() + 4), formatted, &n)) {
                    text.assign(formatted, n);
                    sqlite3_bind_text(st, column, text.data(), static_cast<int>(n), SQLITE_STATIC);
                    return;
                }
            }
            break;
        case ITEM_REFLIST:
            if (IsWellFormedReferences(v)) {
                FormatReferences(v, text);
                sqlite3_bind_text(st, column, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
                return;
            }
            break;
        default: break;
    }
    sqlite3_bind_blob(st, column, bytes, length, SQLITE_STATIC);
}

/* The bytes of a value column of an item of that type; false when the
 * column holds no value this host writes for the type. */
bool ReadValue(sqlite3_stmt *st, int column, uint16_t type, std::string &out) {
    int kind = sqlite3_column_type(st, column);
    if (kind == SQLITE_BLOB) {
        const char *p = static_cast<const char *>(sqlite3_column_blob(st, column));
        out.assign(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(st, column)));
        return true;
    }
    if (type == ITEM_NUMBER && (kind == SQLITE_INTEGER || kind == SQLITE_FLOAT)) {
        double d = kind == SQLITE_INTEGER ? static_cast<double>(sqlite3_column_int64(st, column))
                                          : sqlite3_column_double(st, column);
        out.assign(reinterpret_cast<const char *>(&d), 8);
        return true;
    }
    if (kind != SQLITE_TEXT) return false;
    const char *p = reinterpret_cast<const char *>(sqlite3_column_text(st, column));
    std::string_view text(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(st, column)));
    if (type == ITEM_TEXT) {
        out.assign(text);
        return true;
    }
    return ValueFromNaturalText(type, text, out);
}

/* Runs a statement without result rows. */
int StepDone(sqlite3_stmt *st) {
    int rc = sqlite3_step(st);
    sqlite3_reset(st);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

int RunSql(SqliteStore &db, const char *sql) {
    sqlite3_stmt *st = Statement(db, sql);
    return st ? StepDone(st) : sqlite3_errcode(db.conn);
}

/* Runs write inside a savepoint: it takes effect whole or not at all,
 * while the transaction around it stays open. */
template <typename Write> int Atomically(SqliteStore &db, Write write) {
    int rc = RunSql(db, kSavepointSql);
    if (rc != SQLITE_OK) return rc;
    rc = write();
    if (rc == SQLITE_OK) return RunSql(db, kReleaseSql);
    if (!sqlite3_get_autocommit(db.conn)) {
        RunSql(db, kRollbackToSql);
        RunSql(db, kReleaseSql);
    }
    return rc;
}

/* One item of a signature: type, flags, name length, name. */
struct SignatureItem {
    uint16_t type, flags;
    std::string_view name;
};

/* Steps through a signature; false at its end or when it is malformed. */
bool NextSignatureItem(std::string_view sig, size_t *at, SignatureItem *item) {
    if (*at + 6 > sig.size()) return false;
    item->type = Get16(sig.data() + *at);
    item->flags = Get16(sig.data() + *at + 2);
    size_t n = Get16(sig.data() + *at + 4);
    if (*at + 6 + n > sig.size()) return false;
    item->name = sig.substr(*at + 6, n);
    *at += 6 + n;
    return true;
}

int InsertShape(SqliteStore &db, std::string_view sig, int64_t *id) {
    sqlite3_stmt *st = Statement(db, kInsertShapeSql);
    if (st == nullptr) return sqlite3_errcode(db.conn);
    sqlite3_bind_blob(st, 1, sig.data(), static_cast<int>(sig.size()), SQLITE_STATIC);
    if (int rc = StepDone(st)) return rc;
    *id = sqlite3_last_insert_rowid(db.conn);
    SignatureItem item;
    size_t at = 0;
    for (int64_t position = 0; NextSignatureItem(sig, &at, &item); position++) {
        st = Statement(db, kInsertShapeItemSql);
        if (st == nullptr) return sqlite3_errcode(db.conn);
        bool plain = IsValidUtf8(item.name);
        std::string hex = plain ? std::string() : ToHex(item.name);
        std::string_view shown = plain ? item.name : std::string_view(hex);
        sqlite3_bind_int64(st, 1, *id);
        sqlite3_bind_int64(st, 2, position);
        sqlite3_bind_text(st, 3, shown.empty() ? "" : shown.data(), static_cast<int>(shown.size()),
                          SQLITE_TRANSIENT);
        sqlite3_bind_int(st, 4, plain ? 0 : 1);
        sqlite3_bind_int(st, 5, item.type);
        sqlite3_bind_int(st, 6, item.flags);
        if (int rc = StepDone(st)) return rc;
    }
    return SQLITE_OK;
}

/* Makes the shape of signature sig, of that id, the one saved last, with
 * the types of its items. */
void RememberShape(SqliteStore &db, std::string_view sig, int64_t id) {
    db.lastSignature.assign(sig);
    db.lastShapeId = id;
    db.lastTypes.clear();
    SignatureItem item;
    for (size_t at = 0; NextSignatureItem(sig, &at, &item);) db.lastTypes.push_back(item.type);
}

/* The id of the shape of signature sig, made when the file has none. */
int ResolveShape(SqliteStore &db, std::string_view sig, int64_t *id) {
    if (db.lastShapeId != 0 && sig == db.lastSignature) {
        *id = db.lastShapeId;
        return SQLITE_OK;
    }
    auto found = db.shapeIds.find(std::string(sig));
    if (found != db.shapeIds.end()) {
        *id = found->second;
        RememberShape(db, sig, *id);
        return SQLITE_OK;
    }
    sqlite3_stmt *st = Statement(db, kFindShapeSql);
    if (st == nullptr) return sqlite3_errcode(db.conn);
    sqlite3_bind_blob(st, 1, sig.data(), static_cast<int>(sig.size()), SQLITE_STATIC);
    int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
        *id = sqlite3_column_int64(st, 0);
        sqlite3_reset(st);
    } else {
        sqlite3_reset(st);
        if (rc != SQLITE_DONE) return rc;
        rc = Atomically(db, [&] { return InsertShape(db, sig, id); });
        if (rc != SQLITE_OK) return rc;
        db.newShapes.emplace_back(sig);
    }
    if (db.shapeIds.size() >= kMaxCachedShapes && db.newShapes.empty()) db.shapeIds.clear();
    db.shapeIds.emplace(std::string(sig), *id);
    RememberShape(db, sig, *id);
    return SQLITE_OK;
}

/* One row per item, for queries with the sqlite3 shell: the values of
 * positions 0..width - 1 from the value columns, the rest from
 * more_values. */
std::string ItemsViewSql(int width) {
    std::string slots;
    for (int i = 0; i < width; i++) slots += " WHEN " + std::to_string(i) + " THEN d.v" + std::to_string(i);
    return "CREATE VIEW items AS"
           " SELECT note_id, identity, position, name, name_is_hex, type,"
           "  CASE type WHEN 1280 THEN 'text' WHEN 768 THEN 'number' WHEN 1024 THEN 'time'"
           "   WHEN 4 THEN 'reflist' ELSE 'other' END AS type_name,"
           "  flags,"
           "  CASE WHEN typeof(v) = 'blob' THEN lower(hex(v)) ELSE v END AS value,"
           "  CASE WHEN type = 768 AND typeof(v) IN ('integer', 'real') THEN v END AS number,"
           "  typeof(v) = 'blob' AS value_is_hex"
           " FROM (SELECT d.note_id AS note_id, lower(hex(d.identity)) AS identity, s.position AS position,"
           "   s.name AS name, s.name_is_hex AS name_is_hex, s.type AS type, s.flags AS flags,"
           "   CASE s.position" +
           slots +
           "    ELSE (SELECT m.value FROM more_values m WHERE m.note_id = d.note_id AND m.position = "
           "s.position)"
           "   END AS v"
           "  FROM documents d JOIN shape_items s ON s.shape_id = d.shape_id);";
}

/* Reads the number of value columns of the documents table into
 * db.valueColumns. The statement is prepared anew and stepped, so that it
 * sees columns another program has added since this connection last read
 * the schema. */
int ReadValueColumns(SqliteStore &db) {
    sqlite3_stmt *st = nullptr;
    int rc = sqlite3_prepare_v2(db.conn, kAllColumnsSql, -1, &st, nullptr);
    if (rc == SQLITE_OK && (rc = sqlite3_step(st)) == SQLITE_DONE) rc = SQLITE_OK;
    int width = rc == SQLITE_OK ? sqlite3_column_count(st) - kFirstValueColumn : 0;
    for (int i = 0; rc == SQLITE_OK && i < width; i++) {
        const char *name = sqlite3_column_name(st, kFirstValueColumn + i);
        if (name == nullptr || name != "v" + std::to_string(i)) rc = SQLITE_CORRUPT;
    }
    if (rc == SQLITE_OK && (width < 1 || width > kValueColumns)) rc = SQLITE_CORRUPT;
    sqlite3_finalize(st);
    db.valueColumns = rc == SQLITE_OK ? width : 0;
    return rc;
}

/* Makes the documents table at least width value columns wide, in the
 * open transaction: adds the missing columns and makes the items view
 * again for the new width. */
int EnsureValueColumns(SqliteStore &db, int width) {
    assert(width <= kValueColumns && !sqlite3_get_autocommit(db.conn));
    if (width <= db.valueColumns) return SQLITE_OK;
    if (int rc = ReadValueColumns(db)) return rc;
    if (width <= db.valueColumns) return SQLITE_OK;
    std::string sql;
    for (int i = db.valueColumns; i < width; i++)
        sql += "ALTER TABLE documents ADD COLUMN v" + std::to_string(i) + ";";
    sql += "DROP VIEW IF EXISTS items;" + ItemsViewSql(width);
    int rc = sqlite3_exec(db.conn, sql.c_str(), nullptr, nullptr, nullptr);
    db.valueColumns = rc == SQLITE_OK ? width : 0;
    return rc;
}

/* The documents row and the more_values rows of one document. */
int WriteValues(SqliteStore &db, bool replace, size_t count, const PendingRow &row, std::string_view sig,
                std::string_view values, int64_t shapeId) {
    /* Every parameter of the insert is bound below (a new document's
     * insert has no ?1), and StepDone resets it: nothing to clear. */
    bool numbered = replace || row.noteId != 0;
    sqlite3_stmt *st = Prepared(db, ShapedInsertSql(replace, numbered, count));
    if (st == nullptr) return sqlite3_errcode(db.conn);
    assert(!sqlite3_stmt_busy(st));
    if (numbered) {
        if (row.noteId != 0)
            sqlite3_bind_int64(st, 1, row.noteId);
        else
            sqlite3_bind_null(st, 1);
    }
    sqlite3_bind_blob(st, 2, row.identity, DOC_IDENTITY_SIZE, SQLITE_STATIC);
    /* Sequence, time and shape are the same for row after row of an
     * import: SQLite keeps a statement's bindings from run to run, so
     * they are bound again only when they change. */
    SqliteStore::BoundHeader header{st, row.sequence, row.savedDay, row.savedTime, shapeId};
    if (!(header == db.boundHeader)) {
        sqlite3_bind_int64(st, 3, row.sequence);
        sqlite3_bind_int64(st, 4, row.savedDay);
        sqlite3_bind_int64(st, 5, row.savedTime);
        sqlite3_bind_int64(st, 6, shapeId);
        db.boundHeader = header;
    }
    db.valueTexts.resize(kValueColumns);
    SignatureItem item;
    size_t at = 0, valueAt = 0;
    int position = 0;
    for (; position < kValueColumns && NextSignatureItem(sig, &at, &item); position++) {
        uint32_t n = Get32(values.data() + valueAt);
        BindValue(st, 7 + position, item.type, values.substr(valueAt + 4, n),
                  db.valueTexts[static_cast<size_t>(position)]);
        valueAt += 4 + n;
    }
    int rc = StepDone(st);
    if (rc != SQLITE_OK) return rc;
    int64_t noteId = row.noteId != 0 ? row.noteId : sqlite3_last_insert_rowid(db.conn);
    if (replace && row.noteId != 0) {
        st = Statement(db, kDeleteMoreSql);
        if (st == nullptr) return sqlite3_errcode(db.conn);
        sqlite3_bind_int64(st, 1, noteId);
        if ((rc = StepDone(st)) != SQLITE_OK) return rc;
    }
    std::string scratch;
    for (; NextSignatureItem(sig, &at, &item); position++) {
        uint32_t n = Get32(values.data() + valueAt);
        st = Statement(db, kInsertMoreSql);
        if (st == nullptr) return sqlite3_errcode(db.conn);
        sqlite3_bind_int64(st, 1, noteId);
        sqlite3_bind_int(st, 2, position);
        BindValue(st, 3, item.type, values.substr(valueAt + 4, n), scratch);
        valueAt += 4 + n;
        if ((rc = StepDone(st)) != SQLITE_OK) return rc;
    }
    return SQLITE_OK;
}

/* The items of a signature (names, types and flags), cached by shape id. */
const std::vector<Item> *ShapeItems(SqliteStore &db, int64_t shapeId) {
    auto found = db.shapes.find(shapeId);
    if (found != db.shapes.end()) return &found->second;
    sqlite3_stmt *st = Statement(db, kShapeSignatureSql);
    if (st == nullptr) return nullptr;
    sqlite3_bind_int64(st, 1, shapeId);
    if (sqlite3_step(st) != SQLITE_ROW || sqlite3_column_type(st, 0) != SQLITE_BLOB) {
        sqlite3_reset(st);
        return nullptr;
    }
    std::string_view sig(static_cast<const char *>(sqlite3_column_blob(st, 0)),
                         static_cast<size_t>(sqlite3_column_bytes(st, 0)));
    std::vector<Item> items;
    SignatureItem item;
    size_t at = 0;
    while (NextSignatureItem(sig, &at, &item)) {
        Item shaped;
        shaped.name.assign(item.name);
        shaped.type = item.type;
        shaped.flags = item.flags;
        items.push_back(std::move(shaped));
    }
    bool whole = at == sig.size();
    sqlite3_reset(st);
    if (!whole || items.size() > kMaxItems) return nullptr;
    if (db.shapes.size() >= kMaxCachedShapes) db.shapes.clear();
    return &db.shapes.emplace(shapeId, std::move(items)).first->second;
}

/* Copies n bytes; a run of at most 16 (as most names and values of an
 * import are) by two fixed-size copies that may overlap, without a call. */
inline void CopyBytes(char *to, const char *from, size_t n) {
    if (n > 16) {
        std::memcpy(to, from, n);
    } else if (n >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n > 0) {
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    }
}

} // namespace

void SerializeItems(const std::vector<Item> &items, std::string &out, size_t *signatureLength) {
    size_t start = out.size(), size = 0, valuesSize = 0;
    for (const Item &item : items) {
        size += 6 + item.name.size();
        valuesSize += 4 + item.value.size();
    }
    out.resize(start + size + valuesSize);
    char *d = out.data() + start;
    for (const Item &item : items) {
        auto length = static_cast<uint16_t>(item.name.size());
        std::memcpy(d, &item.type, 2);
        std::memcpy(d + 2, &item.flags, 2);
        std::memcpy(d + 4, &length, 2);
        CopyBytes(d + 6, item.name.data(), length);
        d += 6 + length;
    }
    *signatureLength = size;
    for (const Item &item : items) {
        auto length = static_cast<uint32_t>(item.value.size());
        std::memcpy(d, &length, 4);
        CopyBytes(d + 4, item.value.data(), length);
        d += 4 + length;
    }
    assert(d == out.data() + out.size());
}

namespace {

/* Appends the items of a signature and its values. */
void AppendDeserialized(std::string_view sig, std::string_view values, std::vector<Item> &items) {
    SignatureItem item;
    size_t at = 0, valueAt = 0;
    while (NextSignatureItem(sig, &at, &item)) {
        uint32_t n = Get32(values.data() + valueAt);
        Item made;
        made.name.assign(item.name);
        made.type = item.type;
        made.flags = item.flags;
        made.value.assign(values.substr(valueAt + 4, n));
        valueAt += 4 + n;
        items.push_back(std::move(made));
    }
    assert(at == sig.size() && valueAt == values.size());
}

} // namespace

void DeserializeItems(std::string_view bytes, size_t signatureLength, std::vector<Item> &items) {
    items.clear();
    AppendDeserialized(bytes.substr(0, signatureLength), bytes.substr(signatureLength), items);
}

std::vector<Item> &MaterializeItems(Document &doc) {
    if (doc.appendedCount == 0) return doc.items;
    assert(doc.items.empty());
    doc.items.reserve(doc.appendedCount);
    AppendDeserialized(doc.appendedSignature.View(), doc.appendedValues.View(), doc.items);
    assert(doc.items.size() == doc.appendedCount);
    doc.appendedSignature.Clear();
    doc.appendedValues.Clear();
    doc.appendedCount = 0;
    return doc.items;
}

void AppendSerialized(Document &doc, uint16_t flags, const char *name, uint16_t nameLength, uint16_t type,
                      const void *value, uint32_t valueLength) {
    assert(doc.items.empty());
    char *d = doc.appendedSignature.Extend(6u + nameLength);
    std::memcpy(d, &type, 2);
    std::memcpy(d + 2, &flags, 2);
    std::memcpy(d + 4, &nameLength, 2);
    CopyBytes(d + 6, name, nameLength);
    d = doc.appendedValues.Extend(4u + valueLength);
    std::memcpy(d, &valueLength, 4);
    CopyBytes(d + 4, static_cast<const char *>(value), valueLength);
    doc.appendedCount++;
}

size_t SerializedSize(const Document &doc) {
    size_t size = doc.appendedSignature.Size() + doc.appendedValues.Size();
    for (const Item &item : doc.items) size += 10 + item.name.size() + item.value.size();
    return size;
}

void SerializeDocument(const Document &doc, std::string &out, size_t *signatureLength) {
    if (doc.appendedCount == 0) {
        SerializeItems(doc.items, out, signatureLength);
        return;
    }
    assert(doc.items.empty());
    out.append(doc.appendedSignature.View());
    out.append(doc.appendedValues.View());
    *signatureLength = doc.appendedSignature.Size();
}

int WriteShapedRow(SqliteStore &db, bool replace, const PendingRow &row) {
    assert(row.itemsOffset + row.itemsLength <= db.pendingItems.size());
    std::string_view all(db.pendingItems.data() + row.itemsOffset, row.itemsLength);
    std::string_view sig = all.substr(0, row.signatureLength), values = all.substr(row.signatureLength);
    int64_t shapeId = 0;
    if (int rc = ResolveShape(db, sig, &shapeId)) return rc;
    /* One statement is atomic by itself; a row with more_values is
     * written in a savepoint so that it is never half-written. */
    size_t count = 0;
    SignatureItem item;
    for (size_t at = 0; count <= static_cast<size_t>(kValueColumns) && NextSignatureItem(sig, &at, &item);)
        count++;
    int width = static_cast<int>(std::min(count, static_cast<size_t>(kValueColumns)));
    if (width > db.valueColumns) {
        /* The widening is taken back with the row when the row fails. */
        int rc = Atomically(db, [&] {
            if (int widened = EnsureValueColumns(db, width)) return widened;
            return WriteValues(db, replace, count, row, sig, values, shapeId);
        });
        if (rc != SQLITE_OK) db.valueColumns = 0;
        return rc;
    }
    if (!replace && count <= static_cast<size_t>(kValueColumns))
        return WriteValues(db, replace, count, row, sig, values, shapeId);
    return Atomically(db, [&] { return WriteValues(db, replace, count, row, sig, values, shapeId); });
}

int RowWidth(const SqliteStore &db, const PendingRow &row) {
    std::string_view sig(db.pendingItems.data() + row.itemsOffset, row.signatureLength);
    int width = 0;
    if (db.lastShapeId != 0 && sig == db.lastSignature) {
        width = static_cast<int>(db.lastTypes.size());
    } else {
        SignatureItem item;
        for (size_t at = 0; width <= db.valueColumns && NextSignatureItem(sig, &at, &item);) width++;
    }
    return width <= db.valueColumns ? width : -1;
}

int WriteShapedRows(SqliteStore &db, const PendingRow *rows, size_t width, bool numberedBySqlite) {
    assert(width <= static_cast<size_t>(db.valueColumns));
    sqlite3_stmt *st = Prepared(db, ShapedInsertRowsSql(width, numberedBySqlite));
    if (st == nullptr) return sqlite3_errcode(db.conn);
    assert(!sqlite3_stmt_busy(st));
    db.valueTexts.resize(kInsertRows * kValueColumns);
    /* Each row's parameters: its note id (unless SQLite numbers it), its
     * identity, save day and time, shape and values. */
    int idColumns = numberedBySqlite ? 0 : 1;
    int columns = idColumns + 4 + static_cast<int>(width);
    for (size_t r = 0; r < kInsertRows; r++) {
        const PendingRow &row = rows[r];
        assert(row.sequence == 1);
        assert(row.itemsOffset + row.itemsLength <= db.pendingItems.size());
        std::string_view all(db.pendingItems.data() + row.itemsOffset, row.itemsLength);
        std::string_view sig = all.substr(0, row.signatureLength);
        int64_t shapeId = 0;
        if (int rc = ResolveShape(db, sig, &shapeId)) return rc;
        /* The shape just resolved is the last one: its types are those of
         * this row's items, width of them (RowWidth). */
        assert(db.lastTypes.size() == width);
        int base = static_cast<int>(r) * columns + idColumns;
        if (!numberedBySqlite) sqlite3_bind_int64(st, base, row.noteId);
        sqlite3_bind_blob(st, base + 1, row.identity, DOC_IDENTITY_SIZE, SQLITE_STATIC);
        /* Time and shape are the same for row after row: each row's are
         * bound again only when they differ from those its parameters
         * hold from the statement's last run. */
        SqliteStore::BoundHeader header{st, row.sequence, row.savedDay, row.savedTime, shapeId};
        if (!(header == db.rowHeaders[r])) {
            sqlite3_bind_int64(st, base + 2, row.savedDay);
            sqlite3_bind_int64(st, base + 3, row.savedTime);
            sqlite3_bind_int64(st, base + 4, shapeId);
            db.rowHeaders[r] = header;
        }
        const char *value = all.data() + row.signatureLength;
        for (size_t position = 0; position < width; position++) {
            uint32_t n = Get32(value);
            BindValue(st, base + 5 + static_cast<int>(position), db.lastTypes[position],
                      std::string_view(value + 4, n), db.valueTexts[r * kValueColumns + position]);
            value += 4 + n;
        }
        assert(value == all.data() + all.size());
    }
    return StepDone(st);
}

void ForgetUncommittedShapes(SqliteStore &db) {
    for (const std::string &sig : db.newShapes) db.shapeIds.erase(sig);
    db.newShapes.clear();
    db.lastSignature.clear();
    db.lastShapeId = 0;
    db.lastTypes.clear();
    db.valueColumns = 0;
}

bool ReadShapedRow(SqliteStore &db, sqlite3_stmt *st, int64_t noteId, std::vector<Item> &items) {
    items.clear();
    if (sqlite3_column_type(st, kShapeColumn) != SQLITE_INTEGER) return false;
    const std::vector<Item> *shape = ShapeItems(db, sqlite3_column_int64(st, kShapeColumn));
    if (shape == nullptr) return false;
    items = *shape;
    /* The statement has every column of the table as it is now (SQLite
     * prepares it again when another program has added columns). */
    size_t inRow = std::min(items.size(), static_cast<size_t>(kValueColumns));
    if (sqlite3_column_count(st) < kFirstValueColumn + static_cast<int>(inRow)) return false;
    for (size_t i = 0; i < inRow; i++)
        if (!ReadValue(st, kFirstValueColumn + static_cast<int>(i), items[i].type, items[i].value))
            return false;
    if (items.size() <= static_cast<size_t>(kValueColumns)) return true;
    sqlite3_stmt *more = Statement(db, kSelectMoreSql);
    if (more == nullptr) return false;
    sqlite3_bind_int64(more, 1, noteId);
    size_t next = kValueColumns;
    bool ok = true;
    while (ok && sqlite3_step(more) == SQLITE_ROW) {
        ok = next < items.size() && sqlite3_column_int64(more, 0) == static_cast<int64_t>(next) &&
             ReadValue(more, 1, items[next].type, items[next].value);
        next++;
    }
    sqlite3_reset(more);
    return ok && next == items.size();
}

std::string ShapedSchemaSql(int width) {
    assert(width >= 1 && width <= kValueColumns);
    std::string columns;
    for (int i = 0; i < width; i++) columns += ", v" + std::to_string(i);
    return "CREATE TABLE documents("
           " note_id INTEGER PRIMARY KEY,"
           " identity BLOB NOT NULL CHECK(length(identity) = 16),"
           " note_class INTEGER NOT NULL DEFAULT 1,"
           " sequence INTEGER NOT NULL DEFAULT 1,"
           " saved_day INTEGER NOT NULL,"
           " saved_time INTEGER NOT NULL,"
           " shape_id INTEGER NOT NULL" +
           columns +
           ");"
           "CREATE TABLE shapes(shape_id INTEGER PRIMARY KEY, signature BLOB NOT NULL UNIQUE);"
           "CREATE TABLE shape_items("
           " shape_id INTEGER NOT NULL,"
           " position INTEGER NOT NULL,"
           " name TEXT NOT NULL,"
           " name_is_hex INTEGER NOT NULL,"
           " type INTEGER NOT NULL,"
           " flags INTEGER NOT NULL,"
           " PRIMARY KEY(shape_id, position)) WITHOUT ROWID;"
           "CREATE INDEX shape_items_by_name ON shape_items(shape_id, name, type);"
           "CREATE TABLE more_values("
           " note_id INTEGER NOT NULL,"
           " position INTEGER NOT NULL,"
           " value,"
           " PRIMARY KEY(note_id, position)) WITHOUT ROWID;" +
           ItemsViewSql(width);
}

const char *ShapedInsertSql(bool replace, bool numbered, size_t count) {
    /* One statement per number of value columns, so that a save binds
     * only the values it has; the others are NULL by default. Kinds: a
     * new document that SQLite numbers, a new document of a reserved
     * note id, a rewrite. */
    static const std::vector<std::string> statements = [] {
        const char *heads[] = {"INSERT INTO documents(", "INSERT INTO documents(note_id, ",
                               "INSERT OR REPLACE INTO documents(note_id, "};
        std::vector<std::string> all;
        for (int kind = 0; kind < 3; kind++) {
            std::string columns, params;
            for (int n = 0; n <= kValueColumns; n++) {
                all.push_back(std::string(heads[kind]) +
                              "identity, sequence, saved_day, saved_time, shape_id" + columns + ") VALUES (" +
                              (kind ? "?1, " : "") + "?2, ?3, ?4, ?5, ?6" + params + ")");
                columns += ", v" + std::to_string(n);
                params += ", ?" + std::to_string(7 + n);
            }
        }
        return all;
    }();
    size_t n = count < static_cast<size_t>(kValueColumns) ? count : static_cast<size_t>(kValueColumns);
    size_t kind = replace ? 2 : numbered ? 1 : 0;
    return statements[kind * (kValueColumns + 1) + n].c_str();
}

const char *ShapedInsertRowsSql(size_t width, bool numberedBySqlite) {
    /* One statement per number of value columns, each inserting
     * kInsertRows new documents, of reserved note ids or numbered by
     * SQLite. The sequence of a new document is the column's default, 1:
     * a column the statement leaves out costs SQLite nothing per row. */
    static const std::vector<std::string> statements = [] {
        std::vector<std::string> all;
        for (bool reserved : {true, false}) {
            std::string columns = reserved ? "note_id, " : "";
            columns += "identity, saved_day, saved_time, shape_id";
            std::string params = reserved ? "?, ?, ?, ?, ?" : "?, ?, ?, ?";
            for (int n = 0; n <= kValueColumns; n++) {
                std::string sql = "INSERT INTO documents(" + columns + ") VALUES ";
                for (size_t r = 0; r < kInsertRows; r++) sql += (r ? ", (" : "(") + params + ")";
                all.push_back(sql);
                columns += ", v" + std::to_string(n);
                params += ", ?";
            }
        }
        return all;
    }();
    assert(width <= static_cast<size_t>(kValueColumns));
    return statements[(numberedBySqlite ? kValueColumns + 1 : 0) + width].c_str();
}

std::string ShapedSelectSql() { return "SELECT * FROM documents WHERE note_id = ?1"; }

} // namespace store

namespace store {

bool NaturalValueText(uint16_t type, std::string_view value, std::string &text) {
    if (type == ITEM_TIME && value.size() == 8) {
        char out[24];
        size_t n = 0;
        if (!FormatTime(Get32(value.data()), Get32(value.data() + 4), out, &n)) return false;
        text.assign(out, n);
        return true;
    }
    if (type == ITEM_REFLIST && IsWellFormedReferences(value)) {
        FormatReferences(value, text);
        return true;
    }
    return false;
}

bool ValueFromNaturalText(uint16_t type, std::string_view text, std::string &value) {
    if (type == ITEM_TIME) {
        uint32_t jdn, hundredths;
        if (!ParseTime(text, &jdn, &hundredths)) return false;
        value.clear();
        Put32(value, jdn);
        Put32(value, hundredths);
        return true;
    }
    if (type == ITEM_REFLIST) return ParseReferences(text, value);
    return false;
}

} // namespace store
