/*
 * cli_fixture.h - runs the built tabimport program in a scratch directory
 * with its own settings file, and reads its JSON Lines export.
 */
#ifndef TESTS_CLI_CLI_FIXTURE_H
#define TESTS_CLI_CLI_FIXTURE_H

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/test_files.h"

class TabimportTest : public ::testing::Test {
protected:
    testsupport::TempDir dir;

    std::map<std::string, std::string> Env() const {
        return {{"TABIMPORT_SETTINGS", dir.file("settings")}, {"TABIMPORT_MODULE", TABIMPORT_MODULE}};
    }

    testsupport::ProgramResult Run(const std::vector<std::string> &args) const {
        return testsupport::RunProgram(TABIMPORT_PROGRAM, args, dir.path(), Env());
    }

    /* Every document of the database, parsed from `export --jsonl`. */
    std::vector<nlohmann::json> Export(const std::vector<std::string> &extra = {}) const {
        std::vector<std::string> args = {"export", "--jsonl"};
        args.insert(args.end(), extra.begin(), extra.end());
        testsupport::ProgramResult r = Run(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::vector<nlohmann::json> docs;
        size_t start = 0;
        while (start < r.out.size()) {
            size_t end = r.out.find('\n', start);
            if (end == std::string::npos) end = r.out.size();
            if (end > start) docs.push_back(nlohmann::json::parse(r.out.substr(start, end - start)));
            start = end + 1;
        }
        return docs;
    }

    /* The value of the first item named name, or null. */
    static nlohmann::json Item(const nlohmann::json &doc, const std::string &name) {
        for (const auto &item : doc["items"])
            if (item["name"] == name) return item;
        return nullptr;
    }

    /* The last line of a text. */
    static std::string LastLine(const std::string &text) {
        std::string t = text;
        while (!t.empty() && t.back() == '\n') t.pop_back();
        size_t nl = t.rfind('\n');
        return nl == std::string::npos ? t : t.substr(nl + 1);
    }
};

#endif
