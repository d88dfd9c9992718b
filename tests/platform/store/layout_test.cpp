/*
 * layout_test.cpp - how documents lie in the file: files of schema 1
 * (items as one JSON column) still open, read and save as before; in
 * files of schema 2 values at the edges of their natural SQL forms keep
 * their bytes, documents wider than the value columns keep every item,
 * the sum of one item through the "items" view matches the documents,
 * and shapes made in a transaction that rolls back are made again; a new
 * file (schema 3) has as many value columns as its widest document, and
 * one of schema 2 keeps its 32.
 */
#include <charconv>
#include <cmath>
#include <limits>

#include "store_fixture.h"

namespace storetest {
namespace {

/* The tables and view of a file of schema 1, as the store made them. */
const char kSchemaOneSql[] =
    "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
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

void Exec(sqlite3 *db, const std::string &sql) {
    char *message = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
        << (message ? message : "");
}

/* A file of schema 1 with three documents: every kind of value, a
 * response to the first, and one with duplicate names. */
void MakeSchemaOneFile(const std::string &path) {
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    Exec(db, "PRAGMA journal_mode = WAL; BEGIN;");
    Exec(db, kSchemaOneSql);
    Exec(
        db,
        "INSERT INTO meta VALUES ('application', 'tabimport-document-store'), ('schema', '1');"
        "PRAGMA application_id = 1413630276; PRAGMA user_version = 1;"
        "INSERT INTO documents(note_id, identity, sequence, saved_day, saved_time, items) VALUES"
        " (1, x'0102030405060708090A0B0C0D0E0F10', 1, 2460000, 100,"
        "  '[[\"City\",1280,4,\"Z\u00fcrich\"],[\"Amount\",768,4,1234.5],[\"When\",1024,4,[2451545,4523456]],"
        "[\"Raw\",1280,4,{\"x\":\"fffe\"}],[{\"x\":\"4ee9\"},1280,4,\"n\"],[\"Zero\",768,4,{\"x\":"
        "\"0000000000000080\"}]]'),"
        " (2, x'1112131415161718191A1B1C1D1E1F20', 3, 2460001, 200,"
        "  '[[\"$REF\",4,4,[\"0102030405060708090A0B0C0D0E0F10\"]],[\"Amount\",768,4,2]]'),"
        " (3, x'2122232425262728292A2B2C2D2E2F30', 1, 2460002, 300,"
        "  '[[\"Part\",1280,0,\"a\"],[\"PART\",1280,0,\"b\"]]');"
        "COMMIT;");
    sqlite3_close(db);
}

TEST(StoreLayout, SchemaOneFilesOpenReadAndSaveAsBefore) {
    testsupport::TempDir dir;
    std::string path = dir.file("old.db");
    MakeSchemaOneFile(path);
    DbHandle db = 0;
    ASSERT_EQ(DbOpen(path.c_str(), 0, &db), 0);
    std::string ref("\x01\x00", 2);
    for (int i = 1; i <= 16; i++) ref.push_back(char(i));
    ExpectItems(db, 1,
                {{"City", ITEM_TEXT, 4, "Z\xc3\xbcrich"},
                 {"Amount", ITEM_NUMBER, 4, Double(1234.5)},
                 {"When", ITEM_TIME, 4, Time(2451545, 4523456)},
                 {"Raw", ITEM_TEXT, 4, "\xff\xfe"},
                 {"N\xe9", ITEM_TEXT, 4, "n"},
                 {"Zero", ITEM_NUMBER, 4, Double(-0.0)}});
    ExpectItems(db, 2, {{"$REF", ITEM_REFLIST, 4, ref}, {"Amount", ITEM_NUMBER, 4, Double(2)}});
    ExpectItems(db, 3, {{"Part", ITEM_TEXT, 0, "a"}, {"PART", ITEM_TEXT, 0, "b"}});
    uint32_t ids[4], count = 0;
    ASSERT_EQ(DbListNoteIds(db, 0, 1, ids, 4, &count), 0);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(ids[0], 2u);

    /* A new save goes into the JSON column, numbers in their shortest
     * form whichever path wrote them. */
    const double values[] = {1234.56, -0.05, 0.1, 100.0, 1200.0, 1e6, 9999999999999.99, 1e13, 0.07 + 0.01};
    DocHandle doc = 0;
    ASSERT_EQ(DocCreate(db, &doc), 0);
    for (double v : values) ASSERT_EQ(DocAppendItem(doc, 4, "N", 1, ITEM_NUMBER, &v, 8), 0);
    ASSERT_EQ(DocUpdate(doc, 0), 0);
    uint32_t id = DocNoteId(doc);
    EXPECT_EQ(id, 4u);
    DocClose(doc);
    ASSERT_EQ(DbClose(db), 0);
    std::string expected = "[";
    for (double v : values) {
        char text[32];
        auto r = std::to_chars(text, text + sizeof text, v);
        if (expected.size() > 1) expected += ",";
        expected += "[\"N\",768,4," + std::string(text, r.ptr) + "]";
    }
    expected += "]";
    auto stored = Query(path, "SELECT items FROM documents WHERE note_id = 4");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0][0], expected);
    EXPECT_EQ(Query(path, "PRAGMA user_version")[0][0], "1");
    EXPECT_EQ(Query(path, "SELECT sum(number) FROM items WHERE name = 'Amount'")[0][0], "1236.5");
    ASSERT_EQ(DbOpen(path.c_str(), 0, &db), 0);
    ExpectNumberItems(db, id, values);
    /* The same save through the writer thread (a commit interval). */
    ASSERT_EQ(DbSetCommitInterval(db, 60000), 0);
    ASSERT_EQ(DocCreate(db, &doc), 0);
    for (double v : values) ASSERT_EQ(DocAppendItem(doc, 4, "N", 1, ITEM_NUMBER, &v, 8), 0);
    ASSERT_EQ(DocUpdate(doc, 0), 0);
    EXPECT_EQ(DocNoteId(doc), 5u);
    DocClose(doc);
    ASSERT_EQ(DbClose(db), 0);
    stored = Query(path, "SELECT items FROM documents WHERE note_id = 5");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0][0], expected);
}

/* ---- Files of schema 2 ----------------------------------------------- */

std::string Refs(uint16_t count) {
    std::string v(reinterpret_cast<const char *>(&count), 2);
    for (int i = 0; i < count * 16; i++) v.push_back(char(0xA0 + i));
    return v;
}

/* Values at the edges of their natural forms, and what the view shows
 * of them (its value column, and whether it is hex). */
struct EdgeCase {
    const char *label;
    uint16_t type;
    std::string value;
    std::string viewValue;
    bool hex;
};

TEST_F(StoreTest, ValuesAtTheEdgesOfTheirNaturalFormsKeepTheirBytes) {
    const double big = 9007199254740992.0; /* 2^53 */
    const EdgeCase cases[] = {
        {"text with a NUL", ITEM_TEXT, std::string("a\0b", 3), std::string("a\0b", 3), false},
        {"whole number below 2^53", ITEM_NUMBER, Double(big - 1), "9007199254740991", false},
        {"whole number 2^53", ITEM_NUMBER, Double(big), "9.00719925474099e+15", false},
        {"negative whole number", ITEM_NUMBER, Double(-42), "-42", false},
        {"huge number", ITEM_NUMBER, Double(1e300), "1.0e+300", false},
        {"infinity", ITEM_NUMBER, Double(std::numeric_limits<double>::infinity()), "000000000000f07f", true},
        {"first day", ITEM_TIME, Time(1721426, 0xFFFFFFFFu), "0001-01-01", false},
        {"last day", ITEM_TIME, Time(5373484, 8639999), "9999-12-31T23:59:59.99", false},
        {"day before the first", ITEM_TIME, Time(1721425, 0xFFFFFFFFu), "51441a00ffffffff", true},
        {"day after the last", ITEM_TIME, Time(5373485, 0), "2dfe510000000000", true},
        {"time past midnight", ITEM_TIME, Time(0xFFFFFFFFu, 8640000), "ffffffff00d68300", true},
        {"neither day nor time", ITEM_TIME, Time(0xFFFFFFFFu, 0xFFFFFFFFu), "ffffffffffffffff", true},
        {"leap day", ITEM_TIME, Time(2451604, 0xFFFFFFFFu), "2000-02-29", false},
        {"time of 7 bytes", ITEM_TIME, std::string(7, 'x'), "78787878787878", true},
        {"no references", ITEM_REFLIST, Refs(0), "[]", false},
        {"three references", ITEM_REFLIST, Refs(3), "", false},
        {"empty other", 0x0007, "", "", true},
    };
    DocHandle doc = 0;
    ASSERT_EQ(DocCreate(db_, &doc), 0);
    for (const EdgeCase &c : cases)
        ASSERT_EQ(DocAppendItem(doc, 0, c.label, uint16_t(strlen(c.label)), c.type, c.value.data(),
                                uint32_t(c.value.size())),
                  0)
            << c.label;
    ASSERT_EQ(DocUpdate(doc, 0), 0);
    uint32_t id = DocNoteId(doc);
    DocClose(doc);
    Reopen();
    std::vector<Expected> expected;
    for (const EdgeCase &c : cases) expected.push_back({c.label, c.type, 0, c.value});
    ExpectItems(db_, id, expected);
    auto rows = Query(path_, "SELECT name, value, value_is_hex FROM items ORDER BY position");
    ASSERT_EQ(rows.size(), std::size(cases));
    for (size_t i = 0; i < rows.size(); i++) {
        const EdgeCase &c = cases[i];
        EXPECT_EQ(rows[i][0], c.label);
        if (!c.viewValue.empty() || c.hex) {
            EXPECT_EQ(rows[i][1], c.viewValue) << c.label;
        }
        EXPECT_EQ(rows[i][2], c.hex ? "1" : "0") << c.label;
    }
}

/* A document of n items "I<k>" = k, its items past the value columns
 * kept one row each. */
uint32_t SaveWide(DbHandle db, int n, uint32_t id = 0) {
    DocHandle doc = 0;
    EXPECT_EQ(id ? DocOpen(db, id, &doc) : DocCreate(db, &doc), 0);
    for (int k = 0; k < n; k++) {
        std::string name = "I" + std::to_string(k);
        double v = k;
        Status s = id ? DocReplaceItem(doc, 4, name.data(), uint16_t(name.size()), ITEM_NUMBER, &v, 8)
                      : DocAppendItem(doc, 4, name.data(), uint16_t(name.size()), ITEM_NUMBER, &v, 8);
        EXPECT_EQ(s, 0);
    }
    EXPECT_EQ(DocUpdate(doc, 0), 0);
    uint32_t saved = DocNoteId(doc);
    DocClose(doc);
    return saved;
}

TEST_F(StoreTest, DocumentsWiderThanTheValueColumnsKeepEveryItem) {
    uint32_t wide = SaveWide(db_, 70);
    uint32_t narrow = SaveWide(db_, 3);
    Reopen();
    for (uint32_t id : {wide, narrow}) {
        std::vector<Expected> expected;
        for (int k = 0; k < (id == wide ? 70 : 3); k++)
            expected.push_back({"I" + std::to_string(k), ITEM_NUMBER, 4, Double(k)});
        ExpectItems(db_, id, expected);
    }
    auto rows =
        Query(path_, "SELECT count(*), sum(number), sum(position = number) FROM items WHERE note_id = " +
                         std::to_string(wide));
    EXPECT_EQ(rows[0], (std::vector<std::string>{"70", std::to_string(69 * 70 / 2), "70"}));

    /* Opened and saved again with a new value: the row and its extra
     * values are replaced together. */
    DocHandle doc = 0;
    ASSERT_EQ(DocOpen(db_, wide, &doc), 0);
    double v = 500;
    ASSERT_EQ(DocReplaceItem(doc, 4, "I60", 3, ITEM_NUMBER, &v, 8), 0);
    ASSERT_EQ(DocRemoveItem(doc, "I69", 3), 0);
    ASSERT_EQ(DocUpdate(doc, 0), 0);
    DocClose(doc);
    Reopen();
    rows = Query(path_, "SELECT count(*), sum(number) FROM items WHERE note_id = " + std::to_string(wide));
    EXPECT_EQ(rows[0], (std::vector<std::string>{"69", std::to_string(69 * 70 / 2 - 60 + 500 - 69)}));
    EXPECT_EQ(Query(path_, "SELECT count(*) FROM more_values")[0][0], std::to_string(69 - 32));
}

/* The documented sum of one item through the view, against the items the
 * documents hold: the name at other positions, as text, not a number,
 * twice in one document, past the value columns, in another case. */
TEST_F(StoreTest, SumOfOneItemThroughTheViewMatchesTheDocuments) {
    auto save = [&](const std::vector<std::pair<std::string, double>> &numbers, const char *textAmount) {
        DocHandle doc = 0;
        ASSERT_EQ(DocCreate(db_, &doc), 0);
        if (textAmount) {
            ASSERT_EQ(DocAppendItem(doc, 4, "Amount", 6, ITEM_TEXT, textAmount, 3), 0);
        }
        for (const auto &[name, v] : numbers)
            ASSERT_EQ(DocAppendItem(doc, 4, name.data(), uint16_t(name.size()), ITEM_NUMBER, &v, 8), 0);
        ASSERT_EQ(DocUpdate(doc, DOC_UPDATE_NOCOMMIT), 0);
        DocClose(doc);
    };
    std::vector<std::pair<std::string, double>> past;
    for (int k = 0; k < 40; k++) past.push_back({"P" + std::to_string(k), 1});
    past.push_back({"Amount", 1000.25});
    for (int i = 0; i < 30; i++) save({{"Region", 1}, {"Amount", i * 1.5}}, nullptr);
    save({{"Amount", 7}, {"Qty", 2}}, nullptr);
    save({{"Qty", 2}}, "123");
    save({{"Amount", std::nan("")}, {"Amount", 4}}, nullptr);
    save({{"amount", 100}}, nullptr);
    save(past, nullptr);
    ASSERT_EQ(DbClose(db_), 0);
    ASSERT_EQ(DbOpen(path_.c_str(), 0, &db_), 0);

    double expected = 0;
    int numbers = 0;
    uint32_t ids[64], count = 0;
    ASSERT_EQ(DbListNoteIds(db_, 0, 0, ids, 64, &count), 0);
    for (uint32_t i = 0; i < count; i++) {
        DocHandle doc = 0;
        ASSERT_EQ(DocOpen(db_, ids[i], &doc), 0);
        for (uint16_t k = 0; k < DocItemCount(doc); k++) {
            const char *name = nullptr;
            uint16_t nameLength = 0, type = 0;
            const void *value = nullptr;
            ASSERT_EQ(DocGetItem(doc, k, &name, &nameLength, &type, nullptr, &value, nullptr), 0);
            double v;
            std::memcpy(&v, value, 8);
            if (Bytes(name, nameLength) == "Amount" && type == ITEM_NUMBER && std::isfinite(v)) {
                expected += v;
                numbers++;
            }
        }
        DocClose(doc);
    }
    EXPECT_EQ(numbers, 33);
    auto rows = Query(path_, "SELECT sum(number), count(number) FROM items WHERE name = 'Amount'");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_DOUBLE_EQ(std::stod(rows[0][0]), expected);
    EXPECT_EQ(rows[0][1], std::to_string(numbers));
}

/* SQLite gives up the whole transaction (here a trigger on another
 * connection's schema does): the shape made in it is gone from the file,
 * and the saves written again make it again. */
TEST_F(StoreTest, ShapesOfARolledBackTransactionAreMadeAgain) {
    {
        sqlite3 *other = nullptr;
        ASSERT_EQ(sqlite3_open(path_.c_str(), &other), SQLITE_OK);
        Exec(other, "CREATE TRIGGER refuse BEFORE INSERT ON documents WHEN NEW.v0 = 'refused'"
                    " BEGIN SELECT RAISE(ROLLBACK, 'refused'); END;");
        sqlite3_close(other);
    }
    Reopen();
    DocHandle doc = 0;
    ASSERT_EQ(DocCreate(db_, &doc), 0);
    ASSERT_EQ(DocAppendItem(doc, 4, "Fresh", 5, ITEM_TEXT, "kept", 4), 0);
    ASSERT_EQ(DocUpdate(doc, DOC_UPDATE_NOCOMMIT), 0);
    uint32_t kept = DocNoteId(doc);
    DocClose(doc);
    ASSERT_EQ(DocCreate(db_, &doc), 0);
    ASSERT_EQ(DocAppendItem(doc, 4, "Line", 4, ITEM_TEXT, "refused", 7), 0);
    EXPECT_NE(DocUpdate(doc, 0), 0);
    DocClose(doc);
    SaveText("after");
    Reopen();
    ExpectItems(db_, kept, {{"Fresh", ITEM_TEXT, 4, "kept"}});
    auto rows = Query(path_, "SELECT name, value FROM items ORDER BY note_id");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"Fresh", "kept"}));
    EXPECT_EQ(rows[1], (std::vector<std::string>{"Line", "after"}));
}

/* ---- Value columns as wide as the widest document ----------------------- */

/* The value columns of the documents table, counted from the file. */
int Width(const std::string &path) {
    auto rows = Query(path, "SELECT count(*) FROM pragma_table_info('documents') WHERE name GLOB 'v[0-9]*'");
    return rows.size() == 1 ? std::stoi(rows[0][0]) : -1;
}

std::string ViewSql(const std::string &path) {
    auto rows = Query(path, "SELECT sql FROM sqlite_schema WHERE name = 'items'");
    return rows.size() == 1 ? rows[0][0] : "";
}

/* The items SaveWide gives a document of n items. */
std::vector<Expected> WideItems(int n) {
    std::vector<Expected> items;
    for (int k = 0; k < n; k++) items.push_back({"I" + std::to_string(k), ITEM_NUMBER, 4, Double(k)});
    return items;
}

/* An empty file of schema 2: one of schema 3 that a document of 32 items
 * widened to all its value columns, the document gone. */
void MakeSchemaTwoFile(const std::string &path) {
    DbHandle db = 0;
    ASSERT_EQ(DbOpen(path.c_str(), DB_OPEN_CREATE, &db), 0);
    SaveWide(db, 32);
    ASSERT_EQ(DbClose(db), 0);
    sqlite3 *raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    Exec(raw, "DELETE FROM documents; DELETE FROM shape_items; DELETE FROM shapes;"
              " UPDATE meta SET value = '2' WHERE key = 'schema'; PRAGMA user_version = 2;");
    sqlite3_close(raw);
}

/* Documents of 1, 8, 32 and more than 32 items saved one after another:
 * a new file grows to its widest document (never past 32 columns), one of
 * schema 2 keeps its 32; every document reads back exactly and the view
 * and its sum of one item agree with them. */
TEST(StoreLayout, ValueColumnsGrowWithTheWidestDocument) {
    struct Step {
        int items, width;
    };
    const struct {
        int schema;
        std::vector<Step> steps;
    } cases[] = {
        {3, {{1, 1}, {8, 8}, {3, 8}, {32, 32}, {40, 32}, {8, 32}}},
        {3, {{5, 5}, {33, 32}, {1, 32}}},
        {2, {{1, 32}, {8, 32}, {40, 32}, {32, 32}}},
    };
    for (const auto &c : cases) {
        testsupport::TempDir dir;
        std::string path = dir.file("docs.db");
        if (c.schema == 2) MakeSchemaTwoFile(path);
        DbHandle db = 0;
        ASSERT_EQ(DbOpen(path.c_str(), DB_OPEN_CREATE, &db), 0);
        std::vector<std::pair<uint32_t, int>> saved;
        for (const Step &step : c.steps) {
            saved.push_back({SaveWide(db, step.items), step.items});
            EXPECT_EQ(Width(path), step.width) << "schema " << c.schema << ", " << step.items << " items";
        }
        ASSERT_EQ(DbClose(db), 0);
        EXPECT_EQ(Query(path, "PRAGMA user_version")[0][0], std::to_string(c.schema));
        ASSERT_EQ(DbOpen(path.c_str(), DB_OPEN_READONLY, &db), 0);
        uint32_t ids[16], count = 0;
        ASSERT_EQ(DbListNoteIds(db, 0, 0, ids, 16, &count), 0);
        ASSERT_EQ(count, saved.size());
        for (size_t i = 0; i < saved.size(); i++) {
            EXPECT_EQ(ids[i], saved[i].first);
            ExpectItems(db, saved[i].first, WideItems(saved[i].second));
        }
        ASSERT_EQ(DbClose(db), 0);
        for (int k : {0, 5, 31, 32, 39}) {
            int holding = 0;
            for (const auto &[id, items] : saved) holding += items > k ? 1 : 0;
            auto rows = Query(path, "SELECT sum(number), count(*) FROM items WHERE name = 'I" +
                                        std::to_string(k) + "'");
            EXPECT_EQ(rows[0][1], std::to_string(holding)) << "schema " << c.schema << ", I" << k;
            if (holding > 0) {
                EXPECT_EQ(rows[0][0], std::to_string(k * holding)) << "schema " << c.schema << ", I" << k;
            }
        }
    }
}

/* A new database whose documents table refuses a row whose first value
 * is "refused": a trigger that raises raise (ABORT: the statement alone
 * fails; ROLLBACK: SQLite gives up the whole transaction). */
void MakeRefusingFile(const std::string &path, const char *raise) {
    DbHandle db = 0;
    ASSERT_EQ(DbOpen(path.c_str(), DB_OPEN_CREATE, &db), 0);
    ASSERT_EQ(DbClose(db), 0);
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    Exec(other, std::string("CREATE TRIGGER refuse BEFORE INSERT ON documents WHEN NEW.v0 = 'refused'"
                            " BEGIN SELECT RAISE(") +
                    raise + ", 'refused'); END;");
    sqlite3_close(other);
}

/* A save that fails (a trigger refuses its row: the statement alone, or
 * the whole transaction) leaves the table and the view as they were
 * before it, the widening it made taken back; the document saved before
 * it in the transaction, which widened the table itself, is kept
 * (written again, and the table widened again, when the whole
 * transaction was lost), and later saves widen the table further. */
TEST(StoreLayout, AFailedSaveTakesItsWideningBack) {
    const struct {
        const char *raise;
        int refusedItems; /* 8 widens the table, 2 does not */
    } cases[] = {{"ABORT", 8}, {"ROLLBACK", 8}, {"ROLLBACK", 2}};
    for (const auto &c : cases) {
        std::string raise = std::string(c.raise) + " of " + std::to_string(c.refusedItems) + " items";
        testsupport::TempDir dir;
        std::string path = dir.file("docs.db");
        MakeRefusingFile(path, c.raise);
        DbHandle db = 0;
        ASSERT_EQ(Width(path), 1);

        ASSERT_EQ(DbOpen(path.c_str(), 0, &db), 0);
        DocHandle doc = 0;
        ASSERT_EQ(DocCreate(db, &doc), 0);
        for (int k = 0; k < 4; k++) {
            std::string name = "I" + std::to_string(k);
            double v = k;
            ASSERT_EQ(DocAppendItem(doc, 4, name.data(), uint16_t(name.size()), ITEM_NUMBER, &v, 8), 0);
        }
        ASSERT_EQ(DocUpdate(doc, DOC_UPDATE_NOCOMMIT), 0);
        uint32_t kept = DocNoteId(doc);
        DocClose(doc);
        ASSERT_EQ(DocCreate(db, &doc), 0);
        ASSERT_EQ(DocAppendItem(doc, 4, "Line", 4, ITEM_TEXT, "refused", 7), 0);
        for (int k = 1; k < c.refusedItems; k++) {
            double v = k;
            ASSERT_EQ(DocAppendItem(doc, 4, "N", 1, ITEM_NUMBER, &v, 8), 0);
        }
        EXPECT_NE(DocUpdate(doc, DOC_UPDATE_NOCOMMIT), 0) << raise;
        DocClose(doc);
        ASSERT_EQ(DbCommit(db), 0) << raise;
        EXPECT_EQ(Width(path), 4) << raise;
        std::string view = ViewSql(path);
        EXPECT_NE(view.find("THEN d.v3"), std::string::npos) << raise;
        EXPECT_EQ(view.find("d.v4"), std::string::npos) << raise;

        uint32_t wide = SaveWide(db, 8);
        EXPECT_EQ(Width(path), 8) << raise;
        ASSERT_EQ(DbClose(db), 0);
        ASSERT_EQ(DbOpen(path.c_str(), 0, &db), 0);
        ExpectItems(db, kept, WideItems(4));
        ExpectItems(db, wide, WideItems(8));
        ASSERT_EQ(DbClose(db), 0);
        auto rows = Query(path, "SELECT count(*), sum(number) FROM items");
        EXPECT_EQ(rows[0], (std::vector<std::string>{"12", "34"})) << raise;
    }
}

/* Saves queued for the writer thread go into the file many rows at a
 * statement. A row refused among them (a trigger refuses it: its
 * statement alone, or the whole transaction) fails as it would alone:
 * the saves before it are kept and committed, it and the saves queued
 * after it are lost, the failure is reported once, and saves work again
 * after it. */
TEST(StoreLayout, ARowRefusedAmongTheWritersRowsLosesItselfAndTheSavesAfterIt) {
    const struct {
        const char *raise;
        int refused; /* the refused save, of kSaves */
    } cases[] = {{"ABORT", 101}, {"ROLLBACK", 101}, {"ROLLBACK", 1}, {"ABORT", 200}};
    constexpr int kSaves = 200;
    for (const auto &c : cases) {
        std::string label = std::string(c.raise) + " of save " + std::to_string(c.refused);
        testsupport::TempDir dir;
        std::string path = dir.file("docs.db");
        MakeRefusingFile(path, c.raise);
        DbHandle db = 0;

        ASSERT_EQ(DbOpen(path.c_str(), 0, &db), 0);
        auto save = [&](const std::string &text, uint16_t flags) {
            DocHandle doc = 0;
            EXPECT_EQ(DocCreate(db, &doc), 0);
            EXPECT_EQ(DocAppendItem(doc, 4, "Line", 4, ITEM_TEXT, text.data(), uint32_t(text.size())), 0);
            Status s = DocUpdate(doc, flags);
            DocClose(doc);
            return s;
        };
        ASSERT_EQ(save("first", 0), 0);
        ASSERT_EQ(DbSetCommitInterval(db, 60000), 0);
        std::vector<std::string> kept{"first"};
        int reported = 0;
        /* Saves after the one that reports the failure are queued again:
         * the saves stop there. */
        for (int i = 1; i <= kSaves && reported == 0; i++) {
            std::string text = i == c.refused ? "refused" : "doc " + std::to_string(i);
            if (i < c.refused) kept.push_back(text);
            if (save(text, DOC_UPDATE_NOCOMMIT) != 0) reported++;
        }
        /* Listing waits for the writer: it has written what it kept, and
         * committed none of it, the transaction SQLite gave up included. */
        uint32_t ids[4], count = 0;
        ASSERT_EQ(DbListNoteIds(db, 0, 0, ids, 4, &count), 0);
        auto committedBefore = Query(path, "SELECT value FROM items ORDER BY note_id");
        EXPECT_EQ(committedBefore, (std::vector<std::vector<std::string>>{{"first"}})) << label;
        if (DbCommit(db) != 0) reported++;
        EXPECT_EQ(reported, 1) << label;
        std::vector<std::string> committed;
        for (const auto &row : Query(path, "SELECT value FROM items ORDER BY note_id"))
            committed.push_back(row[0]);
        EXPECT_EQ(committed, kept) << label;
        uint64_t created = 0;
        ASSERT_EQ(DbCreatedCount(db, &created), 0);
        EXPECT_EQ(created, kept.size()) << label;
        ASSERT_EQ(save("after", 0), 0) << label;
        ASSERT_EQ(DbClose(db), 0);
        EXPECT_EQ(Query(path, "SELECT count(*) FROM documents")[0][0], std::to_string(kept.size() + 1))
            << label;
    }
}

/* Two handles on one file, each with its own connection as two programs
 * would have: one widens the table, the other, which saw it narrower,
 * reads the wider documents and saves wider ones itself. */
TEST_F(StoreTest, AHandleThatSawTheTableNarrowerReadsAndSavesWiderDocuments) {
    uint32_t first = SaveWide(db_, 1);
    DbHandle other = 0;
    ASSERT_EQ(DbOpen(path_.c_str(), 0, &other), 0);
    uint32_t byOther = SaveWide(other, 20);
    EXPECT_EQ(Width(path_), 20);
    ExpectItems(db_, byOther, WideItems(20));
    uint32_t narrower = SaveWide(db_, 10);
    uint32_t wider = SaveWide(db_, 25);
    EXPECT_EQ(Width(path_), 25);
    ExpectItems(other, wider, WideItems(25));
    uint32_t widest = SaveWide(other, 40);
    EXPECT_EQ(Width(path_), 32);
    uint32_t again = SaveWide(db_, 32);
    ASSERT_EQ(DbClose(other), 0);
    Reopen();
    const std::pair<uint32_t, int> saved[] = {{first, 1},  {byOther, 20}, {narrower, 10},
                                              {wider, 25}, {widest, 40},  {again, 32}};
    int total = 0;
    for (const auto &[id, items] : saved) {
        ExpectItems(db_, id, WideItems(items));
        total += items;
    }
    EXPECT_EQ(Query(path_, "SELECT count(*) FROM items")[0][0], std::to_string(total));
}

} // namespace
} // namespace storetest
