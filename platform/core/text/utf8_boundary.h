/*
 * utf8_boundary.h - where a UTF-8 text may be cut without splitting a
 * character. Every service that copies a text into a buffer of the
 * caller's size (formatting, settings, string resources) cuts through it.
 */
#ifndef PLATFORM_CORE_TEXT_UTF8_BOUNDARY_H
#define PLATFORM_CORE_TEXT_UTF8_BOUNDARY_H

#include <cstddef>
#include <cstdint>

namespace hosttext {

/* The byte count of the well-formed sequence a lead byte starts, or 0 when
 * the byte cannot start a sequence of more than one byte. */
inline size_t Utf8LeadLength(uint8_t lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

inline bool Utf8IsContinuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

/* The largest length <= cut at which text (at least cut bytes) can end
 * without leaving a multi-byte character incomplete: a lead byte near the
 * end followed only by continuation bytes, fewer than its sequence needs,
 * is dropped with them. A malformed byte is a character of its own and
 * stays. */
inline size_t Utf8CutBefore(const char *text, size_t cut) {
    const auto *bytes = reinterpret_cast<const uint8_t *>(text);
    size_t back = 0;
    while (back < 3 && back < cut && Utf8IsContinuation(bytes[cut - 1 - back])) back++;
    if (back == cut) return cut;
    size_t lead = cut - 1 - back;
    size_t need = Utf8LeadLength(bytes[lead]);
    if (need > back + 1) return lead;
    return cut;
}

/* Copies text (length bytes) into buffer of size bytes, cut at a character
 * boundary to at most size - 1 bytes, and terminates it. size 0 writes
 * nothing. Returns the bytes copied. */
inline size_t Utf8CopyBounded(char *buffer, size_t size, const char *text, size_t length) {
    if (buffer == nullptr || size == 0) return 0;
    size_t n = length;
    if (n > size - 1) n = Utf8CutBefore(text, size - 1);
    for (size_t i = 0; i < n; i++) buffer[i] = text[i];
    buffer[n] = '\0';
    return n;
}

} // namespace hosttext

#endif
