/*
 * import_table_test.cpp - the import encoding, its table, and stepping
 * over characters of multi-byte source encodings.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "charset_fixture.h"

namespace {

using charsettest::ImportEncoding;

// The entries of steps add up to the size of raw: in the first Shift_JIS row 1 + 2 + 2 + 1 + 2 + 1
// covers its 9 bytes.
struct SourceCase {
    const char *encoding;
    std::string raw;
    std::vector<uint16_t> steps; /* byte count of each character */
    std::string utf8;            /* the line translated */
};

// Literals are split where a hex digit follows an escape, since "\x401" would be read as one
// escape. A lead byte before a line end counts as one malformed byte, so the newline or carriage
// return survives as its own character. Form feed 0x0C comes out as the two-byte page break 0F 2C.
const SourceCase kSourceCases[] = {
    {"Shift_JIS",
     "A\x82\xA0\x83\x5C\xB1\x81\x40"
     "1",
     {1, 2, 2, 1, 2, 1},
     "A\xE3\x81\x82\xE3\x82\xBD\xEF\xBD\xB1\xE3\x80\x80"
     "1"},
    {"Shift_JIS", "\x82\n\x82", {1, 1, 1}, "\xEF\xBF\xBD\n\xEF\xBF\xBD"},
    {"Shift_JIS", "\x83\r", {1, 1}, "\xEF\xBF\xBD\r"},
    {"GBK",
     "\xC4\xE3"
     "a",
     {2, 1},
     "\xE4\xBD\xA0"
     "a"},
    {"Big5", "\xA4\xA4\xA4\x40", {2, 2}, "\xE4\xB8\xAD\xE4\xB8\x80"},
    {"EUC-JP",
     "\xA4\xA2\x8E\xB1"
     "x",
     {2, 2, 1},
     "\xE3\x81\x82\xEF\xBD\xB1"
     "x"},
    {"EUC-JP", "\x8F\xB0\xA1\n", {3, 1}, "\xE4\xB8\x82\n"},
    {"EUC-KR", "\xB0\xA1 ", {2, 1}, "\xEA\xB0\x80 "},
    {"GB18030",
     "\x81\x30\x81\x30\x90\x30\x81\x30"
     "z",
     {4, 4, 1},
     "\xC2\x80\xF0\x90\x80\x80"
     "z"},
    {"windows-1252", "\x80\xE9\x0C", {1, 1, 1}, "\xE2\x82\xAC\xC3\xA9\x0F\x2C"},
    {"ISO-8859-1", "\xE9\x80\xFF", {1, 1, 1}, "\xC3\xA9\xC2\x80\xC3\xBF"},
    {"UTF-8", "\xE2\x82\xAC\xFF", {3, 1}, "\xE2\x82\xAC\xEF\xBF\xBD"},
};

class SourceEncoding : public testing::TestWithParam<SourceCase> {};

TEST_P(SourceEncoding, StepsAndTranslatesWholeCharacters) {
    const SourceCase &c = GetParam();
    // Must outlive all uses of table, because its destructor releases the table and sets the
    // encoding back to UTF-8.
    ImportEncoding encoding(c.encoding);
    ASSERT_EQ(encoding.status(), 0) << c.encoding;
    CharsetHandle table = encoding.table();
    ASSERT_NE(table, nullptr);

    const char *p = c.raw.c_str();
    std::vector<uint16_t> got;
    while (p < c.raw.c_str() + c.raw.size()) got.push_back(CharAdvance(&p, 1, table));
    EXPECT_EQ(got, c.steps) << c.encoding;

    // One raw byte can become three, as 0x80 of windows-1252 becomes E2 82 AC, and one more byte
    // is needed for the terminator.
    std::vector<char> out(c.raw.size() * 3 + 1);
    // Carries the room in and the length of the text out, without the terminator.
    uint16_t length = uint16_t(out.size());
    EXPECT_EQ(CharsetTranslate(c.raw.data(), uint16_t(c.raw.size()), table, out.data(), &length, 9, 0, 0), 0);
    EXPECT_EQ(std::string(out.data(), length), c.utf8) << c.encoding;
    EXPECT_EQ(out[length], '\0');
}

INSTANTIATE_TEST_SUITE_P(Cases, SourceEncoding, testing::ValuesIn(kSourceCases));

/* A whole Shift_JIS line walked the way the line reader walks it: no
 * step ever ends inside a double-byte character, even where its second
 * byte looks like an ASCII character. */
TEST(ShiftJisStepping, NeverSplitsADoubleByteCharacter) {
    ImportEncoding encoding("Shift_JIS");
    ASSERT_EQ(encoding.status(), 0);
    std::string line;
    std::vector<size_t> boundaries{0};
    for (int i = 0; i < 500; ++i) {
        line += (i % 3 == 0)   ? std::string("\x83\x5C")
                : (i % 3 == 1) ? std::string("\x95\x5C")
                               : std::string("a");
        // Records where each character ends, so the list begins 0, 2, 4, 5, 7, 9, 10.
        boundaries.push_back(line.size());
    }
    std::vector<size_t> seen{0};
    const char *p = line.c_str();
    // The line holds no zero byte of its own, so the walk ends at the string's terminator. A step
    // that stopped before a 0x5C trail byte would add an offset missing from boundaries.
    while (*p != '\0') {
        CharAdvance(&p, 1, encoding.table());
        seen.push_back(size_t(p - line.c_str()));
    }
    EXPECT_EQ(seen, boundaries);
}

// The functions answer the negative question: 0 means the character is blank, a digit or a
// control. The space 81 40 must be judged as a pair, as 0x40 alone is an ASCII "@", and the
// fullwidth digit 82 4F does not count as a digit.
TEST(ShiftJisClassification, IdeographicSpaceIsBlankAndFullwidthDigitIsNot) {
    ImportEncoding encoding("Shift_JIS");
    ASSERT_EQ(encoding.status(), 0);
    CharsetHandle t = encoding.table();
    EXPECT_EQ(CharIsNonBlank("\x81\x40", t), 0);
    EXPECT_NE(CharIsNonBlank("\x82\xA0", t), 0);
    EXPECT_EQ(CharIsNonDigit("5", t), 0);
    EXPECT_NE(CharIsNonDigit("\x82\x4F", t), 0);
    EXPECT_EQ(CharIsNonControl("\x0C", t), 0);
    EXPECT_NE(CharIsNonControl("\x82\xA0", t), 0);
}

// A refused name must leave the current setting alone, so windows-1252 is set first and checked
// again after all the refusals.
TEST(ImportEncodingChoice, RefusesUnknownAndUnsuitableEncodingsAndKeepsTheOldOne) {
    ImportEncoding keep("windows-1252");
    ASSERT_EQ(keep.status(), 0);
    for (const char *name :
         {"no-such-encoding", "", "UTF-16", "UTF-16LE", "UTF-32", "ISO-2022-JP", "UTF-7", "ibm-037"}) {
        EXPECT_EQ(HostSetImportEncoding(name), ERR_UNKNOWN_ENCODING) << name;
    }
    CharsetHandle table = nullptr;
    // Fetches a new table instead of using the one in keep, which was obtained before the refusals
    // and would not show a changed setting.
    ASSERT_EQ(CharsetGetImportTable(0xFFFF, &table), 0);
    const char raw[] = "\x80";
    char out[8];
    uint16_t length = sizeof out;
    EXPECT_EQ(CharsetTranslate(raw, 1, table, out, &length, 9, 0, 0), 0);
    // Byte 0x80 tells the encodings apart: it is the euro sign here, but C2 80 in ISO-8859-1 and
    // malformed in UTF-8.
    EXPECT_EQ(std::string(out, length), "\xE2\x82\xAC") << "still windows-1252";
    EXPECT_EQ(CharsetReleaseTable(table), 0);
}

TEST(ImportEncodingChoice, NoEncodingGivesNoTable) {
    ASSERT_EQ(HostSetImportEncoding(nullptr), 0);
    // Starts as a non-null handle, so the null found afterwards must have been written by the
    // call.
    CharsetHandle table = CharsetGetNative();
    EXPECT_EQ(CharsetGetImportTable(0xFFFF, &table), 0);
    EXPECT_EQ(table, nullptr);
    // The encoding is shared by all tests of the process, so it is put back by hand where no
    // ImportEncoding does it.
    ASSERT_EQ(HostSetImportEncoding("UTF-8"), 0);
}

TEST(ImportTableHandles, ReleaseIsCountedAndStaleHandlesAreRefused) {
    // Set without ImportEncoding, whose destructor would release the table once more after the
    // releases made here.
    ASSERT_EQ(HostSetImportEncoding("ISO-8859-1"), 0);
    CharsetHandle table = nullptr;
    ASSERT_EQ(CharsetGetImportTable(0xFFFF, &table), 0);
    ASSERT_NE(table, nullptr);
    EXPECT_NE(table, CharsetGetNative());
    EXPECT_EQ(CharsetReleaseTable(table), 0);
    EXPECT_EQ(CharsetReleaseTable(table), ERR_BAD_CHARSET) << "released twice";

    char out[8];
    uint16_t length = sizeof out;
    EXPECT_EQ(CharsetTranslate("a", 1, table, out, &length, 9, 0, 0), ERR_BAD_CHARSET);
    // Even a refused call leaves an empty, terminated text, so the caller does not read old bytes.
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(out[0], '\0');

    // The native set is not an import table and cannot be released, nor can a null handle.
    EXPECT_EQ(CharsetReleaseTable(CharsetGetNative()), ERR_BAD_CHARSET);
    EXPECT_EQ(CharsetReleaseTable(nullptr), ERR_BAD_CHARSET);
    EXPECT_EQ(CharsetGetImportTable(1, &table), ERR_BAD_ARGUMENT);
    EXPECT_EQ(CharsetGetImportTable(0xFFFF, nullptr), ERR_BAD_ARGUMENT);
    ASSERT_EQ(HostSetImportEncoding("UTF-8"), 0);
}

} // namespace
