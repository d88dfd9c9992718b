/*
 * run_program.cpp - running programs of the build from tests.
 */
#include "support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char **environ;

namespace testsupport {
namespace {

std::vector<char *> Argv(const std::string &program, const std::vector<std::string> &args) {
    // The array borrows the characters of program and args, which have to stay alive until exec.
    // The program path serves as argv[0], and the null pointer ends the list as execv requires.
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

/* In the child: directory, environment, then exec. */
[[noreturn]] void ExecChild(const std::string &program, const std::vector<std::string> &args,
                            const std::string &dir, const std::map<std::string, std::string> &env) {
    // The directory changes before exec, so a relative program path is looked up from dir. Exit
    // code 126 stands for a failed chdir, 127 below for a failed exec.
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(126);
    // These variables are added to the inherited environment and replace those of the same name.
    for (const auto &[name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    std::vector<char *> argv = Argv(program, args);
    execv(program.c_str(), argv.data());
    // _exit skips the exit handlers and stdio buffers that the child copied from the test process.
    _exit(127);
}

int DecodeStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A signal is reported the shell's way: SIGKILL, number 9, gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

} // namespace

ProgramResult RunProgram(const std::string &program, const std::vector<std::string> &args,
                         const std::string &dir, const std::map<std::string, std::string> &env) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        ExecChild(program, args, dir, env);
    }
    // While the parent held a write end open, its reads would never see the end of the stream and
    // the loop below would not finish.
    close(out[1]);
    close(err[1]);
    ProgramResult result;
    struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open_streams = 2;
    char buffer[8192];
    // Both pipes are drained together. Reading one to its end first could hang, with the child
    // blocked on the other one when it is full.
    while (open_streams > 0) {
        if (poll(fds, 2, -1) < 0) break;
        for (int i = 0; i < 2; i++) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(fds[i].fd);
                // poll skips negative descriptors, so a finished stream is not looked at again.
                fds[i].fd = -1;
                open_streams--;
            } else {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    result.exitCode = DecodeStatus(status);
    return result;
}

pid_t StartProgram(const std::string &program, const std::vector<std::string> &args, const std::string &dir,
                   const std::map<std::string, std::string> &env, const std::string &outPath,
                   const std::string &errPath) {
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int devnull = open("/dev/null", O_RDONLY);
        // Opened before ExecChild changes directory, so relative output paths count from the
        // test's own directory.
        int o = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(devnull, 0);
        dup2(o, 1);
        dup2(e, 2);
        ExecChild(program, args, dir, env);
    }
    return pid;
}

int WaitProgram(pid_t pid) {
    int status = 0;
    // Blocks until the program ends and reaps it, so call this once for each pid from
    // StartProgram.
    waitpid(pid, &status, 0);
    return DecodeStatus(status);
}

} // namespace testsupport
