/*
 * text_format_test.cpp - the bounded printf subset: conversions, widths
 * and flags, cuts that keep whole characters, and conversions it must not
 * execute.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "host/hcore.h"

namespace {

struct FormatCase {
    const char *what;
    uint32_t size;
    std::function<uint32_t(char *, uint32_t)> format;
    std::string expected;
};

const std::string kEuro = "\xE2\x82\xAC";      // 3 bytes
const std::string kEAcute = "\xC3\xA9";        // 2 bytes
const std::string kEmoji = "\xF0\x9F\x98\x80"; // 4 bytes

} // namespace

TEST(TextFormat, FormatsTheSubsetAndCutsAtCharacterBoundaries) {
    const std::string mixed = "a" + kEAcute + kEuro + kEmoji; // 1 + 2 + 3 + 4 bytes
    const FormatCase cases[] = {
        {"widths and flags", 64,
         [](char *b, uint32_t n) { return TextFormat(b, n, "[%5d|%-5d|%05d]", 42, 42, -42); },
         "[   42|42   |-0042]"},
        {"long extremes", 64,
         [](char *b, uint32_t n) { return TextFormat(b, n, "%ld %lu", LONG_MIN, ULONG_MAX); },
         "-9223372036854775808 18446744073709551615"},
        /* One integer conversion alone (a count) takes its own path. */
        {"int alone", 64, [](char *b, uint32_t n) { return TextFormat(b, n, "%d", INT_MIN); }, "-2147483648"},
        {"unsigned alone", 64, [](char *b, uint32_t n) { return TextFormat(b, n, "%u", UINT_MAX); },
         "4294967295"},
        {"long alone", 64, [](char *b, uint32_t n) { return TextFormat(b, n, "%ld", LONG_MIN); },
         "-9223372036854775808"},
        {"unsigned long alone", 64, [](char *b, uint32_t n) { return TextFormat(b, n, "%lu", ULONG_MAX); },
         "18446744073709551615"},
        {"zero alone", 64, [](char *b, uint32_t n) { return TextFormat(b, n, "%ld", 0L); }, "0"},
        {"count cut", 4, [](char *b, uint32_t n) { return TextFormat(b, n, "%ld", 123456L); }, "123"},
        {"not alone: a width", 64, [](char *b, uint32_t n) { return TextFormat(b, n, "%3ld", 7L); }, "  7"},
        {"not alone: text after", 64, [](char *b, uint32_t n) { return TextFormat(b, n, "%lux", 7ul); },
         "7x"},
        {"not alone: no integer", 64, [](char *b, uint32_t n) { return TextFormat(b, n, "%lx", 255ul); },
         "ff"},
        {"unsigned and hex", 64,
         [](char *b, uint32_t n) {
             return TextFormat(b, n, "%u %x %08x %lx", 4000000000u, 255u, 0xBEEFu, 0xABCDEFul);
         },
         "4000000000 ff 0000beef abcdef"},
        {"chars and percent", 64, [](char *b, uint32_t n) { return TextFormat(b, n, "%c%3c%%", 'a', 'b'); },
         "a  b%"},
        {"status fallback", 64, [](char *b, uint32_t n) { return TextFormat(b, n, "#%d:%d", 29, 9); },
         "#29:9"},
        {"text precision and width", 64,
         [](char *b, uint32_t n) { return TextFormat(b, n, "%.3s|%-6.2s|%4s", "abcdef", "abc", "x"); },
         "abc|ab    |   x"},
        {"precision keeps whole characters", 64,
         [](char *b, uint32_t n) {
             return TextFormat(b, n, "%.2s|%.4s", "\xE2\x82\xAC", "\xC3\xA9\xE2\x82\xAC");
         },
         "|" + kEAcute},
        {"null text", 64,
         [](char *b, uint32_t n) {
             const char *volatile none = nullptr;
             return TextFormat(b, n, "%s", none);
         },
         "(null)"},
        {"cut of ASCII", 3, [](char *b, uint32_t n) { return TextFormat(b, n, "%s", "abc"); }, "ab"},
        {"size 1 gives empty text", 1, [](char *b, uint32_t n) { return TextFormat(b, n, "%d", 7); }, ""},
        {"cut inside a 2-byte character", 3,
         [&](char *b, uint32_t n) { return TextFormat(b, n, "%s", mixed.c_str()); }, "a"},
        {"cut after a 2-byte character", 4,
         [&](char *b, uint32_t n) { return TextFormat(b, n, "%s", mixed.c_str()); }, "a" + kEAcute},
        {"cut inside a 3-byte character", 6,
         [&](char *b, uint32_t n) { return TextFormat(b, n, "%s", mixed.c_str()); }, "a" + kEAcute},
        {"cut inside a 4-byte character", 10,
         [&](char *b, uint32_t n) { return TextFormat(b, n, "%s", mixed.c_str()); }, "a" + kEAcute + kEuro},
        {"whole text fits", 11, [&](char *b, uint32_t n) { return TextFormat(b, n, "%s", mixed.c_str()); },
         mixed},
        {"cut in the format itself", 3, [](char *b, uint32_t n) { return TextFormat(b, n, "x\xC3\xA9"); },
         "x"},
        {"cut in padding", 4, [](char *b, uint32_t n) { return TextFormat(b, n, "%-10s|", "ab"); }, "ab "},
    };
    for (const FormatCase &c : cases) {
        std::vector<char> buffer(c.size + 8, 'Z');
        uint32_t length = c.format(buffer.data(), c.size);
        EXPECT_EQ(std::string(buffer.data()), c.expected) << c.what;
        EXPECT_EQ(length, c.expected.size()) << c.what;
        for (size_t i = c.size; i < buffer.size(); i++)
            ASSERT_EQ(buffer[i], 'Z') << c.what << ": byte " << i << " past the buffer written";
    }
}

TEST(TextFormat, UnknownConversionsAndPercentNAreNeverExecuted) {
    // Formats built at run time, as a message template loaded from a file
    // would be.
    std::string percentN = "ab%ncd%d";
    std::string unknown = "x%qy%s";
    int target = 77;
    char buffer[32];
    uint32_t length = TextFormat(buffer, sizeof buffer, percentN.c_str(), &target, 5);
    EXPECT_STREQ(buffer, "ab%ncd%d") << "the rest is copied as it stands";
    EXPECT_EQ(length, 8u);
    EXPECT_EQ(target, 77) << "%n wrote through its argument";
    TextFormat(buffer, sizeof buffer, unknown.c_str(), "never read");
    EXPECT_STREQ(buffer, "x%qy%s");
    std::string trailing = "50%";
    TextFormat(buffer, sizeof buffer, trailing.c_str(), 0);
    EXPECT_STREQ(buffer, "50%");
}

TEST(TextFormat, LongMultiByteTextStaysInsideAMessageBuffer) {
    std::string line;
    while (line.size() < 4608 - 3) line += kEuro;
    std::vector<char> buffer(256 + 16, 'Z');
    uint32_t length = TextFormat(buffer.data(), 256, "%s (%ld)", line.c_str(), 12345L);
    EXPECT_EQ(length, 255u);
    EXPECT_EQ(std::string(buffer.data()), line.substr(0, 255));
    for (size_t i = 256; i < buffer.size(); i++) ASSERT_EQ(buffer[i], 'Z');
    EXPECT_EQ(TextFormat(buffer.data(), 0, "%s", "x"), 0u);
    EXPECT_EQ(buffer[0], line[0]) << "size 0 writes nothing";
}

/* Literal text is copied in runs and padding in blocks: for every buffer
 * size the result is the whole text cut at the last character boundary
 * that fits, as one byte at a time would leave it. */
TEST(TextFormat, EverySizeCutsTheWholeTextAtACharacterBoundary) {
    const std::function<uint32_t(char *, uint32_t)> formats[] = {
        [](char *b, uint32_t n) { return TextFormat(b, n, "%ld document(s) created", 123456L); },
        [](char *b, uint32_t n) { return TextFormat(b, n, "Caf\xC3\xA9 \xE2\x82\xAC%-6s|%5d end", "ab", 7); },
        [](char *b, uint32_t n) { return TextFormat(b, n, "%s and %s", "\xF0\x9F\x98\x80x", "plain text"); },
        [](char *b, uint32_t n) { return TextFormat(b, n, "no conversion at all, only text"); },
        [](char *b, uint32_t n) { return TextFormat(b, n, "%08d%%%-4c|%x", 42, 'q', 255u); },
    };
    for (const auto &format : formats) {
        std::vector<char> whole(256, 0);
        const uint32_t full = format(whole.data(), uint32_t(whole.size()));
        const std::string text(whole.data(), full);
        /* The character boundaries of the text, from the lead bytes. */
        std::vector<size_t> boundaries = {0};
        for (size_t i = 0; i < text.size();) {
            const auto lead = static_cast<unsigned char>(text[i]);
            i += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            boundaries.push_back(i);
        }
        for (uint32_t size = 1; size <= full + 2; ++size) {
            size_t expected = 0;
            for (size_t b : boundaries)
                if (b <= size - 1) expected = b;
            std::vector<char> buffer(size + 4, 'Z');
            const uint32_t length = format(buffer.data(), size);
            EXPECT_EQ(std::string(buffer.data()), text.substr(0, expected)) << text << " in " << size;
            EXPECT_EQ(length, expected) << text << " in " << size;
            for (size_t i = size; i < buffer.size(); i++) ASSERT_EQ(buffer[i], 'Z') << text << " in " << size;
        }
    }
}
