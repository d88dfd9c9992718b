/*
 * bytes.cpp - byte copies and fills. They never fail, so they carry no
 * fault point: a copy that silently did nothing would only make tests
 * report damage that cannot happen.
 */
#include <cstring>

#include "host/hcore.h"

extern "C" void *MemCopy(const void *source, void *destination, uint32_t count) {
    if (destination == nullptr) return nullptr;
    if (source == nullptr || count == 0) return static_cast<char *>(destination) + count;
    if (count == 1) /* the line reader copies character by character */
        *static_cast<char *>(destination) = *static_cast<const char *>(source);
    else
        std::memmove(destination, source, count);
    return static_cast<char *>(destination) + count;
}

extern "C" void *MemFill(void *destination, uint32_t count, uint8_t byte) {
    if (destination == nullptr) return nullptr;
    if (count != 0) std::memset(destination, byte, count);
    return static_cast<char *>(destination) + count;
}
