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
#include "interrupt_guard.h"

namespace cli {

namespace {

/* The environment variable naming the descriptor of the pipe from which
 * a process of -j reads the database address. */
constexpr const char *kJobDatabaseVariable = "TABIMPORT_JOB_DATABASE_FD";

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

void CheckParallelOptions(const ImportOptions &options) {
    if (options.interactive) throw CommandError("-j imports without a dialog: leave out --interactive", 0, 2);
    for (const std::string &file : options.files)
        if (file == "-") throw CommandError("-j reads no standard input: give file names", 0, 2);
    if (!options.report.empty())
        throw CommandError("--report writes one file for one process: leave it out with -j", 0, 2);
}

/* The files' processes: started up to N at a time, their output written
 * out in file order, stopped together when one fails or on Ctrl-C. The
 * temporary files go with it. */
class ParallelRun {
public:
    ParallelRun(const ImportOptions &options, unsigned jobs, std::vector<std::string> args)
        : options_(options), jobs_(jobs), args_(std::move(args)), all_(options.files.size()) {}
    ~ParallelRun() {
        for (Job &job : all_) {
            if (!job.out.empty()) unlink(job.out.c_str());
            if (!job.err.empty()) unlink(job.err.c_str());
        }
    }
    ParallelRun(const ParallelRun &) = delete;
    ParallelRun &operator=(const ParallelRun &) = delete;

    /* Runs every file (or up to the first failure) to the end. */
    void Run() {
        try {
            while (printed_ < all_.size()) {
                StartMore();
                PrintFinished();
                if (running_ == 0) {
                    if (printed_ < all_.size() && !Stopping()) continue;
                    break;
                }
                if (!WaitForOne()) break;
            }
        } catch (...) {
            StopRunning();
            while (waitpid(-1, nullptr, 0) > 0) {}
            throw;
        }
    }

    /* The last line, for a failed file or an interrupt, and the exit code. */
    int Finish() const {
        if (failed_ >= 0) return ReportFailure(all_[static_cast<size_t>(failed_)]);
        if (InterruptGuard::Interrupted()) {
            std::fprintf(stderr, "tabimport: Interrupted\n");
            return 1;
        }
        int exitCode = 0;
        for (const Job &job : all_)
            if (job.exitCode != 0) exitCode = job.exitCode;
        return exitCode;
    }

private:
    bool Stopping() const { return failed_ >= 0 || InterruptGuard::Interrupted(); }

    void StartMore() {
        while (!Stopping() && running_ < jobs_ && next_ < all_.size()) {
            Job &job = all_[next_];
            job.out = TempFile();
            job.err = TempFile();
            job.pid = Start(args_, next_, job, options_.database);
            job.started = true;
            running_++;
            next_++;
        }
    }

    /* Writes out, in file order, what the finished processes said. */
    void PrintFinished() {
        bool stopping = Stopping();
        while (printed_ < all_.size() && (all_[printed_].done || (!all_[printed_].started && stopping))) {
            const Job &job = all_[printed_];
            if (job.started) {
                std::string out = ReadAll(job.out), err = ReadAll(job.err);
                // Stopped before its import began (by the signal, or
                // while it was still opening the database or the file):
                // it wrote no count, and it saved nothing.
                if (out.empty() && (job.signaled == SIGINT || job.stopped))
                    out = options_.files[printed_] + ": 0 document(s) created\n";
                std::fputs(out.c_str(), stdout);
                std::fflush(stdout);
                /* Not the user's interrupt: its last line says why it stopped. */
                if (job.stoppedForFailure && job.exitCode != 0)
                    err = WithoutLastLine(err) + "tabimport: " + options_.files[printed_] +
                          ": stopped because " + options_.files[static_cast<size_t>(failed_)] + " failed\n";
                if (static_cast<int>(printed_) != failed_) std::fputs(err.c_str(), stderr);
            }
            printed_++;
        }
    }

    /* Waits for a process to end; false when there is none to wait for. */
    bool WaitForOne() {
        int status = 0;
        pid_t pid = waitpid(-1, &status, 0);
        if (pid < 0) {
            if (errno != EINTR) return false;
            StopRunning(); /* Ctrl-C: each process commits what it saved and stops */
            return true;
        }
        for (size_t i = 0; i < all_.size(); i++)
            if (all_[i].started && !all_[i].done && all_[i].pid == pid) Ended(i, status);
        return true;
    }

    void Ended(size_t i, int status) {
        Job &job = all_[i];
        job.done = true;
        running_--;
        job.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        job.signaled = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        if (job.exitCode != 0 && failed_ < 0 && !InterruptGuard::Interrupted()) {
            failed_ = static_cast<int>(i);
            StopRunning(true);
        }
    }

    /* Interrupts every process still running, as Ctrl-C would; forFailure:
     * because another file failed, not at the user's request. */
    void StopRunning(bool forFailure = false) {
        for (Job &job : all_) {
            if (!job.started || job.done) continue;
            job.stopped = kill(job.pid, SIGINT) == 0;
            if (forFailure) job.stoppedForFailure = job.stopped;
        }
    }

    /* The failed file's messages but its last line, which is said again
     * with the file's name. */
    int ReportFailure(const Job &job) const {
        std::string err = ReadAll(job.err);
        std::string last = LastLine(err);
        std::fputs(WithoutLastLine(err).c_str(), stderr);
        std::fprintf(stderr, "tabimport: %s: %s\n", options_.files[static_cast<size_t>(failed_)].c_str(),
                     last.empty() ? "the import failed" : last.c_str());
        return job.exitCode;
    }

    const ImportOptions &options_;
    unsigned jobs_;
    std::vector<std::string> args_;
    std::vector<Job> all_;
    size_t next_ = 0, printed_ = 0, running_ = 0;
    int failed_ = -1; /* the file whose failure stopped the run, -1: none */
};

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
    CheckParallelOptions(options);
    InterruptGuard interrupt;
    ParallelRun run(options, jobs, ArgumentsWithoutJobs(argc, argv));
    run.Run();
    return run.Finish();
}

} // namespace cli
