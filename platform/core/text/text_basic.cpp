/*
 * text_basic.cpp - copying, measuring, searching and comparing
 * zero-terminated texts. These run per character and per field of an
 * import: no allocation, no locale, nothing beyond one pass over the bytes.
 */
#include <cstring>

#include "host/hcore.h"
#include "hostapi/platform.h"

namespace {

inline uint8_t AsciiLower(uint8_t c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<uint8_t>(c + ('a' - 'A')) : c;
}

} // namespace

extern "C" Status TextCopy(char *destination, const char *source) {
    if (Status s = HostFaultPoint("TextCopy", ERR_BAD_ARGUMENT)) return s;
    if (destination == nullptr) return ERR_BAD_ARGUMENT;
    if (source == nullptr) {
        *destination = '\0';
        return ERR_BAD_ARGUMENT;
    }
    std::memmove(destination, source, std::strlen(source) + 1);
    return NOERROR;
}

extern "C" Status TextCopyN(char *destination, const char *source, uint32_t n) {
    if (Status s = HostFaultPoint("TextCopyN", ERR_BAD_ARGUMENT)) return s;
    if (destination == nullptr) return ERR_BAD_ARGUMENT;
    if (source == nullptr) {
        *destination = '\0';
        return ERR_BAD_ARGUMENT;
    }
    size_t length = strnlen(source, n);
    std::memmove(destination, source, length);
    destination[length] = '\0';
    return NOERROR;
}

extern "C" uint32_t TextLength(const char *text) {
    return text == nullptr ? 0 : static_cast<uint32_t>(std::strlen(text));
}

extern "C" char *TextFindChar(const char *text, uint8_t byte) {
    if (text == nullptr) return nullptr;
    return const_cast<char *>(std::strchr(text, byte));
}

extern "C" int32_t TextCompareN(const char *a, const char *b, uint32_t n, uint16_t ignoreCase) {
    if (a == nullptr || b == nullptr) return 0;
    const auto *x = reinterpret_cast<const uint8_t *>(a);
    const auto *y = reinterpret_cast<const uint8_t *>(b);
    for (uint32_t i = 0; i < n; i++) {
        uint8_t p = x[i], q = y[i];
        if (ignoreCase != 0) {
            p = AsciiLower(p);
            q = AsciiLower(q);
        }
        if (p != q) return 0;
        if (p == 0) break; /* both texts end here: equal, and nothing past it is read */
    }
    return 1;
}
