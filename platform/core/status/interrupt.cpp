/*
 * interrupt.cpp - the host's one flag of a user's request to stop. A
 * signal handler raises it; the copy of a pipe's input and the progress
 * indicator read it, so that Ctrl-C ends them wherever the signal lands,
 * not only while a system call is waiting.
 */
#include <atomic>

#include "hostapi/platform.h"

namespace {

std::atomic<bool> gInterrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "raised from a signal handler");

} // namespace

extern "C" void HostInterruptRaise(void) { gInterrupted.store(true, std::memory_order_relaxed); }

extern "C" void HostInterruptClear(void) { gInterrupted.store(false, std::memory_order_relaxed); }

extern "C" int HostInterrupted(void) { return gInterrupted.load(std::memory_order_relaxed) ? 1 : 0; }
