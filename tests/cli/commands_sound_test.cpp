/*
 * commands_sound_test.cpp - the commands besides the import (infer,
 * check, check --data, --report, the list commands, settings) hold to the
 * import's rules: nothing destroyed, nothing reaches the terminal that
 * could drive it, no failure reported as success. One row per case, each
 * naming the fault it catches.
 *
 * Every row works in its own scratch directory: device nodes, FIFOs and
 * files are made there, never the machine's own.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "robust_fixture.h"

namespace {

/* ---- 7: formulas of form add ---------------------------------------------- */

void FormulaArgumentsAreNotStatements(RobustTest &t) {
    struct {
        const char *computed; /* --computed NAME=FORMULA */
        const char *name;
        nlohmann::json first, second; /* its value for " -5 hello" and "  7 world" */
    } cases[] = {
        {"S=@If(N > 0; 1; 0)", "S", 0, 1},
        {"L=@Left(A; 2)", "L", "he", "wo"},
        {"R=@Round(N / 3; 0.5)", "R", -1.5, 2.5},
        {"Q=@If(@Begins(A; \"w;\"); \"semi;colon\"; \"(none;)\")", "Q", "(none;)", "(none;)"},
        {"M=x := @Left(A; 1); x + \";\"", "M", "h;", "w;"}, // a top-level ';' still ends a statement
    };
    std::vector<std::string> args = {"form", "add", "F", "--field", "N:number", "--field", "A:text"};
    for (const auto &c : cases) args.insert(args.end(), {"--computed", c.computed});
    auto add = t.Run(args);
    ASSERT_EQ(add.exitCode, 0) << add.err;
    t.dir.write("f.col", "N: START 1 END 3 TYPE N\nA: START 5 END 10\n");
    t.dir.write("d.txt", " -5 hello\n  7 world\n");
    auto import = t.Run({"import", "--format", "f.col", "--form", "F", "--calc", "d.txt"});
    ASSERT_EQ(import.exitCode, 0) << import.err;
    EXPECT_FALSE(t.Has(import.err, "without recomputation")) << import.err;
    auto docs = t.Export();
    ASSERT_EQ(docs.size(), 2u);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.computed);
        EXPECT_EQ(t.Item(docs[0], c.name)["value"], c.first);
        EXPECT_EQ(t.Item(docs[1], c.name)["value"], c.second);
    }
}

const Row kRows[] = {
    {"Item07_FormulaArgumentsAreNotStatements",
     "form add --computed 'N=@If(N > 0; 1; 0)' was a syntax error: the text was split at every ';'",
     FormulaArgumentsAreNotStatements},
};

class CommandsSound : public RobustTest, public ::testing::WithParamInterface<Row> {};

TEST_P(CommandsSound, Holds) {
    SCOPED_TRACE(GetParam().fault);
    GetParam().check(*this);
}

INSTANTIATE_TEST_SUITE_P(Items, CommandsSound, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row> &testInfo) {
                             return std::string(testInfo.param.name);
                         });

} // namespace
