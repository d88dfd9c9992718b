/*
 * memory_test.cpp - movable blocks (handles, locks, stale handles), fixed
 * blocks (bad frees) and the held-block report that tests use as their
 * leak check.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/hcore.h"
#include "hostapi/platform.h"

namespace {

// Checks the movable and fixed block allocators through their public calls, along with the report
// of blocks still held. A movable block is reached by locking its handle and must be unlocked
// before it can be resized or freed; a fixed block is used and freed by its pointer. Leak checks
// take a mark first and later ask for the blocks allocated after it, either as a callback per
// block or as printed text, which this helper captures in a string. Tests free what they allocate,
// so that a mark taken before them ends with nothing held.
std::string ReportSince(uint64_t mark) {
    char *text = nullptr;
    size_t length = 0;
    FILE *out = open_memstream(&text, &length);
    HostMemReport(mark, out);
    // A memory stream sets its text pointer and length when it is flushed or closed, so the close
    // has to come before both are read. The buffer then belongs to the caller and is released with
    // free.
    std::fclose(out);
    std::string result(text, length);
    std::free(text);
    return result;
}

// Callback for HostMemHeldSince: the context is the vector that receives a copy of each record, in
// the order of the calls.
void Collect(const HostHeldBlock *block, void *context) {
    static_cast<std::vector<HostHeldBlock> *>(context)->push_back(*block);
}

} // namespace

TEST(HeldBlocks, ReportShowsEveryLeakWithTagOrSourceAndLine) {
    uint64_t mark = HostMemMark();
    MemHandle handle = 0;
    void *block = nullptr;
    ASSERT_EQ(MemAllocHandle(0x1D02, 40, &handle), NOERROR);
    ASSERT_EQ(MemAllocBlock(16, &block, "itabcft2", 321), NOERROR);
    ASSERT_NE(MemLock(handle), nullptr);

    std::vector<HostHeldBlock> held;
    EXPECT_EQ(HostMemHeldSince(mark, Collect, &held), 2u);
    ASSERT_EQ(held.size(), 2u);
    // Kind 1 is a movable block, identified by handle and tag; kind 2 is a fixed block, identified
    // by the source name and line given at allocation.
    EXPECT_EQ(held[0].kind, 1u);
    EXPECT_EQ(held[0].handle, handle);
    EXPECT_EQ(held[0].tag, 0x1D02);
    EXPECT_EQ(held[0].lockCount, 1);
    EXPECT_EQ(held[0].size, 40u);
    EXPECT_EQ(held[1].kind, 2u);
    EXPECT_STREQ(held[1].source, "itabcft2");
    EXPECT_EQ(held[1].line, 321u);
    // Serial numbers grow with each allocation, and the blocks arrive oldest first.
    EXPECT_LT(held[0].serial, held[1].serial);

    std::string report = ReportSince(mark);
    EXPECT_NE(report.find("tag 0x1D02"), std::string::npos) << report;
    EXPECT_NE(report.find("itabcft2 line 321"), std::string::npos) << report;

    // A later mark does not see the earlier blocks.
    EXPECT_EQ(HostMemHeldSince(HostMemMark(), nullptr, nullptr), 0u);

    ASSERT_EQ(MemUnlock(handle), NOERROR);
    ASSERT_EQ(MemFreeHandle(handle), NOERROR);
    ASSERT_EQ(MemFreeBlock(block), NOERROR);
    EXPECT_EQ(HostMemHeldSince(mark, nullptr, nullptr), 0u);
    EXPECT_EQ(ReportSince(mark), "");
}

TEST(MovableBlocks, LockGivesTheBlockAndReallocKeepsItsBytes) {
    MemHandle handle = 0;
    ASSERT_EQ(MemAllocHandle(0x5D01, 4, &handle), NOERROR);
    auto *bytes = static_cast<char *>(MemLock(handle));
    ASSERT_NE(bytes, nullptr);
    std::memcpy(bytes, "abcd", 4);
    ASSERT_EQ(MemUnlock(handle), NOERROR);
    ASSERT_EQ(MemReallocHandle(handle, 4000), NOERROR);
    // The pointer from the earlier lock may no longer be valid after the resize, so the block is
    // locked again to get its present address.
    bytes = static_cast<char *>(MemLock(handle));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(bytes, 4), "abcd");
    // Index 3999 is the last byte of the grown block, far beyond the four that were copied in.
    EXPECT_EQ(bytes[3999], 0) << "grown bytes start out zero";
    ASSERT_EQ(MemUnlock(handle), NOERROR);
    ASSERT_EQ(MemReallocHandle(handle, 2), NOERROR);
    bytes = static_cast<char *>(MemLock(handle));
    EXPECT_EQ(std::string(bytes, 2), "ab");
    ASSERT_EQ(MemUnlock(handle), NOERROR);
    EXPECT_EQ(MemFreeHandle(handle), NOERROR);
}

TEST(MovableBlocks, MisuseIsRefusedWithItsOwnStatus) {
    // The 7 in none is there to be overwritten: the failed huge allocation has to set it to 0,
    // which a zero start could not show.
    MemHandle stale = 0, locked = 0, plain = 0, none = 7;
    ASSERT_EQ(MemAllocHandle(1, 8, &stale), NOERROR);
    ASSERT_EQ(MemFreeHandle(stale), NOERROR);
    ASSERT_EQ(MemAllocHandle(2, 8, &locked), NOERROR);
    ASSERT_NE(MemLock(locked), nullptr);
    ASSERT_EQ(MemAllocHandle(3, 8, &plain), NOERROR);

    // The calls run while this array is being initialized, in the order of the rows, and the loop
    // below just compares the stored statuses. Rows therefore share state: the refused free of the
    // locked block must leave it intact for the realloc row after it.
    struct Case {
        const char *what;
        Status actual;
        Status expected;
    } cases[] = {
        {"free of a freed handle", MemFreeHandle(stale), ERR_BAD_HANDLE},
        {"unlock of a freed handle", MemUnlock(stale), ERR_BAD_HANDLE},
        {"realloc of a freed handle", MemReallocHandle(stale, 16), ERR_BAD_HANDLE},
        {"free of handle 0", MemFreeHandle(0), ERR_BAD_HANDLE},
        {"forged handle", MemFreeHandle(0xFFFFFFFFu), ERR_BAD_HANDLE},
        {"unlock of an unlocked block", MemUnlock(plain), ERR_NOT_LOCKED},
        {"free of a locked block", MemFreeHandle(locked), ERR_LOCKED},
        {"realloc of a locked block", MemReallocHandle(locked, 64), ERR_LOCKED},
        {"alloc without an out handle", MemAllocHandle(1, 8, nullptr), ERR_BAD_ARGUMENT},
        {"alloc of a huge block", MemAllocHandle(1, 0xFFFFFFFFu, &none), ERR_TOO_LARGE},
    };
    for (const Case &c : cases) EXPECT_EQ(c.actual, c.expected) << c.what;
    EXPECT_EQ(none, 0u) << "a failed allocation leaves no handle";
    EXPECT_EQ(MemLock(stale), nullptr);

    // These calls succeed only if the refusals above left both blocks alive and the lock count at
    // one.
    ASSERT_EQ(MemUnlock(locked), NOERROR);
    EXPECT_EQ(MemFreeHandle(locked), NOERROR);
    EXPECT_EQ(MemFreeHandle(plain), NOERROR);
}

TEST(MovableBlocks, LocksAreCountedAndAStaleHandleNeverReachesANewBlock) {
    MemHandle first = 0;
    ASSERT_EQ(MemAllocHandle(7, 8, &first), NOERROR);
    ASSERT_NE(MemLock(first), nullptr);
    // Two locks need two unlocks: after the first unlock the count is still one and the free is
    // refused.
    ASSERT_NE(MemLock(first), nullptr);
    ASSERT_EQ(MemUnlock(first), NOERROR);
    EXPECT_EQ(MemFreeHandle(first), ERR_LOCKED) << "one lock is still held";
    ASSERT_EQ(MemUnlock(first), NOERROR);
    ASSERT_EQ(MemFreeHandle(first), NOERROR);

    // The freed slot is reused; the old handle must not name the new block.
    MemHandle second = 0;
    ASSERT_EQ(MemAllocHandle(8, 8, &second), NOERROR);
    EXPECT_NE(first, second);
    EXPECT_EQ(MemLock(first), nullptr);
    EXPECT_EQ(MemFreeHandle(first), ERR_BAD_HANDLE);
    EXPECT_EQ(MemFreeHandle(second), NOERROR);
}

TEST(FixedBlocks, FreeingAnythingButALiveBlockIsRefused) {
    void *block = nullptr;
    ASSERT_EQ(MemAllocBlock(32, &block, "itabsubs", 10), NOERROR);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(static_cast<unsigned char *>(block)[31], 0) << "fixed blocks start out zero";
    int local = 0;
    EXPECT_EQ(MemFreeBlock(static_cast<char *>(block) + 1), ERR_BAD_BLOCK) << "inside a block";
    EXPECT_EQ(MemFreeBlock(&local), ERR_BAD_BLOCK) << "not a block at all";
    EXPECT_EQ(MemFreeBlock(nullptr), ERR_BAD_BLOCK);
    // The three refused frees must not have harmed the block, so its one proper free still
    // succeeds.
    ASSERT_EQ(MemFreeBlock(block), NOERROR);
    EXPECT_EQ(MemFreeBlock(block), ERR_BAD_BLOCK) << "double free";
    EXPECT_EQ(MemAllocBlock(8, nullptr, "x", 1), ERR_BAD_ARGUMENT);
}
