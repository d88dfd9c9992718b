/*
 * import_tables.cpp - the import encoding and its table: which encoding
 * imported text is in, and the character set that steps its characters.
 *
 * Configuring an encoding opens its converter once and probes every lead
 * byte (and the bytes that may follow it) to build the byte tables that
 * CharAdvance and the classifiers use, so that reading a line never splits
 * a double-byte character and never calls the converter per character.
 * Tables are cached by canonical encoding name and live as long as the
 * process, so a handle never dangles; CharsetGetImportTable and
 * CharsetReleaseTable count the references a caller holds.
 *
 * Refused: unknown names, stateful encodings (escape sequences, UTF-7,
 * SCSU...) and encodings whose line ends are not single bytes equal to
 * their ASCII codes (UTF-16, UTF-32, EBCDIC), because lines are found by
 * their LF, CR and 0x1A bytes before any translation.
 */
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/utf16.h>

#include <cstring>
#include <memory>
#include <string>

#include "charset/charset_internal.h"
#include "hostapi/platform.h"

HostCharset::~HostCharset() {
    if (converter != nullptr) ucnv_close(converter);
    magic = 0;
}

namespace hcore {
namespace {

std::mutex gMutex;
std::vector<std::unique_ptr<HostCharset>> gTables; /* never freed */
HostCharset *gConfigured = nullptr;
bool gConfiguredNone = false; /* HostSetImportEncoding(null) */
bool gDefaultTried = false;

constexpr char kDefaultEncoding[] = "UTF-8";

/* ---- Probing ---------------------------------------------------------- */

enum class ProbeKind { Complete, Truncated, Invalid };

struct Probe {
    ProbeKind kind;
    UChar32 cp; /* Complete: the character; U_SENTINEL when unmapped */
};

/* Converts exactly the n bytes as one unit and says whether they form one
 * character, the start of a longer one, or neither. A well-formed but
 * unmapped sequence counts as one character (it translates to U+FFFD). */
Probe ProbeBytes(UConverter *cnv, const uint8_t *bytes, int32_t n) {
    ucnv_reset(cnv);
    UChar buf[8];
    UChar *target = buf;
    const char *src = reinterpret_cast<const char *>(bytes);
    const char *end = src + n;
    UErrorCode err = U_ZERO_ERROR;
    ucnv_toUnicode(cnv, &target, buf + 8, &src, end, nullptr, true, &err);
    const int32_t produced = int32_t(target - buf);
    if (U_SUCCESS(err)) {
        if (src != end || produced == 0) return {ProbeKind::Invalid, U_SENTINEL};
        UChar32 cp;
        int32_t i = 0;
        U16_NEXT(buf, i, produced, cp);
        if (i != produced) return {ProbeKind::Invalid, U_SENTINEL}; /* several characters */
        return {ProbeKind::Complete, cp};
    }
    if (err == U_TRUNCATED_CHAR_FOUND && produced == 0) return {ProbeKind::Truncated, U_SENTINEL};
    if (err == U_INVALID_CHAR_FOUND && produced == 0) {
        char invalid[32];
        int8_t length = sizeof invalid;
        UErrorCode e2 = U_ZERO_ERROR;
        ucnv_getInvalidChars(cnv, invalid, &length, &e2);
        if (U_SUCCESS(e2) && length == n) return {ProbeKind::Complete, U_SENTINEL};
    }
    return {ProbeKind::Invalid, U_SENTINEL};
}

uint8_t ClassOf(UChar32 cp) {
    if (cp == U_SENTINEL) return 0;
    uint8_t info = 0;
    if (IsBlankCodePoint(uint32_t(cp))) info |= kByteBlank;
    if (IsControlCodePoint(uint32_t(cp))) info |= kByteControl;
    if (cp >= '0' && cp <= '9') info |= kByteDigit;
    return info;
}

void NoteMultiByteClass(HostCharset &set, const uint8_t *bytes, uint8_t n, UChar32 cp) {
    const uint8_t info = ClassOf(cp) & (kByteBlank | kByteControl);
    if (info == 0) return;
    MultiByteClass c{};
    std::memcpy(c.bytes, bytes, n);
    c.length = n;
    c.info = info;
    set.multiClasses.push_back(c);
}

/* Probes one position after prefix (n bytes known); fills trail/cont and
 * returns a byte that continues the character (or -1). */
int ProbeNext(HostCharset &set, UConverter *cnv, uint8_t *prefix, int n, std::bitset<256> &trail,
              std::bitset<256> *cont) {
    int representative = -1;
    for (int b = 0; b < 256; ++b) {
        if (IsBarrierByte(uint8_t(b))) continue;
        prefix[n] = uint8_t(b);
        Probe p = ProbeBytes(cnv, prefix, n + 1);
        if (p.kind == ProbeKind::Complete) {
            trail.set(size_t(b));
            NoteMultiByteClass(set, prefix, uint8_t(n + 1), p.cp);
        } else if (p.kind == ProbeKind::Truncated && cont != nullptr) {
            cont->set(size_t(b));
            if (representative < 0) representative = b;
        }
    }
    return representative;
}

/* Which bytes may follow lead byte b. Characters of three and four bytes
 * are probed along the first continuing byte of each position: their
 * later bytes have the same ranges whatever the earlier ones are in every
 * multi-byte encoding the table accepts. */
LeadProfile ProbeLead(HostCharset &set, UConverter *cnv, uint8_t b) {
    LeadProfile lead;
    uint8_t prefix[4] = {b, 0, 0, 0};
    int second = ProbeNext(set, cnv, prefix, 1, lead.trail2, &lead.cont2);
    if (second < 0) return lead;
    prefix[1] = uint8_t(second);
    int third = ProbeNext(set, cnv, prefix, 2, lead.trail3, &lead.cont3);
    if (third < 0) return lead;
    prefix[2] = uint8_t(third);
    ProbeNext(set, cnv, prefix, 3, lead.trail4, nullptr);
    return lead;
}

uint8_t AddProfile(HostCharset &set, const LeadProfile &lead) {
    for (size_t i = 0; i < set.profiles.size(); ++i)
        if (set.profiles[i] == lead) return uint8_t(i);
    set.profiles.push_back(lead);
    return uint8_t(set.profiles.size() - 1);
}

/* Fills the byte tables of set; false when the encoding's line ends or
 * terminator are not the single bytes 0x0A, 0x0D, 0x1A and 0x00. */
bool BuildTables(HostCharset &set, UConverter *cnv) {
    UChar32 single[256];
    for (int b = 0; b < 256; ++b) {
        uint8_t byte = uint8_t(b);
        Probe p = ProbeBytes(cnv, &byte, 1);
        single[b] = p.kind == ProbeKind::Complete ? p.cp : U_SENTINEL;
        if (p.kind == ProbeKind::Complete)
            set.byteInfo[b] = uint8_t(kByteSingle | ClassOf(p.cp));
        else if (p.kind == ProbeKind::Truncated)
            set.byteInfo[b] = kByteLead;
        else
            set.byteInfo[b] = 0; /* a malformed byte: a character of one byte */
    }
    if (single[0x00] != 0x00 || single[0x0A] != 0x0A || single[0x0D] != 0x0D ||
        !(set.byteInfo[0x1A] & kByteSingle))
        return false;
    for (int b = 0; b < 256; ++b) {
        if (!(set.byteInfo[b] & kByteLead)) continue;
        if (set.profiles.size() >= 255) return false;
        set.profileOf[b] = AddProfile(set, ProbeLead(set, cnv, uint8_t(b)));
    }
    return true;
}

bool IsAcceptedType(UConverterType type) {
    switch (type) {
        case UCNV_SBCS:
        case UCNV_DBCS:
        case UCNV_MBCS:
        case UCNV_LATIN_1:
        case UCNV_UTF8:
        case UCNV_US_ASCII: return true;
        default: return false;
    }
}

/* Replaces every malformed or unmapped sequence by U+FFFD (the converter's
 * own default writes U+001A for single bytes). */
void U_CALLCONV SubstituteReplacement(const void *, UConverterToUnicodeArgs *args, const char *, int32_t,
                                      UConverterCallbackReason reason, UErrorCode *err) {
    if (reason > UCNV_IRREGULAR) return;
    static const UChar kReplacement = 0xFFFD;
    *err = U_ZERO_ERROR;
    ucnv_cbToUWriteUChars(args, &kReplacement, 1, 0, err);
}

struct ConverterCloser {
    void operator()(UConverter *c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

Status Refuse(const std::string &detail) {
    HostStatusSetDetail(ERR_UNKNOWN_ENCODING, detail.c_str());
    return ERR_UNKNOWN_ENCODING;
}

/* Finds or builds the table of name; caller holds gMutex. */
Status FindOrBuild(const char *name, HostCharset **table) {
    UErrorCode err = U_ZERO_ERROR;
    ConverterPtr cnv(ucnv_open(name, &err));
    if (U_FAILURE(err) || !cnv) return Refuse(std::string("no such encoding: ") + name);
    const std::string canonical = ucnv_getName(cnv.get(), &err);
    for (auto &t : gTables)
        if (t->name == canonical) {
            *table = t.get();
            return 0;
        }

    if (!IsAcceptedType(ucnv_getType(cnv.get())))
        return Refuse(std::string("encoding ") + name + " is stateful or has multi-byte line ends");
    auto set = std::make_unique<HostCharset>();
    set->name = canonical;
    if (ucnv_getType(cnv.get()) == UCNV_UTF8) {
        set->kind = CharsetKind::Utf8;
    } else {
        set->kind = CharsetKind::Table;
        ucnv_setToUCallBack(cnv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
        if (U_FAILURE(err) || !BuildTables(*set, cnv.get()))
            return Refuse(std::string("encoding ") + name +
                          " does not keep LF, CR, 0x1A and NUL as single bytes");
        err = U_ZERO_ERROR;
        ucnv_setToUCallBack(cnv.get(), SubstituteReplacement, nullptr, nullptr, nullptr, &err);
        if (U_FAILURE(err)) return Refuse(std::string("encoding ") + name + " cannot be set up");
        ucnv_reset(cnv.get());
        set->converter = cnv.release();
    }
    *table = set.get();
    gTables.push_back(std::move(set));
    return 0;
}

} // namespace

bool IsLiveSet(const HostCharset *set) {
    if (set == NativeCharset()) return true;
    std::lock_guard<std::mutex> lock(gMutex);
    for (auto &t : gTables)
        if (t.get() == set) return t->references.load() > 0;
    return false;
}

} // namespace hcore

using namespace hcore;

extern "C" Status HostSetImportEncoding(const char *name) {
    if (Status s = HostFaultPoint("HostSetImportEncoding", ERR_UNKNOWN_ENCODING)) return s;
    std::lock_guard<std::mutex> lock(gMutex);
    if (name == nullptr) {
        gConfigured = nullptr;
        gConfiguredNone = true;
        return 0;
    }
    if (*name == '\0' || std::strlen(name) > 64) return Refuse("empty or overlong encoding name");
    HostCharset *table = nullptr;
    if (Status s = FindOrBuild(name, &table)) return s;
    gConfigured = table;
    gConfiguredNone = false;
    return 0;
}

extern "C" Status CharsetGetImportTable(uint16_t which, CharsetHandle *table) {
    if (table == nullptr) return ERR_BAD_ARGUMENT;
    *table = nullptr;
    if (Status s = HostFaultPoint("CharsetGetImportTable", ERR_CHARSET)) return s;
    if (which != 0xFFFF) return ERR_BAD_ARGUMENT;
    std::lock_guard<std::mutex> lock(gMutex);
    if (gConfiguredNone) return 0;
    if (gConfigured == nullptr && !gDefaultTried) {
        gDefaultTried = true;
        HostCharset *built = nullptr;
        if (FindOrBuild(kDefaultEncoding, &built) == 0) gConfigured = built;
    }
    if (gConfigured == nullptr) return ERR_UNKNOWN_ENCODING;
    gConfigured->references.fetch_add(1);
    *table = gConfigured;
    return 0;
}

extern "C" Status CharsetReleaseTable(CharsetHandle table) {
    if (Status s = HostFaultPoint("CharsetReleaseTable", ERR_BAD_CHARSET)) return s;
    std::lock_guard<std::mutex> lock(gMutex);
    for (auto &t : gTables) {
        if (t.get() != table) continue;
        uint32_t held = t->references.load();
        if (held == 0) return ERR_BAD_CHARSET; /* released more often than got */
        t->references.store(held - 1);
        return 0;
    }
    return ERR_BAD_CHARSET; /* null, the native set, or no table at all */
}
