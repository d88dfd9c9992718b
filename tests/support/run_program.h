/*
 * run_program.h - runs a program of the build (tabimport) as a user
 * would, and collects its exit code and both output streams.
 */
#ifndef TESTS_SUPPORT_RUN_PROGRAM_H
#define TESTS_SUPPORT_RUN_PROGRAM_H

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace testsupport {

struct ProgramResult {
    int exitCode = -1; /* 128 + signal when it was killed */
    std::string out;
    std::string err;
};

/* Runs program with args in directory dir (empty: the current one), with
 * extra environment variables, and waits for it. */
ProgramResult RunProgram(const std::string &program, const std::vector<std::string> &args,
                         const std::string &dir = "", const std::map<std::string, std::string> &env = {});

/* Starts program in the background with its output streams going to the
 * files outPath and errPath; returns its process id. */
pid_t StartProgram(const std::string &program, const std::vector<std::string> &args, const std::string &dir,
                   const std::map<std::string, std::string> &env, const std::string &outPath,
                   const std::string &errPath);

/* Waits for a started program; its exit code (128 + signal when killed). */
int WaitProgram(pid_t pid);

} // namespace testsupport

#endif
