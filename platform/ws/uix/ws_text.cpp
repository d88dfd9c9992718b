/*
 * ws_text.cpp - UTF-8 stepping, bounded copies and terminal cell widths
 * for the workstation services.
 */
#include "uix/ws_text.h"

#include <cstring>

namespace ws {

namespace {

/* Length a lead byte announces (0: not a lead byte). */
size_t LeadLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    // 0xC0 and 0xC1 are left out because they could only begin an overlong form of an ASCII
    // character. The four-byte leads stop at 0xF4, since 0xF5 and up would encode values past
    // U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// The second byte has a narrower range after four leads. After 0xE0 and 0xF0 the low values would
// be overlong forms, after 0xED the high values would be surrogates, and after 0xF4 the high
// values would pass U+10FFFF.
bool ValidSecond(unsigned char lead, unsigned char second) {
    if (lead == 0xE0) return second >= 0xA0 && second <= 0xBF;
    if (lead == 0xED) return second >= 0x80 && second <= 0x9F;
    if (lead == 0xF0) return second >= 0x90 && second <= 0xBF;
    if (lead == 0xF4) return second >= 0x80 && second <= 0x8F;
    return second >= 0x80 && second <= 0xBF;
}

} // namespace

size_t CharBytes(std::string_view text) {
    if (text.empty()) return 0;
    auto lead = static_cast<unsigned char>(text[0]);
    size_t length = LeadLength(lead);
    // A stray continuation byte, an impossible lead and a sequence cut off by the end of text all
    // count as one byte, so a loop that adds the result still moves forward.
    if (length <= 1 || length > text.size()) return 1;
    if (!ValidSecond(lead, static_cast<unsigned char>(text[1]))) return 1;
    for (size_t i = 2; i < length; ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80 || c > 0xBF) return 1;
    }
    return length;
}

char32_t CharCode(std::string_view text) {
    size_t length = CharBytes(text);
    if (length == 0) return 0;
    auto lead = static_cast<unsigned char>(text[0]);
    if (length == 1) return lead < 0x80 ? lead : 0xFFFD;
    // The shift leaves the payload bits of the lead: 0x1F, 0x0F or 0x07 for two, three or four
    // bytes. For E3 80 80 the lead gives 3, and two rounds of six bits make it 0x3000.
    char32_t code = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) code = (code << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    return code;
}

size_t CutAtBoundary(std::string_view text, size_t maxBytes) {
    size_t at = 0;
    while (at < text.size()) {
        size_t step = CharBytes(text.substr(at));
        // With "a" followed by C3 A9 and maxBytes 2, the second step would reach 3, so the cut
        // stays at 1 and the pair is not split.
        if (at + step > maxBytes) break;
        at += step;
    }
    return at;
}

size_t CopyBounded(std::string_view text, char *buffer, size_t size) {
    if (buffer == nullptr || size == 0) return 0;
    // One byte is kept for the terminator; the check above keeps size - 1 from wrapping round. The
    // memcpy needs text and buffer not to overlap.
    size_t length = CutAtBoundary(text, size - 1);
    if (length > 0) std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
    return length;
}

int CellWidth(char32_t code) {
    if (code == 0) return 0;
    if (code < 0x20 || (code >= 0x7F && code < 0xA0)) return 1; /* drawn as a blank */
    if ((code >= 0x0300 && code <= 0x036F) || (code >= 0x200B && code <= 0x200F) ||
        (code >= 0xFE00 && code <= 0xFE0F))
        return 0;
    if ((code >= 0x1100 && code <= 0x115F) || (code >= 0x2E80 && code <= 0xA4CF) ||
        (code >= 0xAC00 && code <= 0xD7A3) || (code >= 0xF900 && code <= 0xFAFF) ||
        (code >= 0xFE30 && code <= 0xFE4F) || (code >= 0xFF00 && code <= 0xFF60) ||
        (code >= 0xFFE0 && code <= 0xFFE6) || (code >= 0x1F300 && code <= 0x1FAFF) ||
        (code >= 0x20000 && code <= 0x3FFFD))
        return 2;
    return 1;
}

int TextCells(std::string_view text) {
    int cells = 0;
    for (size_t at = 0; at < text.size();) {
        size_t step = CharBytes(text.substr(at));
        cells += CellWidth(CharCode(text.substr(at)));
        at += step;
    }
    return cells;
}

size_t CutAtCells(std::string_view text, int cells) {
    int used = 0;
    size_t at = 0;
    while (at < text.size()) {
        size_t step = CharBytes(text.substr(at));
        int width = CellWidth(CharCode(text.substr(at)));
        // A character of width 0 still passes once the cells are used up, so a combining mark
        // stays with its base. A wide character with one cell left is dropped whole.
        if (used + width > cells) break;
        used += width;
        at += step;
    }
    return at;
}

size_t CharCount(std::string_view text) {
    size_t count = 0;
    for (size_t at = 0; at < text.size(); at += CharBytes(text.substr(at))) ++count;
    return count;
}

std::string EncodeChar(char32_t code) {
    std::string out;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        // Surrogates have no UTF-8 form, so they are encoded as U+FFFD, as are values above
        // U+10FFFF.
        if (code >= 0xD800 && code <= 0xDFFF) return EncodeChar(0xFFFD);
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code <= 0x10FFFF) {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        return EncodeChar(0xFFFD);
    }
    return out;
}

} // namespace ws
