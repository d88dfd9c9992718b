/*
 * checkpoint_test.cpp - the write-ahead log of a long run of commits: it
 * is copied into the file and started again, so it stays bounded, with
 * the checkpoint on its thread and (when the thread cannot be started)
 * in the writer; a reader holding a snapshot only delays it.
 */
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "store_fixture.h"

namespace storetest {
namespace {

/* One item of 16 KiB: a save and commit appends about five pages. */
const std::string kBigText(16 * 1024, 'x');

/* WAL pages a store checkpoint waits for (store_internal.h), in bytes
 * of the -wal file (a frame is a page and its 24-byte header). */
constexpr std::uintmax_t kFrameBytes = 4096 + 24;
constexpr std::uintmax_t kCheckpointFrames = 2500;

/* How many times the WAL started again: the checkpoint sequence number,
 * big-endian in bytes 12 to 15 of its header. */
uint32_t WalRestarts(const std::string &path) {
    std::ifstream wal(path + "-wal", std::ios::binary);
    unsigned char header[16] = {};
    if (!wal.read(reinterpret_cast<char *>(header), sizeof header)) return 0;
    return uint32_t(header[12]) << 24 | uint32_t(header[13]) << 16 | uint32_t(header[14]) << 8 | header[15];
}

std::uintmax_t WalBytes(const std::string &path) {
    std::error_code error;
    auto size = std::filesystem::file_size(path + "-wal", error);
    return error ? 0 : size;
}

struct Case {
    const char *label;
    bool threadFails; /* the checkpointer thread cannot be started */
};

class CheckpointTest : public StoreTest, public ::testing::WithParamInterface<Case> {};

/* Commits until the WAL has started again twice (without checkpoints it
 * never would and would hold every frame), then every document is in the
 * file after closing. */
TEST_P(CheckpointTest, LongRunOfCommitsKeepsTheWalBounded) {
    if (GetParam().threadFails) HostFaultSet("DbCheckpointThread", 1, 0, 1);
    // Some 16 times the frames that start a checkpoint: a thread slowed
    // down by a busy machine has time to copy, and the WAL to start again.
    constexpr int kMaxSaves = 32000;
    int saves = 0;
    while (WalRestarts(path_) < 2 && saves < kMaxSaves) {
        SaveText(kBigText);
        ASSERT_FALSE(HasFailure()) << "save " << saves;
        saves++;
    }
    EXPECT_GE(WalRestarts(path_), 2u) << GetParam().label << " after " << saves << " saves";
    EXPECT_EQ(DbClose(db_), 0);
    db_ = 0;
    EXPECT_FALSE(std::filesystem::exists(path_ + "-wal"));
    EXPECT_EQ(Query(path_, "PRAGMA integrity_check")[0][0], "ok");
    EXPECT_EQ(Query(path_, "SELECT count(*) FROM documents")[0][0], std::to_string(saves));
}

/* A reader holding an old snapshot keeps the WAL from starting again;
 * the writer goes on, and once the reader lets go the next checkpoint
 * empties the WAL. */
TEST_P(CheckpointTest, ReaderHoldingASnapshotOnlyDelaysIt) {
    if (GetParam().threadFails) HostFaultSet("DbCheckpointThread", 1, 0, 1);
    SaveText("first");
    sqlite3 *reader = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path_.c_str(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM documents;", nullptr, nullptr, nullptr),
              SQLITE_OK);
    constexpr int kHeld = 5000;
    for (int i = 0; i < kHeld; i++) SaveText(kBigText);
    EXPECT_EQ(WalRestarts(path_), 0u) << "the held snapshot keeps every frame";
    EXPECT_GT(WalBytes(path_), 2 * kCheckpointFrames * kFrameBytes);
    sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(reader);
    // The next checkpoint starts the WAL again from its beginning (the
    // thread's copy of the whole WAL may take a while); from then on its
    // file keeps the size it reached and grows no more.
    int saves = 0;
    while (WalRestarts(path_) == 0 && saves < 40000) {
        SaveText(kBigText);
        saves++;
    }
    EXPECT_EQ(WalRestarts(path_), 1u);
    std::uintmax_t released = WalBytes(path_);
    for (int i = 0; i < 4000; i++) SaveText(kBigText);
    saves += 4000;
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(WalBytes(path_), released) << "the WAL started again instead of growing";
    EXPECT_EQ(DbClose(db_), 0);
    db_ = 0;
    EXPECT_EQ(Query(path_, "SELECT count(*) FROM documents")[0][0], std::to_string(1 + kHeld + saves));
}

INSTANTIATE_TEST_SUITE_P(Store, CheckpointTest,
                         ::testing::Values(Case{"on its thread", false}, Case{"in the writer", true}),
                         [](const auto &testInfo) {
                             return testInfo.param.threadFails ? "InTheWriter" : "OnItsThread";
                         });

} // namespace
} // namespace storetest
