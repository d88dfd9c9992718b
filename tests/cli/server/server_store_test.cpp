/*
 * server_store_test.cpp - the PostgreSQL store end to end: the import
 * table run against the SQLite file and the server with equal exports,
 * the schema checks, the items view, passwords kept out of messages,
 * concurrent imports, and what a killed, interrupted or cut-off import
 * leaves behind.
 *
 * The server is the throwaway one of scripts/pg_test_server.sh, started
 * once for all these tests by a CTest fixture; its address is in the file
 * TABIMPORT_PG_STATE.address. Without it every test here fails.
 */
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "cli/cli_fixture.h"
#include "cli/kill_fixture.h"
#include "hostapi/store.h"

namespace {

// Builds an absolute path from the source directory fixed at build time, so the examples are found
// although the imports run inside the test's own directory.
std::string Example(const std::string &name) {
    return std::string(TABIMPORT_SOURCE_DIR) + "/examples/" + name;
}

// Strips newlines and spaces from the end only, since a state file ends in a newline that would
// otherwise become part of an address or a program path. A text of nothing but newlines and spaces
// comes back empty, which TestServer takes as no server.
std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

/* The server's address and its psql, from the fixture's state files. */
struct Server {
    std::string address, psql;
    // True only when both state files gave a text. The fixtures check it in SetUp before they use
    // the address or psql.
    bool ok = false;
};

// The state files are read once, at the first call, and each later caller gets a reference to the
// same object. A server started after that first call is therefore not noticed by this process.
const Server &TestServer() {
    static Server server = [] {
        Server s;
        s.address = Trimmed(testsupport::ReadFileBytes(std::string(TABIMPORT_PG_STATE) + ".address"));
        s.psql = Trimmed(testsupport::ReadFileBytes(std::string(TABIMPORT_PG_STATE) + ".psql"));
        s.ok = !s.address.empty() && !s.psql.empty();
        return s;
    }();
    return server;
}

/* Exports normalised for comparing two stores: identities are random and
 * note ids are numbered differently, so each document's identity and note
 * id become its position in the export, in reference lists too. */
std::vector<std::string> Normalised(const std::vector<nlohmann::json> &docs) {
    // A first pass records the position of each identity before any document is rewritten, because
    // a reference may point to a document that comes later in the export.
    std::map<std::string, size_t> position;
    for (size_t i = 0; i < docs.size(); i++) position[docs[i]["unid"].get<std::string>()] = i;
    std::vector<std::string> out;
    for (size_t i = 0; i < docs.size(); i++) {
        nlohmann::json doc = docs[i];
        // The identity is dropped rather than replaced, as the position that stands for it is
        // already written as the note id. Document 3 carries noteid 3 in either store, whatever
        // number it had.
        doc.erase("unid");
        doc["noteid"] = i;
        for (auto &item : doc["items"])
            if (item["type"] == "reflist")
                for (auto &ref : item["value"]) {
                    auto found = position.find(ref.get<std::string>());
                    // A reference to a document outside the export becomes the fixed word
                    // "unknown", so that its random identity cannot make two equal stores differ.
                    // A reference to the second document becomes 1.
                    ref = found == position.end() ? nlohmann::json("unknown") : nlohmann::json(found->second);
                }
        // The JSON library keeps object keys sorted, so equal documents give equal strings
        // whatever order their keys were read in.
        out.push_back(doc.dump());
    }
    return out;
}

/* The count an import printed for its last file ("big.txt: N
 * document(s) created"), or -1. */
int64_t PrintedCount(const std::string &out) {
    // Searching from the end picks the last file's line: "a.txt: 2 document(s) created" followed
    // by "big.txt: 4010 document(s) created" gives 4010. The words must follow that last colon, so
    // other output ending in a colon and a number gives -1. Reading the number stops at the blank
    // after it.
    size_t colon = out.rfind(": ");
    if (colon == std::string::npos || out.find(" document(s) created", colon) == std::string::npos) return -1;
    return std::stoll(out.substr(colon + 2));
}

// The output is made to be compared directly. -X ignores a personal psqlrc, and -q with -At leaves
// bare values, columns parted by '|' and a newline after each row, so a count reads "38\n". A
// failed statement shows as a nonzero exit code, with the server's message in err.
testsupport::ProgramResult Psql(const std::string &address, const std::string &sql) {
    return testsupport::RunProgram(TestServer().psql,
                                   {"-X", "-q", "-At", "-v", "ON_ERROR_STOP=1", "-d", address, "-c", sql});
}

/* A new empty database of the test server; its address. */
std::string CreateDatabase(const std::string &name) {
    // CREATE DATABASE has to be sent through a connection to some other database, here the one the
    // fixture's address names. The name goes in unquoted, so it must be a plain identifier.
    auto r = Psql(TestServer().address, "CREATE DATABASE " + name);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::string address = TestServer().address;
    size_t at = address.find("/postgres?");
    return address.substr(0, at) + "/" + name + address.substr(at + 9);
}

} // namespace

class ServerStoreTest : public TabimportTest {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so a missing server is
        // reported once and clearly instead of as a string of failed imports.
        ASSERT_TRUE(TestServer().ok) << "the test server is not running: " << TABIMPORT_PG_STATE
                                     << ".address is missing (scripts/pg_test_server.sh start failed?)";
    }

    /* A new empty database on the server; its address. */
    std::string NewDatabase(const std::string &suffix = "") {
        // The process id keeps apart test programs that run at the same time against the one
        // server, and the counter the databases within one test. A suffix is appended as it
        // stands.
        std::string name = "t_" + std::to_string(getpid()) + "_" + std::to_string(counter_++) + suffix;
        // PostgreSQL folds an unquoted name to lower case in CREATE DATABASE, but takes the name
        // in an address literally. Without this a suffix with a capital letter would create one
        // database and connect to another. The cast to unsigned char is needed because tolower is
        // undefined for negative values.
        for (char &c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return CreateDatabase(name);
    }

    // Makes the file's Psql a member, so that ServerStoreRows can pass it on with a using
    // declaration. The leading :: is needed: without it the function would call itself.
    static testsupport::ProgramResult Psql(const std::string &address, const std::string &sql) {
        return ::Psql(address, sql);
    }

    /* Documents committed so far, asked of the store directly. */
    int64_t CountDocuments(const std::string &db) const {
        // The start of the address decides which client is asked, so the same call serves a server
        // database and a SQLite file. The store is read past the program under test, whose own
        // counts are what the tests want to verify.
        auto r = db.rfind("postgresql://", 0) == 0
                     ? Psql(db, "SELECT count(*) FROM documents")
                     : testsupport::RunProgram("/usr/bin/sqlite3", {db, "SELECT count(*) FROM documents;"});
        // A failed query gives -1, for instance while the import has not made its tables yet. The
        // waiting loops compare with "< 2000", so -1 simply means not yet.
        return r.exitCode == 0 && !r.out.empty() ? std::stoll(r.out) : -1;
    }

    std::vector<nlohmann::json> ExportOf(const std::string &db) const { return Export({"--db", db}); }

    /* For a store that an import of the lines "line i,factor * i" filled:
     * its documents, and how many of them are whole and in place (the
     * document at position i holds exactly Name "line i" and Value
     * factor * i). Both are the same when the store holds a prefix of the
     * lines. Asked in SQL, which both stores' items views answer alike:
     * an export of a large store takes long. */
    std::pair<int64_t, int64_t> PrefixOf(const std::string &db, int factor) const {
        std::string f = std::to_string(factor);
        std::string sql =
            "SELECT (SELECT count(*) FROM documents), coalesce(sum(CASE WHEN n.value = 'line ' || (n.rn - 1)"
            " AND v.number = " + f + " * (n.rn - 1) AND (SELECT count(*) FROM items c"
            " WHERE c.note_id = n.note_id) = 2 THEN 1 ELSE 0 END), 0)"
            " FROM (SELECT note_id, value, row_number() OVER (ORDER BY note_id) AS rn FROM items"
            " WHERE name = 'Name') n JOIN items v ON v.note_id = n.note_id AND v.name = 'Value'";
        // Both clients part columns with '|' by default, so one scan pattern reads either answer,
        // for example "4010|4010".
        auto r = db.rfind("postgresql://", 0) == 0 ? Psql(db, sql)
                                                   : testsupport::RunProgram("/usr/bin/sqlite3", {db, sql + ";"});
        // The two start values differ on purpose: when the query gives nothing to scan, a caller
        // comparing them finds them unequal, besides the failure recorded here.
        int64_t documents = -1, good = -2;
        if (r.exitCode != 0 || std::sscanf(r.out.c_str(), "%" SCNd64 "|%" SCNd64, &documents, &good) != 2)
            ADD_FAILURE() << db << ": " << r.err;
        return {documents, good};
    }

    // Shared by the database names and the file names some tests build, and back at 0 for each
    // test, since every test gets a fixture object of its own.
    int counter_ = 0;
};

/* Every case imports into a SQLite file and into a server database with
 * the same commands; the exports must match in every byte but the
 * identities and note ids. */
TEST_F(ServerStoreTest, ImportsGiveTheSameDocumentsInBothStores) {
    dir.write("codes.txt", "HEAD\nhead\nA0  12\nB0  34\nfoot\nHEAD\nhead\nA1  56\nB1  78\nfoot\n");
    dir.write("order.txt", "Order 1\n");
    dir.write("order.col", "Title: UNTIL ''\n");
    dir.write("lines.txt", "3,4\n5,6\n");
    dir.write("lines.col", "Amount: UNTIL ','\nQty: UNTIL ''\n");
    // Decimal comma and thousands point make "1.234,5" the number 1234.5, and DMY makes 12/03 the
    // twelfth of March. The other lines hold the ends of the date range, a negative zero, an empty
    // field, a very large number, and a form feed, quotes and a backslash in a text. \xFC is the
    // ISO-8859-1 byte for ü.
    dir.write("eu.txt", "12/03/1998;1.234,5;M\xFCnchen\n01/01/0001;-0;\n31/12/9999;1e300;a\fb \"q\" \\\n");
    dir.write("eu.col", "Day: UNTIL ';'\nSum: UNTIL ';'\nCity: UNTIL ''\n");
    // The second line holds only the separator, so both of its fields are empty.
    dir.write("times.txt", "10:30;2000-01-01 12:33:54.56\n;\n");
    dir.write("times.col", "Clock: UNTIL ';'\nWhen: UNTIL ''\n");
    dir.write("a.txt", "x1\nx2\n");
    dir.write("b.txt", "y1\n");
    dir.write("one.col", "Value: UNTIL ''\n\nEmpty: UNTIL ''\n");
    using Commands = std::vector<std::vector<std::string>>;
    // The commands of a case run in order against one store, so a later one can build on what an
    // earlier one defined, as the SO form is used by the import after it. They are written without
    // --db, which the loop adds.
    struct Case {
        const char *name;
        Commands commands;
    } cases[] = {
        {"example report",
         {{"import", "--format", Example("sales-report.col"), "--encoding", "windows-1252",
           Example("sales-report.txt")}}},
        {"view and page layout",
         {{"view", "add", "Codes", "--column", "Code:4", "--column", "Qty:4", "--default"},
          {"import", "--view", "--header", "2", "--footer", "1", "--lines-per-page", "5", "codes.txt"}}},
        {"form, responses and recomputation",
         {{"form", "add", "Sales Order|SO", "--field", "Amount:number", "--field", "Qty:number", "--computed",
           "Total=Amount * Qty"},
          {"import", "--format", "order.col", "order.txt"},
          {"import", "--format", "lines.col", "--form", "SO", "--calc", "--response-to", "1", "lines.txt"}}},
        {"conventions, extreme values and odd texts",
         {{"import", "--format", "eu.col", "--encoding", "ISO-8859-1", "--date-order", "DMY", "--decimal",
           ",", "--thousands", ".", "eu.txt"}}},
        {"times", {{"import", "--format", "times.col", "times.txt"}}},
        {"several files and a second import",
         {{"import", "--format", "one.col", "a.txt", "b.txt"}, {"import", "--format", "one.col", "a.txt"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The counter is read here and raised by NewDatabase on the next line, so each case gets a
        // file and a database of its own. Swapping the two lines would still work, but pair other
        // numbers.
        std::string file = dir.file(std::string("case") + std::to_string(counter_) + ".db");
        std::string server = NewDatabase();
        for (const std::string &db : {file, server}) {
            std::remove(dir.file("settings").c_str()); // each store starts from the same settings
            // The arguments are copied for each round, because --db is inserted into them and the
            // second store must start from the command as written.
            for (std::vector<std::string> args : c.commands) {
                // The option goes after the command's words: one for "import", two for "view add"
                // and "form add". {"view", "add", "Codes"} becomes {"view", "add", "--db", db,
                // "Codes"}.
                args.insert(args.begin() + (args[0] == "import" ? 1 : 2), {"--db", db});
                auto r = Run(args);
                ASSERT_EQ(r.exitCode, 0) << db << "\n" << r.err;
            }
        }
        auto fromFile = Normalised(ExportOf(file));
        auto fromServer = Normalised(ExportOf(server));
        // Two empty exports would be equal too, so the comparison below counts only if something
        // was imported.
        EXPECT_FALSE(fromFile.empty());
        EXPECT_EQ(fromFile, fromServer);
    }
}

// Imports the same report into both stores and asks each with its own client, so what is tested is
// the items view as an outside program sees it, without the export command in between.
TEST_F(ServerStoreTest, ItemsViewHasTheColumnsOfTheFileAndAnswersQueries) {
    std::string file = dir.file("sales.db"), server = NewDatabase();
    for (const std::string &db : {file, server}) {
        auto r = Run({"import", "--db", db, "--format", Example("sales-report.col"), "--encoding",
                      "windows-1252", Example("sales-report.txt")});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    auto fileColumns =
        testsupport::RunProgram("/usr/bin/sqlite3", {file, "SELECT name FROM pragma_table_info('items');"});
    auto serverColumns = Psql(server, "SELECT column_name FROM information_schema.columns"
                                      " WHERE table_name = 'items' ORDER BY ordinal_position");
    EXPECT_EQ(fileColumns.out, serverColumns.out);
    // The same questions, in each one's SQL, get the same answers.
    struct Query {
        // Where the answer is null the two stores are compared only with each other. The SQL
        // differs where the dialects do: PostgreSQL rounds to a number of places only for numeric,
        // hence the cast, and joins strings with string_agg where SQLite has group_concat.
        const char *file, *server, *answer;
    } queries[] = {
        {"SELECT count(DISTINCT note_id) FROM items;", "SELECT count(DISTINCT note_id) FROM items", "38\n"},
        {"SELECT round(sum(number), 2) FROM items WHERE name = 'Amount';",
         "SELECT round(sum(number)::numeric, 2) FROM items WHERE name = 'Amount'", "63848.71\n"},
        {"SELECT value FROM items WHERE name = 'Rep' ORDER BY note_id LIMIT 1;",
         "SELECT value FROM items WHERE name = 'Rep' ORDER BY note_id LIMIT 1", "Müller\n"},
        {"SELECT max(value) FROM items WHERE name = 'Sold' AND type_name = 'time';",
         "SELECT max(value) FROM items WHERE name = 'Sold' AND type_name = 'time'", nullptr},
        {"SELECT group_concat(type_name, ',') FROM (SELECT DISTINCT type_name FROM items ORDER BY 1);",
         "SELECT string_agg(DISTINCT type_name, ',' ORDER BY type_name) FROM items", "number,text,time\n"},
    };
    for (const Query &q : queries) {
        auto fromFile = testsupport::RunProgram("/usr/bin/sqlite3", {file, q.file});
        auto fromServer = Psql(server, q.server);
        EXPECT_EQ(fromFile.out, fromServer.out) << q.server << "\n" << fromServer.err;
        if (q.answer) {
            EXPECT_EQ(fromServer.out, q.answer) << q.server;
        }
    }
}

// Each of the three databases is looked at again with psql after the refusal, because an error
// message alone would not show that nothing had been written before it.
TEST_F(ServerStoreTest, ForeignNewerAndMissingDatabasesAreRefusedAndLeftAsTheyWere) {
    dir.write("one.col", "Value: UNTIL ''\n");
    dir.write("a.txt", "x1\n");
    std::string foreign = NewDatabase();
    // One table that is not the program's own is enough to make the database foreign.
    ASSERT_EQ(Psql(foreign, "CREATE TABLE ledger(x integer)").exitCode, 0);
    auto r = Run({"import", "--db", foreign, "--format", "one.col", "a.txt"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(LastLine(r.err).find("tables of another application"), std::string::npos) << r.err;
    // pg_class lists indexes, views and sequences as well as tables, so the single name "ledger"
    // shows that the refused import left no object of any of these kinds in the schema.
    EXPECT_EQ(Psql(foreign, "SELECT string_agg(relname, ',') FROM pg_class WHERE relnamespace = "
                            "'public'::regnamespace")
                  .out,
              "ledger\n");

    std::string newer = NewDatabase();
    // A real import makes the schema first, so that the version number is the only thing wrong
    // with this database.
    ASSERT_EQ(Run({"import", "--db", newer, "--format", "one.col", "a.txt"}).exitCode, 0);
    ASSERT_EQ(Psql(newer, "UPDATE meta SET value = '7' WHERE key = 'schema'").exitCode, 0);
    r = Run({"export", "--jsonl", "--db", newer});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(LastLine(r.err).find("schema version 7 is newer"), std::string::npos) << r.err;
    // Reading was refused above and writing must be too. The two queries after this show that the
    // version was not set back and that the one document of the first import is still alone.
    r = Run({"import", "--db", newer, "--format", "one.col", "a.txt"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(Psql(newer, "SELECT value FROM meta WHERE key = 'schema'").out, "7\n");
    EXPECT_EQ(Psql(newer, "SELECT count(*) FROM documents").out, "1\n");

    std::string empty = NewDatabase();
    r = Run({"export", "--jsonl", "--db", empty});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(LastLine(r.err).find("no document database there yet"), std::string::npos) << r.err;
    EXPECT_EQ(Psql(empty, "SELECT count(*) FROM pg_class WHERE relnamespace = 'public'::regnamespace").out,
              "0\n")
        << "reading creates nothing";
}

TEST_F(ServerStoreTest, PasswordsNeverAppearInMessages) {
    dir.write("one.col", "Value: UNTIL ''\n");
    dir.write("a.txt", "x1\n");
    std::string base = TestServer().address; // postgresql://tabimport@/postgres?host=...
    // The tail with the question mark holds the way to the server. It is joined to a database name
    // that does not exist, so that connecting fails and a message has to be printed.
    std::string host = base.substr(base.find("?host="));
    // The password can stand in two places, before the '@' or as a parameter, and both forms must
    // be hidden. The second address also uses the shorter scheme name.
    const std::string addresses[] = {
        "postgresql://tabimport:s3cr3t@/no_such_db" + host,
        "postgres://tabimport@/no_such_db" + host + "&password=s3cr3t",
    };
    for (const std::string &address : addresses) {
        auto r = Run({"import", "--db", address, "--format", "one.col", "a.txt"});
        EXPECT_EQ(r.exitCode, 1) << address;
        EXPECT_EQ(r.err.find("s3cr3t"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("no_such_db"), std::string::npos) << "the message names the server: " << r.err;
    }
    // Nor in the process list while an import runs.
    std::string db = NewDatabase();
    std::string withPassword = db.substr(0, db.find('@')) + ":s3cr3t" + db.substr(db.find('@'));
    {
        std::ofstream big(dir.file("big.txt"));
        // Enough lines to keep the import running while its command line is read. Once the process
        // has ended there is nothing left to read there.
        for (int i = 0; i < 50000; i++) big << "v" << i << "\n";
    }
    pid_t pid = testsupport::StartProgram(TABIMPORT_PROGRAM,
                                          {"import", "--db", withPassword, "--format", "one.col", "big.txt"},
                                          dir.path(), Env(), dir.file("out"), dir.file("err"));
    std::string cmdline;
    // Just after the start, /proc may still show the test program itself, or the arguments as they
    // were passed. The loop therefore goes on until big.txt is there and the password is not, for
    // at most 500 rounds of 10 ms. If the password stays, the loop runs out and the check after it
    // fails.
    for (int i = 0; i < 500 && (cmdline.find("big.txt") == std::string::npos ||
                                cmdline.find("s3cr3t") != std::string::npos);
         i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        cmdline = testsupport::ReadFileBytes("/proc/" + std::to_string(pid) + "/cmdline");
    }
    // The import is waited for before the command line is judged, so that a failed check does not
    // leave it running. Its exit code shows that hiding the password did not spoil the address it
    // connects with.
    EXPECT_EQ(testsupport::WaitProgram(pid), 0) << testsupport::ReadFileBytes(dir.file("err"));
    EXPECT_EQ(cmdline.find("s3cr3t"), std::string::npos) << cmdline;
    // The mask has to be present as well. An empty command line would also contain no password and
    // would pass the check before this one.
    EXPECT_NE(cmdline.find(":******@"), std::string::npos) << cmdline;
}

TEST_F(ServerStoreTest, ConcurrentImportsLoseAndDuplicateNothingWhileReadersSeeWholeDocuments) {
    // Four files of 4000 lines and the seed make 16001 documents at the end.
    constexpr int kImports = 4, kLines = 4000;
    dir.write("two.col", "Name: UNTIL ','\nValue: UNTIL ''\n");
    std::string db = NewDatabase();
    // The schema first, so that the four start on equal terms.
    dir.write("seed.txt", "seed,0\n");
    ASSERT_EQ(Run({"import", "--db", db, "--format", "two.col", "seed.txt"}).exitCode, 0);
    std::vector<pid_t> pids;
    for (int f = 0; f < kImports; f++) {
        std::ofstream out(dir.file("f" + std::to_string(f) + ".txt"));
        // File and line number are both in the name, as in "f2-17", so a name that occurs twice
        // can only come from a line imported twice.
        for (int i = 0; i < kLines; i++) out << "f" << f << "-" << i << "," << i << "\n";
    }
    // All four are started before any is waited for, otherwise they would run one after another.
    for (int f = 0; f < kImports; f++) {
        std::string name = "f" + std::to_string(f);
        pids.push_back(testsupport::StartProgram(
            TABIMPORT_PROGRAM, {"import", "--db", db, "--format", "two.col", name + ".txt"}, dir.path(),
            Env(), dir.file(name + ".out"), dir.file(name + ".err")));
    }
    // A reader meanwhile: whole documents only, never fewer than before.
    size_t seen = 0;
    // Each export is a look at the store while the writers are at work. The number of documents
    // may stay equal between rounds but not fall, and each document must already have its two
    // items.
    for (int round = 0; round < 3; round++) {
        auto docs = ExportOf(db);
        EXPECT_GE(docs.size(), seen);
        seen = docs.size();
        for (const auto &doc : docs) ASSERT_EQ(doc["items"].size(), 2u) << doc.dump();
    }
    for (int f = 0; f < kImports; f++) {
        std::string name = "f" + std::to_string(f);
        // The imports are checked one by one, each with its own output files, so a count that took
        // in another process's documents would show.
        EXPECT_EQ(testsupport::WaitProgram(pids[f]), 0)
            << testsupport::ReadFileBytes(dir.file(name + ".err"));
        EXPECT_EQ(testsupport::ReadFileBytes(dir.file(name + ".out")),
                  name + ".txt: " + std::to_string(kLines) + " document(s) created\n");
    }
    auto docs = ExportOf(db);
    // The total alone could hide one line lost and another doubled. Together with the distinct
    // names below it shows that each line is there exactly once.
    ASSERT_EQ(docs.size(), size_t{kImports * kLines + 1});
    std::set<std::string> names;
    std::set<int64_t> ids;
    for (const auto &doc : docs) {
        names.insert(Item(doc, "Name")["value"].get<std::string>());
        ids.insert(doc["noteid"].get<int64_t>());
    }
    EXPECT_EQ(names.size(), docs.size()) << "a document imported twice";
    EXPECT_EQ(ids.size(), docs.size());
    // The identities are counted in the database itself, apart from the names and note ids taken
    // from the export. Processes that made the same identity would give a smaller number here.
    EXPECT_EQ(Psql(db, "SELECT count(DISTINCT identity) FROM documents").out,
              std::to_string(docs.size()) + "\n");
}

/* A killed, interrupted or cut-off import keeps what it committed, leaves
 * no document half written, and the next import works. */
TEST_F(ServerStoreTest, StoppedImportsKeepTheirCommitsInBothStores) {
    // Large enough that the import is still busy when it is stopped, soon after 2000 documents. An
    // import that had finished would fail the check that fewer than kLines are stored.
    constexpr int kLines = 100000;
    {
        std::ofstream big(dir.file("big.txt"));
        // The value is three times the line number, which is the factor handed to PrefixOf below.
        for (int i = 0; i < kLines; i++) big << "line " << i << "," << i * 3 << "\n";
    }
    dir.write("big.col", "Name: UNTIL ','\nValue: UNTIL ''\n");
    dir.write("small.txt", "after,1\nafter,2\n");
    enum How { kKill, kInterrupt, kCutConnection };
    struct Case {
        const char *name;
        How how;
        bool server;
    } cases[] = {
        {"kill -9, file", kKill, false},
        {"Ctrl-C, file", kInterrupt, false},
        {"kill -9, server", kKill, true},
        {"Ctrl-C, server", kInterrupt, true},
        {"connection cut, server", kCutConnection, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A file name needs its own step of the counter, while NewDatabase raises it itself. Each
        // case so starts with an empty store.
        std::string db = c.server ? NewDatabase() : dir.file("stopped" + std::to_string(counter_++) + ".db");
        pid_t pid = testsupport::StartProgram(TABIMPORT_PROGRAM,
                                              {"import", "--db", db, "--format", "big.col", "big.txt"},
                                              dir.path(), Env(), dir.file("out"), dir.file("err"));
        // Waits until at least 2000 documents are committed, so that there is something to keep,
        // for at most 1000 rounds with a pause of 10 ms and a query in each. Only committed
        // documents count, as another process asks.
        for (int i = 0; i < 1000 && CountDocuments(db) < 2000; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (c.how == kCutConnection) {
            size_t from = db.find("@/") + 2;
            std::string name = db.substr(from, db.find('?') - from);
            // The session is ended from a connection to another database. The filter on the
            // application name leaves out psql sessions, and the answer 1 shows that the import
            // had exactly one session open and that it was the one cut.
            auto cut =
                Psql(TestServer().address,
                     "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE datname = '" +
                         name + "' AND application_name = 'tabimport'");
            EXPECT_EQ(cut.out, "1\n") << cut.err;
        } else {
            kill(pid, c.how == kKill ? SIGKILL : SIGINT);
        }
        int exitCode = testsupport::WaitProgram(pid);
        std::string err = testsupport::ReadFileBytes(dir.file("err"));
        if (c.how == kKill) {
            // A process ended by a signal is reported as 128 plus its number, the way a shell does
            // it, so SIGKILL gives 137. The other two cases must end by themselves with 1.
            EXPECT_EQ(exitCode, 128 + SIGKILL);
        } else {
            EXPECT_EQ(exitCode, 1) << err;
            // An interrupt has to be named as such, and a lost connection has to show the server's
            // address. The test looks for the part "tabimport@/", which is the same for every
            // database.
            EXPECT_NE(LastLine(err).find(c.how == kInterrupt ? "Interrupted" : "tabimport@/"),
                      std::string::npos)
                << err;
        }
        auto [documents, whole] = PrefixOf(db, 3);
        // The two bounds show that the stop really came in the middle, after the first commit and
        // before the last line. Without them a stop that came too early or too late would pass
        // unnoticed.
        EXPECT_GT(documents, 0);
        EXPECT_LT(documents, kLines);
        EXPECT_EQ(whole, documents) << "the documents are the file's first lines, whole";
        // A process killed by SIGKILL cannot print anything more. The other two report a count,
        // and it must be what was committed, not what was read or sent.
        if (c.how != kKill) {
            EXPECT_EQ(PrintedCount(testsupport::ReadFileBytes(dir.file("out"))), documents)
                << "the count printed is what the store holds";
        }
        if (!c.server) {
            auto integrity = testsupport::RunProgram("/usr/bin/sqlite3", {db, "PRAGMA integrity_check;"});
            EXPECT_EQ(integrity.out, "ok\n");
        }
        // Nothing is repaired or removed first: the next import has to cope with the store as the
        // stop left it. small.txt has two lines, hence documents + 2.
        auto again = Run({"import", "--db", db, "--format", "big.col", "small.txt"});
        EXPECT_EQ(again.exitCode, 0) << again.err;
        EXPECT_EQ(CountDocuments(db), documents + 2);
    }
}

/* An import into a server database killed at random moments, with the
 * default commit interval and with 0, while a reader looks: the reader
 * and the database after each kill see whole documents of the first
 * lines of the file, in order (kill_fixture.h). The kills come later
 * than in a file: connecting and making the tables take a while on a
 * loaded machine. */
class ServerKillTest : public KillImportTest {
protected:
    void SetUp() override {
        // The server is checked first. When it is missing the assertion returns at once, and the
        // set-up of the base class does not run.
        ASSERT_TRUE(TestServer().ok) << "the test server is not running: " << TABIMPORT_PG_STATE;
        KillImportTest::SetUp();
    }

    // Answers for a server database what the base class asks about a store: the Name of each
    // document and its number of items, in the order of the note ids. The whole flag says whether
    // the answer can be relied on.
    Stored StoredNames(const std::string &address) override {
        Stored stored;
        auto r = Psql(address, "SELECT max(CASE WHEN name = 'Name' THEN value END), count(*) FROM items"
                               " GROUP BY note_id ORDER BY note_id");
        if (r.exitCode != 0) {
            /* Before the import has made the tables, no documents. */
            stored.whole = r.err.find("\"items\" does not exist") != std::string::npos;
            EXPECT_TRUE(stored.whole) << r.err;
            return stored;
        }
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);) {
            // The last bar is the separator. The count after it has none, while a name could
            // contain one.
            size_t bar = line.rfind('|');
            // A row without a bar cannot be read, so the names found so far are returned without
            // setting the flag to true.
            if (bar == std::string::npos) return stored;
            stored.names.push_back(line.substr(0, bar));
            stored.itemCounts.push_back(std::stoi(line.substr(bar + 1)));
        }
        stored.whole = true;
        return stored;
    }
};

TEST_F(ServerKillTest, AKilledImportLeavesTheFirstLinesWhole) {
    dir.write("small.txt", "after,1,x\n");
    std::mt19937 random(std::random_device{}());
    // 10 and 0 are passed as the commit interval. The database name contains it too, so the rounds
    // do not meet in one database.
    for (const char *interval : {"10", "0"}) {
        size_t most = 0;
        for (int kill = 0; kill < 2; kill++) {
            std::string db = CreateDatabase("kill_" + std::to_string(getpid()) + "_" + interval + "_" +
                                            std::to_string(kill));
            // The documents found after the kill are returned as a number. It is not known
            // beforehand, as the moment of the kill is random, so the checks below are built on
            // it.
            size_t stored = ImportAndKill(db, interval, std::chrono::milliseconds(1200), random);
            auto again = Run({"import", "--db", db, "--format", "large.col", "small.txt"});
            EXPECT_EQ(again.exitCode, 0) << "the next import works: " << again.err;
            // small.txt has one line, so exactly one document must have been added to those that
            // survived the kill.
            EXPECT_EQ(Psql(db, "SELECT count(*) FROM documents").out, std::to_string(stored + 1) + "\n");
            // One kill may come before the first commit and find nothing stored. Only when that
            // happens to both kills of an interval has the test shown nothing, and the check after
            // the loop fails.
            most = std::max(most, stored);
            // The helpers record failures without stopping this test, so it ends here by itself.
            // Further rounds would only bury the first message.
            if (::testing::Test::HasFailure()) return;
        }
        EXPECT_GT(most, 0u) << "every kill came before the first commit";
    }
}

/* -j N: the files in N processes, their counts in file order, in either
 * store; a failing file stops the rest and is named on the last line. */
TEST_F(ServerStoreTest, CheckDataRunsAgainstEitherStoreAndSavesNothing) {
    dir.write("two.col", "Name: UNTIL ','\nValue: UNTIL ''\n");
    dir.write("two.txt", "a,1\nb,2\n");
    for (const std::string &db : {dir.file("preview.db"), NewDatabase()}) {
        SCOPED_TRACE(db);
        ASSERT_EQ(Run({"import", "--db", db, "--format", "two.col", "two.txt"}).exitCode, 0);
        bool server = db.rfind("postgres", 0) == 0;
        // PostgreSQL does not give back sequence numbers when a transaction is rolled back. A
        // preview that saved documents and then rolled back would leave the same two documents but
        // a higher last_value, and only this comparison would show it.
        std::string before = server ? Psql(db, "SELECT last_value FROM note_ids").out : "";
        auto r = Run({"check", "two.col", "--data", "two.txt", "--db", db});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find("document"), std::string::npos) << r.out;
        // The two documents are those of the import above. The same file was given to the preview,
        // so one that saved would give four.
        EXPECT_EQ(ExportOf(db).size(), 2u) << "the preview saved nothing";
        if (server) {
            EXPECT_EQ(Psql(db, "SELECT last_value FROM note_ids").out, before) << "no note id was taken";
        }
    }
    // The preview really opens the database it is given.
    auto bad = Run({"check", "two.col", "--data", "two.txt", "--db", dir.path()});
    // A directory cannot be opened as a database, so the failure proves that the --db argument is
    // used by the check command and not just accepted.
    EXPECT_EQ(bad.exitCode, 1) << bad.err;
    EXPECT_NE(bad.err.find("is a directory"), std::string::npos) << bad.err;
}

TEST_F(ServerStoreTest, ParallelImportsCountInFileOrderAndStopAtAFailure) {
    dir.write("two.col", "Name: UNTIL ','\nValue: UNTIL ''\n");
    std::vector<std::string> files;
    std::string expected;
    // The files grow from 1 to 701, 1401, 2101 and 2801 lines, so processes running side by side
    // have different amounts of work. Each count is different as well, which shows a count printed
    // for the wrong file.
    for (int f = 0; f < 5; f++) {
        std::string name = "p" + std::to_string(f) + ".txt", text;
        for (int i = 0; i <= f * 700; i++)
            text += "p" + std::to_string(f) + "-" + std::to_string(i) + "," + std::to_string(i) + "\n";
        dir.write(name, text);
        files.push_back(name);
        expected += name + ": " + std::to_string(f * 700 + 1) + " document(s) created\n";
    }
    for (const std::string &db : {dir.file("parallel.db"), NewDatabase()}) {
        SCOPED_TRACE(db);
        std::vector<std::string> args = {"import", "-j", "3", "--db", db, "--format", "two.col"};
        args.insert(args.end(), files.begin(), files.end());
        auto r = Run(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // Compared as one text, so the order of the lines matters: they must follow the command
        // line, not the order in which the processes finish.
        EXPECT_EQ(r.out, expected);
        auto docs = ExportOf(db);
        std::set<std::string> names;
        for (const auto &doc : docs) names.insert(Item(doc, "Name")["value"].get<std::string>());
        // Five files with one line each and 700 times 0 + 1 + 2 + 3 + 4 more make 7005.
        EXPECT_EQ(docs.size(), size_t{5 + 700 * 10});
        EXPECT_EQ(names.size(), docs.size());

        // The missing file comes second of five, with two processes. p2 and p3 are not checked, as
        // they may or may not have been started by the time the failure is known, but p4 must not
        // have been.
        auto failed = Run({"import", "--jobs", "2", "--db", db, "--format", "two.col", "p1.txt",
                           "missing.txt", "p2.txt", "p3.txt", "p4.txt"});
        EXPECT_EQ(failed.exitCode, 1);
        EXPECT_NE(LastLine(failed.err).find("missing.txt: File not found"), std::string::npos) << failed.err;
        EXPECT_EQ(failed.out.find("p4.txt"), std::string::npos) << "no file is started after the failure";
        // Searching backwards from position 0 can only match at the very start, so this says that
        // the output begins with the file before the failure. Its documents were imported and stay
        // reported.
        EXPECT_EQ(failed.out.rfind("p1.txt: ", 0), 0u) << failed.out;
    }
}

namespace {

// An item as plain bytes, with no meaning given to the value. Comparing two of them therefore
// tests storage and not the reading of numbers or dates.
struct RawItem {
    std::string name;
    uint16_t type, flags;
    std::string value;
};

// The length is given and not found by searching for a zero byte, so values with zero bytes inside
// are kept whole. Double and Time use it to get the bytes of a number as they lie in memory.
std::string Bytes(const void *p, size_t n) { return std::string(static_cast<const char *>(p), n); }
std::string Double(double d) { return Bytes(&d, 8); }
std::string Time(uint32_t day, uint32_t hundredths) { return Bytes(&day, 4) + Bytes(&hundredths, 4); }

/* Items whose bytes have no natural form in either store, beside ones
 * that do: each must come back exactly. */
std::vector<RawItem> OddItems() {
    // Literals with a zero byte are given a length, since a string built from the literal alone
    // would end at that byte. The second Text item tests that equal names stay apart and in order,
    // and Short is a number of three bytes where a double has eight.
    std::vector<RawItem> items = {
        {"Text", ITEM_TEXT, 0, "plain"},
        {"Zero", ITEM_TEXT, 0, std::string("a\0b", 3)},
        {"Latin1", ITEM_TEXT, 2, "M\xFCnchen"},
        {std::string("N\xFF", 2), ITEM_TEXT, 0, "name not UTF-8"},
        {"", ITEM_TEXT, 0, "empty name"},
        {"Text", ITEM_TEXT, 0, "duplicate name"},
        {"Nan", ITEM_NUMBER, 0, Double(std::nan(""))},
        {"MinusZero", ITEM_NUMBER, 0, Double(-0.0)},
        {"Inf", ITEM_NUMBER, 0, Double(HUGE_VAL)},
        {"Short", ITEM_NUMBER, 0, "abc"},
        {"Pi", ITEM_NUMBER, 0, Double(3.141592653589793)},
        {"Neither", ITEM_TIME, 0, Time(0xFFFFFFFFu, 0xFFFFFFFFu)},
        {"Day", ITEM_TIME, 0, Time(2451545, 0xFFFFFFFFu)},
        {"Refs", ITEM_REFLIST, 0, std::string("\x01\x00", 2) + std::string(16, '\x7F')},
        {"BadRefs", ITEM_REFLIST, 0, std::string("\x05\x00", 2)},
        {"Other", 0x0777, 9, std::string("\x00\x01\x02", 3)},
    };
    // Thirty ordinary items bring the document to 46, so the odd ones are also tested as part of a
    // longer list.
    for (int i = 0; i < 30; i++)
        items.push_back({"More" + std::to_string(i), ITEM_TEXT, 0, std::to_string(i)});
    return items;
}

// Reads a document item by item, in stored order. Name and value are copied by their lengths into
// strings before the document is closed, so the result does not depend on pointers handed out by
// an open document.
std::vector<RawItem> ReadBack(DbHandle db, uint32_t noteId) {
    DocHandle doc = 0;
    std::vector<RawItem> items;
    EXPECT_EQ(DocOpen(db, noteId, &doc), 0);
    for (uint16_t i = 0; i < DocItemCount(doc); i++) {
        const char *name;
        uint16_t nameLength, type, flags;
        const void *value;
        uint32_t valueLength;
        EXPECT_EQ(DocGetItem(doc, i, &name, &nameLength, &type, &flags, &value, &valueLength), 0);
        items.push_back({std::string(name, nameLength), type, flags, Bytes(value, valueLength)});
    }
    DocClose(doc);
    return items;
}

// Compares bytes, which is what makes the odd numbers testable: as doubles, a NaN would differ
// from itself and a negative zero would equal zero. Comparing two vectors of items uses this
// operator for each pair.
bool operator==(const RawItem &a, const RawItem &b) {
    return a.name == b.name && a.type == b.type && a.flags == b.flags && a.value == b.value;
}

} // namespace

/* Through the host services: every byte of odd items survives, the
 * tenth save commits the nine before it, and a rewrite keeps its note id. */
TEST_F(ServerStoreTest, EveryByteSurvivesAndTheTenthSaveCommits) {
    std::string address = NewDatabase();
    for (const std::string &path : {dir.file("odd.db"), address}) {
        SCOPED_TRACE(path);
        // Two handles on one store: db writes, and reader is opened after the commit to look from
        // outside.
        DbHandle db = 0, reader = 0;
        ASSERT_EQ(DbOpen(path.c_str(), DB_OPEN_CREATE, &db), 0);
        std::vector<uint32_t> ids;
        for (int n = 0; n < 10; n++) {
            DocHandle doc = 0;
            ASSERT_EQ(DocCreate(db, &doc), 0);
            for (const RawItem &item : OddItems())
                ASSERT_EQ(DocAppendItem(doc, item.flags, item.name.data(),
                                        static_cast<uint16_t>(item.name.size()), item.type, item.value.data(),
                                        static_cast<uint32_t>(item.value.size())),
                          0);
            // The first nine saves ask for no commit and the tenth does not, so that one request
            // has to settle all ten.
            ASSERT_EQ(DocUpdate(doc, n < 9 ? DOC_UPDATE_NOCOMMIT : 0), 0);
            ids.push_back(DocNoteId(doc));
            DocClose(doc);
            if (n == 8) {
                // Starts at 1 so that a call which succeeds without setting the count is noticed.
                // After the ninth save nothing may be counted as created, because nothing is
                // committed.
                uint64_t created = 1;
                ASSERT_EQ(DbCreatedCount(db, &created), 0);
                EXPECT_EQ(created, 0u) << "nine saves without commit";
            }
        }
        ASSERT_EQ(DbCommit(db), 0);
        ASSERT_EQ(DbOpen(path.c_str(), DB_OPEN_READONLY, &reader), 0);
        // Room for 32 ids where ten are expected, so documents too many would show in the
        // comparison instead of being cut off.
        uint32_t listed[32], count = 0;
        ASSERT_EQ(DbListNoteIds(reader, 0, 0, listed, 32, &count), 0);
        EXPECT_EQ(std::vector<uint32_t>(listed, listed + count), ids) << "another connection sees all ten";
        // The fourth document was saved without a commit of its own, so reading it here also shows
        // that the later commit took its items along, and not just its id.
        EXPECT_TRUE(ReadBack(reader, ids[3]) == OddItems());

        // A rewrite through DocOpen: same note id, sequence + 1.
        DocHandle doc = 0;
        ASSERT_EQ(DocOpen(db, ids[0], &doc), 0);
        // The numbers 4 and 7 are the lengths of "Text" and "changed". The list has two items
        // called Text, and the checks below want the first one changed and the number of items the
        // same.
        ASSERT_EQ(DocReplaceItem(doc, 0, "Text", 4, ITEM_TEXT, "changed", 7), 0);
        ASSERT_EQ(DocUpdate(doc, 0), 0);
        EXPECT_EQ(DocNoteId(doc), ids[0]);
        DocClose(doc);
        ASSERT_EQ(DbClose(db), 0);
        // The reader was opened before the rewrite and must still see the new value. db is closed
        // by then, so nothing can come from its handle.
        std::vector<RawItem> changed = ReadBack(reader, ids[0]);
        ASSERT_EQ(changed.size(), OddItems().size());
        EXPECT_EQ(changed[0].value, "changed");
        uint8_t identity[DOC_IDENTITY_RECORD_SIZE];
        ASSERT_EQ(DbGetDocumentIdentity(reader, ids[0], identity, nullptr, nullptr), 0);
        uint32_t sequence;
        // The sequence is taken from byte 24 of the record by copying, since a byte array need not
        // be aligned for a 32-bit read. The first save gave 1 and the rewrite must make it 2.
        std::memcpy(&sequence, identity + 24, 4);
        EXPECT_EQ(sequence, 2u);
        ASSERT_EQ(DbClose(reader), 0);
    }
}

/* The server stopped in the middle of an import (a server of this test's
 * own, so that the others keep theirs), the way an administrator stops it
 * (fast: the sessions end, the server writes a checkpoint) and the way a
 * crash does (immediate: the processes die, the next start recovers from
 * the WAL): the import stops with a message naming it, and once the
 * server is back every document the import said it created is there,
 * whole, in order, and the next import works. */
TEST_F(ServerStoreTest, AServerStoppedMidImportKeepsEveryDocumentItCounted) {
    const std::string script = std::string(TABIMPORT_SOURCE_DIR) + "/scripts/pg_test_server.sh";
    // The state files lie in the test's own directory, so this server's address does not mix with
    // that of the shared one.
    const std::string state = dir.file("own-server");
    // Output to files: the server keeps any pipe it inherits open.
    auto server = [&](const char *action) {
        // Runs one action of the script and waits for it, so when the call returns the action is
        // over. The exit code and the error text are handed back for the checks, while the
        // standard output stays in its file.
        pid_t pid = testsupport::StartProgram("/bin/bash", {script, action, state}, dir.path(), {},
                                              dir.file("server.out"), dir.file("server.err"));
        testsupport::ProgramResult r;
        r.exitCode = testsupport::WaitProgram(pid);
        r.err = testsupport::ReadFileBytes(dir.file("server.err"));
        return r;
    };
    // Stops the server when the test ends, also when an assertion leaves it early. The guard is
    // made before the start, so a start that fails halfway is cleaned up too, and after the lambda
    // and the paths, which are destroyed later and so are still there when it runs.
    struct Stop {
        std::function<void()> stop;
        ~Stop() { stop(); }
    } guard{[&] { server("stop"); }};
    auto started = server("start");
    ASSERT_EQ(started.exitCode, 0) << started.err;
    std::string address = Trimmed(testsupport::ReadFileBytes(state + ".address"));
    constexpr int kLines = 200000;
    {
        std::ofstream big(dir.file("big.txt"));
        // The value equals the line number, so PrefixOf is asked with factor 1 below.
        for (int i = 0; i < kLines; i++) big << "line " << i << "," << i << "\n";
    }
    dir.write("big.col", "Name: UNTIL ','\nValue: UNTIL ''\n");
    dir.write("small.txt", "after,1\n");
    for (const char *how : {"pause", "crash"}) {
        SCOPED_TRACE(how);
        std::string name = std::string("stopped_") + how;
        // NewDatabase would use the shared server, so the database is made here by hand, and its
        // address by the same exchange of names as in CreateDatabase. Each round has its own, as
        // both use one server.
        ASSERT_EQ(Psql(address, "CREATE DATABASE " + name).exitCode, 0);
        std::string db = address.substr(0, address.find("/postgres?")) + "/" + name +
                         address.substr(address.find("/postgres?") + 9);
        pid_t pid = testsupport::StartProgram(
            TABIMPORT_PROGRAM, {"import", "--db", db, "--format", "big.col", "big.txt"}, dir.path(), Env(),
            dir.file("out"), dir.file("err"));
        // The server is stopped only after documents have been committed, otherwise there would be
        // nothing that could get lost.
        for (int i = 0; i < 1000 && CountDocuments(db) < 2000; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        auto stopped = server(how);
        EXPECT_EQ(stopped.exitCode, 0) << stopped.err;
        int exitCode = testsupport::WaitProgram(pid);
        std::string err = testsupport::ReadFileBytes(dir.file("err"));
        EXPECT_EQ(exitCode, 1) << err;
        EXPECT_NE(LastLine(err).find("postgresql://tabimport@/" + name), std::string::npos) << err;
        int64_t printed = PrintedCount(testsupport::ReadFileBytes(dir.file("out")));
        // The database can only be asked again once the server is back. The import has been waited
        // for before this, so it cannot connect to the resumed server and go on.
        auto resumed = server("resume");
        ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
        auto [documents, whole] = PrefixOf(db, 1);
        EXPECT_GT(printed, 0);
        // More documents than counted are allowed. A commit can be finished on the server while
        // its answer is lost with the connection, and the import cannot count what it was not told
        // of. Fewer would mean that a confirmed commit is gone.
        EXPECT_GE(documents, printed) << "a document the import counted is gone";
        EXPECT_LT(documents, kLines);
        EXPECT_EQ(whole, documents) << "the documents are the file's first lines, whole";
        auto again = Run({"import", "--db", db, "--format", "big.col", "small.txt"});
        EXPECT_EQ(again.exitCode, 0) << again.err;
        EXPECT_EQ(CountDocuments(db), documents + 1);
    }
}

/* ---- The new commands on the server: one row per fault ------------------ */

class ServerStoreRows;

namespace {

// One row is one test. The name becomes part of the test's name, the fault is shown when the test
// fails, and the check is given the fixture, whose class is declared above because the two refer
// to each other.
struct ServerRow {
    const char *name;  /* the test's name */
    const char *fault; /* what went wrong before */
    void (*check)(ServerStoreRows &t);
};

} // namespace

// The checks are free functions and cannot reach protected members of the fixture. The using
// declarations make public just the helpers they need, and a new check that needs another one has
// to add it here.
class ServerStoreRows : public ServerStoreTest, public ::testing::WithParamInterface<ServerRow> {
public:
    using ServerStoreTest::dir;
    using ServerStoreTest::Env;
    using ServerStoreTest::ExportOf;
    using ServerStoreTest::Item;
    using ServerStoreTest::LastLine;
    using ServerStoreTest::NewDatabase;
    using ServerStoreTest::Psql;
    using ServerStoreTest::Run;
};

namespace {

/* A format file of n one-character fields named by prefix and number,
 * and a data file of lines lines of n characters. */
void WideLayout(ServerStoreRows &t, const std::string &prefix, int fields, int lines) {
    // Every line of the data file is the same: field i holds the letter at i modulo 26, so field 0
    // is 'a' and field 27 is 'b'. A test can work out what any field must contain. The prefix also
    // names the two files.
    std::string layout, line;
    for (int i = 0; i < fields; i++) {
        layout += prefix + std::to_string(i) + ": WIDTH 1\n";
        line += static_cast<char>('a' + i % 26);
    }
    t.dir.write(prefix + ".col", layout);
    std::string text;
    for (int i = 0; i < lines; i++) text += line + "\n";
    t.dir.write(prefix + ".txt", text);
}

/* Names of 120 random letters do not compress: a few of them make a
 * signature larger than an index takes, as 900 items do. */
std::string RandomName(unsigned &seed) {
    std::string name;
    // The seed is passed by reference and moves on with every letter, so the next call gives
    // another name. Unsigned arithmetic wraps on overflow by definition, so the same start gives
    // the same names in every run.
    for (int i = 0; i < 120; i++) name += static_cast<char>('a' + (seed = seed * 1103515245u + 12345u) % 26);
    return name;
}

void LargeShapesAreSaved(ServerStoreRows &t) {
    WideLayout(t, "wide", 900, 3);
    unsigned seed = 7;
    std::string layout;
    // Sixty names of 120 letters make 7200 characters of names alone, for a document of only 60
    // items.
    for (int i = 0; i < 60; i++) layout += RandomName(seed) + ": WIDTH 1\n";
    t.dir.write("names.col", layout);
    t.dir.write("names.txt", std::string(60, 'x') + "\n");
    std::string db = t.NewDatabase();
    // The first layout comes again at the end, after another shape has been stored, so that it has
    // to be found and not just remembered. Each import is a new process.
    for (const char *name : {"wide", "names", "wide"}) {
        SCOPED_TRACE(name);
        auto r =
            t.Run({"import", "--db", db, "--format", std::string(name) + ".col", std::string(name) + ".txt"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
    }
    EXPECT_EQ(t.Psql(db, "SELECT count(*) FROM shapes").out, "2\n") << "the second import reuses its shape";
    auto docs = t.ExportOf(db);
    // Three lines of wide, one of names and three of wide again make seven documents.
    ASSERT_EQ(docs.size(), 7u);
    // The last document belongs to the import that reused the stored shape, so its items show that
    // the shape fits. Field 899 must hold the letter at 899 modulo 26, which is 15, a 'p'.
    EXPECT_EQ(docs[6]["items"].size(), 900u);
    EXPECT_EQ(docs[6]["items"][899]["value"], std::string(1, static_cast<char>('a' + 899 % 26)));
}

/* A database made before the hash index: read as it is, changed by the
 * first import, which finds the shapes already there. */
void VersionOneDatabaseKeepsWorking(ServerStoreRows &t) {
    t.dir.write("one.col", "Value: UNTIL ''\n");
    t.dir.write("a.txt", "x1\nx2\n");
    WideLayout(t, "wide", 900, 1);
    std::string db = t.NewDatabase();
    ASSERT_EQ(t.Run({"import", "--db", db, "--format", "one.col", "a.txt"}).exitCode, 0);
    // Turns a database of the present schema back into one of version 1: the hash index goes, the
    // unique constraint on the whole signature returns, and the version number is set to match.
    auto old = t.Psql(db, "DROP INDEX shapes_by_signature_hash;"
                          "ALTER TABLE shapes ADD CONSTRAINT shapes_signature_key UNIQUE (signature);"
                          "UPDATE meta SET value = '1' WHERE key = 'schema'");
    ASSERT_EQ(old.exitCode, 0) << old.err;
    // Reading must work on the old schema as it stands. The version is asked afterwards, as an
    // upgrade done while reading would have changed it.
    EXPECT_EQ(t.ExportOf(db).size(), 2u);
    EXPECT_EQ(t.Psql(db, "SELECT value FROM meta WHERE key = 'schema'").out, "1\n")
        << "reading changes nothing";
    auto r = t.Run({"import", "--db", db, "--format", "one.col", "a.txt"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(t.Psql(db, "SELECT value FROM meta WHERE key = 'schema'").out, "2\n");
    // The first import stored this shape under the old constraint. If the second did not recognise
    // it there would be two.
    EXPECT_EQ(t.Psql(db, "SELECT count(*) FROM shapes").out, "1\n") << "the old shape is found by its hash";
    // A signature of 900 items is too long for the unique constraint put back above, so this
    // import can only succeed if the upgrade removed it. One document is added to the two and two
    // before it, which makes five.
    r = t.Run({"import", "--db", db, "--format", "wide.col", "wide.txt"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(t.ExportOf(db).size(), 5u);
}

/* A trigger refuses the documents after the first 2500: the commit that
 * holds the first of them fails, and the lines of the saves it lost (and
 * of those after it) are counted and reported, so that counts, report and
 * documents add up to the lines read. With a commit at every request
 * (interval 0) exactly the 2500 before stay; with the default interval
 * the commits are larger, found failed a few saves later, and the count
 * is what the server holds. */
void LostSavesAreCountedAndReported(ServerStoreRows &t) {
    t.dir.write("two.col", "Name: UNTIL ','\nValue: UNTIL ''\n");
    std::string text;
    for (int i = 1; i <= 5000; i++) text += "n" + std::to_string(i) + "," + std::to_string(i) + "\n";
    t.dir.write("five.txt", text);
    t.dir.write("empty.txt", "");
    for (const char *interval : {"0", "10"}) {
        SCOPED_TRACE(std::string("--commit-interval ") + interval);
        std::string db = t.NewDatabase();
        // Importing an empty file makes the tables without storing a document. The trigger needs
        // the documents table to exist.
        ASSERT_EQ(t.Run({"import", "--db", db, "--format", "two.col", "empty.txt"}).exitCode, 0);
        // An exception in the trigger fails the insert and with it the whole transaction, so
        // documents up to 2500 are lost too when they share a commit with number 2501.
        auto trigger = t.Psql(db, "CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS"
                                  " $$BEGIN RAISE EXCEPTION 'refused by the test'; END$$;"
                                  "CREATE TRIGGER refuse BEFORE INSERT ON documents FOR EACH ROW"
                                  " WHEN (NEW.note_id > 2500) EXECUTE FUNCTION refuse()");
        ASSERT_EQ(trigger.exitCode, 0) << trigger.err;
        auto r = t.Run({"import", "--db", db, "--format", "two.col", "--commit-interval", interval, "--report",
                        "report.jsonl", "five.txt"});
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(t.LastLine(r.err).find("refused by the test"), std::string::npos) << r.err;
        // The server is asked for the number of documents, and the program's count, summary and
        // report are all measured against it.
        int64_t held = std::stoll(t.Psql(db, "SELECT count(*) FROM documents").out);
        EXPECT_GT(held, 0);
        EXPECT_LE(held, 2500);
        // With interval 0 no accepted document shares a commit with a refused one, so the number
        // is exact. With the longer interval it depends on where the commits fell, so only the
        // bounds hold.
        if (std::string(interval) == "0") {
            EXPECT_EQ(held, 2500);
        }
        EXPECT_EQ(r.out, "five.txt: " + std::to_string(held) + " document(s) created\n");
        // The summary's parts add up to the lines read.
        std::string summary = r.err.substr(r.err.find("five.txt: "));
        summary = summary.substr(0, summary.find('\n'));
        unsigned read = 0, documents = 0, lost = 0, stopped = 0;
        // The zeros are part of the pattern. If the summary gave another number for headers,
        // blanks or lines not selected, the scan would stop there and return fewer than four
        // values.
        ASSERT_EQ(std::sscanf(summary.c_str(),
                              "five.txt: %u line(s) read: 0 page header, 0 page footer, 0 blank, 0 not selected, "
                              "%u document(s), %u lost when a commit failed, stopped on line %u",
                              &read, &documents, &lost, &stopped),
                  4)
            << summary;
        EXPECT_GT(lost, 0u);
        EXPECT_EQ(documents, static_cast<unsigned>(held));
        // The one added is the line the import stopped on, which is neither stored nor lost. For
        // example, 2500 documents and 12 lost lines go with 2513 lines read.
        EXPECT_EQ(documents + lost + 1, read) << summary;
        // Every line read is a document or a line of the report, once.
        std::set<unsigned> lines;
        // Takes the line number back out of each stored name by dropping the 'n'. The report's
        // lines are then added to the same set.
        for (const auto &doc : t.ExportOf(db))
            lines.insert(
                static_cast<unsigned>(std::stoul(t.Item(doc, "Name")["value"].get<std::string>().substr(1))));
        std::istringstream report(testsupport::ReadFileBytes(t.dir.file("report.jsonl")));
        unsigned reportedLost = 0;
        for (std::string line; std::getline(report, line);) {
            auto entry = nlohmann::json::parse(line);
            EXPECT_FALSE(entry["document"].get<bool>()) << line;
            // Inserting fails when the number is already in the set, so a line that is both stored
            // and reported, or reported twice, is caught here with its text.
            EXPECT_TRUE(lines.insert(entry["line"].get<unsigned>()).second) << line;
            reportedLost += entry["reason"] == "lost" ? 1 : 0;
        }
        EXPECT_EQ(reportedLost, lost);
        // As many different numbers as lines read, and the largest equal to that count: with lines
        // numbered from 1 this leaves no gap, so every line is accounted for.
        EXPECT_EQ(lines.size(), read);
        EXPECT_EQ(*lines.rbegin(), read);
    }
}

/* The session keeps the server's synchronous_commit, which a trigger of
 * the test reads while the documents go in; the address's options ask
 * for less. */
void CommitsAreAsDurableAsTheServerSays(ServerStoreRows &t) {
    t.dir.write("one.col", "Value: UNTIL ''\n");
    t.dir.write("a.txt", "x1\nx2\n");
    t.dir.write("empty.txt", "");
    std::string db = t.NewDatabase();
    // The empty import makes the documents table, to which the trigger is then attached. It stores
    // nothing, so the trigger sees only the imports below.
    ASSERT_EQ(t.Run({"import", "--db", db, "--format", "one.col", "empty.txt"}).exitCode, 0);
    // The trigger runs inside the importing session, so current_setting gives that session's
    // value. Asking from psql would only show the setting of psql's own session. It writes to a
    // table, which the test can read afterwards.
    auto trigger = t.Psql(db, "CREATE TABLE seen(setting text);"
                              "CREATE FUNCTION note() RETURNS trigger LANGUAGE plpgsql AS"
                              " $$BEGIN INSERT INTO seen VALUES (current_setting('synchronous_commit'));"
                              " RETURN NULL; END$$;"
                              "CREATE TRIGGER note AFTER INSERT ON documents FOR EACH STATEMENT"
                              " EXECUTE FUNCTION note()");
    ASSERT_EQ(trigger.exitCode, 0) << trigger.err;
    struct Case {
        std::string address, seen;
    } cases[] = {
        {db, "on"},
        {db + "&options=-csynchronous_commit%3Doff", "off"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address);
        // Empties the table between the cases, so that a value noted by the first cannot appear in
        // the answer of the second.
        ASSERT_EQ(t.Psql(db, "TRUNCATE seen").exitCode, 0);
        auto r = t.Run({"import", "--db", c.address, "--format", "one.col", "a.txt"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // DISTINCT gives one line only if the setting was the same at every noted insert. An
        // import that changed it on the way would give two.
        EXPECT_EQ(t.Psql(db, "SELECT DISTINCT setting FROM seen").out, c.seen + "\n");
    }
}

// A row added here is a new test without further code. Its name must be unique and consist of
// letters, digits and underscores, as the test framework demands of names for parameters.
const ServerRow kServerRows[] = {
    {"Item08_LargeShapesAreSaved",
     "a shape of 900 items or a few long names: \"index row size ... exceeds btree maximum\"",
     LargeShapesAreSaved},
    {"Item08_VersionOneDatabaseKeepsWorking", "a database of the old schema must read and write as before",
     VersionOneDatabaseKeepsWorking},
    {"Item08_LostSavesAreCountedAndReported",
     "the lines a failed commit lost were in neither the report nor the counts",
     LostSavesAreCountedAndReported},
    {"CommitsAreAsDurableAsTheServerSays",
     "the session turned synchronous_commit off: a server crash lost documents counted as created",
     CommitsAreAsDurableAsTheServerSays},
};

// The test framework finds this function by the type of its argument and uses it to print a
// parameter. Without it the row would be shown as raw bytes, which are pointers and tell nothing.
void PrintTo(const ServerRow &row, std::ostream *os) { *os << row.name; }

} // namespace

TEST_P(ServerStoreRows, Holds) {
    // The trace puts the row's fault beside any failure inside the check, including those in
    // helpers such as WideLayout, so the message says what has come back.
    SCOPED_TRACE(GetParam().fault);
    GetParam().check(*this);
}

// The function at the end names each test after its row instead of its number, as in
// Items/ServerStoreRows.Holds/CommitsAreAsDurableAsTheServerSays. A single test can so be picked
// by name, and its name does not change when rows are added before it.
INSTANTIATE_TEST_SUITE_P(Items, ServerStoreRows, ::testing::ValuesIn(kServerRows),
                         [](const ::testing::TestParamInfo<ServerRow> &row) {
                             return std::string(row.param.name);
                         });
