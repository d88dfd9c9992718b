/*
 * settings_test.cpp - the settings file: values read back, a rewrite that
 * keeps every other line, refused names and values, cuts at character
 * boundaries, and where the file is looked for.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "host/hcore.h"
#include "hostapi/platform.h"
#include "support/test_files.h"

namespace {

// Gives each test a settings file path of its own in a temporary directory, so the tests neither
// see each other's values nor touch the user's file. Get and Content look at the same file from
// two sides: through the interface, and as raw bytes.
class Settings : public ::testing::Test {
protected:
    void SetUp() override {
        // The file's own directory does not exist yet; its parent does.
        std::filesystem::create_directory(dir.file("config"));
        path = dir.file("config/tabimport/settings");
        ASSERT_EQ(HostSettingsSetPath(path.c_str()), NOERROR);
    }
    // The chosen path is process-wide, so it is dropped here; otherwise later tests would go on
    // using a path in a directory that belonged to this one.
    void TearDown() override { HostSettingsSetPath(nullptr); }

    // Tells a missing setting from an empty one: a return of 0 becomes "<absent>", while a setting
    // with an empty value comes back as "".
    std::string Get(const char *name, uint16_t size = 255) {
        std::string buffer(size + 1u, 'Z');
        if (EnvGetString(name, buffer.data(), size) == 0) return "<absent>";
        return buffer.c_str();
    }
    std::string Content() { return testsupport::ReadFileBytes(path); }

    testsupport::TempDir dir;
    std::string path;
};

/* Sets an environment variable for the length of a scope. */
class ScopedEnv {
public:
    // A null value removes the variable for the scope. The name is kept as a pointer, so it must
    // outlive the object; the string literals used below do.
    ScopedEnv(const char *name, const char *value) : name_(name) {
        // The old value is copied before the change, since setenv and unsetenv may invalidate the
        // pointer getenv returned.
        if (const char *old = std::getenv(name)) old_ = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char *name_;
    // Empty when the variable was not set at all, which differs from being set to an empty string;
    // the destructor needs the difference to restore the right state.
    std::optional<std::string> old_;
};

} // namespace

TEST_F(Settings, SetCreatesTheFileAndItsDirectory) {
    EXPECT_EQ(Get("TABIMPORT_HEADERLINES"), "<absent>");
    ASSERT_EQ(EnvSetString("TABIMPORT_HEADERLINES", "3"), NOERROR);
    EXPECT_EQ(Get("TABIMPORT_HEADERLINES"), "3");
    EXPECT_EQ(Content(), "TABIMPORT_HEADERLINES=3\n");
    ASSERT_EQ(EnvSetString("TABIMPORT_COLFILE", ""), NOERROR);
    EXPECT_EQ(Get("TABIMPORT_COLFILE"), "") << "an empty value is present";
    // Exactly one entry, the settings file itself, may remain in the directory after two writes.
    int entries = 0;
    for (const auto &entry : std::filesystem::directory_iterator(dir.file("config/tabimport"))) {
        EXPECT_EQ(entry.path().filename(), "settings") << "temporary file left behind";
        entries++;
    }
    EXPECT_EQ(entries, 1);
}

// The file mixes a comment, a line without '=', a blank line, a CRLF ending and a last line
// without a line break, so that the rewrite meets each of them at once.
TEST_F(Settings, ARewriteKeepsEveryOtherLineInPlace) {
    dir.write("config/tabimport/settings", "# written by hand\n"
                                           "TABIMPORT_HEADERLINES=2\n"
                                           "not a setting\n"
                                           "\n"
                                           " TABIMPORT_FOOTERLINES = 1\r\n"
                                           "TABIMPORT_COLFILE=/data/a=b.col");
    EXPECT_EQ(Get("TABIMPORT_FOOTERLINES"), " 1") << "blanks around the name do not count";
    EXPECT_EQ(Get("TABIMPORT_COLFILE"), "/data/a=b.col") << "the value runs past a second '='";

    ASSERT_EQ(EnvSetString("TABIMPORT_FOOTERLINES", "4"), NOERROR);
    ASSERT_EQ(EnvSetString("TABIMPORT_VIEWDEFINED", "0"), NOERROR);
    // The replaced line loses the blanks around its name but keeps its place and its CRLF ending.
    // The last line had no line break and gains one, or the appended setting would run into its
    // value.
    EXPECT_EQ(Content(), "# written by hand\n"
                         "TABIMPORT_HEADERLINES=2\n"
                         "not a setting\n"
                         "\n"
                         "TABIMPORT_FOOTERLINES=4\r\n"
                         "TABIMPORT_COLFILE=/data/a=b.col\n"
                         "TABIMPORT_VIEWDEFINED=0\n");
    EXPECT_EQ(Get("TABIMPORT_HEADERLINES"), "2");
    EXPECT_EQ(Get("TABIMPORT_FOOTERLINES"), "4");
}

// Reading and replacing must pick the same line. If the second were replaced, Get would still
// return the old value after a successful EnvSetString.
TEST_F(Settings, TheFirstOfTwoLinesCountsAndIsTheOneReplaced) {
    dir.write("config/tabimport/settings", "A=1\nA=2\n");
    EXPECT_EQ(Get("A"), "1");
    ASSERT_EQ(EnvSetString("A", "9"), NOERROR);
    EXPECT_EQ(Content(), "A=9\nA=2\n");
    EXPECT_EQ(Get("A"), "9");
    EXPECT_EQ(Get("a"), "<absent>") << "names are compared exactly";
}

// A line break in a value would start a new line in the file: the first case would smuggle in a
// TABIMPORT_VIEWDEFINED setting, which the check after the loop looks for.
TEST_F(Settings, LineBreaksAndBadNamesAreRefusedAndNothingIsWritten) {
    const std::string before = "TABIMPORT_COLFILE=/x.col\n";
    dir.write("config/tabimport/settings", before);
    struct Case {
        const char *name;
        const char *value;
        Status expected;
    } cases[] = {
        {"TABIMPORT_COLFILE", "/x.col\nTABIMPORT_VIEWDEFINED=1", ERR_SETTING_VALUE},
        {"TABIMPORT_COLFILE", "a\rb", ERR_SETTING_VALUE},
        {"TABIMPORT_COLFILE", "trailing\n", ERR_SETTING_VALUE},
        {"", "1", ERR_SETTING_NAME},
        {"A=B", "1", ERR_SETTING_NAME},
        {"A B", "1", ERR_SETTING_NAME},
        {"A\tB", "1", ERR_SETTING_NAME},
        {"A\nB", "1", ERR_SETTING_NAME},
        {"#A", "1", ERR_SETTING_NAME},
        {nullptr, "1", ERR_SETTING_NAME},
        {"A", nullptr, ERR_BAD_ARGUMENT},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(EnvSetString(c.name, c.value), c.expected) << (c.name ? c.name : "(null)");
        // Compared after each case, so a refusal that still altered the file is tied to the case
        // that caused it.
        EXPECT_EQ(Content(), before);
    }
    EXPECT_EQ(Get("TABIMPORT_VIEWDEFINED"), "<absent>");
    EXPECT_EQ(Get("A=B"), "<absent>");
}

TEST_F(Settings, ValuesAreCutAtACharacterBoundary) {
    const std::string euro = "\xE2\x82\xAC";
    // Ends at exactly 1500 bytes, 500 euro signs, far more than the largest buffer below.
    std::string longValue;
    while (longValue.size() < 1500) longValue += euro;
    ASSERT_EQ(EnvSetString("E", (euro + euro + euro).c_str()), NOERROR);
    ASSERT_EQ(EnvSetString("LONG", longValue.c_str()), NOERROR);
    struct Case {
        const char *name;
        uint16_t size;
        std::string expected;
    } cases[] = {
        {"E", 255, euro + euro + euro},
        {"E", 10, euro + euro + euro},
        {"E", 9, euro + euro},
        {"E", 4, euro},
        {"E", 3, ""},
        {"E", 1, ""},
        {"LONG", 256, longValue.substr(0, 255)},
        {"LONG", 255, longValue.substr(0, 252)},
    };
    for (const Case &c : cases) {
        std::string buffer(c.size + 8u, 'Z');
        // The return value only has to be nonzero: with size 3 two bytes are free, the first euro
        // sign does not fit and the text is empty, but the setting still counts as present.
        EXPECT_NE(EnvGetString(c.name, buffer.data(), c.size), 0);
        EXPECT_EQ(std::string(buffer.c_str()), c.expected) << c.name << " in " << c.size;
        for (size_t i = c.size; i < buffer.size(); i++) ASSERT_EQ(buffer[i], 'Z');
    }
    char untouched[4] = "abc";
    EXPECT_NE(EnvGetString("E", untouched, 0), 0) << "present, even with no room";
    EXPECT_STREQ(untouched, "abc");
}

// The file is changed without going through EnvSetString. A value remembered from the earlier call
// would give 60 here instead of 66.
TEST_F(Settings, AnotherProcessChangeIsSeenAtOnce) {
    ASSERT_EQ(EnvSetString("TABIMPORT_LINESPERPAGE", "60"), NOERROR);
    dir.write("config/tabimport/settings", "TABIMPORT_LINESPERPAGE=66\n");
    EXPECT_EQ(Get("TABIMPORT_LINESPERPAGE"), "66");
}

TEST_F(Settings, AnUnwritableLocationIsReportedWithItsPath) {
    // A regular file stands where the settings directory would have to be. This fails for root
    // too, which a directory without write permission would not.
    std::string blocker = dir.write("file", "x");
    std::string bad = blocker + "/settings";
    ASSERT_EQ(HostSettingsSetPath(bad.c_str()), NOERROR);
    EXPECT_EQ(EnvSetString("A", "1"), ERR_SETTINGS_WRITE);
    char text[512];
    HostStatusDescribe(ERR_SETTINGS_WRITE, text, sizeof text);
    EXPECT_NE(std::string(text).find(blocker), std::string::npos) << text;
    EXPECT_EQ(testsupport::ReadFileBytes(blocker), "x");
}

// The rows go down the order of precedence, each leaving out or spoiling the source that won
// before. An empty TABIMPORT_SETTINGS counts as not set, and a relative XDG_CONFIG_HOME is passed
// over in favour of HOME.
TEST(SettingsPath, ChosenPathThenEnvironmentThenConfigDirectory) {
    HostSettingsSetPath(nullptr);
    struct Case {
        const char *chosen;
        const char *tabimport;
        const char *xdg;
        const char *home;
        std::string expected;
    } cases[] = {
        {"/chosen/s", "/env/s", "/xdg", "/home/u", "/chosen/s"},
        {nullptr, "/env/s", "/xdg", "/home/u", "/env/s"},
        {nullptr, nullptr, "/xdg", "/home/u", "/xdg/tabimport/settings"},
        {nullptr, "", "relative/xdg", "/home/u", "/home/u/.config/tabimport/settings"},
        {nullptr, nullptr, nullptr, "/home/u", "/home/u/.config/tabimport/settings"},
    };
    for (const Case &c : cases) {
        // The three objects live for one pass of the loop, so the real environment is back before
        // the next case sets its own.
        ScopedEnv a("TABIMPORT_SETTINGS", c.tabimport), b("XDG_CONFIG_HOME", c.xdg), h("HOME", c.home);
        ASSERT_EQ(HostSettingsSetPath(c.chosen), NOERROR);
        char buffer[256];
        uint32_t length = HostSettingsGetPath(buffer, sizeof buffer);
        EXPECT_EQ(std::string(buffer), c.expected);
        EXPECT_EQ(length, c.expected.size());
        // The full length is returned even when the path is cut, so a caller can tell that its
        // buffer was too small: "/chosen/s" gives 9 while the buffer holds "/cho" and the zero.
        char small[5];
        EXPECT_EQ(HostSettingsGetPath(small, sizeof small), c.expected.size());
        EXPECT_EQ(std::string(small), c.expected.substr(0, 4));
    }
    HostSettingsSetPath(nullptr);
}
