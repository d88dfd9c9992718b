/*
 * open_files.cpp - files opened for reading, by 32-bit handle.
 *
 * A handle is (generation << 16) | (slot + 1), so a handle kept after
 * FileClose is refused with ERR_BAD_FILE rather than reaching a file
 * opened later. FileRead delivers exactly the bytes asked for or says why
 * not: the end of the file came first (ERR_FILE_EOF) or the system failed
 * to read (ERR_FILE_READ). Every failure records the file's path as the
 * status detail.
 *
 * A file that is not a regular one (a pipe, a FIFO, standard input, a
 * terminal or another character device) has no size to read up to: its
 * whole content is first copied into an unnamed temporary file, which is
 * then read like any other. The copy stops at 4 GiB (ERR_FILE_TOO_LARGE)
 * and when a signal (Ctrl-C) interrupts it (ERR_INTERRUPTED).
 *
 * Readers ask for small pieces (the import's reader a line buffer's worth
 * at a time): a file is read from the system 64 KiB at a time and the
 * pieces are handed out of that block, one system call where there would
 * be forty.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "files/file_errors.h"
#include "host/hcore.h"
#include "hostapi/platform.h"

namespace {

constexpr uint32_t kMaxFiles = 0xFFFF;
constexpr uint32_t kReadAhead = 64 * 1024;

struct OpenFile {
    int fd = -1;
    uint16_t generation = 1;
    std::string path;
    /* Bytes read from fd and not yet handed out: ahead[aheadAt, aheadEnd);
     * the block is had at the first read. */
    std::unique_ptr<char[]> ahead;
    uint32_t aheadAt = 0, aheadEnd = 0;
};

std::mutex gMutex;
std::vector<OpenFile> gFiles;

FileHandle MakeHandle(uint32_t slot, uint16_t generation) {
    return (static_cast<uint32_t>(generation) << 16) | (slot + 1);
}

/* The open file that handle names, or null (caller holds gMutex). */
OpenFile *Find(FileHandle file) {
    uint32_t index = file & 0xFFFF;
    if (index == 0 || index > gFiles.size()) return nullptr;
    OpenFile &entry = gFiles[index - 1];
    if (entry.fd < 0 || entry.generation != (file >> 16)) return nullptr;
    return &entry;
}

/* Stores fd under a new handle; kMaxFiles when the table is full. */
uint32_t Store(int fd, const char *path) {
    uint32_t index = 0;
    while (index < gFiles.size() && gFiles[index].fd >= 0) index++;
    if (index == gFiles.size()) {
        if (gFiles.size() >= kMaxFiles) return kMaxFiles;
        gFiles.emplace_back();
    }
    gFiles[index].fd = fd;
    gFiles[index].path = path;
    return index;
}

/* The descriptor and path of an open file, copied out under the lock. */
bool Lookup(FileHandle file, int &fd, std::string &path) {
    std::lock_guard<std::mutex> lock(gMutex);
    OpenFile *entry = Find(file);
    if (entry == nullptr) return false;
    fd = entry->fd;
    path = entry->path;
    return true;
}

constexpr unsigned long long kMaxFileSize = 0xFFFFFFFFull;

/* An unnamed file in $TMPDIR (else /tmp), open for reading and writing;
 * -1 with errno on failure. */
int OpenSpoolFile() {
    const char *tmp = std::getenv("TMPDIR");
    std::string dir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
    std::string name = dir + "/tabimport-spool-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(name.c_str());
    return fd;
}

/* Copies everything that source delivers into a new unnamed file and
 * returns it positioned at its start (source is closed either way). */
Status Spool(int source, const char *path, int *spooled) {
    *spooled = -1;
    int fd = OpenSpoolFile();
    if (fd < 0) {
        int error = errno;
        ::close(source);
        return hostfiles::Fail(ERR_FILE_READ, path, error);
    }
    static_assert(sizeof(off_t) >= 8, "64-bit file offsets");
    char chunk[65536];
    unsigned long long total = 0;
    Status status = NOERROR;
    for (;;) {
        /* Ctrl-C must end an endless input: the flag is looked at between
         * reads, and a wait for input gives up every 200 ms to look again,
         * so a signal that lands outside the read is not lost. */
        if (HostInterrupted()) {
            status = ERR_INTERRUPTED;
            break;
        }
        struct pollfd waiting = {source, POLLIN, 0};
        int ready = ::poll(&waiting, 1, 200);
        if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
        ssize_t n = ready < 0 ? -1 : ::read(source, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            status = hostfiles::Fail(ERR_FILE_READ, path, errno);
            break;
        }
        if (n == 0) break;
        total += static_cast<unsigned long long>(n);
        if (total > kMaxFileSize) {
            status = hostfiles::Fail(ERR_FILE_TOO_LARGE, path, 0);
            break;
        }
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(fd, chunk + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                status = hostfiles::Fail(ERR_FILE_READ, path, w < 0 ? errno : ENOSPC);
                break;
            }
            done += w;
        }
        if (status != NOERROR) break;
    }
    ::close(source);
    if (status == NOERROR && ::lseek(fd, 0, SEEK_SET) != 0)
        status = hostfiles::Fail(ERR_FILE_READ, path, errno);
    if (status != NOERROR) {
        ::close(fd);
        return status;
    }
    *spooled = fd;
    return NOERROR;
}

} // namespace

extern "C" Status FileOpen(const char *path, FileHandle *file) {
    if (file != nullptr) *file = 0;
    if (Status s = HostFaultPoint("FileOpen", ERR_FILE_OPEN)) return s;
    if (path == nullptr || file == nullptr) return ERR_BAD_ARGUMENT;
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        int error = errno;
        return hostfiles::Fail(hostfiles::StatusFromOpenErrno(error), path, error);
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        int error = S_ISDIR(info.st_mode) ? EISDIR : errno;
        ::close(fd);
        return hostfiles::Fail(hostfiles::StatusFromOpenErrno(error), path, error);
    }
    if (!S_ISREG(info.st_mode)) {
        if (Status s = Spool(fd, path, &fd)) return s;
    }
    std::lock_guard<std::mutex> lock(gMutex);
    uint32_t index;
    try {
        index = Store(fd, path);
    } catch (...) {
        index = kMaxFiles;
    }
    if (index == kMaxFiles) {
        ::close(fd);
        return hostfiles::Fail(ERR_TOO_MANY_FILES, path, 0);
    }
    *file = MakeHandle(index, gFiles[index].generation);
    return NOERROR;
}

extern "C" Status FileClose(FileHandle file) {
    if (Status s = HostFaultPoint("FileClose", ERR_BAD_FILE)) return s;
    std::lock_guard<std::mutex> lock(gMutex);
    OpenFile *entry = Find(file);
    if (entry == nullptr) return ERR_BAD_FILE;
    ::close(entry->fd);
    entry->fd = -1;
    entry->path.clear();
    entry->ahead.reset();
    entry->aheadAt = entry->aheadEnd = 0;
    entry->generation = static_cast<uint16_t>(entry->generation + 1 == 0 ? 1 : entry->generation + 1);
    return NOERROR;
}

extern "C" Status FileGetSize(FileHandle file, uint32_t *size) {
    if (size != nullptr) *size = 0;
    if (Status s = HostFaultPoint("FileGetSize", ERR_FILE_READ)) return s;
    if (size == nullptr) return ERR_BAD_ARGUMENT;
    int fd;
    std::string path;
    if (!Lookup(file, fd, path)) return ERR_BAD_FILE;
    struct stat info {};
    if (::fstat(fd, &info) != 0) return hostfiles::Fail(ERR_FILE_READ, path.c_str(), errno);
    /* A size that a 32-bit count cannot hold is refused, never cut short. */
    if (static_cast<unsigned long long>(info.st_size) > 0xFFFFFFFFull)
        return hostfiles::Fail(ERR_FILE_TOO_LARGE, path.c_str(), 0);
    *size = static_cast<uint32_t>(info.st_size);
    return NOERROR;
}

namespace {

/* Reads up to count bytes of entry's file into out, through the read-ahead
 * block when there is one and count is smaller than it: the bytes read,
 * 0 at the end of the file, -1 with errno on failure. */
ssize_t ReadSome(OpenFile &entry, char *out, uint32_t count) {
    if (entry.aheadAt == entry.aheadEnd) {
        if (count < kReadAhead && entry.ahead == nullptr)
            entry.ahead.reset(new (std::nothrow) char[kReadAhead]);
        if (count >= kReadAhead || entry.ahead == nullptr) return ::read(entry.fd, out, count);
        ssize_t n = ::read(entry.fd, entry.ahead.get(), kReadAhead);
        if (n <= 0) return n;
        entry.aheadAt = 0;
        entry.aheadEnd = static_cast<uint32_t>(n);
    }
    uint32_t n = entry.aheadEnd - entry.aheadAt;
    if (n > count) n = count;
    std::memcpy(out, entry.ahead.get() + entry.aheadAt, n);
    entry.aheadAt += n;
    return static_cast<ssize_t>(n);
}

} // namespace

extern "C" Status FileRead(FileHandle file, void *buffer, uint32_t count) {
    if (Status s = HostFaultPoint("FileRead", ERR_FILE_READ)) return s;
    std::lock_guard<std::mutex> lock(gMutex);
    OpenFile *entry = Find(file);
    if (entry == nullptr) return ERR_BAD_FILE;
    if (count == 0) return NOERROR;
    if (buffer == nullptr) return ERR_BAD_ARGUMENT;
    auto *out = static_cast<char *>(buffer);
    uint32_t done = 0;
    while (done < count) {
        ssize_t n = ReadSome(*entry, out + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return hostfiles::Fail(ERR_FILE_READ, entry->path.c_str(), errno);
        if (n == 0) return hostfiles::Fail(ERR_FILE_EOF, entry->path.c_str(), 0);
        done += static_cast<uint32_t>(n);
    }
    return NOERROR;
}
