/*
 * clean_control_text_test.cpp - UIXCleanControlText mode 3: control
 * characters, line breaks and wide blanks become blanks, runs collapse,
 * the ends are trimmed, malformed bytes are marked, and the result stays
 * terminated inside the buffer.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "hostapi/dialogs.h"

namespace {

struct CleanCase {
    const char *name;
    std::string input;
    const char *cleaned;
};

TEST(CleanControlText, ModeThreeMakesOneTidyListLine) {
    const CleanCase cases[] = {
        {"plain text stays", "Sales Order", "Sales Order"},
        {"line breaks and tabs become blanks", "Sales\r\nOrder\tForm", "Sales Order Form"},
        {"runs collapse and ends are trimmed", "  Sales    Order  ", "Sales Order"},
        {"wide blanks count as blanks",
         "A\xC2\xA0\xC2\xA0"
         "B\xE3\x80\x80"
         "C",
         "A B C"},
        {"the page-break pair is one control character",
         "A\x0F\x2C"
         "B",
         "A B"},
        {"C1 controls become blanks",
         "A\xC2\x85"
         "B",
         "A B"},
        {"malformed bytes are marked",
         "A\xFF"
         "B\xC3",
         "A?B?"},
        {"multi-byte text is kept", "\xE5\x8F\x97\xE6\xB3\xA8", "\xE5\x8F\x97\xE6\xB3\xA8"},
        {"only blanks leave an empty text", " \t\r\n ", ""},
    };
    for (const CleanCase &c : cases) {
        SCOPED_TRACE(c.name);
        char buffer[64];
        std::memcpy(buffer, c.input.c_str(), c.input.size() + 1);
        ASSERT_EQ(UIXCleanControlText(buffer, sizeof buffer, 3, 0), NOERROR);
        EXPECT_STREQ(buffer, c.cleaned);
    }
}

TEST(CleanControlText, StaysInsideItsSize) {
    /* No terminator inside size: the text is cut at a character boundary. */
    char buffer[8] = {'a', 'b', ' ', ' ', 'c', '\xC3', '\xA9', 'X'};
    ASSERT_EQ(UIXCleanControlText(buffer, 7, 3, 0), NOERROR);
    EXPECT_STREQ(buffer, "ab c");
    EXPECT_EQ(buffer[7], 'X');
}

TEST(CleanControlText, RefusesBadArguments) {
    char buffer[8] = "a\tb";
    EXPECT_EQ(UIXCleanControlText(nullptr, 8, 3, 0), ERR_BAD_ARGUMENT);
    EXPECT_EQ(UIXCleanControlText(buffer, 0, 3, 0), ERR_BAD_ARGUMENT);
    EXPECT_EQ(UIXCleanControlText(buffer, 8, 1, 0), ERR_BAD_ARGUMENT);
    EXPECT_STREQ(buffer, "a\tb");
}

} // namespace
