/*
 * store_bench.cpp - saving documents through the document services as
 * an import does: 8 items each (3 numbers, 1 time, 4 texts of 6 to 20
 * bytes), nine saves without commit and then one with.
 *
 *   store_bench save <database> <count>   saves, prints seconds and peak RSS
 *   store_bench plain <database> <count>  the same rows and commits with
 *                                         SQLite alone, prints seconds
 *   store_bench csv <file> <count>        writes the same rows as CSV
 *   store_bench typed <database> <file> <columns>
 *                                         cuts a fixed-width file and saves
 *                                         its rows into a typed table in one
 *                                         transaction, prints seconds
 *
 * bench/store_bench.sh compares the save with the sqlite3 shell's .import
 * of the CSV, and with the plain SQLite program: one prepared insert per
 * row into a typed table (an identity, the save time, the eight values),
 * in WAL mode with synchronous = NORMAL and a checkpoint every 10000 WAL
 * pages, committing every tenth row: the least SQLite itself does for the
 * import's save pattern.
 *
 * typed is the floor of an import of a fixed-width file into SQLite: each
 * line cut at the widths of columns ("T10,R12,I6": a text of 10 bytes, a
 * real of 12, an integer of 6), blanks trimmed, numbers read, one
 * prepared insert per row into a table of those types, all in one
 * transaction, WAL with synchronous = NORMAL as the store's file.
 */
#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hostapi/platform.h"
#include "hostapi/store.h"

namespace {

struct Row {
    double numbers[3];
    uint32_t day, hundredths;
    std::string texts[4];
};

/* Deterministic rows, the same for both programs. */
class Rows {
public:
    void Next(Row &row) {
        for (double &n : row.numbers) n = static_cast<double>(Random() % 1000000) / 100.0;
        row.day = 2451545 + Random() % 9000;
        row.hundredths = Random() % 8640000;
        for (std::string &t : row.texts) {
            size_t length = 6 + Random() % 15;
            t.resize(length);
            for (char &c : t) c = static_cast<char>('a' + Random() % 26);
        }
    }

private:
    uint32_t Random() {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state_ >> 33);
    }
    uint64_t state_ = 42;
};

const char *kNames[8] = {"Amount", "Price", "Quantity", "Date", "Customer", "City", "Product", "Note"};

long PeakRssKb() {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

int Csv(const char *path, long count) {
    FILE *out = std::fopen(path, "w");
    if (out == nullptr) {
        std::fprintf(stderr, "store_bench: cannot write %s\n", path);
        return 1;
    }
    Rows rows;
    Row row;
    for (long i = 0; i < count; i++) {
        rows.Next(row);
        std::fprintf(out, "%.2f,%.2f,%.2f,%u.%u,%s,%s,%s,%s\n", row.numbers[0], row.numbers[1],
                     row.numbers[2], row.day, row.hundredths, row.texts[0].c_str(), row.texts[1].c_str(),
                     row.texts[2].c_str(), row.texts[3].c_str());
    }
    return std::fclose(out) == 0 ? 0 : 1;
}

int Fail(const char *what, Status status) {
    std::fprintf(stderr, "store_bench: %s: %s\n", what, HostStatusText(status));
    return 1;
}

int Save(const char *path, long count) {
    /* STORE_BENCH_COMMIT_EVERY changes the commit interval (default 10)
     * to show what the commits cost. */
    const char *every = std::getenv("STORE_BENCH_COMMIT_EVERY");
    long commitEvery = every ? std::strtol(every, nullptr, 10) : 10;
    if (commitEvery <= 0) commitEvery = 10;
    DbHandle db = 0;
    if (Status s = DbOpen(path, DB_OPEN_CREATE, &db)) return Fail(path, s);
    auto start = std::chrono::steady_clock::now();
    Rows rows;
    Row row;
    for (long i = 0; i < count; i++) {
        rows.Next(row);
        DocHandle doc = 0;
        if (Status s = DocCreate(db, &doc)) return Fail("DocCreate", s);
        for (int n = 0; n < 3; n++)
            if (Status s = DocAppendItem(doc, 4, kNames[n], uint16_t(std::strlen(kNames[n])), ITEM_NUMBER,
                                         &row.numbers[n], 8))
                return Fail("DocAppendItem", s);
        uint8_t time[8];
        std::memcpy(time, &row.day, 4);
        std::memcpy(time + 4, &row.hundredths, 4);
        if (Status s = DocAppendItem(doc, 4, kNames[3], 4, ITEM_TIME, time, 8))
            return Fail("DocAppendItem", s);
        for (int t = 0; t < 4; t++)
            if (Status s = DocAppendItem(doc, 4, kNames[4 + t], uint16_t(std::strlen(kNames[4 + t])),
                                         ITEM_TEXT, row.texts[t].data(), uint32_t(row.texts[t].size())))
                return Fail("DocAppendItem", s);
        if (Status s = DocUpdate(doc, (i + 1) % commitEvery == 0 ? 0 : DOC_UPDATE_NOCOMMIT))
            return Fail("DocUpdate", s);
        DocClose(doc);
    }
    if (Status s = DbClose(db)) return Fail("DbClose", s);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("documents %ld\nseconds %.3f\npeak_rss_kb %ld\n", count, seconds, PeakRssKb());
    return 0;
}

int SqlFail(sqlite3 *db, const char *what) {
    std::fprintf(stderr, "store_bench: %s: %s\n", what, sqlite3_errmsg(db));
    sqlite3_close(db);
    return 1;
}

/* Runs a prepared statement without result rows. */
bool Step(sqlite3_stmt *st) {
    int rc = sqlite3_step(st);
    sqlite3_reset(st);
    return rc == SQLITE_DONE;
}

int Plain(const char *path, long count) {
    const char *every = std::getenv("STORE_BENCH_COMMIT_EVERY");
    long commitEvery = every ? std::strtol(every, nullptr, 10) : 10;
    if (commitEvery <= 0) commitEvery = 10;
    sqlite3 *db = nullptr;
    if (sqlite3_open(path, &db) != SQLITE_OK) return SqlFail(db, path);
    if (sqlite3_exec(
            db,
            "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA wal_autocheckpoint = 10000;"
            "CREATE TABLE rows(id INTEGER PRIMARY KEY, identity BLOB NOT NULL, saved_day INTEGER,"
            " saved_time INTEGER, amount REAL, price REAL, quantity REAL, date TEXT, customer TEXT,"
            " city TEXT, product TEXT, note TEXT);",
            nullptr, nullptr, nullptr) != SQLITE_OK)
        return SqlFail(db, "create the table");
    sqlite3_stmt *insert = nullptr, *begin = nullptr, *commit = nullptr;
    if (sqlite3_prepare_v2(db, "INSERT INTO rows VALUES (NULL, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", -1, &insert,
                           nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, "BEGIN IMMEDIATE", -1, &begin, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, "COMMIT", -1, &commit, nullptr) != SQLITE_OK)
        return SqlFail(db, "prepare");
    auto start = std::chrono::steady_clock::now();
    Rows rows;
    Row row;
    uint8_t identity[16] = {};
    bool open = false;
    for (long i = 0; i < count; i++) {
        rows.Next(row);
        if (!open && !Step(begin)) return SqlFail(db, "begin");
        open = true;
        std::memcpy(identity, &i, sizeof i);
        sqlite3_bind_blob(insert, 1, identity, int(sizeof identity), SQLITE_STATIC);
        sqlite3_bind_int64(insert, 2, 2460000);
        sqlite3_bind_int64(insert, 3, i % 8640000);
        for (int n = 0; n < 3; n++) sqlite3_bind_double(insert, 4 + n, row.numbers[n]);
        char date[32];
        int length = std::snprintf(date, sizeof date, "%u.%u", row.day, row.hundredths);
        sqlite3_bind_text(insert, 7, date, length, SQLITE_STATIC);
        for (int t = 0; t < 4; t++)
            sqlite3_bind_text(insert, 8 + t, row.texts[t].data(), int(row.texts[t].size()), SQLITE_STATIC);
        if (!Step(insert)) return SqlFail(db, "insert");
        if ((i + 1) % commitEvery == 0) {
            if (!Step(commit)) return SqlFail(db, "commit");
            open = false;
        }
    }
    if (open && !Step(commit)) return SqlFail(db, "commit");
    sqlite3_finalize(insert);
    sqlite3_finalize(begin);
    sqlite3_finalize(commit);
    if (sqlite3_close(db) != SQLITE_OK) return SqlFail(db, "close");
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("rows %ld\nseconds %.3f\n", count, seconds);
    return 0;
}

struct TypedColumn {
    char type; /* T, R or I */
    size_t width;
};

bool ParseColumns(const char *layout, std::vector<TypedColumn> &columns) {
    for (const char *p = layout; *p;) {
        TypedColumn column{*p, 0};
        if (column.type != 'T' && column.type != 'R' && column.type != 'I') return false;
        char *end = nullptr;
        column.width = std::strtoul(p + 1, &end, 10);
        if (end == p + 1 || column.width == 0) return false;
        columns.push_back(column);
        p = *end == ',' ? end + 1 : end;
        if (*end != ',' && *end != '\0') return false;
    }
    return !columns.empty();
}

/* Binds one field, its blanks trimmed: a number as a number when it
 * reads as one whole, else as text; an empty field as NULL. */
void BindField(sqlite3_stmt *st, int at, char type, const char *text, size_t length) {
    while (length > 0 && text[0] == ' ') text++, length--;
    while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\n')) length--;
    if (length == 0) {
        sqlite3_bind_null(st, at);
        return;
    }
    if (type != 'T' && length < 64) {
        char number[64];
        std::memcpy(number, text, length);
        number[length] = '\0';
        char *end = nullptr;
        if (type == 'I') {
            long long value = std::strtoll(number, &end, 10);
            if (*end == '\0') {
                sqlite3_bind_int64(st, at, value);
                return;
            }
        } else {
            double value = std::strtod(number, &end);
            if (*end == '\0') {
                sqlite3_bind_double(st, at, value);
                return;
            }
        }
    }
    sqlite3_bind_text(st, at, text, static_cast<int>(length), SQLITE_STATIC);
}

int Typed(const char *path, const char *file, const char *layout) {
    std::vector<TypedColumn> columns;
    if (!ParseColumns(layout, columns)) {
        std::fprintf(stderr, "store_bench: bad columns %s (like T10,R12,I6)\n", layout);
        return 2;
    }
    auto start = std::chrono::steady_clock::now();
    FILE *in = std::fopen(file, "rb");
    if (in == nullptr) {
        std::fprintf(stderr, "store_bench: cannot read %s\n", file);
        return 1;
    }
    sqlite3 *db = nullptr;
    if (sqlite3_open(path, &db) != SQLITE_OK) return SqlFail(db, path);
    std::string create = "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; CREATE TABLE rows(";
    std::string insert = "INSERT INTO rows VALUES (";
    for (size_t i = 0; i < columns.size(); i++) {
        const char *type = columns[i].type == 'T' ? " TEXT" : columns[i].type == 'R' ? " REAL" : " INTEGER";
        create += (i ? ", c" : "c") + std::to_string(i) + type;
        insert += i ? ", ?" : "?";
    }
    create += ");";
    insert += ")";
    sqlite3_stmt *st = nullptr;
    if (sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        return SqlFail(db, "create the table");
    if (sqlite3_prepare_v2(db, insert.c_str(), -1, &st, nullptr) != SQLITE_OK) return SqlFail(db, "prepare");
    if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) return SqlFail(db, "begin");
    std::vector<char> line(1 << 16);
    long rows = 0;
    while (std::fgets(line.data(), static_cast<int>(line.size()), in) != nullptr) {
        size_t length = std::strlen(line.data()), at = 0;
        for (size_t i = 0; i < columns.size(); i++) {
            size_t take = at < length ? std::min(columns[i].width, length - at) : 0;
            BindField(st, static_cast<int>(i) + 1, columns[i].type, line.data() + std::min(at, length), take);
            at += columns[i].width;
        }
        if (!Step(st)) return SqlFail(db, "insert");
        rows++;
    }
    std::fclose(in);
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return SqlFail(db, "commit");
    sqlite3_finalize(st);
    if (sqlite3_close(db) != SQLITE_OK) return SqlFail(db, "close");
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("rows %ld\nseconds %.3f\n", rows, seconds);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 5 && std::strcmp(argv[1], "typed") == 0) return Typed(argv[2], argv[3], argv[4]);
    if (argc != 4) {
        std::fprintf(
            stderr,
            "usage: store_bench save <database> <count> | plain <database> <count> | csv <file> <count>"
            " | typed <database> <file> <columns>\n");
        return 2;
    }
    long count = std::strtol(argv[3], nullptr, 10);
    if (count <= 0) {
        std::fprintf(stderr, "store_bench: count must be a positive number\n");
        return 2;
    }
    if (std::strcmp(argv[1], "csv") == 0) return Csv(argv[2], count);
    if (std::strcmp(argv[1], "save") == 0) return Save(argv[2], count);
    if (std::strcmp(argv[1], "plain") == 0) return Plain(argv[2], count);
    std::fprintf(stderr, "store_bench: unknown mode %s\n", argv[1]);
    return 2;
}
