/*
 * intl_settings_test.cpp - the host's conventions record: its defaults at
 * their offsets, configuration with refusals that change nothing, and
 * loading the conventions and the import encoding from host settings.
 */
#include <string>

#include "intl_fixture.h"
#include "support/test_files.h"

namespace {

using Settings = intltest::Conventions;

// Strings in the record are zero-terminated at fixed offsets, so this reads from offset up to the
// next zero byte.
std::string Field(const uint8_t *record, size_t offset) {
    return std::string(reinterpret_cast<const char *>(record + offset));
}

TEST_F(Settings, DefaultRecordAtItsOffsets) {
    // Four spare bytes behind the record, filled with 0x5A like the rest, show whether the call
    // writes past the size it was given.
    uint8_t record[INTL_SIZE + 4];
    std::memset(record, 0x5A, sizeof record);
    ASSERT_EQ(IntlGetSettings(record, INTL_SIZE), 0);
    EXPECT_EQ(IntlFlags(record), INTL_FILLED | INTL_ORDER_MDY);
    EXPECT_EQ(IntlYearPivot(record), 50);
    EXPECT_EQ(Field(record, INTL_AM_STRING), "AM");
    EXPECT_EQ(Field(record, INTL_PM_STRING), "PM");
    EXPECT_EQ(Field(record, INTL_DECIMAL_SEPARATOR), ".");
    EXPECT_EQ(Field(record, INTL_THOUSANDS_SEPARATOR), ",");
    // The date and time separators are checked at offsets written out as numbers, so a shift in
    // the layout is caught even if the named constants move with it.
    EXPECT_EQ(Field(record, 33), "/");
    EXPECT_EQ(Field(record, 38), ":");
    EXPECT_EQ(record[INTL_SIZE], 0x5A) << "nothing written past 139 bytes";
}

TEST_F(Settings, TooSmallRecordIsRefusedUntouched) {
    uint8_t record[INTL_SIZE];
    std::memset(record, 0x5A, sizeof record);
    EXPECT_EQ(IntlGetSettings(record, INTL_SIZE - 1), ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(record[0], 0x5A);
    EXPECT_EQ(IntlGetSettings(nullptr, INTL_SIZE), ERR_BAD_ARGUMENT);
}

TEST_F(Settings, ConfigureChangesOnlyWhatIsGiven) {
    // The decimal comma equals the default thousands separator, so it is accepted only because the
    // thousands separator changes in the same call. Null leaves the time separator as it is.
    ASSERT_EQ(HostIntlConfigure("dmy", ".", nullptr, ",", "."), 0);
    uint8_t record[INTL_SIZE];
    ASSERT_EQ(IntlGetSettings(record, INTL_SIZE), 0);
    EXPECT_EQ(IntlFlags(record) & INTL_ORDER_MASK, INTL_ORDER_DMY);
    EXPECT_EQ(Field(record, INTL_DATE_SEPARATOR), ".");
    EXPECT_EQ(Field(record, INTL_TIME_SEPARATOR), ":");
    EXPECT_EQ(Field(record, INTL_DECIMAL_SEPARATOR), ",");
    EXPECT_EQ(Field(record, INTL_THOUSANDS_SEPARATOR), ".");
    HostIntlReset();
    ASSERT_EQ(IntlGetSettings(record, INTL_SIZE), 0);
    EXPECT_EQ(Field(record, INTL_DATE_SEPARATOR), "/");
}

TEST_F(Settings, RefusedValuesChangeNothingAndSayWhy) {
    struct Case {
        const char *order, *date, *time, *decimal, *thousands;
        const char *named;
    };
    // A comma as decimal separator alone is refused because it would equal the default thousands
    // separator. In the last case the order and the date separator are valid, yet must not be
    // applied, since another value of the same call is refused.
    const Case cases[] = {
        {"XYZ", nullptr, nullptr, nullptr, nullptr, "date order"},
        {nullptr, "1", nullptr, nullptr, nullptr, "date separator"},
        {nullptr, "", nullptr, nullptr, nullptr, "date separator"},
        {nullptr, " ", nullptr, nullptr, nullptr, "date separator"},
        {nullptr, "abcde", nullptr, nullptr, nullptr, "date separator"},
        {nullptr, nullptr, "\xFF", nullptr, nullptr, "time separator"},
        {nullptr, nullptr, "\t", nullptr, nullptr, "time separator"},
        {nullptr, nullptr, nullptr, ",", nullptr, "decimal separator"},
        {nullptr, nullptr, nullptr, nullptr, "7", "thousands separator"},
        {"DMY", "-", nullptr, "x", "x", "decimal separator"},
    };
    uint8_t before[INTL_SIZE], after[INTL_SIZE];
    ASSERT_EQ(IntlGetSettings(before, INTL_SIZE), 0);
    for (const Case &c : cases) {
        EXPECT_EQ(HostIntlConfigure(c.order, c.date, c.time, c.decimal, c.thousands), ERR_BAD_ARGUMENT)
            << c.named;
        ASSERT_EQ(IntlGetSettings(after, INTL_SIZE), 0);
        EXPECT_EQ(std::memcmp(before, after, INTL_SIZE), 0) << c.named;
        char text[200];
        HostStatusDescribe(ERR_BAD_ARGUMENT, text, sizeof text);
        EXPECT_NE(std::string(text).find(c.named), std::string::npos) << text;
    }
}

class LoadSettings : public intltest::Conventions {
protected:
    // The settings path and the import encoding are kept by the host beyond the test. This
    // override replaces the inherited TearDown, so that one is called explicitly to reset the
    // conventions.
    void TearDown() override {
        HostSettingsSetPath(nullptr);
        HostSetImportEncoding("UTF-8");
        intltest::Conventions::TearDown();
    }
    void Use(const std::string &content) {
        ASSERT_EQ(HostSettingsSetPath(dir_.write("settings", content).c_str()), 0);
    }
    testsupport::TempDir dir_;
};

TEST_F(LoadSettings, AppliesTheSettingsPresent) {
    Use("INTL_DATEORDER=DMY\nINTL_DATESEP=.\nINTL_DECIMAL=,\nINTL_THOUSANDS=.\n"
        "IMPORT_ENCODING=windows-1252\n");
    ASSERT_EQ(HostIntlLoadSettings(), 0);
    // With the day first this is 12 March; with the default order it would be 3 December. The year
    // 98 is read as 1998.
    const char *cursor = "12.03.98";
    uint8_t value[8];
    ASSERT_EQ(TextToTime(nullptr, 0, &cursor, 8, value), 0);
    EXPECT_EQ(RecGet32(value, 0), intltest::Jdn(1998, 3, 12));
    double number = 0;
    cursor = "1.234,5";
    ASSERT_EQ(TextToNumber(nullptr, 0, &cursor, 7, &number), 0);
    EXPECT_EQ(number, 1234.5);
    uint8_t record[INTL_SIZE];
    ASSERT_EQ(IntlGetSettings(record, INTL_SIZE), 0);
    EXPECT_EQ(Field(record, INTL_TIME_SEPARATOR), ":") << "absent setting keeps its default";

    CharsetHandle table = nullptr;
    ASSERT_EQ(CharsetGetImportTable(0xFFFF, &table), 0);
    char out[8];
    // Goes in as the room in out and comes back as the number of bytes written. Byte 80 hex is the
    // euro sign in windows-1252 and takes three bytes in UTF-8, E2 82 AC.
    uint16_t length = sizeof out;
    EXPECT_EQ(CharsetTranslate("\x80", 1, table, out, &length, 9, 0, 0), 0);
    EXPECT_EQ(std::string(out, length), "\xE2\x82\xAC");
    EXPECT_EQ(CharsetReleaseTable(table), 0);
}

TEST_F(LoadSettings, RefusedSettingIsNamedAndChangesNothing) {
    struct Case {
        const char *content;
        Status status;
        const char *named;
    };
    // The first case holds a valid date order before the bad separator, so no setting may take
    // effect unless all are accepted. The message must name the setting here, not the separator.
    const Case cases[] = {
        {"INTL_DATEORDER=DMY\nINTL_DATESEP=12\n", ERR_BAD_ARGUMENT, "INTL_DATESEP"},
        {"INTL_DECIMAL=,\n", ERR_BAD_ARGUMENT, "INTL_DECIMAL"},
        {"IMPORT_ENCODING=UTF-16\n", ERR_UNKNOWN_ENCODING, "IMPORT_ENCODING"},
    };
    for (const Case &c : cases) {
        // Each case starts from the defaults, which the second one relies on: its comma clashes
        // with the default thousands separator.
        HostIntlReset();
        Use(c.content);
        uint8_t before[INTL_SIZE], after[INTL_SIZE];
        ASSERT_EQ(IntlGetSettings(before, INTL_SIZE), 0);
        EXPECT_EQ(HostIntlLoadSettings(), c.status) << c.named;
        ASSERT_EQ(IntlGetSettings(after, INTL_SIZE), 0);
        EXPECT_EQ(std::memcmp(before, after, INTL_SIZE), 0) << c.named;
        char text[200];
        HostStatusDescribe(c.status, text, sizeof text);
        EXPECT_NE(std::string(text).find(c.named), std::string::npos) << text;
    }
}

} // namespace
