/*
 * fault_test.cpp - injected failures reach the services: the nth
 * allocation of any kind, the nth call of one chosen service, and every
 * call from the nth on when the fault is persistent.
 */
#include <gtest/gtest.h>

#include <string>

#include "host/hcore.h"
#include "hostapi/platform.h"
#include "support/test_files.h"

namespace {

// HostFaultSet takes no test or context, so an armed fault would carry over into the next test.
// TearDown also runs after a failed ASSERT has left the body early, which makes it the right place
// to clear the fault.
class Faults : public ::testing::Test {
protected:
    void TearDown() override { HostFaultClear(); }
};

/* One allocation of the kind named; frees what it got. */
Status Allocate(int kind) {
    // Kind 0 takes the handle allocator, any other value the block allocator. The tests depend on
    // these being separate services.
    if (kind == 0) {
        MemHandle h = 0;
        Status s = MemAllocHandle(1, 8, &h);
        if (s == NOERROR) MemFreeHandle(h);
        return s;
    }
    void *block = nullptr;
    Status s = MemAllocBlock(8, &block, "fault_test", __LINE__);
    if (s == NOERROR) MemFreeBlock(block);
    return s;
}

} // namespace

TEST_F(Faults, TheNthAllocationOfAnyKindFails) {
    // "alloc" counts both kinds in one sequence: handle, block, block, handle. The third call is
    // therefore the second block allocation.
    HostFaultSet("alloc", 3, 0, 0);
    EXPECT_EQ(Allocate(0), NOERROR);
    EXPECT_EQ(Allocate(1), NOERROR);
    EXPECT_EQ(Allocate(1), ERR_MEMORY) << "the third allocation";
    EXPECT_EQ(Allocate(0), NOERROR) << "only the third";
    // The failed call and the one after it are counted too.
    EXPECT_EQ(HostFaultCalls("alloc"), 4u);
}

TEST_F(Faults, AFailedReallocLeavesTheBlockAsItWas) {
    uint64_t mark = HostMemMark();
    MemHandle h = 0;
    ASSERT_EQ(MemAllocHandle(1, 4, &h), NOERROR);
    HostFaultSet("MemReallocHandle", 1, 0, 0);
    EXPECT_EQ(MemReallocHandle(h, 100), ERR_MEMORY);
    uint32_t size = 0;
    // The callback captures nothing, so the size travels through the void pointer. It starts at 0,
    // so a block that had vanished would fail the check below just as one resized to 100 would.
    HostMemHeldSince(
        mark,
        [](const HostHeldBlock *b, void *c) {
            if (b->kind == 1) *static_cast<uint32_t *>(c) = b->size;
        },
        &size);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(MemFreeHandle(h), NOERROR);
}

TEST_F(Faults, TheNthCallOfAChosenServiceFailsWithTheGivenStatus) {
    testsupport::TempDir dir;
    std::string path = dir.write("f.txt", "abc");
    HostFaultSet("FileOpen", 2, ERR_INJECTED, 0);
    FileHandle a = 0, b = 0, c = 0;
    EXPECT_EQ(FileOpen(path.c_str(), &a), NOERROR);
    EXPECT_EQ(FileOpen(path.c_str(), &b), ERR_INJECTED);
    // A failed open leaves no handle, so only a and c are closed below.
    EXPECT_EQ(b, 0u);
    EXPECT_EQ(FileOpen(path.c_str(), &c), NOERROR);
    EXPECT_EQ(Allocate(0), NOERROR) << "other services are not touched";
    EXPECT_EQ(FileClose(a), NOERROR);
    EXPECT_EQ(FileClose(c), NOERROR);
}

TEST_F(Faults, APersistentFaultFailsEveryCallFromTheNthOn) {
    HostFaultSet("MemAllocBlock", 2, 0, 1);
    EXPECT_EQ(Allocate(1), NOERROR);
    // Calls 2, 3 and 4 all fail; i + 2 turns the loop index into the call number.
    for (int i = 0; i < 3; i++) EXPECT_EQ(Allocate(1), ERR_MEMORY) << "call " << i + 2;
    EXPECT_EQ(Allocate(0), NOERROR) << "movable blocks are another service";
}

TEST_F(Faults, EachServiceFailsWithItsNaturalStatusOrNeutralResult) {
    char buffer[8] = "x";
    MemHandle h = 0;
    ASSERT_EQ(MemAllocHandle(1, 8, &h), NOERROR);
    struct Case {
        const char *service;
        Status expected;
        Status (*call)(MemHandle);
    } cases[] = {
        {"MemAllocHandle", ERR_MEMORY,
         [](MemHandle) {
             MemHandle x;
             return MemAllocHandle(1, 1, &x);
         }},
        {"MemReallocHandle", ERR_MEMORY, [](MemHandle m) { return MemReallocHandle(m, 16); }},
        {"MemFreeHandle", ERR_BAD_HANDLE, [](MemHandle m) { return MemFreeHandle(m); }},
        {"MemUnlock", ERR_NOT_LOCKED, [](MemHandle m) { return MemUnlock(m); }},
        {"FileOpen", ERR_FILE_OPEN,
         [](MemHandle) {
             FileHandle f;
             // A real open of a directory gives ERR_FILE_IS_DIR, so ERR_FILE_OPEN here must come
             // from the fault.
             return FileOpen("/", &f);
         }},
        {"FileRead", ERR_FILE_READ,
         [](MemHandle) {
             char b;
             return FileRead(1, &b, 1);
         }},
        {"EnvSetString", ERR_SETTINGS_WRITE, [](MemHandle) { return EnvSetString("A", "1"); }},
        {"TextCopy", ERR_BAD_ARGUMENT,
         [](MemHandle) {
             char b[4];
             return TextCopy(b, "a");
         }},
    };
    for (const Case &c : cases) {
        // Status 0 asks for the service's own failure status. The MemFreeHandle case must fail
        // without freeing h, because later cases and the final free still use it.
        HostFaultSet(c.service, 1, 0, 0);
        EXPECT_EQ(c.call(h), c.expected) << c.service;
        HostFaultClear();
    }
    HostFaultSet("MemLock", 1, 0, 0);
    EXPECT_EQ(MemLock(h), nullptr);
    HostFaultSet("EnvGetString", 1, 0, 0);
    // These services return no Status, so failure shows as a null pointer or a length of 0. The
    // buffer began as "x", so the empty string proves that the failing call wrote to it.
    EXPECT_EQ(EnvGetString("A", buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
    HostFaultClear();
    EXPECT_EQ(MemFreeHandle(h), NOERROR);
}
