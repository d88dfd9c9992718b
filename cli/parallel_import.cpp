/*
 * parallel_import.cpp - `tabimport import -j N FILE...`: the files are
 * imported N at a time, each by a process of its own (the program run
 * again with the same options for one of the files), since the filter
 * module runs one import at a time per process.
 *
 * Every process fills the settings dialog from the same options, so each
 * file gets the settings the first file's dialog fixes. The processes'
 * output is held in temporary files and written out in the order of the
 * files. When one fails, the others still running are interrupted (they
 * commit what they saved and stop, as with Ctrl-C), none is started
 * after it, and the last line says which file failed and why.
 */
#include "parallel_import.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "host_session.h"

namespace cli {

namespace {

/* The environment variable naming the descriptor of the pipe from which
 * a process of -j reads the database address. */
constexpr const char *kJobDatabaseVariable = "TABIMPORT_JOB_DATABASE_FD";

volatile sig_atomic_t gInterrupted = 0;
void OnInterrupt(int) { gInterrupted = 1; }

/* One file's process and where its output goes. */
struct Job {
    pid_t pid = 0;
    std::string out, err; /* temporary files */
    bool started = false, done = false;
    bool stopped = false;           /* interrupted by this process: another file failed, or Ctrl-C */
    bool stoppedForFailure = false; /* interrupted because another file failed */
    int exitCode = 0;
    int signaled = 0; /* the signal that ended it, if one did */
};

std::string TempFile() {
    const char *dir = std::getenv("TMPDIR");
    std::string path = std::string(dir && *dir ? dir : "/tmp") + "/tabimport-job.XXXXXX";
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0)
        throw CommandError("cannot make a temporary file in " + path + ": " + std::strerror(errno), 0);
    close(fd);
    return name.data();
}

/* The program's own arguments without -j/--jobs and its value. */
std::vector<std::string> ArgumentsWithoutJobs(int argc, char **argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "-j" || a == "--jobs") {
            i++;
            continue;
        }
        if (a.rfind("--jobs=", 0) == 0 || (a.rfind("-j", 0) == 0 && a.size() > 2 && a[2] != '-')) continue;
        args.push_back(a);
    }
    return args;
}

std::string ReadAll(const std::string &path) {
    std::string text;
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        char buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

/* Starts the process of file index, and writes the database address
 * into the pipe it reads it from. */
pid_t Start(const std::vector<std::string> &args, size_t index, const Job &job, const std::string &database) {
    std::string self = "/proc/self/exe";
    char exe[PATH_MAX];
    ssize_t n = readlink(self.c_str(), exe, sizeof exe - 1);
    if (n <= 0) throw CommandError("cannot find the running program in /proc/self/exe", 0);
    exe[n] = '\0';
    std::vector<std::string> full = {exe};
    full.insert(full.end(), args.begin(), args.end());
    full.push_back("--job");
    full.push_back(std::to_string(index));
    std::vector<char *> argv;
    for (std::string &a : full) argv.push_back(a.data());
    argv.push_back(nullptr);
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        throw CommandError(std::string("cannot make a pipe: ") + std::strerror(errno), 0);
    std::string descriptor = std::to_string(pipeFds[0]);
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid < 0) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        throw CommandError(std::string("cannot start a process: ") + std::strerror(errno), 0);
    }
    if (pid == 0) {
        signal(SIGINT, SIG_DFL);
        int out = open(job.out.c_str(), O_WRONLY | O_TRUNC);
        int err = open(job.err.c_str(), O_WRONLY | O_TRUNC);
        if (out < 0 || err < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0) _exit(126);
        if (fcntl(pipeFds[0], F_SETFD, 0) != 0 || setenv(kJobDatabaseVariable, descriptor.c_str(), 1) != 0)
            _exit(126);
        execv(exe, argv.data());
        _exit(127);
    }
    // Written while this process still holds the reading end, so that a
    // child that died at once raises no SIGPIPE; an address fits in the
    // pipe at once.
    fcntl(pipeFds[1], F_SETFL, O_NONBLOCK);
    ssize_t written = write(pipeFds[1], database.data(), database.size());
    close(pipeFds[0]);
    close(pipeFds[1]);
    if (written != static_cast<ssize_t>(database.size())) {
        int error = written < 0 ? errno : EMSGSIZE;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        throw CommandError(
            std::string("cannot pass the database address to a process of -j: ") + std::strerror(error), 0);
    }
    return pid;
}

/* The last line of a text without its "tabimport: " prefix. */
std::string LastLine(const std::string &text) {
    std::string t = text;
    while (!t.empty() && t.back() == '\n') t.pop_back();
    size_t nl = t.rfind('\n');
    std::string line = nl == std::string::npos ? t : t.substr(nl + 1);
    if (line.rfind("tabimport: ", 0) == 0) line.erase(0, 11);
    return line;
}

/* The text up to its last line (which is left out). */
std::string WithoutLastLine(const std::string &text) {
    size_t cut = text.size();
    while (cut > 0 && text[cut - 1] == '\n') cut--;
    size_t nl = text.rfind('\n', cut == 0 ? 0 : cut - 1);
    return nl == std::string::npos || cut == 0 ? std::string() : text.substr(0, nl + 1);
}

} // namespace

void ReadJobDatabase(std::string &database) {
    const char *variable = std::getenv(kJobDatabaseVariable);
    if (variable == nullptr) return;
    int fd = std::atoi(variable);
    std::string address;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        address.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    unsetenv(kJobDatabaseVariable);
    if (!address.empty()) database = address;
}

int RunParallelImport(const ImportOptions &options, unsigned jobs, int argc, char **argv) {
    if (options.interactive) throw CommandError("-j imports without a dialog: leave out --interactive", 0, 2);
    for (const std::string &file : options.files)
        if (file == "-") throw CommandError("-j reads no standard input: give file names", 0, 2);
    if (!options.report.empty())
        throw CommandError("--report writes one file for one process: leave it out with -j", 0, 2);
    std::vector<std::string> args = ArgumentsWithoutJobs(argc, argv);
    std::vector<Job> all(options.files.size());
    struct sigaction action {
    }, previous{};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &previous);
    size_t next = 0, printed = 0, running = 0;
    int failed = -1;
    auto cleanup = [&] {
        for (Job &job : all) {
            if (!job.out.empty()) unlink(job.out.c_str());
            if (!job.err.empty()) unlink(job.err.c_str());
        }
        sigaction(SIGINT, &previous, nullptr);
    };
    try {
        while (printed < all.size()) {
            bool stopping = failed >= 0 || gInterrupted;
            while (!stopping && running < jobs && next < all.size()) {
                Job &job = all[next];
                job.out = TempFile();
                job.err = TempFile();
                job.pid = Start(args, next, job, options.database);
                job.started = true;
                running++;
                next++;
            }
            // Write out, in file order, what the finished processes said.
            while (printed < all.size() && (all[printed].done || (!all[printed].started && stopping))) {
                Job &job = all[printed];
                if (job.started) {
                    std::string out = ReadAll(job.out), err = ReadAll(job.err);
                    // Stopped before its import began (by the signal, or
                    // while it was still opening the database or the file):
                    // it wrote no count, and it saved nothing.
                    if (out.empty() && (job.signaled == SIGINT || job.stopped))
                        out = options.files[printed] + ": 0 document(s) created\n";
                    std::fputs(out.c_str(), stdout);
                    std::fflush(stdout);
                    /* Not the user's interrupt: its last line says why it stopped. */
                    if (job.stoppedForFailure && job.exitCode != 0)
                        err = WithoutLastLine(err) + "tabimport: " + options.files[printed] +
                              ": stopped because " + options.files[static_cast<size_t>(failed)] + " failed\n";
                    if (static_cast<int>(printed) != failed) std::fputs(err.c_str(), stderr);
                }
                printed++;
            }
            if (running == 0) {
                if (printed < all.size() && !stopping) continue;
                break;
            }
            int status = 0;
            pid_t pid = waitpid(-1, &status, 0);
            if (pid < 0) {
                if (errno == EINTR) {
                    for (Job &job : all)
                        if (job.started && !job.done) job.stopped = kill(job.pid, SIGINT) == 0;
                    continue;
                }
                break;
            }
            for (size_t i = 0; i < all.size(); i++) {
                Job &job = all[i];
                if (!job.started || job.done || job.pid != pid) continue;
                job.done = true;
                running--;
                job.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                job.signaled = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
                if (job.exitCode != 0 && failed < 0 && !gInterrupted) {
                    failed = static_cast<int>(i);
                    for (Job &other : all)
                        if (other.started && !other.done)
                            other.stopped = other.stoppedForFailure = kill(other.pid, SIGINT) == 0;
                }
            }
        }
    } catch (...) {
        for (Job &job : all)
            if (job.started && !job.done) job.stopped = kill(job.pid, SIGINT) == 0;
        while (waitpid(-1, nullptr, 0) > 0) {}
        cleanup();
        throw;
    }
    int exitCode = 0;
    if (failed >= 0) {
        const Job &job = all[static_cast<size_t>(failed)];
        std::string err = ReadAll(job.err);
        std::string last = LastLine(err);
        std::fputs(WithoutLastLine(err).c_str(), stderr);
        std::fprintf(stderr, "tabimport: %s: %s\n", options.files[static_cast<size_t>(failed)].c_str(),
                     last.empty() ? "the import failed" : last.c_str());
        exitCode = job.exitCode;
    } else if (gInterrupted) {
        std::fprintf(stderr, "tabimport: Interrupted\n");
        exitCode = 1;
    } else {
        for (const Job &job : all)
            if (job.exitCode != 0) exitCode = job.exitCode;
    }
    cleanup();
    return exitCode;
}

} // namespace cli
