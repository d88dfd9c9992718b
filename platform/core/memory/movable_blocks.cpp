/*
 * movable_blocks.cpp - movable memory blocks by 32-bit handle.
 *
 * A handle is (generation << 20) | (slot + 1). Every time a slot is freed
 * its generation moves on, so a handle kept after MemFreeHandle no longer
 * matches and is refused as stale instead of reaching another block.
 * A block carries a lock count: it cannot be resized or freed while it is
 * locked. Its tag and allocation serial are kept for the held-block report.
 */
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "host/hcore.h"
#include "memory/memory_registry.h"

namespace {

constexpr uint32_t kSlotBits = 20;
constexpr uint32_t kSlotMask = (1u << kSlotBits) - 1;
constexpr uint32_t kMaxSlots = kSlotMask; /* slot + 1 must fit the mask */
constexpr uint32_t kGenerationMask = 0xFFFu;

struct Slot {
    void *data = nullptr;
    uint32_t size = 0;
    uint16_t tag = 0;
    uint16_t lockCount = 0;
    uint16_t generation = 1;
    bool live = false;
    uint64_t serial = 0;
};

std::mutex gMutex;
std::vector<Slot> gSlots;
std::vector<uint32_t> gFreeSlots;

MemHandle MakeHandle(uint32_t slot, uint16_t generation) {
    return (static_cast<uint32_t>(generation) << kSlotBits) | (slot + 1);
}

/* The live slot that handle names, or null (caller holds gMutex). */
Slot *FindSlot(MemHandle handle) {
    uint32_t index = handle & kSlotMask;
    if (index == 0 || index > gSlots.size()) return nullptr;
    Slot &slot = gSlots[index - 1];
    if (!slot.live || slot.generation != (handle >> kSlotBits)) return nullptr;
    return &slot;
}

/* A free slot index, or kMaxSlots when the table is full. */
uint32_t TakeSlot() {
    if (!gFreeSlots.empty()) {
        uint32_t index = gFreeSlots.back();
        gFreeSlots.pop_back();
        return index;
    }
    if (gSlots.size() >= kMaxSlots) return kMaxSlots;
    gSlots.emplace_back();
    return static_cast<uint32_t>(gSlots.size() - 1);
}

void ReleaseSlot(uint32_t index) {
    Slot &slot = gSlots[index];
    std::free(slot.data);
    uint16_t next = static_cast<uint16_t>((slot.generation + 1) & kGenerationMask);
    slot = Slot{};
    slot.generation = next == 0 ? 1 : next;
    gFreeSlots.push_back(index);
}

/* Blocks of size 0 still get an address of their own. */
size_t StorageSize(uint32_t size) { return size == 0 ? 1 : size; }

} // namespace

extern "C" Status MemAllocHandle(uint16_t tag, uint32_t size, MemHandle *handle) {
    if (handle != nullptr) *handle = 0;
    if (Status s = HostFaultPoint("MemAllocHandle", ERR_MEMORY)) return s;
    if (handle == nullptr) return ERR_BAD_ARGUMENT;
    if (size > hostmem::kMaxBlockSize) return ERR_TOO_LARGE;
    void *data = std::calloc(1, StorageSize(size));
    if (data == nullptr) return ERR_MEMORY;
    std::lock_guard<std::mutex> lock(gMutex);
    uint32_t index = TakeSlot();
    if (index == kMaxSlots) {
        std::free(data);
        return ERR_MEMORY;
    }
    Slot &slot = gSlots[index];
    slot.data = data;
    slot.size = size;
    slot.tag = tag;
    slot.live = true;
    slot.serial = hostmem::NextSerial();
    *handle = MakeHandle(index, slot.generation);
    return NOERROR;
}

extern "C" Status MemReallocHandle(MemHandle handle, uint32_t size) {
    if (Status s = HostFaultPoint("MemReallocHandle", ERR_MEMORY)) return s;
    if (size > hostmem::kMaxBlockSize) return ERR_TOO_LARGE;
    std::lock_guard<std::mutex> lock(gMutex);
    Slot *slot = FindSlot(handle);
    if (slot == nullptr) return ERR_BAD_HANDLE;
    if (slot->lockCount != 0) return ERR_LOCKED;
    void *data = std::realloc(slot->data, StorageSize(size));
    if (data == nullptr) return ERR_MEMORY;
    if (size > slot->size) std::memset(static_cast<char *>(data) + slot->size, 0, size - slot->size);
    slot->data = data;
    slot->size = size;
    return NOERROR;
}

extern "C" Status MemFreeHandle(MemHandle handle) {
    if (Status s = HostFaultPoint("MemFreeHandle", ERR_BAD_HANDLE)) return s;
    std::lock_guard<std::mutex> lock(gMutex);
    Slot *slot = FindSlot(handle);
    if (slot == nullptr) return ERR_BAD_HANDLE;
    if (slot->lockCount != 0) return ERR_LOCKED;
    ReleaseSlot((handle & kSlotMask) - 1);
    return NOERROR;
}

extern "C" void *MemLock(MemHandle handle) {
    if (HostFaultPoint("MemLock", ERR_BAD_HANDLE) != 0) return nullptr;
    std::lock_guard<std::mutex> lock(gMutex);
    Slot *slot = FindSlot(handle);
    if (slot == nullptr || slot->lockCount == UINT16_MAX) return nullptr;
    slot->lockCount++;
    return slot->data;
}

extern "C" Status MemUnlock(MemHandle handle) {
    if (Status s = HostFaultPoint("MemUnlock", ERR_NOT_LOCKED)) return s;
    std::lock_guard<std::mutex> lock(gMutex);
    Slot *slot = FindSlot(handle);
    if (slot == nullptr) return ERR_BAD_HANDLE;
    if (slot->lockCount == 0) return ERR_NOT_LOCKED;
    slot->lockCount--;
    return NOERROR;
}

namespace hostmem {

void SnapshotMovable(uint64_t mark, std::vector<HeldSnapshot> &out) {
    std::lock_guard<std::mutex> lock(gMutex);
    for (uint32_t i = 0; i < gSlots.size(); i++) {
        const Slot &slot = gSlots[i];
        if (!slot.live || slot.serial <= mark) continue;
        HeldSnapshot held{};
        held.block.kind = 1;
        held.block.handle = MakeHandle(i, slot.generation);
        held.block.tag = slot.tag;
        held.block.lockCount = slot.lockCount;
        held.block.size = slot.size;
        held.block.serial = slot.serial;
        out.push_back(held);
    }
}

} // namespace hostmem
