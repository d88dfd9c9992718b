/*
 * text_basic_test.cpp - byte copies and fills, text copies, search,
 * comparison and decimal numbers.
 */
#include <gtest/gtest.h>

#include <string>

#include "host/hcore.h"

TEST(Bytes, CopiesMayOverlapAndReturnTheEnd) {
    char forward[] = "abcdef";
    EXPECT_EQ(MemCopy(forward, forward + 2, 4), forward + 6);
    EXPECT_STREQ(forward, "ababcd");
    char backward[] = "abcdef";
    EXPECT_EQ(MemCopy(backward + 2, backward, 4), backward + 4);
    EXPECT_STREQ(backward, "cdefef");
    char fill[] = "abcdef";
    EXPECT_EQ(MemFill(fill + 1, 3, ' '), fill + 4);
    EXPECT_STREQ(fill, "a   ef");
}

TEST(TextCopies, CopyNStopsAtTheCountOrTheTerminator) {
    struct Case {
        const char *source;
        uint32_t n;
        const char *expected;
    } cases[] = {
        {"abcdef", 3, "abc"},
        {"ab", 5, "ab"},
        {"abc", 0, ""},
        {"", 4, ""},
    };
    for (const Case &c : cases) {
        char buffer[8];
        std::fill(std::begin(buffer), std::end(buffer), 'Z');
        EXPECT_EQ(TextCopyN(buffer, c.source, c.n), NOERROR);
        EXPECT_STREQ(buffer, c.expected) << c.source << " " << c.n;
        EXPECT_EQ(buffer[c.n + 1], 'Z') << "wrote past n + 1 bytes";
    }
    char buffer[8];
    EXPECT_EQ(TextCopy(buffer, "hello"), NOERROR);
    EXPECT_STREQ(buffer, "hello");
    EXPECT_EQ(TextCopy(buffer, nullptr), ERR_BAD_ARGUMENT);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(TextCopyN(nullptr, "a", 1), ERR_BAD_ARGUMENT);
}

TEST(TextSearch, LengthAndFindChar) {
    const char *text = "12-Mar-98";
    EXPECT_EQ(TextLength(text), 9u);
    EXPECT_EQ(TextLength(nullptr), 0u);
    EXPECT_EQ(TextFindChar(text, '-'), text + 2);
    EXPECT_EQ(TextFindChar(text, ':'), nullptr);
    EXPECT_EQ(TextFindChar(nullptr, '-'), nullptr);
}

TEST(TextCompareN, OnlyAsciiLettersIgnoreCase) {
    struct Case {
        const char *a;
        const char *b;
        uint32_t n;
        uint16_t ignoreCase;
        int32_t match;
    } cases[] = {
        {"START", "start", 5, 1, 1},
        {"START", "start", 5, 0, 0},
        {"Width", "WIDTH 6", 5, 1, 1},
        {"abc", "abd", 2, 1, 1},
        {"abc", "abd", 3, 1, 0},
        {"[", "{", 1, 1, 0}, // differ by 0x20 but are no letters
        {"@", "`", 1, 1, 0},
        {"\xC3\x89", "\xC3\xA9", 2, 1, 0}, // E acute and e acute: bytes exact
        {"\xC3\x89", "\xC3\x89", 2, 1, 1},
        {"\xC9", "\xE9", 1, 1, 0}, // Latin-1 bytes are not folded
        {"UNTIL", "UNT", 5, 1, 0}, // the shorter text ends first
        {"ab", "AB", 9, 1, 1},     // both end together
        {"x", "y", 0, 1, 1},       // nothing to compare
    };
    for (const Case &c : cases)
        EXPECT_EQ(TextCompareN(c.a, c.b, c.n, c.ignoreCase) != 0, c.match != 0)
            << c.a << " / " << c.b << " n=" << c.n << " case=" << c.ignoreCase;
    EXPECT_EQ(TextCompareN(nullptr, "a", 1, 1), 0);
}

TEST(Numbers, TextToIntegerSaturatesAndIntegerToTextEnds) {
    struct Case {
        const char *text;
        uint16_t maxLength;
        uint16_t value;
    } cases[] = {
        {"123", 0xFFFF, 123},     {"65535", 0xFFFF, 65535},
        {"65536", 0xFFFF, 65535}, {"99999999999999999999", 0xFFFF, 65535},
        {"12ab", 0xFFFF, 12},     {"ab", 0xFFFF, 0},
        {"", 0xFFFF, 0},          {" 5", 0xFFFF, 0},
        {"1234", 2, 12},          {"007", 0xFFFF, 7},
    };
    for (const Case &c : cases) EXPECT_EQ(TextToInteger(c.text, c.maxLength, 0), c.value) << c.text;
    EXPECT_EQ(TextToInteger(nullptr, 0xFFFF, 0), 0);

    struct Out {
        uint32_t value;
        const char *text;
    } outs[] = {{0, "0"}, {7, "7"}, {1998, "1998"}, {4294967295u, "4294967295"}};
    for (const Out &o : outs) {
        char buffer[11];
        char *end = IntegerToText(o.value, buffer);
        EXPECT_STREQ(buffer, o.text);
        EXPECT_EQ(end, buffer + std::string(o.text).size());
        EXPECT_EQ(*end, '\0');
    }
}
