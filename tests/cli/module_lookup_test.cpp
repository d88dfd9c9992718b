/*
 * module_lookup_test.cpp - where tabimport finds its filter module:
 * TABIMPORT_MODULE, else the installed private directory beside its bin/
 * (../lib/tabimport), else ../lib (the build tree). The installed layout
 * itself is tried by tests/install/install_test.sh.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/run_program.h"
#include "support/test_files.h"

namespace fs = std::filesystem;

TEST(ModuleLookup, OverrideThenInstalledDirectoryThenBuildTree) {
    /* A copy of the program in DIR/bin with the build tree's libraries in
     * DIR/lib, run from another directory. */
    testsupport::TempDir dir;
    fs::path built = fs::path(TABIMPORT_MODULE).parent_path();
    fs::create_directories(dir.file("bin"));
    fs::create_directories(dir.file("lib/tabimport"));
    fs::create_directories(dir.file("elsewhere"));
    fs::copy_file(TABIMPORT_PROGRAM, dir.file("bin/tabimport"));
    for (const char *name : {"libtabfilter.so", "libhcore.so", "libhcorews.so"})
        fs::copy_file(built / name, dir.file(std::string("lib/") + name));
    std::string program = dir.file("bin/tabimport");
    std::string colfile = std::string(TABIMPORT_SOURCE_DIR) + "/examples/sales-report.col";
    auto check = [&](const std::string &module) {
        return testsupport::RunProgram(program, {"check", colfile}, dir.file("elsewhere"),
                                       {{"TABIMPORT_MODULE", module}, {"TABIMPORT_SETTINGS", dir.file("s")}});
    };

    auto buildTree = check("");
    EXPECT_EQ(buildTree.exitCode, 0) << "lib/libtabfilter.so beside bin/: " << buildTree.err;
    EXPECT_NE(buildTree.out.find("5 column(s)"), std::string::npos) << buildTree.out;

    /* An installed module is preferred: a broken one there is what fails. */
    dir.write("lib/tabimport/libtabfilter.so", "not a module");
    auto installed = check("");
    EXPECT_EQ(installed.exitCode, 1) << installed.out;
    EXPECT_NE(installed.err.find(dir.file("lib/tabimport/libtabfilter.so")), std::string::npos)
        << installed.err;

    auto overridden = check(dir.file("lib/libtabfilter.so"));
    EXPECT_EQ(overridden.exitCode, 0) << "TABIMPORT_MODULE wins: " << overridden.err;

    auto missing = check(dir.file("missing.so"));
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find(dir.file("missing.so")), std::string::npos)
        << "the failure names the module it tried: " << missing.err;
}
