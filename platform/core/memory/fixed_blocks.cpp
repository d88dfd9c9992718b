/*
 * fixed_blocks.cpp - fixed memory blocks by address, each remembering the
 * source name and line of the caller that allocated it.
 *
 * Every live block is in a table, so freeing an address that is not a
 * live block (a double free, an address inside a block, a stray pointer)
 * is refused with ERR_BAD_BLOCK instead of corrupting the heap.
 */
#include <cstdlib>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "host/hcore.h"
#include "memory/memory_registry.h"

namespace {

struct FixedBlock {
    uint32_t size;
    uint32_t line;
    uint64_t serial;
    const char *source; /* interned: stays valid after the block is freed */
};

std::mutex gMutex;
std::unordered_map<void *, FixedBlock> gBlocks;
/* Source names are few (one per allocating file), so they are kept for
 * the life of the process and a report may hand out their addresses. */
std::unordered_set<std::string> gSourceNames;

/* The interned copy of source (caller holds gMutex). */
const char *Intern(const char *source) {
    return gSourceNames.emplace(source != nullptr ? source : "(unnamed)").first->c_str();
}

} // namespace

extern "C" Status MemAllocBlock(uint32_t size, void **address, const char *source, uint32_t line) {
    if (address != nullptr) *address = nullptr;
    if (Status s = HostFaultPoint("MemAllocBlock", ERR_MEMORY)) return s;
    if (address == nullptr) return ERR_BAD_ARGUMENT;
    if (size > hostmem::kMaxBlockSize) return ERR_TOO_LARGE;
    void *data = std::calloc(1, size == 0 ? 1 : size);
    if (data == nullptr) return ERR_MEMORY;
    try {
        std::lock_guard<std::mutex> lock(gMutex);
        gBlocks.emplace(data, FixedBlock{size, line, hostmem::NextSerial(), Intern(source)});
    } catch (...) {
        std::free(data);
        return ERR_MEMORY;
    }
    *address = data;
    return NOERROR;
}

extern "C" Status MemFreeBlock(void *address) {
    if (Status s = HostFaultPoint("MemFreeBlock", ERR_BAD_BLOCK)) return s;
    std::lock_guard<std::mutex> lock(gMutex);
    auto found = gBlocks.find(address);
    if (found == gBlocks.end()) return ERR_BAD_BLOCK;
    std::free(found->first);
    gBlocks.erase(found);
    return NOERROR;
}

namespace hostmem {

void SnapshotFixed(uint64_t mark, std::vector<HeldSnapshot> &out) {
    std::lock_guard<std::mutex> lock(gMutex);
    for (const auto &[address, block] : gBlocks) {
        if (block.serial <= mark) continue;
        HeldSnapshot held{};
        held.block.kind = 2;
        held.block.line = block.line;
        held.block.size = block.size;
        held.block.serial = block.serial;
        held.block.source = block.source;
        held.block.address = address;
        out.push_back(held);
    }
}

} // namespace hostmem
