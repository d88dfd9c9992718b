/*
 * char_bench.cpp - prints the cost of the per-character services and of
 * line translation: CharAdvance over native UTF-8 and over a Shift_JIS
 * table, and CharsetTranslate of a longest line (1534 bytes) from
 * windows-1252 and from UTF-8.
 */
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "host/hcore.h"
#include "hostapi/platform.h"

namespace {

using Clock = std::chrono::steady_clock;

// The caller chooses the unit by what it divides by: StepBench passes the characters stepped over,
// TranslateBench the number of rounds.
double NsSince(Clock::time_point start, double units) {
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / units;
}

void StepBench(const char *what, const std::string &line, CharsetHandle set, int rounds) {
    size_t characters = 0;
    const auto start = Clock::now();
    for (int r = 0; r < rounds; ++r) {
        const char *p = line.c_str();
        // The walk ends at the terminating zero, so a line for this bench must hold no zero byte
        // of its own.
        while (*p != '\0') {
            CharAdvance(&p, 1, set);
            ++characters;
        }
    }
    std::printf("%-36s %8.2f ns/character\n", what, NsSince(start, double(characters)));
}

void TranslateBench(const char *what, const std::string &line, CharsetHandle table, int rounds) {
    std::vector<char> out(4608);
    const auto start = Clock::now();
    for (int r = 0; r < rounds; ++r) {
        // Set anew in each round because the call gets its address: every translation starts with
        // the full 4608 bytes as its room.
        uint16_t length = uint16_t(out.size());
        CharsetTranslate(line.data(), uint16_t(line.size()), table, out.data(), &length, 9, 0, 0);
    }
    std::printf("%-36s %8.2f us/line of %zu bytes\n", what, NsSince(start, rounds) / 1000.0, line.size());
}

} // namespace

int main() {
    // A group is 7 bytes and 4 characters (1 + 1 + 2 + 3 bytes). The loop stops after 219 groups:
    // 1533 bytes, 876 characters a round.
    std::string utf8;
    while (utf8.size() + 6 <= 1534) utf8 += "ab\xC3\xA9\xE2\x82\xAC";
    StepBench("CharAdvance, native UTF-8", utf8, CharsetGetNative(), 20000);

    if (HostSetImportEncoding("Shift_JIS") == 0) {
        CharsetHandle table = nullptr;
        CharsetGetImportTable(0xFFFF, &table);
        // Here a group is 3 bytes and 2 characters, so 511 groups make 1533 bytes and 1022
        // characters.
        std::string sjis;
        while (sjis.size() + 3 <= 1534) sjis += "a\x82\xA0";
        StepBench("CharAdvance, Shift_JIS table", sjis, table, 20000);
        CharsetReleaseTable(table);
    }

    if (HostSetImportEncoding("windows-1252") == 0) {
        CharsetHandle table = nullptr;
        CharsetGetImportTable(0xFFFF, &table);
        // 0x80 is the euro sign in windows-1252 and takes three bytes in UTF-8, so 1534 of them
        // need 4602 bytes, just under the 4608 of the output buffer.
        TranslateBench("CharsetTranslate, windows-1252", std::string(1534, '\x80'), table, 20000);
        CharsetReleaseTable(table);
    }
    TranslateBench("CharsetTranslate, UTF-8", utf8, CharsetGetNative(), 20000);
    return 0;
}
