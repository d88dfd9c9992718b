/*
 * field_values_test.cpp - cutting trimmed fields by character positions,
 * tab expansion, type inference, day-MONTH-year dates, and the searches
 * of delimited fields.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/field_values.h"
#include "support/module_state_access.h"
#include "hostapi/platform.h"

namespace {

class FieldValuesTest : public ::testing::Test {
protected:
    void SetUp() override {
        HostIntlReset();
        nativeCharset = CharsetGetNative();
    }
    void TearDown() override { HostIntlReset(); }
};

std::string Repeat(const std::string &s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

/* ---- ExtractColumnText ------------------------------------------------ */

struct ExtractCase {
    const char *title;
    std::string line;
    uint16_t first, last;
    std::string expected;
};

TEST_F(FieldValuesTest, ExtractColumnTextCases) {
    const std::string nbsp = "\xC2\xA0";
    const std::vector<ExtractCase> cases = {
        {"inner blanks kept, outer dropped", "  AB  CD   ", 1, 11, "AB  CD"},
        {"blanks only", "abc     def", 4, 8, ""},
        {"starts after the end", "abc", 5, 8, ""},
        {"runs past the end", "abcdef ", 4, 20, "def"},
        {"last = first - 1", "abcdef", 3, 2, ""},
        {"first 0 examines last + 1 characters", " xyzuvwq", 0, 5, "xyzuv"},
        {"a double-byte character takes one position",
         "a\xC3\xA9"
         "bc",
         2, 3,
         "\xC3\xA9"
         "b"},
        {"positions after double-byte characters", "\xC3\xA9\xC3\xA9xy", 3, 3, "x"},
        {"a no-break space is a blank", nbsp + "A" + nbsp + " ", 1, 4, "A"},
        {"tabs are blanks", "\tq\t", 1, 3, "q"},
        {"a 1535-byte line", std::string(1535, 'a'), 1, 1535, std::string(1535, 'a')},
    };
    for (const ExtractCase &c : cases) {
        SCOPED_TRACE(c.title);
        std::vector<char> out(FIELD_BUFFER_SIZE, 'Z');
        uint16_t length =
            ExtractColumnText(c.line.c_str(), c.first, c.last, out.data(), FIELD_BUFFER_SIZE, nativeCharset);
        EXPECT_EQ(std::string(out.data()), c.expected);
        EXPECT_EQ(length, c.expected.size());
    }
}

/* A translated line can be three times longer than the field buffer:
 * the field is cut at a character boundary and nothing is written past
 * the buffer (a heap buffer of exactly its size, under the sanitizers). */
TEST_F(FieldValuesTest, ExtractColumnTextCutsLongMultiByteFieldToBuffer) {
    struct CutCase {
        const char *title;
        std::string unit;
        size_t units;
    } cases[] = {
        {"two-byte characters", "\xC3\xA9", 2000},
        {"three-byte characters", "\xE2\x82\xAC", 1534},
        {"four-byte characters", "\xF0\x9F\x98\x80", 1150},
    };
    for (const CutCase &c : cases) {
        SCOPED_TRACE(c.title);
        std::string line = Repeat(c.unit, c.units);
        ASSERT_LT(line.size(), 4608u);
        std::vector<char> out(FIELD_BUFFER_SIZE);
        uint16_t length = ExtractColumnText(line.c_str(), 1, static_cast<uint16_t>(c.units), out.data(),
                                            FIELD_BUFFER_SIZE, nativeCharset);
        size_t whole = (FIELD_BUFFER_SIZE - 1) / c.unit.size() * c.unit.size();
        EXPECT_EQ(length, whole);
        EXPECT_EQ(std::strlen(out.data()), whole);
        EXPECT_EQ(std::string(out.data()), line.substr(0, whole));
    }
}

/* ---- ExpandTabs -------------------------------------------------------- */

struct TabCase {
    const char *title;
    std::string line;
    uint16_t capacity;
    std::string expected;
};

TEST_F(FieldValuesTest, ExpandTabsCases) {
    const std::string full = std::string(1000, 'x') + "\t" + std::string(533, 'y') + "\t";
    const std::string fullExpanded = std::string(1000, 'x') + " " + std::string(533, 'y') + " ";
    const std::vector<TabCase> cases = {
        {"no tabs", "abc def", 1536, "abc def"},
        {"tab in column 1: next character in column 8", "\tX", 1536, "       X"},
        {"tab in column 7: a single blank", "abcdef\tX", 1536, "abcdef X"},
        {"tab in column 8: next character in column 16", "abcdefg\tX", 1536,
         "abcdefg" + std::string(8, ' ') + "X"},
        {"a double-byte character advances by its bytes", "\xC3\xA9\tX", 1536,
         "\xC3\xA9" + std::string(5, ' ') + "X"},
        {"room runs out: later tabs get what fits", "\t\tab", 12, std::string(9, ' ') + "ab"},
        {"a 1535-byte line: every tab one blank", full, 1536, fullExpanded},
        {"an empty line", "", 1536, ""},
    };
    for (const TabCase &c : cases) {
        SCOPED_TRACE(c.title);
        ASSERT_LT(c.line.size(), c.capacity);
        /* A heap buffer of exactly capacity bytes. */
        std::vector<char> buffer(c.capacity, 0);
        std::memcpy(buffer.data(), c.line.c_str(), c.line.size() + 1);
        uint16_t length = ExpandTabs(buffer.data(), c.capacity, TAB_WIDTH, nativeCharset);
        EXPECT_EQ(std::string(buffer.data()), c.expected);
        EXPECT_EQ(length, c.expected.size());
    }
}

/* ---- InferItemType ------------------------------------------------------- */

struct TypeCase {
    const char *title;
    std::string text;
    uint16_t type;
    std::string sameValueAs; /* a text whose value must be the same; "" none */
};

std::vector<uint8_t> ValueOf(const std::string &text, uint16_t *type) {
    std::vector<uint8_t> value(8, 0);
    uint16_t valueLength = 0;
    *type = InferItemType(text.c_str(), static_cast<uint16_t>(text.size()), &valueLength, value.data());
    return value;
}

void CheckTypes(const std::vector<TypeCase> &cases) {
    for (const TypeCase &c : cases) {
        SCOPED_TRACE(c.title);
        uint8_t value[8] = {0};
        uint16_t valueLength = 0xEEEE;
        uint16_t type =
            InferItemType(c.text.c_str(), static_cast<uint16_t>(c.text.size()), &valueLength, value);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(valueLength, c.type == ITEM_TEXT ? c.text.size() : 8u);
        if (!c.sameValueAs.empty()) {
            HostIntlReset();
            uint16_t otherType = 0;
            std::vector<uint8_t> other = ValueOf(c.sameValueAs, &otherType);
            EXPECT_EQ(otherType, c.type);
            EXPECT_EQ(std::memcmp(value, other.data(), 8), 0);
        }
    }
}

TEST_F(FieldValuesTest, InferItemTypeWithDefaultConventions) {
    CheckTypes({
        {"a date", "12/03/98", ITEM_TIME, ""},
        {"a time of day", "12:30", ITEM_TIME, ""},
        {"a date with trailing blanks", "12/03/98  ", ITEM_TIME, ""},
        {"a number", "123", ITEM_NUMBER, ""},
        {"a negative number: one dash is no month-name date", "-12", ITEM_NUMBER, ""},
        {"a number with separators", "1,234.5", ITEM_NUMBER, ""},
        {"plain text", "abc", ITEM_TEXT, ""},
        {"a date read only in part stays text", "12/03/98 xyz", ITEM_TEXT, ""},
        {"a time read only in part is no number either", "10:30abc", ITEM_TEXT, ""},
        {"a number followed by text", "12abc", ITEM_TEXT, ""},
        {"an impossible date", "2/30/1998", ITEM_TEXT, ""},
        {"a month-name date", "12-MAR-98", ITEM_TIME, "3/12/98"},
        {"month names ignore case", "12-mar-98", ITEM_TIME, "3/12/98"},
        {"a long month name", "5-december-2001", ITEM_TIME, "12/5/2001"},
        {"a long month name, short year", "12-MARCH-98", ITEM_TIME, "3/12/98"},
        {"the time of day after the year is dropped", "12-MAR-1998 10:30", ITEM_TIME, "3/12/1998"},
        {"a day the conversion rejects", "AB-JAN-98", ITEM_TEXT, ""},
        {"one dash only", "12-MAR98", ITEM_TEXT, ""},
        {"no month after the first dash", "12--98", ITEM_TEXT, ""},
        {"an empty text", "", ITEM_TEXT, ""},
    });
}

TEST_F(FieldValuesTest, InferItemTypeWithHostConventions) {
    ASSERT_EQ(HostIntlConfigure("DMY", ".", nullptr, nullptr, nullptr), 0);
    /* The host's own separator, the fixed "/" separators, and month-name
     * dates rebuilt with the host's separator but read month first. */
    CheckTypes({
        {"host separator", "12.03.98", ITEM_TIME, ""},
        {"fixed separators", "12/03/98", ITEM_TIME, ""},
        {"month-name date with the host's separator", "12-MAR-98", ITEM_TIME, "3/12/98"},
    });
}

/* InferItemType's quick answers (a text with no digit and no dash, a
 * plain decimal) against the general path, on the same inputs under the default and
 * under other host conventions (day or year first, a dash between the
 * parts of a date, decimal comma):
 * same type, value and value length. */
TEST_F(FieldValuesTest, InferItemTypeQuickAnswerMatchesTheGeneralPath) {
    const std::vector<std::string> texts = {"",
                                            " ",
                                            "East",
                                            "Golf  ",
                                            "alpha bravo",
                                            "+",
                                            "+.",
                                            ".",
                                            ",",
                                            "e",
                                            "E5",
                                            "+e",
                                            "AM",
                                            "PM",
                                            "am pm",
                                            ":",
                                            "/",
                                            "./:",
                                            "JAN",
                                            "MAR 98",
                                            "12-MAR-98",
                                            "-JAN-",
                                            " -JAN- ",
                                            "x-JAN-y",
                                            "-",
                                            "--",
                                            "a-b-c",
                                            "+5",
                                            ".5",
                                            "-.5",
                                            "1,234.5",
                                            "1e5",
                                            "-1.5E-3",
                                            "12/03/98",
                                            "98/03/12",
                                            "2/30/1998",
                                            "1998-03-12",
                                            "12:30",
                                            "10:30 PM",
                                            "12.03.98",
                                            "12 03 98",
                                            "\xc3\xa9t\xc3\xa9",
                                            "\xef\xbc\x91",
                                            "Z\xc3\xbcrich 8",
                                            "\t",
                                            "no digit at all, no dash either",
                                            "123",
                                            "0",
                                            "00",
                                            "12.34",
                                            "1.5",
                                            "12345.67",
                                            "1.678",
                                            "12.3",
                                            "1.23",
                                            "123.",
                                            ".123",
                                            "1.2.3",
                                            "12 ",
                                            "1234",
                                            "12.34 PM",
                                            std::string(400, '9'),
                                            std::string(400, '9') + ".5",
                                            "golf-0",
                                            "delta charlie 0",
                                            "East",
                                            "d5",
                                            "d-5",
                                            "dd.5",
                                            "x-MAR-98",
                                            "Mar-12-98",
                                            "a-1-2",
                                            "T10:30",
                                            "e5",
                                            "Z9.5"};
    struct Conventions {
        const char *order, *date, *time, *decimal, *thousands;
    };
    const Conventions conventions[] = {{nullptr, nullptr, nullptr, nullptr, nullptr},
                                       {"DMY", ".", nullptr, nullptr, nullptr},
                                       {"YMD", "-", ".", ",", "."},
                                       {"DMY", "-", ".", ".", ","},
                                       {"MDY", "/", ":", "d", "e"}};
    for (const Conventions &c : conventions) {
        HostIntlReset();
        if (c.order != nullptr) {
            ASSERT_EQ(HostIntlConfigure(c.order, c.date, c.time, c.decimal, c.thousands), 0);
        }
        for (const std::string &text : texts) {
            SCOPED_TRACE(text);
            uint8_t quick[8] = {1, 2, 3, 4, 5, 6, 7, 8}, general[8] = {1, 2, 3, 4, 5, 6, 7, 8};
            uint16_t quickLength = 0xEEEE, generalLength = 0xEEEE;
            const uint16_t length = static_cast<uint16_t>(text.size());
            EXPECT_EQ(InferItemType(text.c_str(), length, &quickLength, quick),
                      InferItemTypeGeneral(text.c_str(), length, &generalLength, general));
            EXPECT_EQ(quickLength, generalLength);
            EXPECT_EQ(std::memcmp(quick, general, 8), 0);
        }
    }
    HostIntlReset();
}

TEST_F(FieldValuesTest, MonthNameDateWithLongDayPartIsRefused) {
    /* Day parts around the size of the rebuild buffer: refused, nothing
     * written past it. */
    for (size_t day : {1520u, 1527u, 1528u, 1534u, 3000u}) {
        SCOPED_TRACE(day);
        std::string text = std::string(day, '1') + "-MAR-98";
        uint8_t value[8] = {0};
        EXPECT_EQ(ParseMonthNameDate(text.c_str(), value), 0);
    }
    uint8_t value[8] = {0};
    EXPECT_EQ(ParseMonthNameDate("12-MAR-98", value), 1);
    EXPECT_EQ(ParseMonthNameDate("1--", value), 0);
    EXPECT_EQ(ParseMonthNameDate("1-MA-", value), 0);
}

TEST_F(FieldValuesTest, TextPrefixWithinStopsAtCharacterBoundaries) {
    const std::string text = "ab\xE2\x82\xAC"
                             "c"; /* a, b, euro (3 bytes), c */
    struct {
        uint32_t room;
        uint16_t expected;
    } cases[] = {{0, 0}, {2, 2}, {3, 2}, {4, 2}, {5, 5}, {6, 6}, {100, 6}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.room);
        EXPECT_EQ(TextPrefixWithin(text.c_str(), static_cast<uint32_t>(text.size()), c.room, nativeCharset),
                  c.expected);
    }
}

/* ---- Fast paths against the general ones ------------------------------ */

/* Lines of every kind of character the fast paths meet or leave to the
 * character services: ASCII, multi-byte characters, multi-byte blanks,
 * the page-break character and its lone first byte, malformed bytes,
 * tabs, and lines at the length limit. */
std::vector<std::string> MixedLines() {
    return {
        "",
        "plain ASCII text",
        "   leading and trailing blanks   ",
        "\tTab\tseparated\t\tfields\t",
        "Z\xc3\xbcrich \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80 end",
        "\xc2\xa0no-break\xc2\xa0 and \xe3\x80\x80ideographic\xe3\x80\x80",
        // Two literals: a hex escape would take the letter after it.
        "page\x0f\x2c" // NOLINT(bugprone-suspicious-missing-comma)
        "break and lone \x0f byte",
        "bad \xff\xfe bytes \xe3\x81 cut \xc3",
        "\x01\x02 controls \x7f",
        Repeat("x", 1534),
        Repeat("\xc3\xa9", 767),
        Repeat("ab\t", 511) + "c",
        Repeat(" ", 1534),
    };
}

/* Lines with one byte or character the fast paths must not take for a
 * plain single byte, or a control byte they take, at every offset of the
 * first and second eight-byte word they test, before and after runs of
 * ASCII and blanks. */
std::vector<std::string> WordBoundaryLines() {
    const std::vector<std::string> marks = {
        "\xc3\xa9",
        "\xe3\x80\x80",
        "\xc2\xa0",
        "\xff",
        "\x0f",
        "\x01",
        "\x1f",
        "\t",
        " ",
        // Two literals: a hex escape would take the letter after it.
        "\x0f\x2c" // NOLINT(bugprone-suspicious-missing-comma)
        "b",
    };
    std::vector<std::string> lines;
    for (const std::string &mark : marks)
        for (size_t k = 0; k <= 9; ++k) lines.push_back(Repeat("q", k) + mark + "rst  uvw xyz 0123  ");
    return lines;
}

std::vector<std::string> AllLines() {
    std::vector<std::string> lines = MixedLines();
    for (std::string &line : WordBoundaryLines()) lines.push_back(std::move(line));
    return lines;
}

TEST_F(FieldValuesTest, FastPathsGiveWhatTheGeneralPathsGive) {
    const uint16_t ranges[][2] = {{1, 1},   {0, 5},    {1, 10},     {3, 8}, {5, 40},
                                  {12, 12}, {1, 1534}, {600, 1600}, {9, 2}};
    const uint16_t outSizes[] = {1, 2, 3, 4, 5, 7, 16, FIELD_BUFFER_SIZE};
    for (const std::string &line : AllLines()) {
        for (const auto &range : ranges) {
            for (uint16_t outSize : outSizes) {
                std::vector<char> fast(outSize + 1, 'F'), general(outSize + 1, 'G');
                uint16_t a =
                    ExtractColumnText(line.c_str(), range[0], range[1], fast.data(), outSize, nativeCharset);
                uint16_t b = ExtractColumnTextStepwise(line.c_str(), range[0], range[1], general.data(),
                                                       outSize, nativeCharset);
                ASSERT_EQ(a, b) << line.substr(0, 30) << " " << range[0] << "-" << range[1] << " in "
                                << outSize;
                EXPECT_EQ(std::string(fast.data(), a + 1), std::string(general.data(), b + 1))
                    << line.substr(0, 30) << " " << range[0] << "-" << range[1] << " in " << outSize;
            }
        }
        for (size_t at : {size_t(0), size_t(1), size_t(7), line.size() / 2, line.size()}) {
            const char *end = line.c_str() + at;
            EXPECT_EQ(CharPositionIn(line.c_str(), end, nativeCharset),
                      CharPositionInStepwise(line.c_str(), end, nativeCharset))
                << line.substr(0, 30) << " at " << at;
        }
        for (uint16_t capacity : {uint16_t(0), uint16_t(1), uint16_t(line.size() + 1),
                                  uint16_t(line.size() + 9), uint16_t(FIELD_BUFFER_SIZE)}) {
            for (uint16_t width : {uint16_t{0}, uint16_t{1}, uint16_t{4}, uint16_t{8}}) {
                std::vector<char> fast(FIELD_BUFFER_SIZE + 8, 0), general(FIELD_BUFFER_SIZE + 8, 0);
                size_t n = std::min(line.size(), size_t(FIELD_BUFFER_SIZE - 1));
                std::memcpy(fast.data(), line.data(), n);
                std::memcpy(general.data(), line.data(), n);
                uint16_t a = ExpandTabs(fast.data(), capacity, width, nativeCharset);
                uint16_t b = ExpandTabsStepwise(general.data(), capacity, width, nativeCharset);
                ASSERT_EQ(a, b) << line.substr(0, 30) << " capacity " << capacity << " width " << width;
                EXPECT_EQ(fast, general)
                    << line.substr(0, 30) << " capacity " << capacity << " width " << width;
            }
        }
    }
}

/* Cutting the fields of a line in turn from a carried place against
 * cutting each from the line's start character by character, on the same
 * lines: fields left to right as a layout cuts them, then ranges that
 * start before the place, overlap, are empty or lie past the line's end.
 * The whole field buffer is compared, and the place must name the
 * character position of its byte. */
TEST_F(FieldValuesTest, CarriedPlaceCutsWhatAFreshStepwiseCutCuts) {
    const uint16_t ranges[][2] = {{1, 10},     {11, 30},     {31, 42},     {43, 48},  {49, 58},
                                  {59, 68},    {69, 82},     {83, 98},     {5, 9},    {3, 4},
                                  {0, 5},      {9, 2},       {12, 12},     {13, 100}, {1, 1534},
                                  {600, 1600}, {1534, 1540}, {1535, 1535}, {2, 1534}, {1, 1}};
    for (const std::string &line : AllLines()) {
        for (uint16_t outSize : {uint16_t(1), uint16_t(4), uint16_t(9), uint16_t(FIELD_BUFFER_SIZE)}) {
            LinePlace place;
            LinePlaceBegin(&place, line.c_str(), uint32_t(line.size()));
            for (const auto &range : ranges) {
                std::vector<char> carried(outSize + 1, '#'), fresh(outSize + 1, '#');
                uint16_t a =
                    ExtractColumnTextFrom(&place, range[0], range[1], carried.data(), outSize, nativeCharset);
                uint16_t b = ExtractColumnTextStepwise(line.c_str(), range[0], range[1], fresh.data(),
                                                       outSize, nativeCharset);
                ASSERT_EQ(a, b) << line.substr(0, 30) << " " << range[0] << "-" << range[1] << " in "
                                << outSize;
                EXPECT_EQ(carried, fresh)
                    << line.substr(0, 30) << " " << range[0] << "-" << range[1] << " in " << outSize;
                ASSERT_LE(place.offset, line.size());
                EXPECT_EQ(place.position,
                          CharPositionInStepwise(line.c_str(), line.c_str() + place.offset, nativeCharset))
                    << line.substr(0, 30) << " after " << range[0] << "-" << range[1];
            }
        }
    }
}

/* ---- Delimited fields: fast paths against the general ones ----------- */

/* Lines of delimited exports with what the byte searches must not take
 * for a delimiter or quote: the page-break character (whose second byte
 * is a comma), multi-byte and malformed characters, letters in both
 * cases, doubled quotes, a zero byte inside the line. */
std::vector<std::string> DelimitedLines() {
    std::vector<std::string> lines = {
        "\"Smith, John\",\"New York, NY\",12.50",
        "\"O\"\"Brien\",,\"\",x",
        "a;b; c ;; d; ",
        // Two literals: a hex escape would take the letter after it.
        "page\x0f,break,\x0f\x0f,,\x0f" // NOLINT(bugprone-suspicious-missing-comma)
        "\",\"x",
        "AbCaBcXxab",
        "Z\xc3\xbcrich,\xe6\x97\xa5\xe6\x9c\xac,\xc2\xab\xc2\xbb,\xf0\x9f\x98\x80,\xff,\xc3",
        "\t\"a\tb\"\t\t",
        "ends with a comma,",
        "~ab~~c~^~d~",
        std::string("before\0,after,", 14),
        Repeat("x,", 767),
    };
    for (std::string &line : WordBoundaryLines()) lines.push_back(line + ",\"q\"");
    return lines;
}

/* Every offset of a short line; of a long one those near its ends and a
 * sample between. */
std::vector<size_t> SearchStarts(size_t length) {
    std::vector<size_t> starts;
    for (size_t at = 0; at <= length; ++at)
        if (length <= 64 || at < 16 || at + 16 > length || at % 61 == 0) starts.push_back(at);
    return starts;
}

TEST_F(FieldValuesTest, DelimiterAndQuoteSearchesFindWhatTheStepsFind) {
    const std::vector<std::string> delimiters = {
        ",", ";", "; ", "b", "X", "\t", "\"", ",,", "ab", "~", "\xc3\xbc", "\xc2\xbb",
        // Two literals: a hex escape would take the comma's successor.
        "\x0f" // NOLINT(bugprone-suspicious-missing-comma)
        ",",
        "\x0f", "", std::string("\0", 1)};
    const std::vector<std::string> quotes = {"\"", "'", ",", "~", "\xc2\xab", "\x0f"};
    for (const std::string &line : DelimitedLines()) {
        const char *text = line.c_str();
        /* The line's own end, and ends before it, where no zero byte
         * follows within the line. */
        for (size_t length : {line.size(), line.size() / 2, line.size() > 0 ? line.size() - 1 : 0}) {
            const char *lineEnd = text + length;
            for (const std::string &delimiter : delimiters) {
                for (size_t at : SearchStarts(length)) {
                    bool fastFound = false, generalFound = true;
                    const char *a = FindDelimiter(text + at, lineEnd, delimiter.c_str(),
                                                  uint16_t(delimiter.size()), &fastFound, nativeCharset);
                    const char *b =
                        FindDelimiterStepwise(text + at, lineEnd, delimiter.c_str(),
                                              uint16_t(delimiter.size()), &generalFound, nativeCharset);
                    ASSERT_EQ(a - text, b - text)
                        << line.substr(0, 30) << " [" << delimiter << "] from " << at << " of " << length;
                    ASSERT_EQ(fastFound, generalFound)
                        << line.substr(0, 30) << " [" << delimiter << "] from " << at << " of " << length;
                }
            }
            for (const std::string &quote : quotes) {
                for (size_t start : SearchStarts(length)) {
                    if (start == length) continue;
                    uint32_t at = uint32_t(start);
                    ASSERT_EQ(FindQuoteByte(text, uint32_t(length), at, quote.c_str(), uint16_t(quote.size()),
                                            nativeCharset),
                              FindQuoteByteStepwise(text, uint32_t(length), at, quote.c_str(),
                                                    uint16_t(quote.size()), nativeCharset))
                        << line.substr(0, 30) << " [" << quote << "] from " << at << " of " << length;
                }
            }
        }
    }
}

/* A counter asked for positions left to right, then back before where it
 * stopped and inside multi-byte characters, answers what counting from
 * the line's start does. */
TEST_F(FieldValuesTest, CharCounterCountsWhatTheStepsCount) {
    std::vector<std::string> lines = DelimitedLines();
    for (const std::string &line : AllLines()) lines.push_back(line);
    for (const std::string &line : lines) {
        const char *text = line.c_str();
        std::vector<size_t> offsets;
        for (size_t at = 0; at <= line.size(); at += 3) offsets.push_back(at);
        for (size_t at : {line.size() / 2, size_t(1), line.size(), size_t(0), line.size() / 3 + 1})
            offsets.push_back(at);
        CharCounter counter;
        CharCounterBegin(&counter, text, uint32_t(line.size()));
        for (size_t at : offsets) {
            if (at > line.size()) continue;
            EXPECT_EQ(CharCounterAt(&counter, text + at, nativeCharset),
                      CharPositionInStepwise(text, text + at, nativeCharset))
                << line.substr(0, 30) << " at " << at;
        }
    }
}

/* ---- Quoted fields in one pass against the general cut ---------------- */

/* What the general cut of a quoted column's field finds within one line:
 * the quoted part copied a piece at a time (a doubled quote as one) with
 * the steps' quote search, then the steps' delimiter search. False when
 * the line does not settle the field: the quote still open at its end,
 * or no delimiter. */
bool GeneralQuotedCut(const std::string &text, uint32_t length, uint32_t offset, const std::string &quote,
                      const std::string &delimiter, std::string *field, QuotedField *cut,
                      CharsetHandle charset) {
    const char *line = text.c_str();
    const char q = quote[0];
    uint32_t i = offset;
    while (i < length && line[i] == ' ') ++i;
    cut->quoted = i < length && line[i] == q;
    if (cut->quoted) {
        ++i;
        for (;;) {
            if (i >= length) return false;
            if (line[i] == q) {
                ++i;
                if (i >= length || line[i] != q) break;
                *field += q;
                ++i;
                continue;
            }
            uint32_t next = FindQuoteByteStepwise(line, length, i, quote.c_str(), 1, charset);
            field->append(line + i, next - i);
            i = next;
        }
    }
    cut->rest = i;
    bool found = false;
    const char *end = FindDelimiterStepwise(line + i, line + length, delimiter.c_str(),
                                            uint16_t(delimiter.size()), &found, charset);
    if (!found) return false;
    cut->end = uint32_t(end - line);
    cut->taken = uint32_t(field->size());
    return true;
}

/* Lines of quoted fields: doubled quotes, a quote at the line's end and
 * one left open, blanks before a quote, text after the closing one, and
 * the page-break character before a comma quote or delimiter. */
std::vector<std::string> QuotedLines() {
    std::vector<std::string> lines = DelimitedLines();
    for (const std::string &line : {
             std::string("\"a\"\"b\",  \"c, d\" e,\"\",,\"\"\"\"\"\"\""),
             std::string("'x''y'; 'z'';' ;'open"),
             std::string("  \"lead\"\t\"tab\tin\"\t'\""),
             std::string("\"ends with a quote\""),
             std::string("\"page\x0f,\"break\",\x0f,x,\"\x0f\","),
             std::string(",a\x0f,,b,\x0f,"),
             std::string("\"zero\0inside\",after", 19),
             std::string("\"Z\xc3\xbcrich, \xe6\x97\xa5\",\xc3\xa9\"\xc3\xa9\",~\xc2\xab~"),
             Repeat("\"a,b\",", 300) + "\"" + Repeat("x", 40) + "\"\"" + Repeat("y", 17) + "\"",
         })
        lines.push_back(line);
    return lines;
}

TEST_F(FieldValuesTest, QuotedFieldCutInOnePassFindsWhatTheGeneralCutFinds) {
    /* The one-pass cut takes quotes of one byte and delimiters of one
     * byte that is no letter (or none), each ASCII but 0x0F. */
    for (int q = 1; q < 256; ++q) {
        for (int d = 0; d < 256; ++d) {
            const char quote = char(q), delimiter[2] = {char(d), 0};
            bool letter = (d >= 'A' && d <= 'Z') || (d >= 'a' && d <= 'z');
            bool plain = q < 0x80 && q != 0x0f && (d == 0 || (d < 0x80 && d != 0x0f && !letter));
            ASSERT_EQ(QuotedFieldSearchable(&quote, 1, delimiter, 1), plain) << q << " " << d;
        }
    }
    EXPECT_TRUE(QuotedFieldSearchable("\"", 1, nullptr, 0));
    EXPECT_FALSE(QuotedFieldSearchable("\xc2\xab", 2, ",", 1));
    EXPECT_FALSE(QuotedFieldSearchable("\"", 1, ",,", 2));
    const std::vector<std::string> quotes = {"\"", "'", ",", "~", "\xc2\xab", "\x0f"};
    const std::vector<std::string> delimiters = {",", ";", "\t",   "\"", "~",
                                                 "",  "b", "\x0f", ",,", "\xc3\xa9"};
    size_t settled = 0;
    for (const std::string &line : QuotedLines()) {
        for (size_t length : {line.size(), line.size() / 2, line.size() > 0 ? line.size() - 1 : 0}) {
            for (const std::string &quote : quotes) {
                for (const std::string &delimiter : delimiters) {
                    if (!QuotedFieldSearchable(quote.c_str(), uint16_t(quote.size()), delimiter.c_str(),
                                               uint16_t(delimiter.size())))
                        continue;
                    for (size_t at : SearchStarts(length)) {
                        std::vector<char> field(line.size() + 2, '#');
                        QuotedField fast{};
                        bool a = CutQuotedField(line.c_str(), uint32_t(length), uint32_t(at), quote[0],
                                                delimiter.c_str(), uint16_t(delimiter.size()), field.data(),
                                                uint32_t(field.size()), &fast);
                        std::string expected;
                        QuotedField general{};
                        bool b = GeneralQuotedCut(line, uint32_t(length), uint32_t(at), quote, delimiter,
                                                  &expected, &general, nativeCharset);
                        std::string where = line.substr(0, 30) + " [" + quote + "] [" + delimiter +
                                            "] from " + std::to_string(at) + " of " + std::to_string(length);
                        if (!a) {
                            /* Left to the general cut: it settles only a
                             * field whose search ran past the line. */
                            if (b) {
                                EXPECT_GT(general.end, length) << where;
                            }
                            continue;
                        }
                        ASSERT_TRUE(b) << where;
                        ++settled;
                        EXPECT_EQ(fast.quoted, general.quoted) << where;
                        EXPECT_EQ(fast.rest, general.rest) << where;
                        EXPECT_EQ(fast.end, general.end) << where;
                        ASSERT_EQ(fast.taken, general.taken) << where;
                        EXPECT_EQ(std::string(field.data(), fast.taken), expected) << where;
                    }
                }
            }
        }
    }
    EXPECT_GT(settled, 1000u) << "the lines settle fields of every kind";
}

} // namespace
