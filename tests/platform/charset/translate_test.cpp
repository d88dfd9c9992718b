/*
 * translate_test.cpp - translating imported lines into native UTF-8:
 * growth to three times the raw length, cutting at a character boundary
 * when the room is smaller, in-place translation, page breaks and
 * malformed input. Output buffers are heap blocks of exactly the room
 * given, so that the sanitizers catch any write past them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "charset_fixture.h"
#include "charset/charset_internal.h"

namespace {

using charsettest::ImportEncoding;

const std::string kEuro = "\xE2\x82\xAC";
// U+FFFD in UTF-8. The translation writes one for each malformed byte, so such input also triples
// in size.
const std::string kReplacement = "\xEF\xBF\xBD";

std::string Repeat(const std::string &s, size_t n) {
    std::string r;
    for (size_t i = 0; i < n; ++i) r += s;
    return r;
}

// A result copied out of the buffer, with terminated telling whether a zero byte followed the text
// inside the room.
struct Translation {
    Status status;
    std::string text;
    bool terminated;
};

/* Translates into a heap buffer of exactly room bytes. */
Translation Translate(const std::string &raw, CharsetHandle table, uint16_t room) {
    std::vector<char> out(room);
    // Goes in as the room including the terminator and comes back as the length of the text
    // without it.
    uint16_t length = room;
    Status s = CharsetTranslate(raw.data(), uint16_t(raw.size()), table, out.data(), &length, 9, 0, 0);
    // The length is compared first because out[length] lies outside the buffer when the text fills
    // the whole room.
    bool terminated = length < room && out[length] == '\0';
    return {s, std::string(out.data(), length), terminated};
}

TEST(Translate, LongWindows1252LineGrowsToThreeTimesItsLength) {
    ImportEncoding encoding("windows-1252");
    ASSERT_EQ(encoding.status(), 0);
    const std::string raw(1534, '\x80');
    // 1534 euro signs take 4602 bytes, so with the terminator 4603 of the 4608 are used.
    Translation t = Translate(raw, encoding.table(), 4608);
    EXPECT_EQ(t.status, 0);
    EXPECT_EQ(t.text.size(), 4602u);
    EXPECT_EQ(t.text, Repeat(kEuro, 1534));
    EXPECT_TRUE(t.terminated);
}

TEST(Translate, SmallerRoomCutsAtACharacterBoundary) {
    ImportEncoding encoding("windows-1252");
    ASSERT_EQ(encoding.status(), 0);
    const std::string raw(1534, '\x80');
    struct Case {
        uint16_t room;
        size_t length;
        Status status;
    };
    // The room must hold whole characters plus the terminator. Room 6 would fit two euro signs but
    // not the zero, so one remains and the length is 3. Room 1536 gives 511 signs or 1533 bytes,
    // and 4603 is the smallest room for the whole line.
    const Case cases[] = {{1, 0, ERR_BUFFER_TOO_SMALL},
                          {2, 0, ERR_BUFFER_TOO_SMALL},
                          {4, 3, ERR_BUFFER_TOO_SMALL},
                          {6, 3, ERR_BUFFER_TOO_SMALL},
                          {1536, 1533, ERR_BUFFER_TOO_SMALL},
                          {4602, 4599, ERR_BUFFER_TOO_SMALL},
                          {4603, 4602, 0}};
    for (const Case &c : cases) {
        Translation t = Translate(raw, encoding.table(), c.room);
        EXPECT_EQ(t.status, c.status) << "room " << c.room;
        EXPECT_EQ(t.text, Repeat(kEuro, c.length / 3)) << "room " << c.room;
        // A text that was cut is terminated too, even in room 1, where the terminator is all that
        // fits.
        EXPECT_TRUE(t.terminated) << "room " << c.room;
    }
}

TEST(Translate, LongShiftJisLineIsCutWithoutSplittingACharacter) {
    ImportEncoding encoding("Shift_JIS");
    ASSERT_EQ(encoding.status(), 0);
    const std::string raw = Repeat("\x82\xA0", 767); /* 1534 bytes */
    Translation full = Translate(raw, encoding.table(), 4608);
    EXPECT_EQ(full.status, 0);
    EXPECT_EQ(full.text, Repeat("\xE3\x81\x82", 767));
    // 511 characters take 1533 bytes, and a 512th would use up all 1536 and leave no place for the
    // terminator.
    Translation cut = Translate(raw, encoding.table(), 1536);
    EXPECT_EQ(cut.status, ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(cut.text, Repeat("\xE3\x81\x82", 511));
    EXPECT_TRUE(cut.terminated);
}

struct NativeCase {
    const char *what;
    std::string raw;
    std::string utf8;
};

// The native set is not copied blindly: form feeds become 0F 2C and each malformed byte becomes a
// replacement character. A surrogate therefore gives three of them and a two-byte stump at the end
// gives two, matching the one-byte steps of CharAdvance. Zero bytes are kept as text, since the
// length decides where the line ends.
const NativeCase kNativeCases[] = {
    {"plain", "abc \xC3\xA9", "abc \xC3\xA9"},
    {"form feed", "\x0C", "\x0F\x2C"},
    {"form feeds around text",
     "\x0C"
     "a\x0C",
     "\x0F\x2C"
     "a\x0F\x2C"},
    {"page break kept", "\x0F\x2C", "\x0F\x2C"},
    {"malformed bytes",
     "a\xFF\x80"
     "b",
     "a" + kReplacement + kReplacement + "b"},
    {"surrogate", "\xED\xA0\x80", kReplacement + kReplacement + kReplacement},
    {"truncated at end", "x\xE2\x82", "x" + kReplacement + kReplacement},
    {"zero byte kept", std::string("a\0b", 3), std::string("a\0b", 3)},
};

TEST(Translate, NativeSetChecksUtf8AndMapsFormFeeds) {
    for (const NativeCase &c : kNativeCases) {
        Translation t = Translate(c.raw, CharsetGetNative(), 64);
        EXPECT_EQ(t.status, 0) << c.what;
        EXPECT_EQ(t.text, c.utf8) << c.what;
        EXPECT_TRUE(t.terminated) << c.what;
    }
}

/* The line buffer translated into itself: the text grows while it is
 * read, so the input must not be overwritten before it is read. */
TEST(Translate, InPlaceWithNativeSetAndWithTable) {
    struct Case {
        const char *encoding;
        std::string raw;
        std::string expected;
    };
    // All rows grow. The first and last triple to 4602 bytes, while the form feed row goes from
    // 1534 to 2301, as each pair of bytes becomes three.
    const Case cases[] = {
        {nullptr, std::string(1534, '\xFF'), Repeat(kReplacement, 1534)},
        {nullptr,
         Repeat("\x0C"
                "a",
                767),
         Repeat("\x0F\x2C"
                "a",
                767)},
        {"windows-1252", std::string(1534, '\x80'), Repeat(kEuro, 1534)},
    };
    for (const Case &c : cases) {
        // Rows without an encoding still set UTF-8, but they translate with the native set and not
        // with this object's table.
        ImportEncoding encoding(c.encoding ? c.encoding : "UTF-8");
        CharsetHandle table = c.encoding ? encoding.table() : CharsetGetNative();
        std::vector<char> buffer(4608);
        // The raw text sits at the start of the buffer it is translated into. The first euro sign
        // fills bytes 0 to 2, where the second and third raw bytes still wait to be read.
        std::copy(c.raw.begin(), c.raw.end(), buffer.begin());
        uint16_t length = uint16_t(buffer.size());
        EXPECT_EQ(
            CharsetTranslate(buffer.data(), uint16_t(c.raw.size()), table, buffer.data(), &length, 9, 0, 0),
            0);
        EXPECT_EQ(std::string(buffer.data(), length), c.expected);
        EXPECT_EQ(buffer[length], '\0');
    }
}

TEST(Translate, FormFeedBecomesOneControlCharacter) {
    Translation t = Translate("\x0C", CharsetGetNative(), 16);
    ASSERT_EQ(t.text, "\x0F\x2C");
    const char *p = t.text.c_str();
    // Stepping and classifying must agree with what the translation writes: the pair 0F 2C is
    // passed in one step, and it is a control character but not a blank.
    EXPECT_EQ(CharAdvance(&p, 1, CharsetGetNative()), 2u);
    EXPECT_EQ(*p, '\0');
    EXPECT_EQ(CharIsNonControl(t.text.c_str(), CharsetGetNative()), 0);
    EXPECT_NE(CharIsNonBlank(t.text.c_str(), CharsetGetNative()), 0);
}

TEST(Translate, RefusesBadArgumentsWithoutWritingPastTheRoom) {
    char out[4] = {'x', 'x', 'x', 'x'};
    // With no room at all not even a terminator may be written, unlike the refusals below, which
    // leave an empty text.
    uint16_t length = 0;
    EXPECT_EQ(CharsetTranslate("a", 1, CharsetGetNative(), out, &length, 9, 0, 0), ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(out[0], 'x') << "no room, nothing written";

    // Set again before each call, because a refused call writes 0 to it and the next one would
    // then fail for lack of room.
    length = sizeof out;
    EXPECT_EQ(CharsetTranslate("a", 1, CharsetGetNative(), out, &length, 3, 0, 0), ERR_BAD_ARGUMENT);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(out[0], '\0');

    length = sizeof out;
    EXPECT_EQ(CharsetTranslate(nullptr, 1, CharsetGetNative(), out, &length, 9, 0, 0), ERR_BAD_ARGUMENT);
    EXPECT_EQ(CharsetTranslate("a", 1, CharsetGetNative(), out, nullptr, 9, 0, 0), ERR_BAD_ARGUMENT);

    // The injected failure must look like any other to the caller, with an error status and a
    // length of 0.
    HostFaultSet("CharsetTranslate", 1, 0, 0);
    length = sizeof out;
    EXPECT_EQ(CharsetTranslate("a", 1, CharsetGetNative(), out, &length, 9, 0, 0), ERR_CHARSET);
    EXPECT_EQ(length, 0u);
    HostFaultClear();
}

/* The run copy of UTF-8 input against the character-by-character path,
 * on the same lines and every room up to the line's length: ASCII,
 * multi-byte characters, malformed bytes, form feeds, the page-break
 * character and its lone first byte, tabs, zero bytes, long lines. */
TEST(Translate, FastUtf8PathWritesWhatTheGeneralPathWrites) {
    std::vector<std::string> lines = {
        "plain ASCII\ttext",
        "Z\xc3\xbcrich \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80!",
        "bad \xff\xfe\xc0\xaf bytes \xe3\x81 cut \xed\xa0\x80 \xf4\x90\x80\x80 \xc3",
        "feed\x0c here \x0f\x2c page \x0f lone \x0f",
        std::string("zero\0bytes\0", 11),
        Repeat("x", 1534),
        Repeat("ab\xc3\xa9", 300) + "\x0c",
    };
    /* Each byte the run copy must stop at, and control bytes it passes, at
     * every offset of the first two eight-byte words it tests. */
    for (const char *mark : {"\x0c", "\x0f", "\x0f\x2c", "\xc3\xa9", "\xff", "\x80", "\t", "\x1b", "\x01"})
        for (size_t k = 0; k <= 9; ++k) lines.push_back(Repeat("q", k) + mark + "rstuvwxyz 0123456");
    for (const std::string &line : lines) {
        // Tries each room from 0 to 40 and then every 37th, which keeps the lines of 1534 bytes
        // affordable while the cut falls at changing places within characters.
        for (size_t room = 0; room <= line.size() * 3 + 2; room += (room < 40 ? 1 : 37)) {
            // One byte more than the room serves as a guard. The different fillers make a byte
            // that is counted in the length but was never written show up as a difference.
            std::vector<char> fast(room + 1, 'F'), general(room + 1, 'G');
            size_t fastLength = 0, generalLength = 0;
            // The last argument selects the path: true for the run copy, false for the
            // character-by-character one.
            bool a = hcore::TranslateUtf8Text(line.data(), line.size(), fast.data(), room, &fastLength, true);
            bool b = hcore::TranslateUtf8Text(line.data(), line.size(), general.data(), room, &generalLength,
                                              false);
            // The paths must agree on failure too, with the same result, length and cut text when
            // the room is too small.
            ASSERT_EQ(a, b) << line.substr(0, 20) << " in " << room;
            ASSERT_EQ(fastLength, generalLength) << line.substr(0, 20) << " in " << room;
            EXPECT_EQ(std::string(fast.data(), fastLength), std::string(general.data(), generalLength))
                << line.substr(0, 20) << " in " << room;
            EXPECT_EQ(fast[room], 'F') << "nothing written past the room";
        }
    }
}

} // namespace
