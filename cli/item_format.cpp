/*
 * item_format.cpp - formatting of item values for export and listings.
 */
#include "item_format.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "host/hcore.h"
#include "host/host_types.h"

namespace cli {

std::string ItemTypeName(uint16_t type) {
    switch (type) {
        case ITEM_TEXT: return "text";
        case ITEM_NUMBER: return "number";
        case ITEM_TIME: return "time";
        case ITEM_REFLIST: return "reflist";
        default: {
            char buffer[8];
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

void JulianToDate(uint32_t julianDay, int *year, int *month, int *day) {
    // Fliegel and Van Flandern's conversion from a Julian day number.
    int64_t l = static_cast<int64_t>(julianDay) + 68569;
    int64_t n = 4 * l / 146097;
    l = l - (146097 * n + 3) / 4;
    int64_t i = 4000 * (l + 1) / 1461001;
    l = l - 1461 * i / 4 + 31;
    int64_t j = 80 * l / 2447;
    *day = static_cast<int>(l - 2447 * j / 80);
    l = j / 11;
    *month = static_cast<int>(j + 2 - 12 * l);
    *year = static_cast<int>(100 * (n - 49) + i + l);
}

std::string TimeText(const void *value8) {
    uint32_t day, ticks;
    std::memcpy(&day, value8, 4);
    std::memcpy(&ticks, static_cast<const uint8_t *>(value8) + 4, 4);
    char date[32] = "";
    char time[32] = "";
    if (day != TIME_NONE) {
        int y, m, d;
        JulianToDate(day, &y, &m, &d);
        std::snprintf(date, sizeof date, "%04d-%02d-%02d", y, m, d);
    }
    if (ticks != TIME_NONE) {
        unsigned hundredths = ticks % 100, seconds = (ticks / 100) % 60;
        unsigned minutes = (ticks / 6000) % 60, hours = ticks / 360000;
        if (hundredths != 0)
            std::snprintf(time, sizeof time, "%02u:%02u:%02u.%02u", hours, minutes, seconds, hundredths);
        else
            std::snprintf(time, sizeof time, "%02u:%02u:%02u", hours, minutes, seconds);
    }
    if (*date != '\0' && *time != '\0') return std::string(date) + "T" + time;
    return std::string(date) + time;
}

std::string NumberText(const void *value8) {
    double value;
    std::memcpy(&value, value8, sizeof value);
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string ExportText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); i++) {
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
