/*
 * files_test.cpp - opening, sizing and reading files, the statuses and
 * details of failures, and the two path helpers.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/hcore.h"
#include "hostapi/platform.h"
#include "support/test_files.h"

namespace {

std::string Describe(Status status) {
    char text[4096];
    HostStatusDescribe(status, text, sizeof text);
    return text;
}

} // namespace

TEST(Files, ReadDeliversExactlyTheCountOrSaysTheFileEnded) {
    testsupport::TempDir dir;
    std::string path = dir.write("short.txt", "abcdef");
    FileHandle file = 0;
    ASSERT_EQ(FileOpen(path.c_str(), &file), NOERROR);
    uint32_t size = 0;
    ASSERT_EQ(FileGetSize(file, &size), NOERROR);
    EXPECT_EQ(size, 6u);

    char buffer[16] = {};
    ASSERT_EQ(FileRead(file, buffer, 4), NOERROR);
    EXPECT_EQ(std::string(buffer, 4), "abcd");
    EXPECT_EQ(FileRead(file, buffer, 0), NOERROR);
    HostStatusClearDetail();
    EXPECT_EQ(FileRead(file, buffer, 8), ERR_FILE_EOF) << "only 2 of 8 bytes are left";
    EXPECT_NE(Describe(ERR_FILE_EOF).find(path), std::string::npos) << Describe(ERR_FILE_EOF);
    EXPECT_EQ(FileRead(file, nullptr, 1), ERR_BAD_ARGUMENT);
    ASSERT_EQ(FileClose(file), NOERROR);

    // The handle is dead after the close.
    EXPECT_EQ(FileRead(file, buffer, 1), ERR_BAD_FILE);
    EXPECT_EQ(FileGetSize(file, &size), ERR_BAD_FILE);
    EXPECT_EQ(FileClose(file), ERR_BAD_FILE);
    EXPECT_EQ(FileClose(0), ERR_BAD_FILE);
}

/* Reads of every size, from one byte to more than the host reads from the
 * system at a time, in turn over a file several such blocks long, give
 * the file's bytes in order; two files read in turn keep apart; the read
 * that passes the end says so. */
TEST(Files, PiecesOfAnySizeGiveTheFileInOrder) {
    std::string content;
    for (uint32_t i = 0; i < 300000; ++i) content += static_cast<char>('a' + (i * 7 + i / 251) % 26);
    testsupport::TempDir dir;
    std::string path = dir.write("long.txt", content);
    std::string other = dir.write("other.txt", std::string(70000, 'z'));
    FileHandle file = 0, second = 0;
    ASSERT_EQ(FileOpen(path.c_str(), &file), NOERROR);
    ASSERT_EQ(FileOpen(other.c_str(), &second), NOERROR);
    const uint32_t sizes[] = {1, 7, 1536, 65535, 65536, 65537, 3, 131072, 1536};
    std::vector<char> buffer(131072);
    size_t at = 0;
    for (size_t k = 0; at < content.size(); ++k) {
        uint32_t n = sizes[k % (sizeof sizes / sizeof sizes[0])];
        if (at + n > content.size()) n = static_cast<uint32_t>(content.size() - at);
        ASSERT_EQ(FileRead(file, buffer.data(), n), NOERROR) << "at " << at << ", " << n << " bytes";
        ASSERT_EQ(std::string(buffer.data(), n), content.substr(at, n))
            << "at " << at << ", " << n << " bytes";
        at += n;
        char z = 0;
        ASSERT_EQ(FileRead(second, &z, 1), NOERROR);
        EXPECT_EQ(z, 'z');
    }
    EXPECT_EQ(FileRead(file, buffer.data(), 1), ERR_FILE_EOF);
    ASSERT_EQ(FileClose(file), NOERROR);
    ASSERT_EQ(FileClose(second), NOERROR);
}

TEST(Files, OpenFailuresSayWhatHappenedAndWhere) {
    testsupport::TempDir dir;
    std::string plain = dir.write("plain.txt", "x");
    std::string locked = dir.write("locked.txt", "secret");
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    bool root = geteuid() == 0; // root reads every file: no permission case then

    struct Case {
        std::string path;
        Status expected;
        bool skip;
    } cases[] = {
        {dir.file("missing.txt"), ERR_FILE_NOT_FOUND, false},
        {plain + "/below", ERR_FILE_NOT_FOUND, false}, // a file used as a directory
        {dir.path(), ERR_FILE_IS_DIR, false},
        {locked, ERR_FILE_ACCESS, root},
        {std::string(5000, 'a'), ERR_PATH_TOO_LONG, false},
    };
    for (const Case &c : cases) {
        if (c.skip) continue;
        HostStatusClearDetail();
        FileHandle file = 123;
        EXPECT_EQ(FileOpen(c.path.c_str(), &file), c.expected) << c.path.substr(0, 80);
        EXPECT_EQ(file, 0u);
        EXPECT_NE(Describe(c.expected).find(c.path.substr(0, 200)), std::string::npos)
            << Describe(c.expected).substr(0, 200);
    }
    EXPECT_EQ(FileOpen(nullptr, nullptr), ERR_BAD_ARGUMENT);
}

/* A relative name comes back after the current directory: a full path,
 * which names the same file from any other directory. */
/* A pipe's input is copied to its end before it is read; a request to
 * stop ends the copy even when it came outside a wait for input (the
 * signal's handler only raises the flag), and the writer still writes. */
TEST(Files, TheCopyOfAPipeEndsWhenTheUserAsksToStop) {
    testsupport::TempDir dir;
    std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The writer learns of the closed pipe from write's EPIPE, not from SIGPIPE.
    void (*previous)(int) = ::signal(SIGPIPE, SIG_IGN);
    std::thread writer([&] {
        int fd = ::open(fifo.c_str(), O_WRONLY);
        if (fd < 0) return;
        for (int i = 0; i < 200 && ::write(fd, "x\n", 2) == 2; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ::close(fd);
    });
    HostInterruptRaise();
    FileHandle file = 0;
    EXPECT_EQ(FileOpen(fifo.c_str(), &file), ERR_INTERRUPTED);
    HostInterruptClear();
    writer.join();
    if (file != 0) FileClose(file);

    // Without the request the whole input is read.
    std::thread again([&] {
        int fd = ::open(fifo.c_str(), O_WRONLY);
        if (fd < 0) return;
        EXPECT_EQ(::write(fd, "ab\n", 3), 3);
        ::close(fd);
    });
    ASSERT_EQ(FileOpen(fifo.c_str(), &file), NOERROR);
    again.join();
    uint32_t size = 0;
    EXPECT_EQ(FileGetSize(file, &size), NOERROR);
    EXPECT_EQ(size, 3u);
    FileClose(file);
    ::signal(SIGPIPE, previous);
}

TEST(Paths, DefaultExtensionOnlyWhenTheFileNameHasNone) {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    std::string here = std::string(cwd) + (std::string(cwd) == "/" ? "" : "/");
    struct Case {
        const char *name;
        std::string expected;
    } cases[] = {
        {"sales", here + "sales.col"},
        {"sales.txt", here + "sales.txt"},
        {"sales.", here + "sales."},
        {"dir.v2/sales", here + "dir.v2/sales.col"}, // a dot in a directory does not count
        {"dir.v2/sales.fmt", here + "dir.v2/sales.fmt"},
        {"/abs/path/sales", "/abs/path/sales.col"},
        {".hidden", here + ".hidden.col"},
        {"./sales", here + "sales.col"},
        {".//sub/sales", here + "sub/sales.col"},
        {"dir/", here + "dir/"},
        {"..", here + ".."},
        {"", ""},
        {"r\xC3\xA9sum\xC3\xA9", here + "r\xC3\xA9sum\xC3\xA9.col"},
    };
    for (const Case &c : cases) {
        char path[4096 + 64];
        EXPECT_EQ(PathSetDefaultExtension(c.name, ".col", path, sizeof path), NOERROR) << c.name;
        EXPECT_EQ(std::string(path), c.expected) << c.name;
    }
    // Name and path in one buffer.
    char same[4096 + 64] = "sales";
    EXPECT_EQ(PathSetDefaultExtension(same, ".col", same, sizeof same), NOERROR);
    EXPECT_EQ(std::string(same), here + "sales.col");
}

TEST(Paths, AResultThatDoesNotFitIsRefusedAndLeavesAnEmptyPath) {
    struct Case {
        const char *name;
        uint32_t size;
        Status expected;
        const char *path;
    } cases[] = {
        {"/abc", 9, NOERROR, "/abc.col"}, // 8 bytes and the terminator
        {"/abc", 8, ERR_PATH_TOO_LONG, ""},     {"/abc.txt", 9, NOERROR, "/abc.txt"},
        {"/abc.txt", 8, ERR_PATH_TOO_LONG, ""}, {"/a", 2, ERR_PATH_TOO_LONG, ""},
    };
    for (const Case &c : cases) {
        char path[16];
        std::memset(path, 'Z', sizeof path);
        EXPECT_EQ(PathSetDefaultExtension(c.name, ".col", path, c.size), c.expected)
            << c.name << " in " << c.size;
        EXPECT_STREQ(path, c.path);
        for (uint32_t i = c.size; i < sizeof path; i++) ASSERT_EQ(path[i], 'Z');
    }
    char path[4] = "xyz";
    EXPECT_EQ(PathSetDefaultExtension("a", ".col", path, 0), ERR_BAD_ARGUMENT);
    EXPECT_STREQ(path, "xyz") << "size 0 writes nothing";

    // A 4608-byte multi-byte path never reaches past a path buffer.
    std::string longName;
    while (longName.size() < 4600) longName += "\xE2\x82\xAC";
    char small[HOST_PATH_BUFFER_SIZE + 8];
    std::memset(small, 'Z', sizeof small);
    EXPECT_EQ(PathSetDefaultExtension(longName.c_str(), ".col", small, HOST_PATH_BUFFER_SIZE),
              ERR_PATH_TOO_LONG);
    EXPECT_EQ(small[0], '\0');
    for (size_t i = HOST_PATH_BUFFER_SIZE; i < sizeof small; i++) ASSERT_EQ(small[i], 'Z');
}

TEST(Paths, FileNameOffset) {
    struct Case {
        const char *path;
        uint16_t offset;
    } cases[] = {
        {"a/b/c.txt", 4}, {"c.txt", 0}, {"/x", 1}, {"dir/", 4}, {"", 0},
    };
    for (const Case &c : cases) {
        uint16_t offset = 99;
        EXPECT_EQ(PathFileNameOffset(c.path, &offset), NOERROR);
        EXPECT_EQ(offset, c.offset) << c.path;
    }
    EXPECT_EQ(PathFileNameOffset(nullptr, nullptr), ERR_BAD_ARGUMENT);
}
