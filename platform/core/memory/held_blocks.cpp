/*
 * held_blocks.cpp - the held-block report: which movable and fixed blocks
 * allocated since a mark are still held, in allocation order, with the tag
 * or the source name and line that identify their owner. Tests use it as
 * their leak check.
 */
#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>

#include "memory/memory_registry.h"

namespace {

std::atomic<uint64_t> gSerial{0};

std::vector<hostmem::HeldSnapshot> HeldSince(uint64_t mark) {
    std::vector<hostmem::HeldSnapshot> held;
    hostmem::SnapshotMovable(mark, held);
    hostmem::SnapshotFixed(mark, held);
    std::sort(held.begin(), held.end(),
              [](const auto &a, const auto &b) { return a.block.serial < b.block.serial; });
    return held;
}

} // namespace

namespace hostmem {

uint64_t NextSerial() { return ++gSerial; }
uint64_t LastSerial() { return gSerial.load(); }

} // namespace hostmem

extern "C" uint64_t HostMemMark(void) { return hostmem::LastSerial(); }

extern "C" uint32_t HostMemHeldSince(uint64_t mark, HostHeldBlockProc proc, void *context) {
    std::vector<hostmem::HeldSnapshot> held = HeldSince(mark);
    if (proc != nullptr)
        for (const auto &h : held) proc(&h.block, context);
    return static_cast<uint32_t>(held.size());
}

extern "C" uint32_t HostMemReport(uint64_t mark, FILE *out) {
    std::vector<hostmem::HeldSnapshot> held = HeldSince(mark);
    if (out != nullptr) {
        for (const auto &h : held) {
            const HostHeldBlock &b = h.block;
            if (b.kind == 1)
                std::fprintf(out,
                             "held movable block: handle 0x%08" PRIX32 " tag 0x%04X size %" PRIu32
                             " locks %u (allocation %" PRIu64 ")\n",
                             b.handle, static_cast<unsigned>(b.tag), b.size,
                             static_cast<unsigned>(b.lockCount), b.serial);
            else
                std::fprintf(
                    out, "held fixed block: %s line %" PRIu32 " size %" PRIu32 " (allocation %" PRIu64 ")\n",
                    b.source, b.line, b.size, b.serial);
        }
    }
    return static_cast<uint32_t>(held.size());
}
