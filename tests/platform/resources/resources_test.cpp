/*
 * resources_test.cpp - loading strings of a module's string table: found
 * by id, cut at a character boundary, and empty when missing.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/hcore.h"
#include "hostapi/platform.h"

namespace {

// The loop adds 3 bytes at a time and stops at exactly 1534 * 3 = 4602 bytes, so a cut at a length
// that is no multiple of 3 falls inside a character.
const std::string kLong = [] {
    std::string s;
    while (s.size() < 1534 * 3) s += "\xE2\x82\xAC";
    return s;
}();

// The ids rise with gaps between them, which the missing-string test relies on: 1 lies below the
// first, 7435 between two, 9001 above the last. kLong has to be defined before this table, because
// the table keeps a pointer into its text.
const ResString kStrings[] = {
    {3, "three"},
    {7430, "Import canceled"},
    {7431, "\xE2\x82\xACuro \xC3\xA9t\xC3\xA9"}, // 3 + 3 + 1 + 2 + 1 + 2 bytes
    {7440, ""},
    {7460, "last"},
    {9000, kLong.c_str()},
};
const ResourceDirectory kDirectory = {
    RESOURCE_MAGIC, RESOURCE_VERSION, sizeof kStrings / sizeof kStrings[0], kStrings, 0, nullptr};
const ResourceDirectory kNoStrings = {RESOURCE_MAGIC, RESOURCE_VERSION, 0, nullptr, 0, nullptr};

class Resources : public ::testing::Test {
protected:
    // Three modules cover the ways a string can be missing: a filled table, a directory with a
    // table of no entries, and no directory at all.
    void SetUp() override {
        ASSERT_EQ(HostModuleCreate(&kDirectory, &module), NOERROR);
        ASSERT_EQ(HostModuleCreate(&kNoStrings, &empty), NOERROR);
        ASSERT_EQ(HostModuleCreate(nullptr, &bare), NOERROR);
    }
    void TearDown() override {
        HostModuleDestroy(module);
        HostModuleDestroy(empty);
        HostModuleDestroy(bare);
    }
    ModuleHandle module = nullptr, empty = nullptr, bare = nullptr;
};

} // namespace

TEST_F(Resources, LoadsByIdAndCutsAtCharacterBoundaries) {
    const std::string euro = "\xE2\x82\xAC";
    // The size counts the terminating zero. Text 7431 has 12 bytes, so size 12 leaves room for 11:
    // the first 10 end after the "t", the 11th would be half of the last character, and 10 are
    // kept.
    struct Case {
        uint16_t id;
        uint16_t size;
        std::string expected;
    } cases[] = {
        {3, 255, "three"},
        {7430, 255, "Import canceled"},
        {7460, 255, "last"},
        {7430, 7, "Import"},
        {7431, 255, kStrings[2].text},
        {7431, 4, euro},                    // 3 bytes fit in size - 1
        {7431, 3, ""},                      // the euro sign does not: nothing split
        {7431, 12, euro + "uro \xC3\xA9t"}, // the second e acute would be split
        {7431, 10, euro + "uro \xC3\xA9"},
        {7431, 9, euro + "uro "},
        {9000, 256, kLong.substr(0, 255)}, // 85 whole euro signs
        {9000, 255, kLong.substr(0, 252)}, // room for 254 bytes: 84 of them
    };
    for (const Case &c : cases) {
        // Eight bytes past the stated size keep their 'Z' unless the call writes too far.
        std::string buffer(c.size + 8u, 'Z');
        uint16_t length = ResLoadString(module, c.id, buffer.data(), c.size);
        EXPECT_EQ(std::string(buffer.c_str()), c.expected) << c.id << " in " << c.size;
        EXPECT_EQ(length, c.expected.size()) << c.id << " in " << c.size;
        for (size_t i = c.size; i < buffer.size(); i++) ASSERT_EQ(buffer[i], 'Z') << "wrote past the buffer";
    }
}

TEST_F(Resources, MissingStringsGiveZeroAndAnEmptyText) {
    struct Case {
        const char *what;
        ModuleHandle module;
        uint16_t id;
    } cases[] = {
        {"id between entries", module, 7435},     {"id below the first", module, 1},
        {"id above the last", module, 9001},      {"module with an empty table", empty, 7430},
        {"module without resources", bare, 7430}, {"no module", nullptr, 7430},
    };
    for (const Case &c : cases) {
        // The old text shows that a miss overwrites the buffer rather than leaving it as it was.
        char buffer[16] = "stale";
        EXPECT_EQ(ResLoadString(c.module, c.id, buffer, sizeof buffer), 0) << c.what;
        EXPECT_STREQ(buffer, "") << c.what;
    }
    // String 3 exists, yet with size 0 there is no room even for the terminating zero, so the
    // result is 0 and the buffer stays as it is.
    char untouched[4] = "abc";
    EXPECT_EQ(ResLoadString(module, 3, untouched, 0), 0);
    EXPECT_STREQ(untouched, "abc") << "size 0 writes nothing";
}
