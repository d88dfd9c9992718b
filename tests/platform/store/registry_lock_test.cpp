/*
 * registry_lock_test.cpp - the registry's lock: the first thread to take
 * it takes it by favour, without atomic exchanges, until another thread
 * takes it; that thread waits for the favoured one to let go, and from
 * then on the two exclude each other like any two threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "store/store_internal.h"

namespace {

using store::RegistryMutex;

/* Whether another thread gets the lock within a moment while this one
 * holds it. */
bool OtherGetsIn(RegistryMutex &mutex) {
    std::atomic<bool> in{false};
    std::thread other([&] {
        std::lock_guard<RegistryMutex> hold(mutex);
        in = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    bool early = in.load();
    mutex.unlock();
    other.join();
    EXPECT_TRUE(in.load());
    return early;
}

TEST(RegistryLock, AnotherThreadWaitsForTheFavouredOneThenTheyExcludeEachOther) {
    RegistryMutex mutex;
    mutex.lock(); /* this thread is the first: favoured from here */
    mutex.unlock();
    mutex.lock();
    mutex.lock(); /* taken again inside: still held after one unlock */
    mutex.unlock();
    EXPECT_FALSE(OtherGetsIn(mutex)) << "the other thread took the lock the favoured one held";
    mutex.lock();
    EXPECT_FALSE(OtherGetsIn(mutex)) << "after the favour";

    long count = 0; /* guarded by the lock alone */
    constexpr int kRounds = 100000;
    auto add = [&] {
        for (int i = 0; i < kRounds; i++) {
            std::lock_guard<RegistryMutex> hold(mutex);
            count++;
        }
    };
    std::thread other(add);
    add();
    other.join();
    EXPECT_EQ(count, 2L * kRounds);
}

} // namespace
