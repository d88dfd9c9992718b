/*
 * fault_sweep_test.cpp - a small paginated import run once for every
 * host service call it makes, with call k failing for each k in turn.
 * After every run: the run ended with the failure's status (or went on,
 * having recovered, with every document saved), no block is held, the
 * database passes its integrity check and holds only whole documents,
 * and a second import into it works.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/module_state_access.h"
#include "entry/module_exports.h"
#include "hostapi/platform.h"
#include "hostapi/store.h"
#include "layout/column_layout.h"
#include "support/module_host.h"

using namespace testsupport;

namespace {

/* Three pages of five lines: a header line, three data lines, a footer. */
std::string Pages() {
    std::string text;
    for (int page = 1; page <= 3; page++) {
        text += "Report page " + std::to_string(page) + "\n";
        for (int line = 1; line <= 3; line++)
            text += "R" + std::to_string(page) + std::to_string(line) + ";" +
                    std::to_string(page * 10 + line) + "\n";
        text += "-- end of page --\n";
    }
    return text;
}
constexpr size_t kDocuments = 9;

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

    ImportBench bench_;
    std::string path_;
};

TEST_F(FaultSweep, EveryCallOfAPaginatedImportFailsOnceAndNothingIsLost) {
    path_ = bench_.dir.write("pages.txt", Pages());
    PrepareRun();
    HostFaultSet("any", 0, 0, 0);
    ASSERT_EQ(Import(), 0);
    uint32_t calls = HostFaultCalls("any");
    HostFaultClear();
    ASSERT_EQ(bench_.Saved().size(), kDocuments);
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
            EXPECT_EQ(saved, kDocuments) << "a failure was reported as success";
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
        EXPECT_EQ(bench_.Saved().size(), saved + kDocuments);
        CheckWholeDocuments();
        int parts = ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
        if (parts > failedParts && ++failures > 8) break;
        failedParts = parts;
    }
    EXPECT_GT(failedBy.size(), 10u) << "the sweep reached few services";
}

} // namespace
