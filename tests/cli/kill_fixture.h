/*
 * kill_fixture.h - an import of a large file killed (SIGKILL) at random
 * moments, for any store: while it runs, a reader looks at the store
 * again and again; after each kill the store must hold whole documents
 * that are the first lines of the file, in order. A store's test gives
 * the address and the way to read the Name items of its documents in
 * note id order (StoredNames).
 */
#ifndef TESTS_CLI_KILL_FIXTURE_H
#define TESTS_CLI_KILL_FIXTURE_H

#include <signal.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cli_fixture.h"

class KillImportTest : public TabimportTest {
protected:
    /* Lines of the file: far more than an import gets through before the
     * latest kill. */
    static constexpr int kLines = 200000;
    /* Fields per document, each line's Name n1, n2, ... */
    static constexpr int kFields = 3;

    void SetUp() override {
        std::string text;
        text.reserve(static_cast<size_t>(kLines) * 32);
        for (int i = 1; i <= kLines; i++)
            text += "n" + std::to_string(i) + "," + std::to_string(i) + ",a note of some length\n";
        dir.write("large.txt", text);
        dir.write("large.col", "Name: UNTIL ','\nValue: UNTIL ','\nNote: UNTIL ''\n");
    }

    /* The Name items of the documents in note id order, and for each
     * document its number of items; whole: false when the store could not
     * be read or is damaged. */
    struct Stored {
        bool whole = false;
        std::vector<std::string> names;
        std::vector<int> itemCounts;
    };
    virtual Stored StoredNames(const std::string &address) = 0;

    /* Whole documents of the first lines of the file, in order, with
     * every item; returns how many. */
    size_t ExpectPrefix(const Stored &stored, const std::string &when) {
        EXPECT_TRUE(stored.whole) << when;
        size_t n = stored.names.size();
        EXPECT_EQ(stored.itemCounts.size(), n) << when;
        for (size_t i = 0; i < n; i++) {
            if (stored.names[i] != "n" + std::to_string(i + 1)) {
                ADD_FAILURE() << when << ": document " << i + 1 << " is " << stored.names[i];
                break;
            }
            if (i < stored.itemCounts.size() && stored.itemCounts[i] != kFields) {
                ADD_FAILURE() << when << ": document " << i + 1 << " has " << stored.itemCounts[i]
                              << " items";
                break;
            }
        }
        return n;
    }

    /* Imports large.txt into address with the interval and kills the
     * program after a random moment of at most latest; meanwhile reads
     * the store and checks what it sees. Returns the documents stored. */
    size_t ImportAndKill(const std::string &address, const std::string &interval,
                         std::chrono::milliseconds latest, std::mt19937 &random) {
        std::uniform_int_distribution<int> pick(static_cast<int>(latest.count() / 4),
                                                static_cast<int>(latest.count()));
        auto moment = std::chrono::milliseconds(pick(random));
        SCOPED_TRACE("--commit-interval " + interval + ", killed after " + std::to_string(moment.count()) +
                     " ms");
        pid_t pid = testsupport::StartProgram(TABIMPORT_PROGRAM,
                                              {"import", "--quiet", "--db", address, "--format", "large.col",
                                               "--commit-interval", interval, "large.txt"},
                                              dir.path(), Env(), dir.file("out"), dir.file("err"));
        auto start = std::chrono::steady_clock::now();
        size_t seen = 0;
        while (std::chrono::steady_clock::now() - start < moment) {
            /* A reader sees whole documents, never fewer than before. */
            size_t now = ExpectPrefix(StoredNames(address), "read during the import");
            EXPECT_GE(now, seen);
            seen = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(pid, SIGKILL);
        int code = testsupport::WaitProgram(pid);
        EXPECT_EQ(code, 128 + SIGKILL)
            << "the import ended before the kill: " << testsupport::ReadFileBytes(dir.file("err"));
        size_t stored = ExpectPrefix(StoredNames(address), "after the kill");
        EXPECT_GE(stored, seen);
        EXPECT_LT(stored, static_cast<size_t>(kLines));
        return stored;
    }
};

#endif
