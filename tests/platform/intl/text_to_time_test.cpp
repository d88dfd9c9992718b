/*
 * text_to_time_test.cpp - reading dates, times of day and both: accepted
 * texts, texts read in part (the cursor left after the value), rejected
 * texts, the conventions' order and separators, and records handed in by
 * the caller.
 */
#include <string>
#include <vector>

#include "intl_fixture.h"
#include "intl/intl_internal.h"

namespace {

using intltest::Hms;
using intltest::Jdn;

constexpr int64_t kNone = -1;

struct TimeCase {
    const char *order, *dateSep, *timeSep; /* conventions; null: default */
    std::string text;
    int length; /* bytes to convert; -1: the whole text */
    Status status;
    int y, m, d;        /* y 0: no date */
    int64_t hundredths; /* kNone: no time of day */
    size_t consumed;    /* where the cursor stands after success */
};

const TimeCase kTimeCases[] = {
    /* dates in the default month/day/year order */
    {nullptr, nullptr, nullptr, "3/12/98", -1, 0, 1998, 3, 12, kNone, 7},
    {nullptr, nullptr, nullptr, "12/03/1998", -1, 0, 1998, 12, 3, kNone, 10},
    {nullptr, nullptr, nullptr, "  3/12/98", -1, 0, 1998, 3, 12, kNone, 9},
    {nullptr, nullptr, nullptr, "\xC2\xA0\t3/12/98", -1, 0, 1998, 3, 12, kNone, 10},
    {nullptr, nullptr, nullptr, "1/1/49", -1, 0, 2049, 1, 1, kNone, 6},
    {nullptr, nullptr, nullptr, "1/1/50", -1, 0, 1950, 1, 1, kNone, 6},
    {nullptr, nullptr, nullptr, "2/29/2000", -1, 0, 2000, 2, 29, kNone, 9},
    {nullptr, nullptr, nullptr, "2/30/1998", -1, ERR_CONV_NO_VALUE, 0, 0, 0, kNone, 0},
    {nullptr, nullptr, nullptr, "2/29/1900", -1, ERR_CONV_NO_VALUE, 0, 0, 0, kNone, 0},
    {nullptr, nullptr, nullptr, "13/1/98", -1, ERR_CONV_NO_VALUE, 0, 0, 0, kNone, 0},
    {nullptr, nullptr, nullptr, "0/1/98", -1, ERR_CONV_NO_VALUE, 0, 0, 0, kNone, 0},
    {nullptr, nullptr, nullptr, "3/12/985", -1, ERR_CONV_NO_VALUE, 0, 0, 0, kNone, 0},
    {nullptr, nullptr, nullptr, "3/12", -1, ERR_CONV_NO_VALUE, 0, 0, 0, kNone, 0},
    {nullptr, nullptr, nullptr, "3-12-98", -1, ERR_CONV_NO_VALUE, 0, 0, 0, kNone, 0},
    /* times of day */
    {nullptr, nullptr, nullptr, "10:30", -1, 0, 0, 0, 0, Hms(10, 30), 5},
    {nullptr, nullptr, nullptr, "0:00", -1, 0, 0, 0, 0, Hms(0, 0), 4},
    {nullptr, nullptr, nullptr, "23:59:59.99", -1, 0, 0, 0, 0, Hms(23, 59, 59, 99), 11},
    {nullptr, nullptr, nullptr, "10:30:15.5", -1, 0, 0, 0, 0, Hms(10, 30, 15, 50), 10},
    {nullptr, nullptr, nullptr, "12:00 AM", -1, 0, 0, 0, 0, Hms(0, 0), 8},
    {nullptr, nullptr, nullptr, "12:00 PM", -1, 0, 0, 0, 0, Hms(12, 0), 8},
    {nullptr, nullptr, nullptr, "1:05pm", -1, 0, 0, 0, 0, Hms(13, 5), 6},
    {nullptr, nullptr, nullptr, "25:00", -1, ERR_CONV_NO_VALUE, 0, 0, 0, kNone, 0},
    {nullptr, nullptr, nullptr, "12:60", -1, ERR_CONV_NO_VALUE, 0, 0, 0, kNone, 0},
    {nullptr, nullptr, nullptr, "13:00 PM", -1, ERR_CONV_NO_VALUE, 0, 0, 0, kNone, 0},
    {nullptr, nullptr, nullptr, "10:5", -1, ERR_CONV_NO_VALUE, 0, 0, 0, kNone, 0},
    /* both */
    {nullptr, nullptr, nullptr, "3/12/98 10:30", -1, 0, 1998, 3, 12, Hms(10, 30), 13},
    {nullptr, nullptr, nullptr, "3/12/98   9:15:02 PM", -1, 0, 1998, 3, 12, Hms(21, 15, 2), 20},
    /* ISO 8601 */
    {nullptr, nullptr, nullptr, "1998-03-12", -1, 0, 1998, 3, 12, kNone, 10},
    {nullptr, nullptr, nullptr, "1998-03-12T10:30", -1, 0, 1998, 3, 12, Hms(10, 30), 16},
    {nullptr, nullptr, nullptr, "2024-02-29T23:05:09", -1, 0, 2024, 2, 29, Hms(23, 5, 9), 19},
    {nullptr, nullptr, nullptr, "1998-02-30", -1, ERR_CONV_NO_VALUE, 0, 0, 0, kNone, 0},
    /* read in part: the cursor stops after the value */
    {nullptr, nullptr, nullptr, "12/03/98abc", -1, 0, 1998, 12, 3, kNone, 8},
    {nullptr, nullptr, nullptr, "3/12/98 foo", -1, 0, 1998, 3, 12, kNone, 7},
    {nullptr, nullptr, nullptr, "1998-03-12Tnoon", -1, 0, 1998, 3, 12, kNone, 10},
    {nullptr, nullptr, nullptr, "10:30:15.123", -1, 0, 0, 0, 0, Hms(10, 30, 15), 8},
    /* never a plain number, never nothing */
    {nullptr, nullptr, nullptr, "12", -1, ERR_CONV_NO_VALUE, 0, 0, 0, kNone, 0},
    {nullptr, nullptr, nullptr, "1998", -1, ERR_CONV_NO_VALUE, 0, 0, 0, kNone, 0},
    {nullptr, nullptr, nullptr, "12.5", -1, ERR_CONV_NO_VALUE, 0, 0, 0, kNone, 0},
    {nullptr, nullptr, nullptr, "", -1, ERR_CONV_NO_VALUE, 0, 0, 0, kNone, 0},
    {nullptr, nullptr, nullptr, "   ", -1, ERR_CONV_NO_VALUE, 0, 0, 0, kNone, 0},
    {nullptr, nullptr, nullptr, "abc", -1, ERR_CONV_NO_VALUE, 0, 0, 0, kNone, 0},
    /* the length and a terminator bound what is read */
    {nullptr, nullptr, nullptr, "3/12/98", 6, ERR_CONV_NO_VALUE, 0, 0, 0, kNone, 0},
    {nullptr, nullptr, nullptr, "10:30", 4, ERR_CONV_NO_VALUE, 0, 0, 0, kNone, 0},
    {nullptr, nullptr, nullptr, "3/12/98 10:30", 7, 0, 1998, 3, 12, kNone, 7},
    {nullptr, nullptr, nullptr, std::string("3/12/98\0 10:30", 14), 14, 0, 1998, 3, 12, kNone, 7},
    /* other orders and separators */
    {"DMY", ".", nullptr, "12.03.98", -1, 0, 1998, 3, 12, kNone, 8},
    {"DMY", "/", nullptr, "3/12/98", -1, 0, 1998, 12, 3, kNone, 7},
    {"YMD", "-", nullptr, "98-03-12", -1, 0, 1998, 3, 12, kNone, 8},
    {"YMD", "/", nullptr, "1998/3/12 8:00", -1, 0, 1998, 3, 12, Hms(8, 0), 14},
    {"MDY", "-", nullptr, "3-12-98", -1, 0, 1998, 3, 12, kNone, 7},
    {"MDY", "-", nullptr, "3/12/98", -1, ERR_CONV_NO_VALUE, 0, 0, 0, kNone, 0},
    {"MDY", "\xE3\x83\xBB", nullptr,
     "3\xE3\x83\xBB"
     "12\xE3\x83\xBB"
     "98",
     -1, 0, 1998, 3, 12, kNone, 11},
    {nullptr, nullptr, ".", "10.30", -1, 0, 0, 0, 0, Hms(10, 30), 5},
    {nullptr, nullptr, ".", "10:30", -1, ERR_CONV_NO_VALUE, 0, 0, 0, kNone, 0},
};

class TextToTimeCases : public intltest::Conventions, public testing::WithParamInterface<TimeCase> {};

TEST_P(TextToTimeCases, ReadsByTheConventions) {
    const TimeCase &c = GetParam();
    ASSERT_EQ(HostIntlConfigure(c.order, c.dateSep, c.timeSep, nullptr, nullptr), 0);
    const char *cursor = c.text.c_str();
    const uint16_t length = uint16_t(c.length < 0 ? c.text.size() : size_t(c.length));
    uint8_t value[8] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    Status s = TextToTime(nullptr, 0, &cursor, length, value);
    ASSERT_EQ(s, c.status) << c.text;
    if (s != 0) {
        EXPECT_EQ(cursor, c.text.c_str()) << "cursor unchanged on failure";
        return;
    }
    EXPECT_EQ(size_t(cursor - c.text.c_str()), c.consumed) << c.text;
    EXPECT_EQ(RecGet32(value, 0), c.y ? Jdn(c.y, unsigned(c.m), unsigned(c.d)) : TIME_NONE) << c.text;
    EXPECT_EQ(RecGet32(value, 4), c.hundredths == kNone ? TIME_NONE : uint32_t(c.hundredths)) << c.text;
}

INSTANTIATE_TEST_SUITE_P(Cases, TextToTimeCases, testing::ValuesIn(kTimeCases));

using TextToTimeRecord = intltest::Conventions;

/* A record of the caller's own: the leading word 0x0020 alone reads
 * month/day/year with the record's own date separator, whatever order
 * the host uses. */
TEST_F(TextToTimeRecord, LeadingWordAloneMeansMonthDayYearWithTheRecordSeparator) {
    ASSERT_EQ(HostIntlConfigure("DMY", nullptr, nullptr, nullptr, nullptr), 0);
    struct Case {
        const char *sep;
        const char *text;
        Status status;
    };
    const Case cases[] = {
        {"-", "3-12-98", 0}, {"-", "3/12/98", ERR_CONV_NO_VALUE}, {"/", "3/12/98", 0}, {".", "3.12.98", 0}};
    for (const Case &c : cases) {
        uint8_t record[INTL_SIZE];
        intltest::RecordWith(record, INTL_FILLED, c.sep);
        const char *cursor = c.text;
        uint8_t value[8];
        ASSERT_EQ(TextToTime(record, 0, &cursor, uint16_t(std::strlen(c.text)), value), c.status)
            << c.sep << " " << c.text;
        if (c.status == 0) {
            EXPECT_EQ(RecGet32(value, 0), Jdn(1998, 3, 12)) << c.text;
        }
    }
    const char *cursor = "3/12/98";
    uint8_t value[8];
    ASSERT_EQ(TextToTime(nullptr, 0, &cursor, 7, value), 0);
    EXPECT_EQ(RecGet32(value, 0), Jdn(1998, 12, 3)) << "the host itself reads day first";
}

TEST_F(TextToTimeRecord, UnfilledOrDamagedRecordFallsBackToDefaults) {
    uint8_t zeroed[INTL_SIZE] = {};
    uint8_t damaged[INTL_SIZE];
    intltest::RecordWith(damaged, INTL_FILLED, "-");
    std::memset(damaged + INTL_DATE_SEPARATOR, '-', INTL_SEPARATOR_ROOM); /* no terminator */
    for (const uint8_t *record :
         {static_cast<const uint8_t *>(zeroed), static_cast<const uint8_t *>(damaged)}) {
        const char *cursor = "3/12/98 10:30";
        uint8_t value[8];
        ASSERT_EQ(TextToTime(record, 0, &cursor, 13, value), 0);
        EXPECT_EQ(RecGet32(value, 0), Jdn(1998, 3, 12));
        EXPECT_EQ(RecGet32(value, 4), uint32_t(Hms(10, 30)));
    }
}

TEST_F(TextToTimeRecord, RefusesMissingArguments) {
    uint8_t value[8];
    const char *null = nullptr;
    EXPECT_EQ(TextToTime(nullptr, 0, nullptr, 5, value), ERR_BAD_ARGUMENT);
    EXPECT_EQ(TextToTime(nullptr, 0, &null, 5, value), ERR_BAD_ARGUMENT);
    const char *cursor = "10:30";
    EXPECT_EQ(TextToTime(nullptr, 0, &cursor, 5, nullptr), ERR_BAD_ARGUMENT);
}

/* The early answers (no time for a text that starts with no digit, the
 * date of an ISO date that ends the text) against trying every form, on
 * the accepted and rejected texts above, on texts of letters, signs,
 * separators, multi-byte characters and blanks, and on ISO dates alone or
 * not quite. */
TEST(TextToTime, FastAnswersAreWhatTryingEveryFormAnswers) {
    std::vector<std::string> texts;
    for (const TimeCase &c : kTimeCases) texts.push_back(c.text);
    for (const char *t :
         {"", "   ", "East", "bravo golf 12", "-5", "+1/2/98", ".5", ":30", "/1/98", "T10:30", "\xC2\xA0x",
          // Two literals: a hex escape would take the digits after it.
          "\xE3\x80\x80" // NOLINT(bugprone-suspicious-missing-comma)
          "12:30",
          "\xEF\xBC\x91", "AM", "12-MAR-98", "MAR-12-98", "2008-06-24", "0001-01-01", "9999-12-31",
          "0000-01-01", "2008-00-10", "2008-13-01", "2008-06-00", "2008-06-31", "2023-02-29", "2024-02-29",
          "2008-06-2x", "2008-6-024", "20080-6-24", "2008/06/24", "2008-06-24 ", " 2008-06-24",
          "2008-06-24 10:30", "2008-06-24T10:30", "08-06-2024", "2008-06-245", "2008-06-2",
          /* Bytes next to the digits, which read as one would make a date. */
          "200:-06-24", "2008-0:-24", "2008-06-1:", "2008-06-1/"})
        texts.push_back(t);
    /* An ISO date followed by a zero byte: the text ends there. */
    texts.push_back(std::string("2008-06-24") + '\0' + "5");
    uint8_t record[INTL_SIZE];
    ASSERT_EQ(IntlGetSettings(record, INTL_SIZE), 0);
    for (const void *settings : {static_cast<const void *>(nullptr), static_cast<const void *>(record)}) {
        for (const std::string &text : texts) {
            const char *fastCursor = text.c_str(), *generalCursor = text.c_str();
            uint8_t fast[8] = {1, 2, 3, 4, 5, 6, 7, 8}, general[8] = {1, 2, 3, 4, 5, 6, 7, 8};
            uint16_t length = uint16_t(text.size());
            Status a = hcore::ReadTimeText(settings, &fastCursor, length, fast, true);
            Status b = hcore::ReadTimeText(settings, &generalCursor, length, general, false);
            EXPECT_EQ(a, b) << text;
            EXPECT_EQ(fastCursor - text.c_str(), generalCursor - text.c_str()) << text;
            EXPECT_EQ(std::string(fast, fast + 8), std::string(general, general + 8)) << text;
        }
    }
}

} // namespace
