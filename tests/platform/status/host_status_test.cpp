/*
 * host_status_test.cpp - every host status has a text, and a recorded
 * detail is added to it without overrunning the caller's buffer.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "hostapi/platform.h"

TEST(HostStatus, EveryCodeHasItsOwnText) {
    const Status codes[] = {
        ERR_MEMORY,    ERR_ITEM_NOT_FOUND, ERR_FILE_NOT_FOUND,   ERR_FILE_ACCESS,      ERR_FILE_IS_DIR,
        ERR_FILE_READ, ERR_SETTING_VALUE,  ERR_FORMULA_NO_VALUE, ERR_UNKNOWN_ENCODING, ERR_INTERRUPTED};
    for (Status s : codes) {
        EXPECT_STRNE(HostStatusText(s), "Unknown status") << std::hex << s;
        // No host status may fall into the module's groups.
        EXPECT_NE(s & 0x3F00, 0x1D00);
        EXPECT_NE(s & 0x3F00, 0x1E00);
    }
    EXPECT_STREQ(HostStatusText(ERR_ITEM_NOT_FOUND), "Item not found");
    EXPECT_STREQ(HostStatusText(0x0FFF), "Unknown status");
}

TEST(HostStatus, DescribeAddsDetailAndStaysInsideTheBuffer) {
    HostStatusClearDetail();
    char buffer[64];
    HostStatusDescribe(ERR_FORMULA_UNKNOWN_FUNC, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "Unknown @function");

    HostStatusSetDetail(ERR_FORMULA_UNKNOWN_FUNC, "@Foo at column 12");
    HostStatusDescribe(ERR_FORMULA_UNKNOWN_FUNC, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "Unknown @function: @Foo at column 12");

    char small[8];
    std::memset(small, 'x', sizeof small);
    uint32_t n = HostStatusDescribe(ERR_FORMULA_UNKNOWN_FUNC, small, 6);
    EXPECT_EQ(n, 5u);
    EXPECT_STREQ(small, "Unkno");
    EXPECT_EQ(small[6], 'x');
    HostStatusClearDetail();
}
