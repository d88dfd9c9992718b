/*
 * memory_registry.h - what the movable and the fixed allocators share:
 * the allocation serial behind HostMemMark, and the snapshots of held
 * blocks from which the held-block report is made.
 */
#ifndef PLATFORM_CORE_MEMORY_MEMORY_REGISTRY_H
#define PLATFORM_CORE_MEMORY_MEMORY_REGISTRY_H

#include <cstdint>
#include <string>
#include <vector>

#include "hostapi/platform.h"

namespace hostmem {

/* Largest block either allocator hands out. */
inline constexpr uint32_t kMaxBlockSize = 0x40000000u;

/* The next allocation serial (1, 2, ...); HostMemMark gives the last one. */
uint64_t NextSerial();
uint64_t LastSerial();

/* A held block copied out of an allocator's table, so that the report can
 * call back without holding any allocator's lock. A fixed block's source
 * name is interned and stays valid for the life of the process. */
struct HeldSnapshot {
    HostHeldBlock block;
};

/* Appends every block allocated after mark and still held. */
void SnapshotMovable(uint64_t mark, std::vector<HeldSnapshot> &out);
void SnapshotFixed(uint64_t mark, std::vector<HeldSnapshot> &out);

} // namespace hostmem

#endif
