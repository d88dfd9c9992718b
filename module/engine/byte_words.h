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

/* The first byte from p up to end that is a or b (eight bytes at a
 * time), or null: for the short runs of a field, without a call. The
 * lowest byte a word's test flags is a true match (only those above it
 * may be false ones): on a little-endian machine it is the answer. */
inline const char *FindEitherByte(const char *p, const char *end, char a, char b) {
    for (; end - p >= 8; p += 8) {
        uint64_t w;
        __builtin_memcpy(&w, p, 8);
        uint64_t hits = HasByte(w, (uint8_t)a) | HasByte(w, (uint8_t)b);
        if (hits == 0) continue;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        return p + (__builtin_ctzll(hits) >> 3);
#else
        break;
#endif
    }
    for (; p < end; ++p)
        if (*p == a || *p == b) return p;
    return nullptr;
}

/* Copies n bytes from from to to (apart): the pieces of a few bytes a
 * field is made of by loads and stores that may overlap, without a
 * call; nothing outside either range is read or written. */
inline void CopyFew(char *to, const char *from, uint32_t n) {
    if (n > 16) {
        __builtin_memcpy(to, from, n);
    } else if (n >= 8) {
        uint64_t a, b;
        __builtin_memcpy(&a, from, 8);
        __builtin_memcpy(&b, from + n - 8, 8);
        __builtin_memcpy(to, &a, 8);
        __builtin_memcpy(to + n - 8, &b, 8);
    } else if (n >= 4) {
        uint32_t a, b;
        __builtin_memcpy(&a, from, 4);
        __builtin_memcpy(&b, from + n - 4, 4);
        __builtin_memcpy(to, &a, 4);
        __builtin_memcpy(to + n - 4, &b, 4);
    } else if (n != 0) {
        /* 1 to 3 bytes: the first, the middle one and the last. */
        char first = from[0], middle = from[n / 2], last = from[n - 1];
        to[0] = first;
        to[n / 2] = middle;
        to[n - 1] = last;
    }
}

#endif
