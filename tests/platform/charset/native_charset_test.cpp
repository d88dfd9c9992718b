/*
 * native_charset_test.cpp - stepping over and classifying characters of
 * the native set (UTF-8 with the page-break character).
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/hcore.h"
#include "hostapi/platform.h"

namespace {

struct StepCase {
    const char *what;
    // No row may contain a zero byte, since the walk would take it for the end of the text.
    std::string bytes;           /* a text, terminated by the string */
    std::vector<uint16_t> steps; /* byte count of each character up to the terminator */
};

// In a malformed sequence every byte is a step of its own: F4 90 80 80 gives four steps of one,
// not one of four. The byte 0F pairs only with a following 2C, and alone it is a single character.
const StepCase kStepCases[] = {
    {"ASCII", "Ab1", {1, 1, 1}},
    {"two-byte", "\xC3\xA9x", {2, 1}},
    {"three-byte", "\xE2\x82\xAC\xE3\x80\x80", {3, 3}},
    {"four-byte", "\xF0\x9F\x98\x80!", {4, 1}},
    {"lone continuation",
     "\x80\xBF"
     "a",
     {1, 1, 1}},
    {"overlong two-byte", "\xC0\x80\xC1\xBF", {1, 1, 1, 1}},
    {"overlong three-byte", "\xE0\x80\x80", {1, 1, 1}},
    {"overlong four-byte", "\xF0\x80\x80\x80", {1, 1, 1, 1}},
    {"surrogate", "\xED\xA0\x80", {1, 1, 1}},
    {"above U+10FFFF", "\xF4\x90\x80\x80\xF5\x80", {1, 1, 1, 1, 1, 1}},
    {"lead at end of text", "a\xE2\x82", {1, 1, 1}},
    {"bad continuation",
     "\xE2"
     "A"
     "\xE2\x82"
     "B",
     {1, 1, 1, 1, 1}},
    {"page break is one character",
     "\x0F\x2C"
     "A",
     {2, 1}},
    {"0x0F alone",
     "\x0F"
     "A\x0F",
     {1, 1, 1}},
};

class NativeStepping : public testing::TestWithParam<StepCase> {};

TEST_P(NativeStepping, StepsWholeCharactersAndStopsAtTerminator) {
    const StepCase &c = GetParam();
    CharsetHandle native = CharsetGetNative();
    // Both counts must give the same steps, so a large count does not make CharAdvance pass more
    // than one character.
    for (uint16_t count : {uint16_t(1), uint16_t(0xFFFF)}) {
        const char *p = c.bytes.c_str();
        std::vector<uint16_t> got;
        while (*p != '\0') {
            const char *before = p;
            uint16_t n = CharAdvance(&p, count, native);
            // The return value and the distance the cursor moved must agree, as callers may rely
            // on either.
            ASSERT_EQ(p, before + n) << c.what;
            got.push_back(n);
        }
        EXPECT_EQ(got, c.steps) << c.what << " count " << count;
        // The cursor has to rest exactly on the terminator, not merely on some zero byte.
        EXPECT_EQ(p, c.bytes.c_str() + c.bytes.size()) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, NativeStepping, testing::ValuesIn(kStepCases));

/* Sequences cut short by a zero byte: the lead is one malformed byte, and
 * the next step lands on the terminator, never past it. The buffers are
 * exactly sized so that the sanitizer sees any read beyond. */
TEST(NativeStepping, SequenceCutByZeroByteNeverReadsPast) {
    const std::vector<std::vector<char>> texts = {
        {'\xC3', '\0'}, {'\xE2', '\x82', '\0'}, {'\xF0', '\x9F', '\x98', '\0'}, {'\x0F', '\0'}};
    for (const auto &t : texts) {
        // A block of exactly the text's size leaves no spare byte after the zero, so reading a
        // full F0 sequence out of F0 9F 98 00 stays visible as soon as it goes beyond.
        auto *heap = new char[t.size()];
        std::copy(t.begin(), t.end(), heap);
        const char *p = heap;
        size_t walked = 0;
        while (*p != '\0') walked += CharAdvance(&p, 1, CharsetGetNative());
        // All bytes but the final zero were walked, one per step: 1 for C3 00 and 3 for F0 9F 98
        // 00.
        EXPECT_EQ(walked, t.size() - 1);
        // CharAdvance does not stop at a zero byte by itself, so a loop over a text must test for
        // the terminator before each step, as the one above does.
        EXPECT_EQ(CharAdvance(&p, 1, CharsetGetNative()), 1u) << "a zero byte is a character";
        delete[] heap;
    }
}

// The flags say what the character is, while the tested functions answer whether it is not, so the
// test negates them.
struct ClassCase {
    const char *bytes;
    bool blank, control, digit;
};

// The classes may overlap: a tab is both blank and control. Neighbouring codes mark the edges,
// such as C2 9F, the last control of its range, and C2 A1, which is in no class.
const ClassCase kClassCases[] = {
    {" ", true, false, false},
    {"\t", true, true, false},
    {"\xC2\xA0", true, false, false},
    {"\xE3\x80\x80", true, false, false},
    {"A", false, false, false},
    {"7", false, false, true},
    {"\x01", false, true, false},
    {"\x1F", false, true, false},
    {"\x7F", false, true, false},
    {"\xC2\x85", false, true, false},
    {"\xC2\x9F", false, true, false},
    {"\xC2\xA1", false, false, false},
    {"\x0F\x2C", false, true, false},
    {"\x0F", false, true, false},
    {"\xEF\xBC\x90", false, false, false}, /* fullwidth digit zero: no ASCII digit */
    {"\xFF", false, false, false},         /* malformed: a visible character */
    {"\xE2\x80\x83", false, false, false}, /* em space is not one of the blanks */
};

TEST(NativeClassification, BlankControlAndDigit) {
    CharsetHandle native = CharsetGetNative();
    for (const ClassCase &c : kClassCases) {
        // Prints the bytes in escaped form, since many rows hold control or malformed bytes.
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        // Only zero or nonzero matters here. For a tab the function returns 0, giving false on the
        // left, and the negated blank flag is false as well.
        EXPECT_EQ(CharIsNonBlank(c.bytes, native) != 0, !c.blank);
        EXPECT_EQ(CharIsNonControl(c.bytes, native) != 0, !c.control);
        EXPECT_EQ(CharIsNonDigit(c.bytes, native) != 0, !c.digit);
    }
    // An array of one byte, so a look at the byte after the zero would leave the array.
    const char nul[1] = {'\0'};
    EXPECT_EQ(CharIsNonControl(nul, native), 0) << "a zero byte is a control character";
}

TEST(NativeCharacters, NullSetFollowsNativeRules) {
    const char *text = "\xE2\x82\xAC\x0F\x2C";
    const char *p = text;
    EXPECT_EQ(CharAdvance(&p, 1, nullptr), 3u);
    EXPECT_EQ(CharAdvance(&p, 1, nullptr), 2u);
    // The offset 3 skips the euro sign and lands on the page break.
    EXPECT_EQ(CharIsNonControl(text + 3, nullptr), 0);
    EXPECT_EQ(CharIsNonBlank("\xE3\x80\x80", nullptr), 0);
}

// Refusal is a return of 0, both for a missing cursor and for a cursor that points to null, and
// the cursor keeps its value.
TEST(NativeCharacters, NullCursorIsRefusedWithoutMoving) {
    EXPECT_EQ(CharAdvance(nullptr, 1, CharsetGetNative()), 0u);
    const char *p = nullptr;
    EXPECT_EQ(CharAdvance(&p, 1, CharsetGetNative()), 0u);
    EXPECT_EQ(p, nullptr);
}

TEST(NativeCharacters, CharCopyCopiesWholeCharacter) {
    const char *text = "\xF0\x9F\x98\x80"
                       "b";
    // Zero-filled, so the final string comparison finds a terminator after the five copied bytes
    // without relying on CharCopy to write one.
    char out[8] = {};
    char *dst = out;
    EXPECT_EQ(CharCopy(&dst, text, CharsetGetNative()), 4u);
    EXPECT_EQ(dst, out + 4);
    EXPECT_EQ(std::string(out, 4), std::string(text, 4));
    // CharCopy moves the destination but takes the source by value, so the caller adds the four
    // bytes returned before.
    EXPECT_EQ(CharCopy(&dst, text + 4, CharsetGetNative()), 1u);
    EXPECT_STREQ(out, text);
}

// The fault makes the first call fail, yet it still steps one byte. A step of 0 would keep loops
// such as those above from ever reaching the terminator.
TEST(NativeCharacters, InjectedFaultStillMakesProgress) {
    HostFaultSet("CharAdvance", 1, 0, 0);
    const char *text = "\xE2\x82\xAC";
    const char *p = text;
    EXPECT_EQ(CharAdvance(&p, 1, CharsetGetNative()), 1u);
    EXPECT_EQ(p, text + 1);
    const char *q = text;
    EXPECT_EQ(CharAdvance(&q, 1, CharsetGetNative()), 3u) << "only the first call fails";
    // Faults outlast the test that sets them, so they are cleared before other tests call the same
    // functions.
    HostFaultClear();
}

} // namespace
