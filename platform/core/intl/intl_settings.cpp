/*
 * intl_settings.cpp - the host's current international conventions: the
 * IntlSettings record that IntlGetSettings copies out (once per field of
 * an import, so it is a plain copy of a kept record), its configuration
 * by the host program and from host settings, and the decoding of a
 * record into the conventions the conversions apply.
 */
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <mutex>
#include <string>

#include "host/hcore.h"
#include "hostapi/platform.h"
#include "intl/intl_internal.h"

namespace hcore {
namespace {

std::mutex gMutex;
uint8_t gRecord[INTL_SIZE];
bool gInitialised = false;
/* Bumped (under gMutex) whenever gRecord changes, so that the decoded
 * conventions each thread keeps are decoded again only then. */
std::atomic<uint32_t> gGeneration{1};

void SetText(uint8_t *record, size_t offset, size_t room, const char *text) {
    std::memset(record + offset, 0, room);
    std::memcpy(record + offset, text, std::min(std::strlen(text), room - 1));
}

/* Caller holds gMutex. */
void EnsureInitialised() {
    if (!gInitialised) {
        FillDefaultRecord(gRecord);
        gInitialised = true;
    }
}

/* A text field of the record, or fallback when it is empty or not
 * terminated inside its room. */
ConvText FieldOr(const uint8_t *record, size_t offset, size_t room, const char *fallback, bool emptyAllowed) {
    ConvText t;
    const void *zero = std::memchr(record + offset, 0, room);
    size_t n = zero ? size_t(static_cast<const uint8_t *>(zero) - (record + offset)) : room;
    const char *source = reinterpret_cast<const char *>(record + offset);
    if (zero == nullptr || (n == 0 && !emptyAllowed)) {
        source = fallback;
        n = std::strlen(fallback);
    }
    std::memcpy(t.bytes, source, n);
    t.length = uint8_t(n);
    return t;
}

/* The reason value cannot be a separator, or null when it can. */
const char *SeparatorFault(const char *value, bool emptyAllowed, bool blankAllowed) {
    const size_t n = std::strlen(value);
    if (n == 0) return emptyAllowed ? nullptr : "is empty";
    if (n >= INTL_SEPARATOR_ROOM) return "is longer than 4 bytes";
    const uint8_t *p = reinterpret_cast<const uint8_t *>(value);
    for (size_t i = 0; i < n;) {
        uint16_t len = Utf8Length(p + i, n - i);
        if (len == 1 && p[i] >= 0x80) return "is not valid UTF-8";
        uint8_t info = Utf8Classify(p + i, len);
        if (info & kByteDigit) return "holds a digit";
        if (info & kByteControl) return "holds a control character";
        if ((info & kByteBlank) && !blankAllowed) return "holds a blank";
        i += len;
    }
    return nullptr;
}

bool ParseOrder(const char *text, uint16_t *order) {
    static const struct {
        const char *name;
        uint16_t order;
    } kOrders[] = {{"MDY", INTL_ORDER_MDY}, {"DMY", INTL_ORDER_DMY}, {"YMD", INTL_ORDER_YMD}};
    for (const auto &o : kOrders)
        if (strcasecmp(text, o.name) == 0) {
            *order = o.order;
            return true;
        }
    return false;
}

Status Refuse(const std::string &detail) {
    HostStatusSetDetail(ERR_BAD_ARGUMENT, detail.c_str());
    return ERR_BAD_ARGUMENT;
}

/* The candidate conventions; what the five configuration values change. */
struct Change {
    const char *dateOrder = nullptr, *dateSeparator = nullptr, *timeSeparator = nullptr,
               *decimalSeparator = nullptr, *thousandsSeparator = nullptr;
};

/* Checks every value, then applies all or none. names label the values in
 * the detail of a refusal (setting names, or the argument names). */
Status Apply(const Change &c, const char *const names[5]) {
    uint16_t order = 0;
    if (c.dateOrder && !ParseOrder(c.dateOrder, &order))
        return Refuse(std::string(names[0]) + " \"" + c.dateOrder + "\" is not MDY, DMY or YMD");
    struct Check {
        const char *value;
        bool empty, blank;
        int name;
    };
    const Check checks[] = {{c.dateSeparator, false, false, 1},
                            {c.timeSeparator, false, false, 2},
                            {c.decimalSeparator, false, false, 3},
                            {c.thousandsSeparator, true, true, 4}};
    for (const Check &k : checks) {
        if (k.value == nullptr) continue;
        if (const char *fault = SeparatorFault(k.value, k.empty, k.blank))
            return Refuse(std::string(names[k.name]) + " \"" + k.value + "\" " + fault);
    }
    std::lock_guard<std::mutex> lock(gMutex);
    EnsureInitialised();
    const char *decimal = c.decimalSeparator
                              ? c.decimalSeparator
                              : reinterpret_cast<const char *>(gRecord + INTL_DECIMAL_SEPARATOR);
    const char *thousands = c.thousandsSeparator
                                ? c.thousandsSeparator
                                : reinterpret_cast<const char *>(gRecord + INTL_THOUSANDS_SEPARATOR);
    if (std::strcmp(decimal, thousands) == 0)
        return Refuse(std::string(names[3]) + " and " + names[4] + " are both \"" + decimal + "\"");
    if (c.dateOrder)
        IntlSetFlags(gRecord, uint16_t((IntlFlags(gRecord) & ~INTL_ORDER_MASK) | order | INTL_FILLED));
    if (c.dateSeparator) SetText(gRecord, INTL_DATE_SEPARATOR, INTL_SEPARATOR_ROOM, c.dateSeparator);
    if (c.timeSeparator) SetText(gRecord, INTL_TIME_SEPARATOR, INTL_SEPARATOR_ROOM, c.timeSeparator);
    if (c.decimalSeparator) SetText(gRecord, INTL_DECIMAL_SEPARATOR, INTL_SEPARATOR_ROOM, c.decimalSeparator);
    if (c.thousandsSeparator)
        SetText(gRecord, INTL_THOUSANDS_SEPARATOR, INTL_SEPARATOR_ROOM, c.thousandsSeparator);
    gGeneration.fetch_add(1);
    return 0;
}

} // namespace

void FillDefaultRecord(uint8_t *record) {
    std::memset(record, 0, INTL_SIZE);
    IntlSetFlags(record, INTL_FILLED | INTL_ORDER_MDY);
    RecSet16(record, INTL_YEAR_PIVOT, kDefaultYearPivot);
    SetText(record, INTL_AM_STRING, INTL_AMPM_ROOM, "AM");
    SetText(record, INTL_PM_STRING, INTL_AMPM_ROOM, "PM");
    SetText(record, INTL_DECIMAL_SEPARATOR, INTL_SEPARATOR_ROOM, ".");
    SetText(record, INTL_THOUSANDS_SEPARATOR, INTL_SEPARATOR_ROOM, ",");
    SetText(record, INTL_DATE_SEPARATOR, INTL_SEPARATOR_ROOM, "/");
    SetText(record, INTL_TIME_SEPARATOR, INTL_SEPARATOR_ROOM, ":");
}

namespace {

Conventions Decode(uint8_t *copy) {
    Conventions c;
    const uint16_t flags = IntlFlags(copy);
    const uint16_t order = flags & INTL_ORDER_MASK;
    c.order = order <= INTL_ORDER_YMD ? order : INTL_ORDER_MDY;
    if (!(flags & INTL_FILLED)) FillDefaultRecord(copy); /* text fields hold nothing */
    const uint16_t pivot = IntlYearPivot(copy);
    c.yearPivot = pivot >= 1 && pivot <= 100 ? pivot : kDefaultYearPivot;
    c.dateSeparator = FieldOr(copy, INTL_DATE_SEPARATOR, INTL_SEPARATOR_ROOM, "/", false);
    c.timeSeparator = FieldOr(copy, INTL_TIME_SEPARATOR, INTL_SEPARATOR_ROOM, ":", false);
    c.decimalSeparator = FieldOr(copy, INTL_DECIMAL_SEPARATOR, INTL_SEPARATOR_ROOM, ".", false);
    c.thousandsSeparator = FieldOr(copy, INTL_THOUSANDS_SEPARATOR, INTL_SEPARATOR_ROOM, ",", true);
    c.am = FieldOr(copy, INTL_AM_STRING, INTL_AMPM_ROOM, "AM", false);
    c.pm = FieldOr(copy, INTL_PM_STRING, INTL_AMPM_ROOM, "PM", false);
    return c;
}

/* The conversions run for every field of every line, each with the host's
 * record or a caller's copy of it: keep the last decoding of each. */
struct HostDecoded {
    uint32_t generation = 0;
    Conventions conventions;
};
struct RecordDecoded {
    bool valid = false;
    uint8_t record[INTL_SIZE];
    Conventions conventions;
};
/* The library is loaded with the program, not opened later, so its
 * thread-local records take the initial-exec model: reached at a fixed
 * offset from the thread pointer, without a call on every use. */
[[gnu::tls_model("initial-exec")]] thread_local HostDecoded tHost;
[[gnu::tls_model("initial-exec")]] thread_local RecordDecoded tRecord;

} // namespace

const Conventions &ConventionsOf(const void *given) {
    uint8_t copy[INTL_SIZE];
    if (given == nullptr) {
        if (tHost.generation == gGeneration.load()) return tHost.conventions;
        std::lock_guard<std::mutex> lock(gMutex);
        EnsureInitialised();
        std::memcpy(copy, gRecord, INTL_SIZE);
        tHost.conventions = Decode(copy);
        tHost.generation = gGeneration.load();
        return tHost.conventions;
    }
    if (tRecord.valid && std::memcmp(tRecord.record, given, INTL_SIZE) == 0) return tRecord.conventions;
    std::memcpy(tRecord.record, given, INTL_SIZE);
    std::memcpy(copy, given, INTL_SIZE);
    tRecord.conventions = Decode(copy);
    tRecord.valid = true;
    return tRecord.conventions;
}

} // namespace hcore

using namespace hcore;

extern "C" Status IntlGetSettings(void *record, uint16_t size) {
    if (Status s = HostFaultPoint("IntlGetSettings", ERR_BUFFER_TOO_SMALL)) return s;
    if (record == nullptr) return ERR_BAD_ARGUMENT;
    if (size < INTL_SIZE) return ERR_BUFFER_TOO_SMALL; /* nothing half-written */
    /* The module asks for every field of every line: each thread keeps
     * its last copy and takes the lock only after a change. */
    [[gnu::tls_model("initial-exec")]] thread_local uint32_t copiedGeneration = 0;
    [[gnu::tls_model("initial-exec")]] thread_local uint8_t copy[INTL_SIZE];
    if (copiedGeneration != gGeneration.load()) {
        std::lock_guard<std::mutex> lock(gMutex);
        EnsureInitialised();
        std::memcpy(copy, gRecord, INTL_SIZE);
        copiedGeneration = gGeneration.load();
    }
    std::memcpy(record, copy, INTL_SIZE);
    return 0;
}

extern "C" Status HostIntlConfigure(const char *dateOrder, const char *dateSeparator,
                                    const char *timeSeparator, const char *decimalSeparator,
                                    const char *thousandsSeparator) {
    if (Status s = HostFaultPoint("HostIntlConfigure", ERR_BAD_ARGUMENT)) return s;
    static const char *const kNames[5] = {"date order", "date separator", "time separator",
                                          "decimal separator", "thousands separator"};
    return Apply({dateOrder, dateSeparator, timeSeparator, decimalSeparator, thousandsSeparator}, kNames);
}

extern "C" void HostIntlReset(void) {
    std::lock_guard<std::mutex> lock(gMutex);
    FillDefaultRecord(gRecord);
    gInitialised = true;
    gGeneration.fetch_add(1);
}

extern "C" Status HostIntlLoadSettings(void) {
    if (Status s = HostFaultPoint("HostIntlLoadSettings", ERR_SETTINGS_READ)) return s;
    static const char *const kNames[5] = {"INTL_DATEORDER", "INTL_DATESEP", "INTL_TIMESEP", "INTL_DECIMAL",
                                          "INTL_THOUSANDS"};
    char values[5][64];
    const char *present[5];
    for (int i = 0; i < 5; ++i)
        present[i] = EnvGetString(kNames[i], values[i], sizeof values[i]) ? values[i] : nullptr;
    Status status = Apply({present[0], present[1], present[2], present[3], present[4]}, kNames);

    char encoding[72];
    if (EnvGetString("IMPORT_ENCODING", encoding, sizeof encoding)) {
        Status s = HostSetImportEncoding(encoding);
        if (s != 0) {
            HostStatusSetDetail(
                s, (std::string("IMPORT_ENCODING \"") + encoding + "\" is not a usable encoding").c_str());
            if (status == 0) status = s;
        }
    }
    return status;
}
