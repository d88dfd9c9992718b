/*
 * item_format.cpp - formatting of item values for export and listings.
 */
#include "item_format.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "host/hcore.h"
#include "host/host_types.h"
#include "hostapi/calendar.h"

namespace cli {

// Turns raw item values into text: type codes, byte strings, 8-byte times and doubles, and item
// text. The functions share no changing state, so they can be called in any order. Times and
// doubles are copied out with memcpy, so the pointer needs no alignment, but 8 bytes must be
// readable.
std::string ItemTypeName(uint16_t type) {
    switch (type) {
        case ITEM_TEXT: return "text";
        case ITEM_NUMBER: return "number";
        case ITEM_TIME: return "time";
        case ITEM_REFLIST: return "reflist";
        default: {
            char buffer[8];
            // Six characters and the terminator at most, since the code has 16 bits.
            std::snprintf(buffer, sizeof buffer, "0x%04x", type);
            return buffer;
        }
    }
}

std::string BytesHex(const void *bytes, size_t length) {
    static const char kDigits[] = "0123456789abcdef";
    const auto *p = static_cast<const uint8_t *>(bytes);
    std::string out;
    out.reserve(length * 2);
    for (size_t i = 0; i < length; i++) {
        out.push_back(kDigits[p[i] >> 4]);
        out.push_back(kDigits[p[i] & 0xF]);
    }
    return out;
}

std::string IdentityHex(const uint8_t *identity) { return BytesHex(identity, DOC_IDENTITY_SIZE); }

std::string TimeText(const void *value8) {
    // The day comes first, then the ticks; either one can be TIME_NONE on its own.
    uint32_t day, ticks;
    std::memcpy(&day, value8, 4);
    std::memcpy(&ticks, static_cast<const uint8_t *>(value8) + 4, 4);
    char date[32] = "";
    char time[32] = "";
    if (day != TIME_NONE) {
        int32_t y, m, d;
        CalendarDate(day, &y, &m, &d);
        std::snprintf(date, sizeof date, "%04d-%02d-%02d", y, m, d);
    }
    if (ticks != TIME_NONE) {
        // Ticks are hundredths of a second: 4530050 gives 12 hours, 35 minutes, 0 seconds and 50
        // hundredths, written "12:35:00.50".
        unsigned hundredths = ticks % 100, seconds = (ticks / 100) % 60;
        unsigned minutes = (ticks / 6000) % 60, hours = ticks / 360000;
        if (hundredths != 0)
            std::snprintf(time, sizeof time, "%02u:%02u:%02u.%02u", hours, minutes, seconds, hundredths);
        else
            std::snprintf(time, sizeof time, "%02u:%02u:%02u", hours, minutes, seconds);
    }
    // The "T" needs both parts; otherwise at least one string is empty and plain joining suffices.
    if (*date != '\0' && *time != '\0') return std::string(date) + "T" + time;
    return std::string(date) + time;
}

std::string NumberText(const void *value8) {
    double value;
    std::memcpy(&value, value8, sizeof value);
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    // to_chars writes no terminator, so result.ptr marks the end.
    return std::string(buffer, result.ptr);
}

std::string ExportText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); i++) {
        // A first byte without its second, even at the end of the text, is copied unchanged.
        if ((uint8_t)text[i] == PAGE_BREAK_BYTE_1 && i + 1 < text.size() &&
            (uint8_t)text[i + 1] == PAGE_BREAK_BYTE_2) {
            out.push_back('\f');
            i++;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

} // namespace cli
