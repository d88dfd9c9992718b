/*
 * infer_command.cpp - the infer command: reads its input as the import
 * does (a pipe, a FIFO or standard input is first copied to an unnamed
 * temporary file; more than 4 GiB is refused), runs the inference with a
 * progress line on a terminal, makes sure the import would accept what
 * it proposes (the encoding, and the format file through the module's
 * own loader), writes the format file and prints the import command to
 * the error stream.
 *
 * -o writes only a regular file or a new one, never the data or schema
 * file being read: the text goes to a temporary file made beside the
 * target (mkstemp), which replaces the target only once it is whole and
 * the loader has accepted it.
 */
#include "infer/infer_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "infer/infer_layout.h"
#include "infer/record_infer.h"
#include "infer/text_scan.h"
#include "tabfilter.h"

namespace infer {

namespace {

class Progress {
public:
    explicit Progress(const std::string &file)
        : file_(TerminalText(file)), shown_(isatty(STDERR_FILENO) != 0) {}
    ~Progress() { Clear(); }

    void Update(uint64_t done, uint64_t total) {
        if (!shown_ || total == 0) return;
        auto now = std::chrono::steady_clock::now();
        if (now - last_ < std::chrono::milliseconds(200) && done != total) return;
        last_ = now;
        std::fprintf(stderr, "\rtabimport infer: %s %3u%%", file_.c_str(), (unsigned)(done * 100 / total));
        std::fflush(stderr);
        drawn_ = true;
    }

    void Clear() {
        if (!drawn_) return;
        std::fputs("\r\033[K", stderr);
        drawn_ = false;
    }

private:
    std::string file_;
    bool shown_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point last_{};
};

constexpr uint64_t kLargestInput = 0xFFFFFFFFull; /* the import's limit: 4 GiB - 1 */
constexpr size_t kZeroSample = 64 * 1024;

[[noreturn]] void Fail(const std::string &what, int error) {
    throw InferError(what + ": " + std::strerror(error));
}

/* An open descriptor, closed at the end. */
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return fd_; }
    void reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    /* The descriptor, no longer closed here. */
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

bool WriteAll(int fd, const char *data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        data += n;
        size -= (size_t)n;
    }
    return true;
}

/* An unnamed file in $TMPDIR (else /tmp), open for reading and writing. */
int UnnamedFile() {
    const char *tmp = std::getenv("TMPDIR");
    std::string dir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
    std::string name = dir + "/tabimport-infer-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(name.c_str());
    return fd;
}

/* The input as a path the inference opens: a regular file itself, else a
 * copy of everything the pipe, FIFO or terminal delivers. */
class Input {
public:
    explicit Input(const std::string &file) : shown_(file) {
        std::string path = file == "-" ? "/dev/stdin" : file;
        Descriptor in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (in.get() < 0) Fail("cannot open " + file, errno);
        struct stat info {};
        if (::fstat(in.get(), &info) != 0) Fail("cannot read " + file, errno);
        if (S_ISDIR(info.st_mode)) Fail("cannot read " + file, EISDIR);
        identity_ = info;
        if (S_ISREG(info.st_mode)) {
            if ((uint64_t)info.st_size > kLargestInput) TooLarge();
            path_ = path;
            CheckText(in.get());
            return;
        }
        copied_ = true;
        copy_.reset(UnnamedFile());
        if (copy_.get() < 0) Fail("cannot make a temporary copy of " + file, errno);
        Copy(in.get());
        if (::lseek(copy_.get(), 0, SEEK_SET) != 0) Fail("cannot read " + file, errno);
        path_ = "/proc/self/fd/" + std::to_string(copy_.get());
        CheckText(copy_.get());
    }

    const std::string &path() const { return path_; }
    bool copied() const { return copied_; }
    /* True when st names the input itself. */
    bool Is(const struct stat &st) const {
        return st.st_dev == identity_.st_dev && st.st_ino == identity_.st_ino;
    }

private:
    [[noreturn]] void TooLarge() const { throw InferError("File is larger than 4 GiB: " + shown_); }

    void Copy(int source) {
        std::vector<char> chunk(1 << 16);
        uint64_t total = 0;
        for (;;) {
            ssize_t n = ::read(source, chunk.data(), chunk.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) Fail("cannot read " + shown_, errno);
            if (n == 0) return;
            total += (uint64_t)n;
            if (total > kLargestInput) TooLarge();
            if (!WriteAll(copy_.get(), chunk.data(), (size_t)n))
                Fail("cannot make a temporary copy of " + shown_, errno);
        }
    }

    /* Text in UTF-16 or UTF-32, and binary data, hold zero bytes in
     * plenty: the import reads neither (it reads one-byte line ends). */
    void CheckText(int fd) const {
        std::vector<char> sample(kZeroSample);
        ssize_t n = ::pread(fd, sample.data(), sample.size(), 0);
        if (n <= 0) return;
        size_t zeros = (size_t)std::count(sample.begin(), sample.begin() + n, '\0');
        if (zeros * 8 < (size_t)n) return;
        throw InferError(shown_ + ": " + std::to_string(zeros) + " of its first " + std::to_string(n) +
                         " bytes are zero bytes: it looks like UTF-16 or UTF-32 text, or binary data, which "
                         "the import cannot read (text in UTF-16 or UTF-32 can be converted to UTF-8 first, "
                         "for example with iconv -f UTF-16 -t UTF-8)");
    }

    std::string shown_, path_;
    struct stat identity_ {};
    Descriptor copy_;
    bool copied_ = false;
};

/* The lines are read through the module in the encoding infer decided
 * on: one the import refuses is said as infer's finding, not as an
 * --encoding the user never gave. */
LineRunner CheckingEncoding(const LineRunner &lines, const InferCommandOptions &o) {
    if (!o.encoding.empty() || !o.encodingRefusal) return lines;
    return [&lines, &o](const LineRun &run, const LineSink &sink) {
        std::string refusal = run.encoding.empty() ? "" : o.encodingRefusal(run.encoding);
        if (!refusal.empty())
            throw InferError(o.file + ": the charset detector takes it for " + run.encoding +
                             ", an encoding the import cannot read (" + refusal +
                             "): it is binary data, or text to convert to UTF-8 first");
        lines(run, sink);
    };
}

/* What the layout proposes stays within what the loader and the
 * terminal take: positions up to the largest layout number, names and a
 * selection formula without control characters of the data. */
void KeepProposalSound(InferResult &result) {
    auto sound = [](std::vector<InferColumn> &columns) {
        std::vector<InferColumn> kept;
        for (InferColumn &c : columns) {
            if (!c.until && c.start > TABULAR_NUMBER_MAX) continue;
            if (!c.until) c.end = std::min<uint32_t>(c.end, TABULAR_NUMBER_MAX);
            if (HoldsControls(c.name)) {
                std::string name;
                for (char ch : TerminalText(c.name))
                    name.push_back(std::isalnum((unsigned char)ch) ? ch : '_');
                c.name = name;
            }
            if (!c.heading.empty() && HoldsControls(c.heading)) continue;
            kept.push_back(std::move(c));
        }
        columns = std::move(kept);
    };
    sound(result.columns);
    sound(result.context);
    if (!result.formula.empty() && HoldsControls(result.formula)) {
        result.formula.clear();
        result.notes.push_back(
            "no selection formula is proposed: it would hold control characters of the data");
    }
}

/* The file -o names, checked before anything is written. */
struct Target {
    std::string path; /* the file the rename replaces (a symbolic link's target) */
    bool exists = false;
    mode_t mode = 0;
};

Target CheckTarget(const std::string &output, const Input &input, const std::string &schema) {
    Target target;
    target.path = output;
    struct stat link {};
    if (::lstat(output.c_str(), &link) != 0) {
        if (errno != ENOENT) Fail("-o " + output, errno);
        return target;
    }
    struct stat info {};
    if (::stat(output.c_str(), &info) != 0) Fail("-o " + output, errno);
    if (!S_ISREG(info.st_mode))
        throw InferError("-o " + output +
                         ": not a regular file; infer writes only a regular file or a new one");
    if (input.Is(info)) throw InferError("-o " + output + ": that is the data file being read");
    struct stat schemaInfo {};
    if (!schema.empty() && ::stat(schema.c_str(), &schemaInfo) == 0 && schemaInfo.st_dev == info.st_dev &&
        schemaInfo.st_ino == info.st_ino)
        throw InferError("-o " + output + ": that is the schema file being read");
    if (S_ISLNK(link.st_mode)) {
        char *real = ::realpath(output.c_str(), nullptr);
        if (real == nullptr) Fail("-o " + output, errno);
        target.path = real;
        std::free(real);
    }
    target.exists = true;
    target.mode = info.st_mode & 07777;
    return target;
}

std::string DirectoryOf(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

/* A new file in directory, named like a format file so that the loader
 * opens it as it is; removed at the end unless kept. */
class TemporaryLayout {
public:
    explicit TemporaryLayout(const std::string &directory) {
        name_ = directory + "/.tabimport-infer-XXXXXX.col";
        fd_.reset(::mkostemps(name_.data(), 4, O_CLOEXEC));
        if (fd_.get() < 0) Fail("cannot write in " + directory, errno);
    }
    ~TemporaryLayout() {
        if (!kept_) ::unlink(name_.c_str());
    }
    TemporaryLayout(const TemporaryLayout &) = delete;
    TemporaryLayout &operator=(const TemporaryLayout &) = delete;

    void Write(const std::string &text, mode_t mode, const std::string &shown) {
        if (::fchmod(fd_.get(), mode) != 0 || !WriteAll(fd_.get(), text.data(), text.size()) ||
            ::fsync(fd_.get()) != 0)
            Fail("cannot write " + shown, errno);
        if (::close(fd_.release()) != 0) Fail("cannot write " + shown, errno);
    }
    void RenameTo(const std::string &path, const std::string &shown) {
        if (::rename(name_.c_str(), path.c_str()) != 0) Fail("cannot write " + shown, errno);
        kept_ = true;
    }
    const std::string &name() const { return name_; }

private:
    Descriptor fd_;
    std::string name_;
    bool kept_ = false;
};

/* The loader must accept what infer writes: a refusal is infer's fault,
 * said as such, and nothing is written. */
void CheckLayout(const TemporaryLayout &layout, const InferCommandOptions &o) {
    if (!o.layoutRefusal) return;
    std::string refusal = o.layoutRefusal(layout.name());
    if (!refusal.empty())
        throw InferError("the layout inferred for " + o.file + " is one the import would refuse (" + refusal +
                         "): nothing was written");
}

mode_t NewFileMode() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

/* The format file on the standard output, each line escaped when that is
 * a terminal; a write or flush that fails is a failure. */
void WriteStandardOutput(const std::string &text) {
    std::string shown = text;
    if (isatty(STDOUT_FILENO) != 0) {
        shown.clear();
        for (size_t start = 0; start < text.size();) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            shown += TerminalText(std::string_view(text).substr(start, end - start)) + "\n";
            start = end + 1;
        }
    }
    errno = 0;
    bool written = std::fwrite(shown.data(), 1, shown.size(), stdout) == shown.size();
    if (std::fflush(stdout) == 0 && written && std::ferror(stdout) == 0) return;
    Fail("cannot write the format file to the standard output", errno != 0 ? errno : EIO);
}

} // namespace

int RunInferCommand(const InferCommandOptions &o, const LineRunner &lines) {
    InferOptions options;
    options.lines = CheckingEncoding(lines, o);
    options.encoding = o.encoding;
    if (!o.schema.empty()) {
        options.schema = ReadSchemaFile(o.schema);
        options.useSchema = true;
    }
    Input input(o.file);
    // Checked before the inference, so that a refusal costs no reading.
    Target target;
    if (!o.output.empty()) target = CheckTarget(o.output, input, o.schema);
    InferResult result;
    {
        Progress progress(o.file);
        options.progress = [&](uint64_t done, uint64_t total) { progress.Update(done, total); };
        result = InferFile(input.path(), options);
    }
    KeepProposalSound(result);
    std::string layoutPath = o.output.empty() ? "LAYOUT.col" : o.output;
    std::string command = ImportCommand(result, layoutPath, o.file);
    std::string text = WriteFormatFile(result, o.file) + "; import with: " + command + "\n";
    if (o.output.empty()) {
        const char *tmp = std::getenv("TMPDIR");
        TemporaryLayout layout(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp");
        layout.Write(text, 0600, layout.name());
        CheckLayout(layout, o);
        WriteStandardOutput(text);
    } else {
        TemporaryLayout layout(DirectoryOf(target.path));
        layout.Write(text, target.exists ? target.mode : NewFileMode(), o.output);
        CheckLayout(layout, o);
        layout.RenameTo(target.path, o.output);
    }
    std::string context =
        result.context.empty() ? "" : ", " + std::to_string(result.context.size()) + " page context field(s)";
    if (!result.footers.empty())
        context += ", " + std::to_string(result.footers.size()) + " group footer field(s)";
    if (result.linesPerRecord > 1)
        context += ", records of " + std::to_string(result.linesPerRecord) + " lines";
    if (result.continuation) context += ", records continued by indented lines";
    if (!result.recordTypes.empty())
        context += ", " + std::to_string(result.recordTypes.size()) + " record types";
    std::string again =
        input.copied() ? " (the data came through a pipe: give the import the same data again)" : "";
    /* A guessed encoding says how sure the guess is. */
    std::string encoding =
        result.validUtf8 ? "" : ", " + result.encoding + " (" + result.encodingEvidence + ")";
    std::fprintf(stderr, "%s: %zu column(s)%s%s%s; import with:\n  %s%s\n", TerminalText(o.file).c_str(),
                 WrittenColumns(result), result.delimited ? " (delimited)" : "", context.c_str(),
                 TerminalText(encoding).c_str(), TerminalText(command).c_str(), again.c_str());
    return 0;
}

} // namespace infer
