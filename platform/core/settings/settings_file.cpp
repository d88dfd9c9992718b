/*
 * settings_file.cpp - EnvGetString and EnvSetString over the settings
 * file, a text file of NAME=value lines.
 *
 * The file is read afresh on every call, since another process may have
 * changed it. A line is a setting when it holds an '=' and does not start
 * with '#'; the name is the text before the first '=' without surrounding
 * blanks, the value everything after it up to the line end (a CR before
 * the LF is not part of it). Names are compared exactly. When a name
 * appears twice, the first line counts.
 *
 * EnvSetString rewrites the whole file atomically: the new content goes
 * to a temporary file in the same directory, is flushed to the disk and
 * renamed over the old file, so a reader sees the old file or the new one,
 * never a half-written one. Every other line (comments, blank lines,
 * lines it does not understand) is kept as it was and where it was.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "files/file_errors.h"
#include "host/hcore.h"
#include "hostapi/platform.h"
#include "settings/settings_path.h"
#include "text/utf8_boundary.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

/* A name may hold neither '=', blanks, line breaks nor control bytes, may
 * not be empty and may not start with the comment mark. */
bool ValidName(const char *name) {
    if (name == nullptr || name[0] == '\0' || name[0] == '#') return false;
    for (const char *p = name; *p != '\0'; p++) {
        auto c = static_cast<unsigned char>(*p);
        if (c == '=' || c < 0x20 || c == ' ' || c == 0x7F) return false;
    }
    return true;
}

bool HasLineBreak(const char *value) { return std::strpbrk(value, "\r\n") != nullptr; }

/* One line of the file without its line end, and the line end itself. */
struct Line {
    std::string_view text;
    std::string_view end;
};

std::vector<Line> SplitLines(std::string_view content) {
    std::vector<Line> lines;
    while (!content.empty()) {
        size_t lf = content.find('\n');
        std::string_view whole = content.substr(0, lf == std::string_view::npos ? content.size() : lf + 1);
        content.remove_prefix(whole.size());
        size_t endLength = 0;
        if (!whole.empty() && whole.back() == '\n') {
            endLength = 1;
            if (whole.size() >= 2 && whole[whole.size() - 2] == '\r') endLength = 2;
        }
        lines.push_back({whole.substr(0, whole.size() - endLength), whole.substr(whole.size() - endLength)});
    }
    return lines;
}

/* The value of line when it sets name. */
bool LineSets(std::string_view line, std::string_view name, std::string_view &value) {
    std::string_view trimmed = Trim(line);
    if (trimmed.empty() || trimmed.front() == '#') return false;
    size_t equals = line.find('=');
    if (equals == std::string_view::npos) return false;
    if (Trim(line.substr(0, equals)) != name) return false;
    value = line.substr(equals + 1);
    return true;
}

/* Settings files are small; a larger one is not a settings file. */
constexpr off_t kMaxSettingsBytes = 1 << 20;

/* Refuses what is not a regular file: a device, a FIFO or a directory
 * must never be read without bound nor replaced by a rename. */
Status CheckRegular(const struct stat &info, const std::string &path, Status status) {
    if (S_ISREG(info.st_mode)) {
        if (info.st_size > kMaxSettingsBytes) {
            std::string detail = path + ": larger than 1 MiB, not a settings file";
            HostStatusSetDetail(status, detail.c_str());
            return status;
        }
        return NOERROR;
    }
    std::string detail = path + (S_ISDIR(info.st_mode) ? ": is a directory"
                                                       : ": not a regular file (a device, FIFO or socket)");
    HostStatusSetDetail(status, detail.c_str());
    return status;
}

/* Reads the whole file; a missing file is an empty one. The file is
 * opened without blocking, so that a FIFO cannot hold the caller. */
Status ReadSettings(const std::string &path, std::string &content, bool &exists) {
    content.clear();
    exists = false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return NOERROR;
        return hostfiles::Fail(ERR_SETTINGS_READ, path.c_str(), errno);
    }
    exists = true;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        int error = errno;
        ::close(fd);
        return hostfiles::Fail(ERR_SETTINGS_READ, path.c_str(), error);
    }
    if (Status s = CheckRegular(info, path, ERR_SETTINGS_READ)) {
        ::close(fd);
        return s;
    }
    char chunk[4096];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int error = errno;
            ::close(fd);
            return hostfiles::Fail(ERR_SETTINGS_READ, path.c_str(), error);
        }
        if (n == 0) break;
        content.append(chunk, static_cast<size_t>(n));
        if (content.size() > static_cast<size_t>(kMaxSettingsBytes)) {
            ::close(fd);
            std::string detail = path + ": larger than 1 MiB, not a settings file";
            HostStatusSetDetail(ERR_SETTINGS_READ, detail.c_str());
            return ERR_SETTINGS_READ;
        }
    }
    ::close(fd);
    return NOERROR;
}

/* The file that a rename must replace: the target of a symbolic link, so
 * that a linked settings file stays linked. */
std::string ResolveTarget(const std::string &path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        if (char *real = ::realpath(path.c_str(), nullptr)) {
            std::string resolved = real;
            std::free(real);
            return resolved;
        }
    }
    return path;
}

std::string DirectoryOf(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

/* True when base is one of the directories that hold directory. */
bool IsBelow(const std::string &directory, const std::string &base) {
    if (base.empty()) return false;
    for (std::string at = DirectoryOf(directory);; at = DirectoryOf(at)) {
        if (at == base) return true;
        if (at == "." || at == "/") return false;
    }
}

/* Creates directory when it is missing, owner-only as a user's
 * configuration directory should be. Only directories below base (the
 * directory that must exist already) are created: a wrong HOME or path
 * never grows a chain of directories somewhere else. */
bool MakeDirectories(const std::string &directory, const std::string &base) {
    struct stat info {};
    if (::stat(directory.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return true;
        errno = ENOTDIR;
        return false;
    }
    if (errno != ENOENT) return false;
    if (!IsBelow(directory, base)) {
        errno = ENOENT;
        return false;
    }
    std::string parent = DirectoryOf(directory);
    if (parent != base && !MakeDirectories(parent, base)) return false;
    return ::mkdir(directory.c_str(), 0700) == 0 || errno == EEXIST;
}

bool WriteAll(int fd, const std::string &content) {
    size_t done = 0;
    while (done < content.size()) {
        ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

/* Writes content to a temporary file beside path, flushes it and renames
 * it over path. Nothing is left behind on failure. */
Status ReplaceFile(const std::string &path, const std::string &content, mode_t mode) {
    std::string directory = DirectoryOf(path);
    if (!MakeDirectories(directory, hostsettings::SettingsBaseDirectory()))
        return hostfiles::Fail(ERR_SETTINGS_WRITE, directory.c_str(), errno);
    std::string temporary = directory + "/.settings-XXXXXX";
    int fd = ::mkstemp(temporary.data());
    if (fd < 0) return hostfiles::Fail(ERR_SETTINGS_WRITE, path.c_str(), errno);
    bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, content) && ::fsync(fd) == 0;
    int error = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        return hostfiles::Fail(ERR_SETTINGS_WRITE, path.c_str(), error);
    }
    /* Make the rename itself durable. */
    int dir = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return NOERROR;
}

/* content with the first line setting name replaced by NAME=value, or
 * with that line added at the end. */
std::string Rewrite(const std::string &content, std::string_view name, std::string_view value) {
    std::string result;
    result.reserve(content.size() + name.size() + value.size() + 2);
    bool replaced = false;
    for (const Line &line : SplitLines(content)) {
        std::string_view old;
        if (!replaced && LineSets(line.text, name, old)) {
            result.append(name).append("=").append(value).append(line.end.empty() ? "\n" : line.end);
            replaced = true;
        } else {
            result.append(line.text).append(line.end);
        }
    }
    if (!replaced) {
        if (!result.empty() && result.back() != '\n') result.push_back('\n');
        result.append(name).append("=").append(value).append("\n");
    }
    return result;
}

/* The nearest directory at or above directory that exists ("" when none
 * does below base, which must exist itself). */
std::string ExistingAncestor(const std::string &directory, const std::string &base) {
    std::string at = directory;
    for (;;) {
        struct stat info {};
        if (::stat(at.c_str(), &info) == 0) return at;
        if (!IsBelow(at, base)) return "";
        at = DirectoryOf(at);
    }
}

/* Whether the settings file could be written now: the file a regular one
 * (or missing), its directory there (or one that may be created) and
 * writable. */
Status CheckWritable(const std::string &target) {
    struct stat info {};
    if (::stat(target.c_str(), &info) == 0) {
        if (Status s = CheckRegular(info, target, ERR_SETTINGS_WRITE)) return s;
        if (::access(target.c_str(), R_OK) != 0)
            return hostfiles::Fail(ERR_SETTINGS_WRITE, target.c_str(), errno);
    } else if (errno != ENOENT) {
        return hostfiles::Fail(ERR_SETTINGS_WRITE, target.c_str(), errno);
    }
    std::string directory = DirectoryOf(target);
    std::string existing = ExistingAncestor(directory, hostsettings::SettingsBaseDirectory());
    if (existing.empty()) {
        std::string detail = target + ": the directory " + directory + " does not exist";
        HostStatusSetDetail(ERR_SETTINGS_WRITE, detail.c_str());
        return ERR_SETTINGS_WRITE;
    }
    struct stat dir {};
    if (::stat(existing.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode)) {
        std::string detail = target + ": " + existing + " is not a directory";
        HostStatusSetDetail(ERR_SETTINGS_WRITE, detail.c_str());
        return ERR_SETTINGS_WRITE;
    }
    if (::access(existing.c_str(), W_OK | X_OK) != 0) {
        int error = errno;
        std::string detail = target + ": cannot write in " + existing + ": " + std::strerror(error);
        HostStatusSetDetail(ERR_SETTINGS_WRITE, detail.c_str());
        return ERR_SETTINGS_WRITE;
    }
    return NOERROR;
}

} // namespace

extern "C" Status HostSettingsCheck(int32_t forWriting) {
    std::string path = hostsettings::SettingsPath();
    if (path.empty()) {
        HostStatusSetDetail(ERR_SETTINGS_WRITE, "no settings path: HOME is not set");
        return forWriting ? ERR_SETTINGS_WRITE : NOERROR;
    }
    try {
        std::string target = ResolveTarget(path);
        std::string content;
        bool exists;
        if (Status s = ReadSettings(target, content, exists)) return s;
        return forWriting ? CheckWritable(target) : NOERROR;
    } catch (...) {
        return ERR_MEMORY;
    }
}

extern "C" int32_t EnvGetString(const char *name, char *buffer, uint16_t size) {
    if (buffer != nullptr && size > 0) buffer[0] = '\0';
    if (HostFaultPoint("EnvGetString", ERR_SETTINGS_READ) != 0) return 0;
    if (!ValidName(name)) return 0;
    std::string path = hostsettings::SettingsPath();
    if (path.empty()) return 0;
    std::string content;
    bool exists;
    try {
        if (ReadSettings(path, content, exists) != NOERROR) return 0;
        for (const Line &line : SplitLines(content)) {
            std::string_view value;
            if (LineSets(line.text, name, value)) {
                hosttext::Utf8CopyBounded(buffer, size, value.data(), value.size());
                return 1;
            }
        }
    } catch (...) {
        return 0; /* out of memory: the setting cannot be read */
    }
    return 0;
}

namespace {

/* The first failed EnvSetString since the last reset, described: a
 * caller that ignores the status (the settings dialog does) asks here. */
std::mutex gFailureMutex;
Status gFailure = 0;
std::string gFailureReason;

void RecordFailure(Status status, const char *name) {
    std::lock_guard<std::mutex> lock(gFailureMutex);
    if (gFailure != 0) return;
    char text[512];
    HostStatusDescribe(status, text, sizeof text);
    gFailure = status;
    try {
        gFailureReason = std::string(name != nullptr ? name : "(no name)") + ": " + text;
    } catch (...) {
        gFailureReason.clear();
    }
}

Status SetString(const char *name, const char *value) {
    if (!ValidName(name)) return ERR_SETTING_NAME;
    if (value == nullptr) return ERR_BAD_ARGUMENT;
    if (HasLineBreak(value)) {
        HostStatusSetDetail(ERR_SETTING_VALUE, name);
        return ERR_SETTING_VALUE;
    }
    std::string path = hostsettings::SettingsPath();
    if (path.empty()) {
        HostStatusSetDetail(ERR_SETTINGS_WRITE, "no settings path: HOME is not set");
        return ERR_SETTINGS_WRITE;
    }
    try {
        std::string target = ResolveTarget(path);
        struct stat before {};
        if (::stat(target.c_str(), &before) == 0) {
            if (Status s = CheckRegular(before, target, ERR_SETTINGS_WRITE)) return s;
        }
        std::string content;
        bool exists;
        if (Status s = ReadSettings(target, content, exists)) return s;
        mode_t mode = 0600;
        struct stat info {};
        if (exists && ::stat(target.c_str(), &info) == 0) mode = info.st_mode & 07777;
        return ReplaceFile(target, Rewrite(content, name, value), mode);
    } catch (...) {
        return ERR_MEMORY;
    }
}

} // namespace

extern "C" Status EnvSetString(const char *name, const char *value) {
    Status s = HostFaultPoint("EnvSetString", ERR_SETTINGS_WRITE);
    if (s == 0) s = SetString(name, value);
    if (s != 0) RecordFailure(s, name);
    return s;
}

extern "C" Status HostSettingsWriteFailure(char *reason, uint32_t size) {
    std::lock_guard<std::mutex> lock(gFailureMutex);
    if (reason != nullptr && size > 0) {
        size_t n = std::min<size_t>(gFailureReason.size(), size - 1);
        std::memcpy(reason, gFailureReason.data(), n);
        reason[n] = '\0';
    }
    return gFailure;
}

extern "C" void HostSettingsWriteFailureReset(void) {
    std::lock_guard<std::mutex> lock(gFailureMutex);
    gFailure = 0;
    gFailureReason.clear();
}
