/*
 * charset_internal.h - the character-set objects behind CharsetHandle and
 * the inline stepping and classification rules shared by the character
 * services, the import translation and the conversions.
 *
 * Three kinds of set exist:
 *  - the native set: UTF-8, where 0x0F 0x2C is one page-break control
 *    character of two bytes;
 *  - the UTF-8 import table: steps like the native set;
 *  - a table of another source encoding: steps by lead-byte tables that
 *    were probed once with the converter library when the encoding was
 *    configured, so no converter call happens per character.
 * A null handle, or one that is not a live set, follows the native rules.
 */
#ifndef HCORE_CHARSET_INTERNAL_H
#define HCORE_CHARSET_INTERNAL_H

#include <atomic>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "host/hcore.h"

struct UConverter;

namespace hcore {

constexpr uint32_t kCharsetMagic = 0x43534554u; /* "CSET" */

enum class CharsetKind : uint8_t { Native, Utf8, Table };

/* Per-byte facts of a table set. */
enum ByteInfo : uint8_t {
    kByteSingle = 0x01, /* a character of one byte */
    kByteLead = 0x02,   /* may begin a character of several bytes */
    kByteBlank = 0x04,
    kByteControl = 0x08,
    kByteDigit = 0x10,
};

/* Which bytes may follow a lead byte: trailN ends a character of N bytes,
 * contN continues one that needs more. */
struct LeadProfile {
    std::bitset<256> trail2, cont2, trail3, cont3, trail4;
    bool operator==(const LeadProfile &) const = default;
};

/* A multi-byte character of a table set that is blank or a control. */
struct MultiByteClass {
    uint8_t bytes[4];
    uint8_t length;
    uint8_t info; /* kByteBlank or kByteControl */
};

/* Bytes that may never be the second or later byte of a character, so
 * that line ends and terminators are always seen. */
inline bool IsBarrierByte(uint8_t b) { return b == 0x00 || b == 0x0A || b == 0x0D || b == 0x1A; }

} // namespace hcore

struct HostCharset {
    HostCharset() = default;
    HostCharset(const HostCharset &) = delete;
    HostCharset &operator=(const HostCharset &) = delete;
    ~HostCharset(); /* closes the converter */

    uint32_t magic = hcore::kCharsetMagic;
    hcore::CharsetKind kind = hcore::CharsetKind::Native;
    std::string name; /* canonical converter name */
    uint8_t byteInfo[256] = {};
    uint8_t profileOf[256] = {}; /* index into profiles for lead bytes */
    std::vector<hcore::LeadProfile> profiles;
    std::vector<hcore::MultiByteClass> multiClasses;
    UConverter *converter = nullptr; /* for translation only */
    std::mutex translateMutex;       /* guards converter */
    std::atomic<uint32_t> references{0};
};

namespace hcore {

/* ---- UTF-8 ------------------------------------------------------------ */

/* Length of the well-formed UTF-8 sequence at p, or 1 for a malformed
 * byte. Bytes are examined one by one and a byte that cannot continue the
 * sequence (a zero byte among them) ends the examination, so a terminator
 * is never passed. avail bounds the bytes that may be read. */
inline uint16_t Utf8Length(const uint8_t *p, size_t avail = SIZE_MAX) {
    if (avail == 0) return 0;
    const uint8_t b0 = p[0];
    if (b0 < 0x80) {
        if (b0 == PAGE_BREAK_BYTE_1 && avail >= 2 && p[1] == PAGE_BREAK_BYTE_2) return 2;
        return 1;
    }
    uint16_t need;
    uint8_t lo = 0x80, hi = 0xBF; /* range of the second byte */
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 3;
        if (b0 == 0xE0)
            lo = 0xA0; /* no overlong forms */
        else if (b0 == 0xED)
            hi = 0x9F; /* no surrogates */
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 4;
        if (b0 == 0xF0)
            lo = 0x90;
        else if (b0 == 0xF4)
            hi = 0x8F; /* nothing above U+10FFFF */
    } else {
        return 1; /* continuation byte, C0, C1 or F5-FF */
    }
    if (avail < need) return 1;
    if (p[1] < lo || p[1] > hi) return 1;
    for (uint16_t i = 2; i < need; ++i)
        if (p[i] < 0x80 || p[i] > 0xBF) return 1;
    return need;
}

/* Code point of a well-formed sequence of length n (n from Utf8Length);
 * the page-break character and malformed bytes are not decoded here. */
inline uint32_t Utf8Decode(const uint8_t *p, uint16_t n) {
    switch (n) {
        case 1: return p[0];
        case 2: return (uint32_t(p[0] & 0x1F) << 6) | (p[1] & 0x3F);
        case 3: return (uint32_t(p[0] & 0x0F) << 12) | (uint32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
        default:
            return (uint32_t(p[0] & 0x07) << 18) | (uint32_t(p[1] & 0x3F) << 12) |
                   (uint32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
    }
}

inline bool IsBlankCodePoint(uint32_t cp) { return cp == 0x20 || cp == 0x09 || cp == 0xA0 || cp == 0x3000; }
inline bool IsControlCodePoint(uint32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

/* ByteInfo-style flags of the native character at p of length n. A
 * malformed byte is a visible character (it is shown as U+FFFD). */
inline uint8_t Utf8Classify(const uint8_t *p, uint16_t n) {
    if (n == 2 && p[0] == PAGE_BREAK_BYTE_1) return kByteControl;
    if (n == 1 && p[0] >= 0x80) return 0;
    uint32_t cp = Utf8Decode(p, n);
    uint8_t info = 0;
    if (IsBlankCodePoint(cp)) info |= kByteBlank;
    if (IsControlCodePoint(cp)) info |= kByteControl;
    if (cp >= '0' && cp <= '9') info |= kByteDigit;
    return info;
}

/* Appends the UTF-8 form of cp (cp < 0x110000, not a surrogate) to out;
 * returns its length (1 to 4). out must hold 4 bytes. */
inline uint16_t Utf8Encode(uint32_t cp, uint8_t *out) {
    if (cp < 0x80) {
        out[0] = uint8_t(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = uint8_t(0xC0 | (cp >> 6));
        out[1] = uint8_t(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = uint8_t(0xE0 | (cp >> 12));
        out[1] = uint8_t(0x80 | ((cp >> 6) & 0x3F));
        out[2] = uint8_t(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = uint8_t(0xF0 | (cp >> 18));
    out[1] = uint8_t(0x80 | ((cp >> 12) & 0x3F));
    out[2] = uint8_t(0x80 | ((cp >> 6) & 0x3F));
    out[3] = uint8_t(0x80 | (cp & 0x3F));
    return 4;
}

/* ---- Any set ---------------------------------------------------------- */

/* The native set object (static lifetime). */
const HostCharset *NativeCharset();

/* Whether set is a live table of a source encoding other than UTF-8. */
inline bool IsTableSet(const HostCharset *set) {
    return set != nullptr && set->magic == kCharsetMagic && set->kind == CharsetKind::Table;
}

/* Length of the character of a table set at p (1 to 4). */
inline uint16_t TableLength(const HostCharset &set, const uint8_t *p) {
    const uint8_t b0 = p[0];
    if (!(set.byteInfo[b0] & kByteLead)) return 1;
    const LeadProfile &lead = set.profiles[set.profileOf[b0]];
    const uint8_t b1 = p[1];
    if (IsBarrierByte(b1)) return 1;
    if (lead.trail2[b1]) return 2;
    if (!lead.cont2[b1]) return 1;
    const uint8_t b2 = p[2];
    if (IsBarrierByte(b2)) return 1;
    if (lead.trail3[b2]) return 3;
    if (!lead.cont3[b2]) return 1;
    const uint8_t b3 = p[3];
    if (IsBarrierByte(b3)) return 1;
    return lead.trail4[b3] ? 4 : 1;
}

/* Length of the character at p in set (null or dead: native rules). */
inline uint16_t CharLength(const HostCharset *set, const uint8_t *p) {
    return IsTableSet(set) ? TableLength(*set, p) : Utf8Length(p);
}

/* ByteInfo flags (blank, control, digit) of the character at p. */
uint8_t CharClass(const HostCharset *set, const uint8_t *p);

/* Whether set is the native set or an import table still held by a
 * caller (a released table is stale). Takes a lock: not for per-character
 * use. */
bool IsLiveSet(const HostCharset *set);

/* The UTF-8 to native translation of CharsetTranslate into out (capacity
 * bytes, no terminator): *written bytes; false when it was cut. fast
 * copies runs of ASCII whole; without it every character is stepped, the
 * general path the fast one is checked against. */
bool TranslateUtf8Text(const char *in, size_t inLength, char *out, size_t capacity, size_t *written,
                       bool fast);

} // namespace hcore

#endif
