/*
 * import_kill_test.cpp - an import into a database file killed at random
 * moments, with the default commit interval (saves through the writer
 * thread) and with 0 (a commit at every request): the file stays whole
 * and holds the first lines of the file as whole documents, and a
 * reader during the import sees only whole documents (kill_fixture.h).
 */
#include <algorithm>
#include <filesystem>
#include <sstream>

#include "kill_fixture.h"

namespace {

class FileKillTest : public KillImportTest {
protected:
    Stored StoredNames(const std::string &address) override {
        Stored stored;
        /* Before the import has made the file and its schema, no
         * documents (the shell would create a missing file). */
        if (!std::filesystem::exists(dir.file(address))) {
            stored.whole = true;
            return stored;
        }
        std::string sql = "SELECT note_id, group_concat(CASE WHEN name = 'Name' THEN value END), count(*)"
                          " FROM items GROUP BY note_id ORDER BY note_id;";
        testsupport::ProgramResult r =
            testsupport::RunProgram("/usr/bin/sqlite3", {"-cmd", ".timeout 5000", dir.file(address), sql});
        if (r.exitCode != 0 && r.err.find("no such table: items") != std::string::npos) {
            stored.whole = true;
            return stored;
        }
        if (r.exitCode != 0) {
            ADD_FAILURE() << r.err;
            return stored;
        }
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);) {
            size_t a = line.find('|'), b = line.rfind('|');
            if (a == std::string::npos || a == b) return stored;
            stored.names.push_back(line.substr(a + 1, b - a - 1));
            stored.itemCounts.push_back(std::stoi(line.substr(b + 1)));
        }
        stored.whole = true;
        return stored;
    }

    std::string IntegrityCheck(const std::string &address) {
        return testsupport::RunProgram("/usr/bin/sqlite3", {dir.file(address), "PRAGMA integrity_check"}).out;
    }
};

TEST_F(FileKillTest, AKilledImportLeavesAWholeFileOfTheFirstLines) {
    std::mt19937 random(std::random_device{}());
    for (const char *interval : {"10", "0"}) {
        size_t most = 0;
        for (int kill = 0; kill < 3; kill++) {
            std::string db = std::string("kill-") + interval + "-" + std::to_string(kill) + ".db";
            size_t stored = ImportAndKill(db, interval, std::chrono::milliseconds(600), random);
            EXPECT_EQ(IntegrityCheck(db), "ok\n");
            most = std::max(most, stored);
            if (::testing::Test::HasFailure()) return;
        }
        EXPECT_GT(most, 0u) << "every kill came before the first commit";
    }
}

} // namespace
