/*
 * fault_sweep_test.cpp - a small paginated import run once for every
 * host service call it makes, with call k failing for each k in turn;
 * and once for every call it makes of the store's backend (open, saves,
 * commits, close), on the SQLite file and on the server store, with call
 * k failing once or from then on. After every run: the run ended with
 * the failure's status (or went on, having recovered, with every
 * document saved), no block is held, the database passes its integrity
 * check and holds only whole documents, and a second import into it
 * works. The same for a report as printed: records of two lines whose
 * documents wait for their group's footer.
 *
 * The server store's runs use the throwaway server of
 * scripts/pg_test_server.sh, whose address is in TABIMPORT_PG_STATE.address.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/module_state_access.h"
#include "entry/module_exports.h"
#include "hostapi/platform.h"
#include "hostapi/store.h"
#include "layout/column_layout.h"
#include "platform/core/store/fault_store.h"
#include "support/module_host.h"
#include "support/run_program.h"
#include "support/test_files.h"

using namespace testsupport;

namespace {

/* Pages of five lines: a header line, three data lines, a footer. */
std::string Pages(int pages = 3) {
    std::string text;
    for (int page = 1; page <= pages; page++) {
        text += "Report page " + std::to_string(page) + "\n";
        for (int line = 1; line <= 3; line++)
            text += "R" + std::to_string(page) + std::to_string(line) + ";" +
                    std::to_string(page * 10 + line) + "\n";
        text += "-- end of page --\n";
    }
    return text;
}
constexpr size_t kDocuments = 9;

/* Three groups of three records of two lines, each group with a footer
 * line that holds its total. */
std::string PrintedGroups() {
    std::string text;
    for (int group = 1; group <= 3; group++) {
        for (int line = 1; line <= 3; line++)
            text += "R" + std::to_string(group) + std::to_string(line) + "\n" +
                    std::to_string(group * 10 + line) + "\n";
        text += "TOTAL " + std::to_string(group * 30 + 6) + "\n";
    }
    return text;
}
const char kPrintedLayout[] = "LINESPERRECORD 2\n"
                              "Region: UNTIL '' TYPE T\n"
                              "Amount: UNTIL '' RECORDLINE 2\n"
                              "Total: START 7 END 9 GROUPFOOTER 1 'TOTAL'\n";

/* Services whose failure means a release that did not happen: the block
 * they were to free stays held by design. */
const std::set<std::string> kReleases = {"MemFreeBlock",        "MemFreeHandle", "MemUnlock",
                                         "CharsetReleaseTable", "DocClose",      "FileClose",
                                         "UIXProgressEnd"};

/* Services that return an address or handle rather than a status, and
 * the status a later call given that null returns. */
const std::map<std::string, Status> kHandleStatus = {{"MemLock", ERR_BAD_HANDLE},
                                                     {"UIXProgressBegin", ERR_BAD_PROGRESS}};

/* Frees every block allocated since mark and still held. */
void FreeHeldSince(uint64_t mark) {
    std::vector<HostHeldBlock> held;
    HostMemHeldSince(
        mark,
        [](const HostHeldBlock *b, void *context) {
            static_cast<std::vector<HostHeldBlock> *>(context)->push_back(*b);
        },
        &held);
    for (const HostHeldBlock &b : held) {
        if (b.kind == 2) {
            MemFreeBlock(b.address);
        } else {
            for (uint16_t i = 0; i < b.lockCount; i++) MemUnlock(b.handle);
            MemFreeHandle(b.handle);
        }
    }
}

class FaultSweep : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(bench_.Begin(), 0); }
    void TearDown() override { bench_.End(); }

    /* The layout and page layout of the import, as the dialog leaves them. */
    void PrepareRun() {
        if (printed_) {
            FileHandle file = 0;
            ASSERT_EQ(FileOpen(layoutPath_.c_str(), &file), 0);
            ASSERT_EQ(LoadAndInstall(file), 0);
            FileClose(file);
            return;
        }
        AppendUntil(";", "Region", DT_TEXT);
        AppendUntil("", "Amount");
        importJob.headerLines = 1;
        importJob.footerLines = 1;
        importJob.linesPerPage = 5;
    }

    Status Import() { return bench_.Import(path_, TVI_RELEASELAYOUT); }

    /* The database file's own check, and its number of documents. */
    void CheckFile(size_t *count) {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(bench_.dir.file("docs.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
                  SQLITE_OK);
        sqlite3_stmt *st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
        EXPECT_STREQ(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)), "ok");
        sqlite3_finalize(st);
        ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM documents", -1, &st, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
        *count = static_cast<size_t>(sqlite3_column_int64(st, 0));
        sqlite3_finalize(st);
        sqlite3_close(db);
    }

    /* Every document is one whole data line: both items, as in the file
     * (the amount a number, or its text when a failed conversion said
     * "not a number"). */
    void CheckWholeDocuments() {
        for (const DocumentRecord &doc : bench_.Saved()) {
            if (printed_) {
                /* A record's two lines and its group's total. */
                ASSERT_EQ(doc.size(), 3u);
                std::string region = ItemText(doc, "Region");
                ASSERT_EQ(region.size(), 3u) << region;
                /* A number, or its text when a failed conversion said
                 * "not a number". */
                const int expected[] = {(region[1] - '0') * 10 + (region[2] - '0'),
                                        (region[1] - '0') * 30 + 6};
                for (int k = 0; k < 2; k++) {
                    const char *name = k == 0 ? "Amount" : "Total";
                    if (doc[k + 1].type == ITEM_NUMBER)
                        EXPECT_DOUBLE_EQ(ItemNumber(doc, name), expected[k]) << region;
                    else
                        EXPECT_EQ(ItemText(doc, name), std::to_string(expected[k])) << region;
                }
                continue;
            }
            ASSERT_EQ(doc.size(), 2u);
            std::string region = ItemText(doc, "Region");
            ASSERT_EQ(region.size(), 3u) << region;
            EXPECT_EQ(region[0], 'R');
            int amount = (region[1] - '0') * 10 + (region[2] - '0');
            if (doc[1].type == ITEM_NUMBER)
                EXPECT_DOUBLE_EQ(ItemNumber(doc, "Amount"), amount) << region;
            else
                EXPECT_EQ(ItemText(doc, "Amount"), std::to_string(amount)) << region;
        }
    }

    /* Sweeps every host call of the import of path_, failing each in turn. */
    void SweepEveryCall();

    ImportBench bench_;
    std::string path_;
    bool printed_ = false;
    std::string layoutPath_;
};

/* The first count data lines of Pages, in order: R11, R12, R13, R21, ... */
std::vector<std::string> FirstRegions(size_t count) {
    std::vector<std::string> regions;
    for (size_t i = 0; i < count; i++)
        regions.push_back("R" + std::to_string(i / 3 + 1) + std::to_string(i % 3 + 1));
    return regions;
}

TEST_F(FaultSweep, EveryCallOfAPaginatedImportFailsOnceAndNothingIsLost) {
    path_ = bench_.dir.write("pages.txt", Pages());
    SweepEveryCall();
}

TEST_F(FaultSweep, EveryCallOfAReportAsPrintedFailsOnceAndNothingIsLost) {
    path_ = bench_.dir.write("groups.txt", PrintedGroups());
    layoutPath_ = bench_.dir.write("groups.col", kPrintedLayout);
    printed_ = true;
    SweepEveryCall();
}

void FaultSweep::SweepEveryCall() {
    PrepareRun();
    HostFaultSet("any", 0, 0, 0);
    ASSERT_EQ(Import(), 0);
    uint32_t calls = HostFaultCalls("any");
    HostFaultClear();
    const size_t documents = kDocuments;
    ASSERT_EQ(bench_.Saved().size(), documents);
    ASSERT_GT(calls, 50u);

    std::map<std::string, int> failedBy;
    int failures = 0, failedParts = 0;
    for (uint32_t k = 1; k <= calls; k++) {
        ASSERT_EQ(bench_.Restart(), 0);
        uint64_t mark = HostMemMark(); // the layout's blocks too: the run releases them
        PrepareRun();
        HostFaultSet("any", k, 0, 0); // the service's own failure status
        Status status = Import();
        Status injected = 0;
        std::string service = HostFaultLastInjected(&injected);
        HostFaultClear();
        SCOPED_TRACE("call " + std::to_string(k) + " of " + std::to_string(calls) + ": " + service);
        ASSERT_FALSE(service.empty()) << "the run made fewer calls than the counting run";
        failedBy[service]++;

        // The failure's status, or a recovery that saved everything.
        size_t saved = bench_.Saved().size();
        if (status == 0) {
            EXPECT_EQ(saved, documents) << "a failure was reported as success";
        } else {
            // A service that hands out an address or a handle fails with
            // none: the next service given it names the fault.
            auto found = kHandleStatus.find(service);
            Status expected = found != kHandleStatus.end() ? found->second : injected;
            Status plain = status & ~STATUS_REPORTED;
            EXPECT_TRUE(plain == expected || IsModuleStatus(status)) << std::hex << status;
        }
        // What the module keeps between calls by design (a layout kept when
        // the file could not be opened) goes with a reset; nothing else stays.
        ResetModule();
        if (kReleases.count(service) == 0) {
            EXPECT_EQ(HeldBlocksSince(mark), "");
        } else {
            FreeHeldSince(mark); // what the failed release left
        }

        // The saves are committed at the close; the file stays sound.
        DbClose(bench_.db);
        bench_.db = 0;
        size_t count = 0;
        CheckFile(&count);
        EXPECT_EQ(count, saved);
        ASSERT_EQ(DbOpen(bench_.dir.file("docs.db").c_str(), 0, &bench_.db), 0);
        HicSetDatabase(bench_.context.get(), bench_.db);
        CheckWholeDocuments();

        // A second import works.
        ResetModule();
        PrepareRun();
        ASSERT_EQ(Import(), 0);
        EXPECT_EQ(bench_.Saved().size(), saved + documents);
        CheckWholeDocuments();
        int parts = ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
        if (parts > failedParts && ++failures > 8) break;
        failedParts = parts;
    }
    EXPECT_GT(failedBy.size(), 10u) << "the sweep reached few services";
}

/* ---- Every store call of an import failing ------------------------------ */

/* Four pages: the tenth save commits, the commit after the import
 * commits the rest, as the program does after each file. */
constexpr int kStorePages = 4;
constexpr size_t kStoreDocuments = 12;

enum class Store { File, Server };

/* interval: the commit interval (DbSetCommitInterval); with one, the
 * file's saves go through its writer thread, whose failures come back
 * with a later call, and only DbCommit and the close commit. */
struct StoreSweepCase {
    Store store;
    bool persistent;
    uint32_t interval = 0;
};

void PrintTo(const StoreSweepCase &c, std::ostream *out) {
    *out << (c.store == Store::File ? "the file" : "the server")
         << (c.persistent ? ", from then on" : ", once") << (c.interval != 0 ? ", through the writer" : "");
}

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

/* The test server's address and psql, from the fixture's state files. */
struct Server {
    std::string address, psql;
};

const Server &TestServer() {
    static Server server{Trimmed(ReadFileBytes(std::string(TABIMPORT_PG_STATE) + ".address")),
                         Trimmed(ReadFileBytes(std::string(TABIMPORT_PG_STATE) + ".psql"))};
    return server;
}

ProgramResult Psql(const std::string &address, const std::string &sql) {
    return RunProgram(TestServer().psql,
                      {"-X", "-q", "-At", "-v", "ON_ERROR_STOP=1", "-d", address, "-c", sql});
}

class StoreFaultSweep : public FaultSweep, public ::testing::WithParamInterface<StoreSweepCase> {
protected:
    void SetUp() override {
        FaultSweep::SetUp();
        DbClose(bench_.db); // each run opens its own database
        bench_.db = 0;
        HicSetDatabase(bench_.context.get(), 0);
        if (GetParam().store == Store::Server) {
            ASSERT_FALSE(TestServer().address.empty())
                << "the test server is not running: " << TABIMPORT_PG_STATE;
        }
        path_ = bench_.dir.write("pages.txt", Pages(kStorePages));
    }
    void TearDown() override {
        store::StoreFaultClear();
        FaultSweep::TearDown();
    }

    /* A new empty database: the file removed, or a new database on the
     * test server. */
    std::string FreshDatabase() {
        if (GetParam().store == Store::File) {
            std::string file = bench_.dir.file("docs.db");
            for (const char *suffix : {"", "-wal", "-shm"}) std::remove((file + suffix).c_str());
            return file;
        }
        std::string name = "sweep_" + std::to_string(getpid()) + "_" + std::to_string(databases_++);
        ProgramResult made = Psql(TestServer().address, "CREATE DATABASE " + name);
        EXPECT_EQ(made.exitCode, 0) << made.err;
        const std::string &address = TestServer().address;
        size_t at = address.find("/postgres?");
        return address.substr(0, at) + "/" + name + address.substr(at + 9);
    }

    /* The documents stored, asked of the storage on a connection of its
     * own; for the file, after its integrity check. */
    size_t Stored(const std::string &address) {
        if (GetParam().store == Store::File) {
            size_t count = 0;
            CheckFile(&count);
            return count;
        }
        ProgramResult r = Psql(address, "SELECT count(*) FROM documents");
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r.exitCode == 0 ? std::stoul(r.out) : 0;
    }

    struct Run {
        Status open = 0, import = 0, commit = 0, close = 0;
        uint64_t committed = 0; /* new documents committed before the close */
    };

    /* Opens the database, imports the pages, commits and closes, as the
     * program does. */
    Run ImportAndClose(const std::string &address) {
        Run run;
        DbHandle db = 0;
        run.open = DbOpen(address.c_str(), DB_OPEN_CREATE, &db);
        if (run.open != 0) return run;
        EXPECT_EQ(DbSetCommitInterval(db, GetParam().interval), 0);
        HicSetDatabase(bench_.context.get(), db);
        ResetModule();
        PrepareRun();
        run.import = Import();
        run.commit = DbCommit(db);
        DbCreatedCount(db, &run.committed);
        run.close = DbClose(db);
        HicSetDatabase(bench_.context.get(), 0);
        return run;
    }

    int databases_ = 0;
};

TEST_P(StoreFaultSweep, EveryStoreCallOfAnImportFailsInTurnAndNothingIsLost) {
    store::StoreFaultSet(store::StoreCall::Any, 0, 0, false);
    Run counted = ImportAndClose(FreshDatabase());
    uint32_t calls = store::StoreFaultCalls(store::StoreCall::Any);
    store::StoreFaultClear();
    ASSERT_EQ(counted.open | counted.import | counted.commit | counted.close, 0);
    ASSERT_EQ(counted.committed, kStoreDocuments);
    // The open, the saves, the commits (one a save asks for, unless the
    // interval puts it off, and DbCommit's), the close.
    ASSERT_GE(calls, kStoreDocuments + (GetParam().interval != 0 ? 3 : 4));

    std::set<store::StoreCall> failed;
    for (uint32_t k = 1; k <= calls; k++) {
        std::string address = FreshDatabase();
        uint64_t mark = HostMemMark();
        store::StoreFaultSet(store::StoreCall::Any, k, 0, GetParam().persistent);
        Run run = ImportAndClose(address);
        Status injected = 0;
        store::StoreCall call = store::StoreFaultFirstInjected(&injected);
        store::StoreFaultClear();
        SCOPED_TRACE("store call " + std::to_string(k) + " of " + std::to_string(calls));
        ASSERT_NE(call, store::StoreCall::Any) << "the run made fewer store calls than the counting run";
        failed.insert(call);

        // Each step ended with the fault's status, or worked.
        EXPECT_TRUE(run.open == 0 || run.open == injected) << std::hex << run.open;
        EXPECT_TRUE(run.commit == 0 || run.commit == injected) << std::hex << run.commit;
        EXPECT_TRUE(run.close == 0 || run.close == injected) << std::hex << run.close;
        Status plain = run.import & ~STATUS_REPORTED;
        EXPECT_TRUE(run.import == 0 || plain == injected || IsModuleStatus(run.import))
            << std::hex << run.import;
        ResetModule();
        EXPECT_EQ(HeldBlocksSince(mark), "");

        // Whole documents, the first lines of the file in order: nothing
        // committed lost, nothing half-written, no gap.
        ASSERT_EQ(DbOpen(address.c_str(), DB_OPEN_CREATE, &bench_.db), 0);
        HicSetDatabase(bench_.context.get(), bench_.db);
        std::vector<std::string> regions;
        for (const DocumentRecord &doc : bench_.Saved()) regions.push_back(ItemText(doc, "Region"));
        CheckWholeDocuments();
        size_t saved = regions.size();
        EXPECT_EQ(regions, FirstRegions(saved));
        EXPECT_GE(saved, run.committed);
        if (run.close != 0) {
            EXPECT_EQ(saved, run.committed) << "a failed close kept what was not committed";
        }
        if ((run.open | run.import | run.commit | run.close) == 0) {
            EXPECT_EQ(saved, kStoreDocuments) << "a failure was reported as success";
        }
        ASSERT_EQ(DbClose(bench_.db), 0);
        bench_.db = 0;
        EXPECT_EQ(Stored(address), saved);

        // A second import works.
        Run again = ImportAndClose(address);
        EXPECT_EQ(again.open | again.import | again.commit | again.close, 0);
        EXPECT_EQ(again.committed, kStoreDocuments);
        EXPECT_EQ(Stored(address), saved + kStoreDocuments);
        if (::testing::Test::HasFailure()) break;
    }
    for (store::StoreCall call :
         {store::StoreCall::Open, store::StoreCall::Save, store::StoreCall::Commit, store::StoreCall::Close})
        EXPECT_EQ(failed.count(call), 1u) << "no failed call of kind " << static_cast<int>(call);
}

INSTANTIATE_TEST_SUITE_P(
    Stores, StoreFaultSweep,
    ::testing::Values(StoreSweepCase{Store::File, false}, StoreSweepCase{Store::File, true},
                      StoreSweepCase{Store::File, false, 60000}, StoreSweepCase{Store::File, true, 60000},
                      StoreSweepCase{Store::Server, false}, StoreSweepCase{Store::Server, true}),
    [](const ::testing::TestParamInfo<StoreSweepCase> &param) {
        return std::string(param.param.store == Store::File ? "File" : "Server") +
               (param.param.persistent ? "FromThenOn" : "Once") +
               (param.param.interval != 0 ? "ThroughTheWriter" : "");
    });

} // namespace
