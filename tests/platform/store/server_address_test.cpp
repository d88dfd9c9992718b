/*
 * server_address_test.cpp - a server address as messages show it and as
 * the program's arguments keep it: every password libpq would read is
 * gone, everything else stays, and an address libpq cannot read shows
 * nothing after its scheme. No server is needed: only libpq's parser.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostapi/store.h"

namespace {

std::string Shown(const std::string &address) {
    std::vector<char> out(3 * address.size() + 64);
    EXPECT_EQ(DbShownAddress(address.c_str(), out.data(), static_cast<uint32_t>(out.size())), 0);
    return out.data();
}

std::string Masked(std::string address) {
    EXPECT_EQ(DbMaskAddress(address.data()), 0);
    return address;
}

TEST(ServerAddress, PasswordsAreShownNowhereAndTheRestStays) {
    struct {
        const char *address, *shown, *masked;
    } cases[] = {
        // The user part ends at the first '@' before any '/': '?' and ':'
        // are the password's own.
        {"postgresql://u:Q?x9secret@/db?host=/s", "postgresql://u@/db?host=/s",
         "postgresql://u:**********@/db?host=/s"},
        {"postgresql://u:p:w@h/d", "postgresql://u@h/d", "postgresql://u:***@h/d"},
        {"postgresql://u:p%40w@h:5432,h2/d?sslpassword=kk", "postgresql://u@h:5432,h2/d?sslpassword=...",
         "postgresql://u:*****@h:5432,h2/d?sslpassword=**"},
        // Keys are read percent-decoded, and every occurrence counts.
        {"postgres://u@h/d?%70assword=zz&pass%77ord=yy", "postgres://u@h/d?%70assword=...&pass%77ord=...",
         "postgres://u@h/d?%70assword=**&pass%77ord=**"},
        // Nothing secret: left as it is.
        {"postgresql://h/d?user=a&application_name=x", "postgresql://h/d?user=a&application_name=x",
         "postgresql://h/d?user=a&application_name=x"},
        {"postgresql://:pw@h/d", "postgresql://@h/d", "postgresql://:**@h/d"},
        // libpq cannot read these; its messages would quote the secret.
        {"postgresql://u:Sekr3t%zzPw@/db", "postgresql://...", "postgresql://*****************"},
        {"postgresql://u:pw@[::1/db", "postgresql://...", "postgresql://************"},
        // An '@' past the user part: a password with an unencoded '/' or
        // '@', whose rest libpq would read as the host or the database.
        {"postgresql://u:Sekr3t/Pw9x@h/d", "postgresql://...", "postgresql://*****************"},
        {"postgresql://u:Sekr3t@Pw9x@h/d", "postgresql://...", "postgresql://*****************"},
        {"postgresql:///d@x", "postgresql://...", "postgresql://****"},
        // ... but not in the query, where a user name may hold one.
        {"postgresql://h/d?user=a@b", "postgresql://h/d?user=a@b", "postgresql://h/d?user=a@b"},
        // A file path is no address.
        {"/tmp/u:pw@x.db", "/tmp/u:pw@x.db", "/tmp/u:pw@x.db"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(Shown(c.address), c.shown);
        EXPECT_EQ(Masked(c.address), c.masked);
    }
}

} // namespace
