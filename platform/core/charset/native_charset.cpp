/*
 * native_charset.cpp - the character services: stepping over, copying and
 * classifying one character of the native set or of an import table.
 *
 * These run once per character in the import's hot path: they allocate
 * nothing, take no lock and call no converter; a table set answers from
 * the byte tables built when its encoding was configured. A null handle
 * or one that is no live set follows the native (UTF-8) rules, which never
 * read past a terminator. An injected fault makes a character one byte
 * long and visible, so callers always make progress.
 */
#include <cstring>

#include "charset/charset_internal.h"
#include "hostapi/platform.h"

namespace hcore {

const HostCharset *NativeCharset() {
    static const HostCharset *native = [] {
        auto *set = new HostCharset; /* lives as long as the process */
        set->kind = CharsetKind::Native;
        set->name = "UTF-8";
        return set;
    }();
    return native;
}

namespace {

/* Classes of the ASCII characters of the native set, for the common case. */
struct AsciiClasses {
    uint8_t info[128];
    AsciiClasses() {
        for (uint8_t b = 0; b < 128; b++) info[b] = Utf8Classify(&b, 1);
    }
};
const AsciiClasses kAscii;

/* One byte of the native set that is a whole character by itself: ASCII
 * other than the first byte of the page-break character. */
inline bool IsNativeSingle(const HostCharset *set, uint8_t b) {
    return b < 0x80 && b != PAGE_BREAK_BYTE_1 && !IsTableSet(set);
}

} // namespace

uint8_t CharClass(const HostCharset *set, const uint8_t *p) {
    if (IsNativeSingle(set, p[0])) return kAscii.info[p[0]];
    if (!IsTableSet(set)) return Utf8Classify(p, Utf8Length(p));
    const uint16_t n = TableLength(*set, p);
    if (n == 1) return set->byteInfo[p[0]] & (kByteBlank | kByteControl | kByteDigit);
    for (const MultiByteClass &c : set->multiClasses)
        if (c.length == n && std::memcmp(c.bytes, p, n) == 0) return c.info;
    return 0;
}

} // namespace hcore

using hcore::CharClass;

namespace {

inline uint16_t StepLength(CharsetHandle set, const char *p) {
    const auto *bytes = reinterpret_cast<const uint8_t *>(p);
    if (hcore::IsNativeSingle(set, bytes[0])) return 1;
    return hcore::CharLength(set, bytes);
}

} // namespace

extern "C" CharsetHandle CharsetGetNative(void) { return hcore::NativeCharset(); }

extern "C" uint16_t CharAdvance(const char **cursor, uint16_t count, CharsetHandle set) {
    (void)count; /* 1 and 0xFFFF both mean one character */
    if (cursor == nullptr || *cursor == nullptr) return 0;
    uint16_t n = HostFaultPoint("CharAdvance", 1) != 0 ? 1 : StepLength(set, *cursor);
    *cursor += n;
    return n;
}

extern "C" uint16_t CharCopy(char **destination, const char *source, CharsetHandle set) {
    if (destination == nullptr || *destination == nullptr || source == nullptr) return 0;
    uint16_t n = HostFaultPoint("CharCopy", 1) != 0 ? 1 : StepLength(set, source);
    if (n == 1)
        **destination = *source;
    else
        std::memmove(*destination, source, n);
    *destination += n;
    return n;
}

extern "C" int32_t CharIsNonBlank(const char *character, CharsetHandle set) {
    if (character == nullptr) return 1;
    if (HostFaultPoint("CharIsNonBlank", 1) != 0) return 1;
    return (CharClass(set, reinterpret_cast<const uint8_t *>(character)) & hcore::kByteBlank) ? 0 : 1;
}

extern "C" int32_t CharIsNonControl(const char *character, CharsetHandle set) {
    if (character == nullptr) return 1;
    if (HostFaultPoint("CharIsNonControl", 1) != 0) return 1;
    return (CharClass(set, reinterpret_cast<const uint8_t *>(character)) & hcore::kByteControl) ? 0 : 1;
}

extern "C" int32_t CharIsNonDigit(const char *character, CharsetHandle set) {
    if (character == nullptr) return 1;
    if (HostFaultPoint("CharIsNonDigit", 1) != 0) return 1;
    return (CharClass(set, reinterpret_cast<const uint8_t *>(character)) & hcore::kByteDigit) ? 0 : 1;
}
