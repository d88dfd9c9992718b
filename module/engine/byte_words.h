/*
 * byte_words.h - tests on eight bytes of a line at once, for the
 * reader's and the field cutter's runs of single-byte characters. Each
 * answer is exact: no byte is ever taken for another.
 */
#ifndef ENGINE_BYTE_WORDS_H
#define ENGINE_BYTE_WORDS_H

#include <cstdint>

constexpr uint64_t kEveryByte = 0x0101010101010101ull;
constexpr uint64_t kHighBits = 0x8080808080808080ull;

/* Nonzero when one of the eight bytes of w is b. */
inline uint64_t HasByte(uint64_t w, uint8_t b) {
    uint64_t x = w ^ (kEveryByte * b);
    return (x - kEveryByte) & ~x & kHighBits;
}

/* Nonzero when one of the eight bytes of w is below n (n at most 0x80). */
inline uint64_t HasByteBelow(uint64_t w, uint8_t n) { return (w - kEveryByte * n) & ~w & kHighBits; }

#endif
