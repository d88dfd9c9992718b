/*
 * item_codec.cpp - the compact encoding of a document's items in one
 * column: a JSON array of [name, type, flags, value] with the value in
 * the natural JSON form of its type, so that the sqlite3 shell can read
 * it through the "items" view, and with every byte kept exactly:
 *
 *   text        "..."                  (valid UTF-8)
 *   number      1234.5                 (finite, not -0: shortest exact form)
 *   time        [julianDay, hundredths] (8 bytes)
 *   reference   ["<32 hex>", ...]       (count word matching the identities)
 *   otherwise   {"x":"<hex bytes>"}     (also names that are not UTF-8)
 */
#include <charconv>
#include <cmath>
#include <cstring>

#include <nlohmann/json.hpp>

#include "store/store_internal.h"

namespace store {

namespace {

const char kHexLower[] = "0123456789abcdef";
const char kHexUpper[] = "0123456789ABCDEF";

/* A byte that goes into a JSON string as it is. */
inline bool IsPlain(unsigned char c) { return c >= 0x20 && c != '"' && c != '\\'; }

/* Appends text (valid UTF-8) as a JSON string; runs of plain bytes are
 * copied whole. */
void AppendJsonString(std::string &out, std::string_view text) {
    out.push_back('"');
    const char *p = text.data(), *end = p + text.size();
    while (p < end) {
        const char *run = p;
        while (p < end && IsPlain(static_cast<unsigned char>(*p))) p++;
        out.append(run, static_cast<size_t>(p - run));
        if (p == end) break;
        unsigned char c = static_cast<unsigned char>(*p++);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else {
            const char escape[6] = {'\\', 'u', '0', '0', kHexLower[c >> 4], kHexLower[c & 15]};
            out.append(escape, sizeof escape);
        }
    }
    out.push_back('"');
}

void AppendHex(std::string &out, std::string_view bytes, const char *digits) {
    size_t at = out.size();
    out.resize(at + bytes.size() * 2);
    char *d = out.data() + at;
    for (unsigned char c : bytes) {
        *d++ = digits[c >> 4];
        *d++ = digits[c & 15];
    }
}

void AppendEscaped(std::string &out, std::string_view bytes) {
    out.append("{\"x\":\"");
    AppendHex(out, bytes, kHexLower);
    out.append("\"}");
}

/* True when every byte is printable ASCII other than '"' and '\\': such a
 * text is valid UTF-8 and needs no escape (the common case). */
bool IsPlainAscii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80 || !IsPlain(c)) return false;
    return true;
}

/* Text: a JSON string when it is UTF-8, else escaped as hex. */
void AppendText(std::string &out, std::string_view bytes) {
    if (IsPlainAscii(bytes)) {
        out.push_back('"');
        out.append(bytes);
        out.push_back('"');
    } else if (IsValidUtf8(bytes)) {
        AppendJsonString(out, bytes);
    } else {
        AppendEscaped(out, bytes);
    }
}

uint32_t Get32(const char *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

/* Writes the shortest decimal form of v when v is a whole number of
 * hundredths below 1e13 (the common case of imported amounts); returns
 * null otherwise. Below 1e13 two doubles are less than 0.01 apart, so no
 * other decimal of at most two fraction digits reads back to v, and one
 * with more digits is longer: the digits of v * 100 with the trailing
 * zeros of the fraction dropped are the shortest form. A whole number
 * whose exponent form is shorter ("1e+06") is left to std::to_chars so
 * the text stays what it writes. */
char *WriteHundredths(char *d, double v) {
    if (!(std::fabs(v) < 1e13) || (v == 0 && std::signbit(v))) return nullptr;
    double scaled = std::nearbyint(v * 100.0);
    if (scaled / 100.0 != v) return nullptr;
    int64_t m = static_cast<int64_t>(scaled);
    if (m < 0) {
        *d++ = '-';
        m = -m;
    }
    int64_t whole = m / 100, fraction = m % 100;
    if (fraction == 0 && whole >= 10) {
        int digits = 0, zeros = 0;
        for (int64_t w = whole; w > 0; w /= 10) digits++;
        for (int64_t w = whole; w % 10 == 0; w /= 10) zeros++;
        int significant = digits - zeros;
        int exponentForm = significant + (significant > 1 ? 1 : 0) + 4;
        if (exponentForm < digits) return nullptr;
    }
    char digits[24];
    auto r = std::to_chars(digits, digits + sizeof digits, whole);
    size_t n = static_cast<size_t>(r.ptr - digits);
    std::memcpy(d, digits, n);
    d += n;
    if (fraction != 0) {
        *d++ = '.';
        *d++ = static_cast<char>('0' + fraction / 10);
        if (fraction % 10 != 0) *d++ = static_cast<char>('0' + fraction % 10);
    }
    return d;
}

void AppendNumber(std::string &out, std::string_view bytes) {
    double v;
    std::memcpy(&v, bytes.data(), 8);
    if (!std::isfinite(v) || (v == 0 && std::signbit(v))) {
        AppendEscaped(out, bytes);
        return;
    }
    char buffer[32];
    char *end = WriteHundredths(buffer, v);
    if (end == nullptr) end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
    out.append(buffer, end);
}

void AppendTime(std::string &out, std::string_view bytes) {
    char buffer[32];
    out.push_back('[');
    auto r = std::to_chars(buffer, buffer + sizeof buffer, Get32(bytes.data()));
    out.append(buffer, r.ptr);
    out.push_back(',');
    r = std::to_chars(buffer, buffer + sizeof buffer, Get32(bytes.data() + 4));
    out.append(buffer, r.ptr);
    out.push_back(']');
}

bool IsWellFormedReferences(std::string_view bytes) {
    if (bytes.size() < 2) return false;
    uint16_t count;
    std::memcpy(&count, bytes.data(), 2);
    return bytes.size() == 2 + size_t{count} * DOC_IDENTITY_SIZE;
}

void AppendReferences(std::string &out, std::string_view bytes) {
    out.push_back('[');
    for (size_t at = 2; at < bytes.size(); at += DOC_IDENTITY_SIZE) {
        if (at > 2) out.push_back(',');
        out.push_back('"');
        AppendHex(out, bytes.substr(at, DOC_IDENTITY_SIZE), kHexUpper);
        out.push_back('"');
    }
    out.push_back(']');
}

void AppendValue(std::string &out, const Item &item) {
    std::string_view v = item.value;
    switch (item.type) {
        case ITEM_TEXT: AppendText(out, v); return;
        case ITEM_NUMBER:
            if (v.size() == 8) {
                AppendNumber(out, v);
                return;
            }
            break;
        case ITEM_TIME:
            if (v.size() == 8) {
                AppendTime(out, v);
                return;
            }
            break;
        case ITEM_REFLIST:
            if (IsWellFormedReferences(v)) {
                AppendReferences(out, v);
                return;
            }
            break;
        default: break;
    }
    AppendEscaped(out, v);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool FromHex(std::string_view hex, std::string &out) {
    if (hex.size() % 2 != 0) return false;
    out.clear();
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<char>(hi * 16 + lo));
    }
    return true;
}

/* {"x":"hex"} -> bytes. */
bool DecodeEscaped(const nlohmann::json &j, std::string &out) {
    if (!j.is_object() || j.size() != 1 || !j.contains("x") || !j["x"].is_string()) return false;
    return FromHex(j["x"].get_ref<const std::string &>(), out);
}

bool DecodeNameOrText(const nlohmann::json &j, std::string &out) {
    if (j.is_string()) {
        out = j.get<std::string>();
        return true;
    }
    return DecodeEscaped(j, out);
}

void Put32(std::string &out, uint32_t v) {
    char b[4];
    std::memcpy(b, &v, 4);
    out.append(b, 4);
}

bool DecodeValue(const nlohmann::json &j, uint16_t type, std::string &out) {
    if (j.is_object()) return DecodeEscaped(j, out);
    out.clear();
    if (type == ITEM_TEXT && j.is_string()) {
        out = j.get<std::string>();
        return true;
    }
    if (type == ITEM_NUMBER && j.is_number()) {
        double v = j.get<double>();
        char b[8];
        std::memcpy(b, &v, 8);
        out.assign(b, 8);
        return true;
    }
    if (type == ITEM_TIME && j.is_array() && j.size() == 2 && j[0].is_number_unsigned() &&
        j[1].is_number_unsigned()) {
        uint64_t day = j[0].get<uint64_t>(), time = j[1].get<uint64_t>();
        if (day > 0xFFFFFFFFu || time > 0xFFFFFFFFu) return false;
        Put32(out, static_cast<uint32_t>(day));
        Put32(out, static_cast<uint32_t>(time));
        return true;
    }
    if (type == ITEM_REFLIST && j.is_array() && j.size() <= 0xFFFF) {
        uint16_t count = static_cast<uint16_t>(j.size());
        out.append(reinterpret_cast<const char *>(&count), 2);
        std::string identity;
        for (const auto &e : j) {
            if (!e.is_string() || e.get_ref<const std::string &>().size() != 32 ||
                !FromHex(e.get_ref<const std::string &>(), identity))
                return false;
            out += identity;
        }
        return true;
    }
    return false;
}

} // namespace

std::string ToHex(std::string_view bytes, bool upper) {
    std::string out;
    AppendHex(out, bytes, upper ? kHexUpper : kHexLower);
    return out;
}

namespace {

/* Room an item's entry can take at most: a text escapes each byte to at
 * most 6 ("\\u001f"), hex takes 2 per byte, and the brackets, type, flags
 * and a number or time fit in the 64 left over. */
size_t EntryBound(const Item &item) {
    size_t bytes = item.name.size() + item.value.size();
    return 6 * bytes + 64;
}

/* Writes text as a JSON string when it is plain ASCII (no escape needed);
 * false when it is not, leaving the general path to the caller. */
bool WritePlainText(char *&d, std::string_view text) {
    if (!IsPlainAscii(text)) return false;
    *d++ = '"';
    std::memcpy(d, text.data(), text.size());
    d += text.size();
    *d++ = '"';
    return true;
}

char *WriteUnsigned(char *d, uint32_t v) { return std::to_chars(d, d + 10, v).ptr; }

} // namespace

void EncodeItems(const std::vector<Item> &items, std::string &out) {
    out.push_back('[');
    for (size_t i = 0; i < items.size(); i++) {
        const Item &item = items[i];
        size_t at = out.size();
        out.resize(at + EntryBound(item));
        char *d = out.data() + at;
        if (i > 0) *d++ = ',';
        *d++ = '[';
        if (!WritePlainText(d, item.name)) {
            /* Escaped or hex name: the general path appends. */
            out.resize(static_cast<size_t>(d - out.data()));
            AppendText(out, item.name);
            at = out.size();
            out.resize(at + EntryBound(item));
            d = out.data() + at;
        }
        *d++ = ',';
        d = WriteUnsigned(d, item.type);
        *d++ = ',';
        d = WriteUnsigned(d, item.flags);
        *d++ = ',';
        char *end = nullptr;
        if (item.type == ITEM_TEXT && WritePlainText(d, item.value)) {
            end = d;
        } else if (item.type == ITEM_NUMBER && item.value.size() == 8) {
            double v;
            std::memcpy(&v, item.value.data(), 8);
            end = WriteHundredths(d, v);
        }
        if (end != nullptr) {
            *end++ = ']';
            out.resize(static_cast<size_t>(end - out.data()));
        } else {
            out.resize(static_cast<size_t>(d - out.data()));
            AppendValue(out, item);
            out.push_back(']');
        }
    }
    out.push_back(']');
}

bool DecodeItems(std::string_view json, std::vector<Item> &items) {
    items.clear();
    nlohmann::json parsed = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array() || parsed.size() > kMaxItems) return false;
    items.reserve(parsed.size());
    for (const auto &entry : parsed) {
        if (!entry.is_array() || entry.size() != 4 || !entry[1].is_number_unsigned() ||
            !entry[2].is_number_unsigned())
            return false;
        uint64_t type = entry[1].get<uint64_t>(), flags = entry[2].get<uint64_t>();
        if (type > 0xFFFF || flags > 0xFFFF) return false;
        Item item;
        item.type = static_cast<uint16_t>(type);
        item.flags = static_cast<uint16_t>(flags);
        if (!DecodeNameOrText(entry[0], item.name) || item.name.size() > 0xFFFF) return false;
        if (!DecodeValue(entry[3], item.type, item.value)) return false;
        items.push_back(std::move(item));
    }
    return true;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

} // namespace store
