/*
 * robust_fixture.h - the fixture of the tables of bad and unusual input
 * (no_silent_success_test.cpp, commands_sound_test.cpp): runs tabimport
 * with extra environment, as the user nobody or through bash, and makes
 * device nodes, FIFOs and small data files in the test's own directory.
 * Each table's Row names a case, the fault it catches and its check.
 */
#ifndef TESTS_CLI_ROBUST_FIXTURE_H
#define TESTS_CLI_ROBUST_FIXTURE_H

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "cli_fixture.h"

class RobustTest : public TabimportTest {
public:
    using TabimportTest::dir;
    using TabimportTest::Env;
    using TabimportTest::Export;
    using TabimportTest::Item;
    using TabimportTest::LastLine;
    using TabimportTest::Run;

    /* Runs tabimport with extra environment variables (an empty value
     * removes one from the fixture's environment). */
    testsupport::ProgramResult RunWith(const std::vector<std::string> &args,
                                       const std::map<std::string, std::string> &extra,
                                       const std::string &where = "") const {
        std::map<std::string, std::string> env = Env();
        for (const auto &[name, value] : extra) env[name] = value;
        return testsupport::RunProgram(TABIMPORT_PROGRAM, args, where.empty() ? dir.path() : where, env);
    }

    /* Runs tabimport as the user nobody, in a directory it may enter but
     * not write in, with a settings file of its own. */
    testsupport::ProgramResult RunAsNobody(const std::vector<std::string> &args) const {
        ::chmod(dir.path().c_str(), 0755);
        std::filesystem::create_directories(dir.file("nobody"));
        ::chmod(dir.file("nobody").c_str(), 0777);
        std::map<std::string, std::string> env = Env();
        env["TABIMPORT_SETTINGS"] = dir.file("nobody/settings");
        env["TABIMPORT_MODULE"] = NobodysCopy() + "/lib/libtabfilter.so";
        std::vector<std::string> all = {"--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                        NobodysCopy() + "/bin/tabimport"};
        all.insert(all.end(), args.begin(), args.end());
        return testsupport::RunProgram("/usr/bin/setpriv", all, dir.path(), env);
    }

    /* The program and the libraries beside the module (the module and the
     * host libraries it and the program load), copied once into the
     * test's directory: the build tree may lie where nobody cannot enter
     * (a checkout in a home directory of mode 700). The program finds its
     * libraries relative to itself. */
    std::string NobodysCopy() const {
        namespace fs = std::filesystem;
        fs::path root = dir.file("program");
        if (fs::exists(root / "bin" / "tabimport")) return root.string();
        fs::create_directories(root / "bin");
        fs::create_directories(root / "lib");
        fs::copy_file(TABIMPORT_PROGRAM, root / "bin" / "tabimport");
        for (const auto &entry : fs::directory_iterator(fs::path(TABIMPORT_MODULE).parent_path()))
            if (entry.path().extension() == ".so")
                fs::copy_file(entry.path(), root / "lib" / entry.path().filename());
        for (const fs::path &p : {root, root / "bin", root / "lib"}) ::chmod(p.c_str(), 0755);
        return root.string();
    }

    /* Runs a bash command line with $TABIMPORT naming the program. */
    testsupport::ProgramResult Shell(const std::string &command) const {
        std::map<std::string, std::string> env = Env();
        env["TABIMPORT"] = TABIMPORT_PROGRAM;
        return testsupport::RunProgram("/bin/bash", {"-c", command}, dir.path(), env);
    }

    /* A character device node like the system's null (1,3), zero (1,5)
     * or full (1,7) device, made here. */
    std::string Device(const std::string &name, unsigned minor) const {
        std::string path = dir.file(name);
        EXPECT_EQ(::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, minor)), 0) << path;
        return path;
    }

    bool IsCharDevice(const std::string &path) const {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
    }

    /* A one-column format file and a data file of n lines. */
    void Fixture(int lines = 3) const {
        dir.write("one.col", "Value: UNTIL ''\n");
        std::string text;
        for (int i = 1; i <= lines; i++) text += "line" + std::to_string(i) + "\n";
        dir.write("data.txt", text);
    }

    static bool Has(const std::string &text, const std::string &part) {
        return text.find(part) != std::string::npos;
    }
};

struct Row {
    const char *name;  /* the test's name */
    const char *fault; /* what went wrong before */
    std::function<void(RobustTest &)> check;
};

inline void PrintTo(const Row &row, std::ostream *os) { *os << row.name; }

#endif
