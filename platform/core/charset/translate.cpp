/*
 * translate.cpp - CharsetTranslate: one imported line into native UTF-8.
 *
 * The source is either UTF-8 (the native set or the UTF-8 import table),
 * which is checked and copied here, or another encoding, which the
 * table's converter turns into UTF-16 chunk by chunk. Either way every
 * form feed becomes the page-break character 0x0F 0x2C, every malformed
 * or unmapped sequence becomes U+FFFD (never dropped), the output never
 * passes the room the caller gave and is always terminated inside it, cut
 * before the first character that does not fit. The input may be the
 * output buffer itself: overlapping input is first copied aside, since a
 * line can grow to three times its length (0x80 in windows-1252 is U+20AC,
 * three bytes).
 */
#include <unicode/ucnv.h>
#include <unicode/utf16.h>

#include <cstring>
#include <vector>

#include "charset/charset_internal.h"
#include "hostapi/platform.h"

namespace hcore {
namespace {

constexpr uint16_t kImportMode = 9;
constexpr uint8_t kReplacementUtf8[3] = {0xEF, 0xBF, 0xBD};
constexpr uint8_t kPageBreak[2] = {PAGE_BREAK_BYTE_1, PAGE_BREAK_BYTE_2};

/* Appends whole characters to out while they fit below capacity. */
class Writer {
public:
    Writer(char *out, size_t capacity) : out_(reinterpret_cast<uint8_t *>(out)), capacity_(capacity) {}
    bool put(const uint8_t *bytes, size_t n) {
        if (length_ + n > capacity_) return false;
        std::memcpy(out_ + length_, bytes, n);
        length_ += n;
        return true;
    }
    bool putCodePoint(uint32_t cp) {
        if (cp == 0x0C) return put(kPageBreak, 2);
        uint8_t buf[4];
        return put(buf, Utf8Encode(cp, buf));
    }
    size_t length() const { return length_; }
    size_t room() const { return capacity_ - length_; }

private:
    uint8_t *out_;
    size_t capacity_;
    size_t length_ = 0;
};

/* A byte that the translation copies as it is, a character by itself:
 * ASCII other than the form feed and the page-break character's first
 * byte (which may start a two-byte character). */
inline bool IsPlainByte(uint8_t b) { return b < 0x80 && b != 0x0C && b != PAGE_BREAK_BYTE_1; }

constexpr uint64_t kEveryByte = 0x0101010101010101ull;
constexpr uint64_t kHighBits = 0x8080808080808080ull;

/* Nonzero when one of the eight bytes of w is b (exact either way). */
inline uint64_t HasByte(uint64_t w, uint8_t b) {
    const uint64_t x = w ^ (kEveryByte * b);
    return (x - kEveryByte) & ~x & kHighBits;
}

/* The length of the run of plain bytes at p, at most max: eight bytes at
 * a time while whole words of them come. */
size_t PlainRun(const uint8_t *p, size_t max) {
    size_t n = 0;
    for (; max - n >= 8; n += 8) {
        uint64_t w;
        std::memcpy(&w, p + n, 8);
        /* Most words have no byte below 0x10 (where the two stops lie). */
        const uint64_t below = (w - kEveryByte * 0x10) & ~w & kHighBits;
        if (((w & kHighBits) | below) == 0) continue;
        if (((w & kHighBits) | HasByte(w, 0x0C) | HasByte(w, PAGE_BREAK_BYTE_1)) != 0) break;
    }
    while (n < max && IsPlainByte(p[n])) ++n;
    return n;
}

/* false when the output was cut. With fast, runs of plain bytes are
 * copied whole, as many as fit, which is what the character-by-character
 * path below writes for them. */
bool TranslateUtf8(const uint8_t *in, size_t inLength, Writer &w, bool fast) {
    size_t i = 0;
    while (i < inLength) {
        if (fast && IsPlainByte(in[i])) {
            const size_t run = PlainRun(in + i, inLength - i);
            size_t fit = run < w.room() ? run : w.room();
            w.put(in + i, fit);
            if (fit < run) return false;
            i += run;
            continue;
        }
        const uint16_t n = Utf8Length(in + i, inLength - i);
        bool ok;
        if (n == 1 && in[i] >= 0x80)
            ok = w.put(kReplacementUtf8, 3);
        else if (n == 1 && in[i] == 0x0C)
            ok = w.put(kPageBreak, 2);
        else
            ok = w.put(in + i, n);
        if (!ok) return false;
        i += n;
    }
    return true;
}

/* false when the output was cut; *failed when the converter failed. */
bool TranslateTable(const HostCharset &set, const char *in, size_t inLength, Writer &w, bool *failed) {
    UConverter *cnv = set.converter;
    ucnv_reset(cnv);
    const char *src = in;
    const char *srcEnd = in + inLength;
    UChar buf[512];
    UChar pendingLead = 0;
    bool more = true;
    while (more) {
        UChar *target = buf;
        UErrorCode err = U_ZERO_ERROR;
        ucnv_toUnicode(cnv, &target, buf + 512, &src, srcEnd, nullptr, true, &err);
        if (err == U_BUFFER_OVERFLOW_ERROR)
            err = U_ZERO_ERROR;
        else
            more = false;
        if (U_FAILURE(err)) {
            *failed = true;
            return true;
        }
        for (UChar *u = buf; u < target; ++u) {
            uint32_t cp = *u;
            if (pendingLead != 0) {
                if (U16_IS_TRAIL(*u)) {
                    cp = U16_GET_SUPPLEMENTARY(pendingLead, *u);
                    pendingLead = 0;
                    if (!w.putCodePoint(cp)) return false;
                    continue;
                }
                pendingLead = 0;
                if (!w.putCodePoint(0xFFFD)) return false;
            }
            if (U16_IS_LEAD(*u)) {
                pendingLead = *u;
                continue;
            }
            if (U16_IS_TRAIL(*u)) cp = 0xFFFD;
            if (!w.putCodePoint(cp)) return false;
        }
    }
    if (pendingLead != 0 && !w.putCodePoint(0xFFFD)) return false;
    return true;
}

bool Overlaps(const void *a, size_t an, const void *b, size_t bn) {
    const uintptr_t pa = reinterpret_cast<uintptr_t>(a), pb = reinterpret_cast<uintptr_t>(b);
    return pa < pb + bn && pb < pa + an;
}

} // namespace

bool TranslateUtf8Text(const char *in, size_t inLength, char *out, size_t capacity, size_t *written,
                       bool fast) {
    Writer w(out, capacity);
    bool complete = TranslateUtf8(reinterpret_cast<const uint8_t *>(in), inLength, w, fast);
    *written = w.length();
    return complete;
}

} // namespace hcore

using namespace hcore;

extern "C" Status CharsetTranslate(const char *in, uint16_t inLength, CharsetHandle table, char *out,
                                   uint16_t *outLength, uint16_t mode, uint32_t reserved1,
                                   uint32_t reserved2) {
    (void)reserved1;
    (void)reserved2;
    if (out == nullptr || outLength == nullptr) return ERR_BAD_ARGUMENT;
    const uint16_t room = *outLength;
    if (room == 0) return ERR_BUFFER_TOO_SMALL; /* not even a terminator fits */
    auto fail = [&](Status s) {
        out[0] = '\0';
        *outLength = 0;
        return s;
    };
    if (Status s = HostFaultPoint("CharsetTranslate", ERR_CHARSET)) return fail(s);
    if (mode != kImportMode) return fail(ERR_BAD_ARGUMENT);
    if (in == nullptr && inLength > 0) return fail(ERR_BAD_ARGUMENT);
    const HostCharset *set = table == nullptr ? NativeCharset() : table;
    if (!IsLiveSet(set)) return fail(ERR_BAD_CHARSET);
    if (inLength == 0) return fail(0);

    /* Overlapping input is read from a copy, so output may outgrow it. */
    thread_local std::vector<char> scratch;
    const char *source = in;
    if (inLength > 0 && Overlaps(in, inLength, out, room)) {
        scratch.assign(in, in + inLength);
        source = scratch.data();
    }

    Writer w(out, size_t(room) - 1);
    bool complete;
    bool failed = false;
    if (set->kind == CharsetKind::Table) {
        std::lock_guard<std::mutex> lock(const_cast<HostCharset *>(set)->translateMutex);
        complete = TranslateTable(*set, source, inLength, w, &failed);
    } else {
        complete = TranslateUtf8(reinterpret_cast<const uint8_t *>(source), inLength, w, true);
    }
    if (failed) return fail(ERR_CHARSET);
    out[w.length()] = '\0';
    *outLength = uint16_t(w.length());
    return complete ? 0 : ERR_BUFFER_TOO_SMALL;
}
