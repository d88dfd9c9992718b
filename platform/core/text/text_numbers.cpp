/*
 * text_numbers.cpp - unsigned decimal numbers to and from text.
 */
#include "host/hcore.h"

extern "C" uint16_t TextToInteger(const char *text, uint16_t maxLength, uint16_t flags) {
    (void)flags;
    if (text == nullptr) return 0;
    uint32_t value = 0;
    // A maxLength of 0xFFFF means no limit, so the text must then end in a non-digit, such as its
    // terminator.
    for (uint32_t i = 0; (maxLength == 0xFFFF || i < maxLength) && text[i] >= '0' && text[i] <= '9'; i++) {
        value = value * 10 + static_cast<uint32_t>(text[i] - '0');
        if (value > 0xFFFF) value = 0xFFFF; /* saturate; keeps the sum from overflowing */
    }
    return static_cast<uint16_t>(value);
}

// Needs room for up to 11 bytes: ten digits for 4294967295 and the terminator.
extern "C" char *IntegerToText(uint32_t value, char *buffer) {
    if (buffer == nullptr) return nullptr;
    char digits[10];
    int count = 0;
    // The body runs once even for 0, giving "0"; 120 is stored as 0, 2, 1.
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    char *out = buffer;
    while (count > 0) *out++ = digits[--count];
    *out = '\0';
    // Points at the terminator, where a caller can append.
    return out;
}
