/*
 * text_to_number_test.cpp - reading numbers (signs, thousands groups,
 * decimal parts, exponents) and checking what follows a value.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "intl_fixture.h"
#include "intl/intl_internal.h"

namespace {

// Runs texts through TextToNumber, TextCheckTrailing and the two modes of ReadNumberText, checking
// status, cursor and stored value. A table drives the first test: each row configures the
// separators, converts one text and compares what came out. The later tests take the cursor a
// conversion leaves behind and ask whether the rest of the text may follow a value, which is how a
// partly read text is told from a whole one. The separators are process-wide state set through
// HostIntlConfigure, so a test that changes or depends on them resets them itself or uses the
// Conventions fixture.
struct NumberCase {
    const char *decimal, *thousands; /* conventions; null: default */
    std::string text;
    int length; /* -1: the whole text */
    Status status;
    // Compared just for rows whose status is 0; rejected rows hold 0 here and in consumed as
    // filler.
    double value;
    size_t consumed;
};

// A thousands separator counts when exactly three digits follow it and at most three stand before
// it. So "1,23" stops before the comma with value 1 and consumed 1, and "1234,567" stops after
// 1234 with consumed 4. An exponent without digits is likewise left unread: "1e+" gives 1 and
// consumes 1. Consumed counts bytes, so the two-byte separator in the last row makes 1 + 2 + 3 =
// 6.
const NumberCase kNumberCases[] = {
    {nullptr, nullptr, "42", -1, 0, 42, 2},
    {nullptr, nullptr, "-17.5", -1, 0, -17.5, 5},
    {nullptr, nullptr, "+3", -1, 0, 3, 2},
    {nullptr, nullptr, "  12", -1, 0, 12, 4},
    {nullptr, nullptr, "0.1", -1, 0, 0.1, 3},
    {nullptr, nullptr, "1,234,567.89", -1, 0, 1234567.89, 12},
    {nullptr, nullptr, "1234567", -1, 0, 1234567, 7},
    {nullptr, nullptr, ".5", -1, 0, 0.5, 2},
    {nullptr, nullptr, "5.", -1, 0, 5, 2},
    {nullptr, nullptr, "1e3", -1, 0, 1000, 3},
    {nullptr, nullptr, "-2.5E-2", -1, 0, -0.025, 7},
    /* read in part */
    {nullptr, nullptr, "1e", -1, 0, 1, 1},
    {nullptr, nullptr, "1e+", -1, 0, 1, 1},
    {nullptr, nullptr, "12abc", -1, 0, 12, 2},
    {nullptr, nullptr, "1,23", -1, 0, 1, 1},
    {nullptr, nullptr, "1,2345", -1, 0, 1, 1},
    {nullptr, nullptr, "1234,567", -1, 0, 1234, 4},
    {nullptr, nullptr, "12/03/98", -1, 0, 12, 2},
    {nullptr, nullptr, "123", 2, 0, 12, 2},
    /* rejected */
    {nullptr, nullptr, "", -1, ERR_CONV_NO_VALUE, 0, 0},
    {nullptr, nullptr, "-", -1, ERR_CONV_NO_VALUE, 0, 0},
    {nullptr, nullptr, ".", -1, ERR_CONV_NO_VALUE, 0, 0},
    {nullptr, nullptr, "abc", -1, ERR_CONV_NO_VALUE, 0, 0},
    {nullptr, nullptr, "e5", -1, ERR_CONV_NO_VALUE, 0, 0},
    {nullptr, nullptr, ",5", -1, ERR_CONV_NO_VALUE, 0, 0},
    {nullptr, nullptr, "- 5", -1, ERR_CONV_NO_VALUE, 0, 0},
    {nullptr, nullptr, "1e400", -1, ERR_CONV_RANGE, 0, 0},
    /* other separators */
    {",", ".", "1.234,5", -1, 0, 1234.5, 7},
    {",", ".", "3,14", -1, 0, 3.14, 4},
    {",", "", "1.234", -1, 0, 1, 1},
    {nullptr, "\xC2\xA0",
     "1\xC2\xA0"
     "234",
     -1, 0, 1234, 6},
};

class TextToNumberCases : public intltest::Conventions, public testing::WithParamInterface<NumberCase> {};

TEST_P(TextToNumberCases, ReadsByTheConventions) {
    const NumberCase &c = GetParam();
    ASSERT_EQ(HostIntlConfigure(nullptr, nullptr, nullptr, c.decimal, c.thousands), 0);
    const char *cursor = c.text.c_str();
    // The length bounds the read even when more digits follow: "123" with length 2 gives 12 and
    // leaves the cursor at 2.
    const uint16_t length = uint16_t(c.length < 0 ? c.text.size() : size_t(c.length));
    // No row expects -999, so finding it unchanged after a failure shows that the output was not
    // touched.
    double value = -999;
    Status s = TextToNumber(nullptr, 0, &cursor, length, &value);
    // This must be an ASSERT: the checks below choose their branch by the actual status, and a
    // wrong one would make them compare unrelated values.
    ASSERT_EQ(s, c.status) << c.text;
    if (s != 0) {
        EXPECT_EQ(cursor, c.text.c_str());
        EXPECT_EQ(value, -999) << "nothing written on failure";
        return;
    }
    EXPECT_EQ(value, c.value) << c.text; /* exact: the same double as the literal */
    EXPECT_EQ(size_t(cursor - c.text.c_str()), c.consumed) << c.text;
}

INSTANTIATE_TEST_SUITE_P(Cases, TextToNumberCases, testing::ValuesIn(kNumberCases));

// With flags 0x20 blanks may follow, including the multi-byte ones in the third row; with flags 0
// even one space is refused, while an empty rest passes either way. The lone byte C2 is the start
// of a two-byte character without its second byte, and it counts as trailing text, not as a blank.
TEST(TextCheckTrailing, OnlyBlanksOrTheEndMayFollow) {
    struct Case {
        const char *text;
        uint16_t flags;
        Status status;
    };
    const Case cases[] = {
        {"", 0x20, 0},
        {"   ", 0x20, 0},
        {" \xC2\xA0\t\xE3\x80\x80", 0x20, 0},
        {" x", 0x20, ERR_CONV_TRAILING},
        {"abc", 0x20, ERR_CONV_TRAILING},
        {"\x0F\x2C", 0x20, ERR_CONV_TRAILING},
        {"\xC2", 0x20, ERR_CONV_TRAILING},
        {" ", 0, ERR_CONV_TRAILING},
        {"", 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TextCheckTrailing(c.text, c.flags), c.status)
            << testing::PrintToString(std::string(c.text));
    EXPECT_EQ(TextCheckTrailing(nullptr, 0x20), ERR_BAD_ARGUMENT);
}

/* The order in which the field typing asks: a date read in part stays
 * text, a whole number is a number. */
TEST(ConversionChain, TrailingCheckAfterEachConversion) {
    HostIntlReset();
    struct Case {
        const char *text;
        bool time, number;
    };
    const Case cases[] = {{"12/03/98", true, false},
                          {"12/03/98abc", false, false},
                          {"1,234.5", false, true},
                          {"12 apples", false, false}};
    for (const Case &c : cases) {
        // One eight-byte buffer serves both conversions, since their contents are not examined
        // here, just their statuses and cursors.
        uint8_t value[8];
        const char *cursor = c.text;
        const uint16_t n = uint16_t(std::strlen(c.text));
        const bool readTime = TextToTime(nullptr, 0, &cursor, n, value) == 0;
        const bool isTime = readTime && TextCheckTrailing(cursor, 0x20) == 0;
        // The date attempt may have moved the cursor, so the number attempt starts again from the
        // beginning of the text.
        cursor = c.text;
        // A number is tried when no date could be read at all, not when a date was read but
        // something followed it. "12/03/98abc" reads as a date up to "abc", fails the trailing
        // check and is never tried as the number 12, so both results are false.
        const bool isNumber = !readTime && TextToNumber(nullptr, 0, &cursor, n, value) == 0 &&
                              TextCheckTrailing(cursor, 0x20) == 0;
        EXPECT_EQ(isTime, c.time) << c.text;
        EXPECT_EQ(isNumber, c.number) << c.text;
    }
}

/* The exact division for short plain decimals against std::from_chars,
 * on the same texts and conventions: the status, what was read and the
 * value's bits (a negative zero included) must agree. Texts around the
 * limits of the division (15 and 16 digits, 22 and 23 decimals), signs,
 * separators at either end, read in part, and with exponents. */
TEST(TextToNumber, ExactDivisionGivesWhatFromCharsGives) {
    const std::vector<std::string> texts = {
        "0",
        "-0",
        "+0",
        "-0.0",
        "0.000",
        "7",
        "37456.13",
        "100.89",
        "0.1",
        "0.3",
        "2.675",
        "1.",
        ".5",
        "-.5",
        "+.25",
        "123456789012345",
        "1234567890123456",
        "999999999999999",
        "9999999999999999",
        "0.123456789012345",
        "12345678.9012345",
        "95142426273599.37", /* a 16-digit mantissa a double does not hold */
        "43591.010316006538",
        "4503599627370497",
        "9007199254740993",
        "0.0000000000000000000001",
        "0.00000000000000000000001",
        "1.0000000000000000000001",
        "000000000000000000001.5",
        "1,234.5",
        "1.234,5",
        "1.234.567",
        "12.34.56",
        "  12.5",
        "12.5  ",
        "12abc",
        "1e3",
        "-2.5E-2",
        "1e400",
        "",
        "-",
        ".",
        "+",
        "-.",
        "abc",
        "1,23",
        std::string("\xC2\xA0") + "3.5",
        std::string("1\xC2\xA0") + "234",
    };
    struct Separators {
        const char *decimal, *thousands;
    };
    const Separators conventions[] = {{nullptr, nullptr}, {",", "."}, {".", "'"}, {".", ""}, {",", ""}};
    for (const Separators &c : conventions) {
        // Conventions outlast a loop round, so each round starts from the defaults before it sets
        // its own pair; the first pair, two nulls, tests those defaults.
        HostIntlReset();
        ASSERT_EQ(HostIntlConfigure(nullptr, nullptr, nullptr, c.decimal, c.thousands), 0);
        for (const std::string &text : texts) {
            // A limit of three bytes cuts texts in the middle of a number: "1e400" becomes "1e4",
            // which is in range, and "37456.13" becomes "374". Both modes have to stop at the same
            // place.
            for (int length : {-1, 3}) {
                const uint16_t n = uint16_t(length < 0 ? text.size() : std::min<size_t>(text.size(), 3));
                const char *fastCursor = text.c_str(), *generalCursor = text.c_str();
                // Both buffers start with the same pattern, so if one mode writes on a failure and
                // the other does not, the byte comparison below shows it.
                uint8_t fast[8] = {1, 2, 3, 4, 5, 6, 7, 8}, general[8] = {1, 2, 3, 4, 5, 6, 7, 8};
                Status a = hcore::ReadNumberText(nullptr, &fastCursor, n, fast, true);
                Status b = hcore::ReadNumberText(nullptr, &generalCursor, n, general, false);
                EXPECT_EQ(a, b) << text << " of " << n;
                EXPECT_EQ(fastCursor - text.c_str(), generalCursor - text.c_str()) << text << " of " << n;
                // Comparing bytes instead of doubles tells -0.0 from 0.0, which compare equal as
                // numbers.
                EXPECT_EQ(std::string(fast, fast + 8), std::string(general, general + 8))
                    << text << " of " << n;
            }
        }
    }
    // This test has no fixture to restore the conventions, so it must not leave the last pair in
    // force for the tests after it.
    HostIntlReset();
}

} // namespace
