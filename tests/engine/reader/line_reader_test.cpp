/*
 * line_reader_test.cpp - reading a file line by line: line ends, cut
 * lines, characters split by the chunk boundary, the end of the input,
 * progress positions and failing reads.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/line_reader.h"
#include "support/module_state_access.h"
#include "hostapi/dialogs.h"
#include "hostapi/platform.h"
#include "support/test_files.h"

namespace {
std::vector<uint32_t> gPositions;
}

/* Records every bar position the reader sets, then lets the host's own
 * service do its work. */
extern "C" Status UIXProgressSetBarPos(ProgressHandle progress, uint32_t position) {
    using Proc = Status (*)(ProgressHandle, uint32_t);
    static Proc real = reinterpret_cast<Proc>(dlsym(RTLD_NEXT, "UIXProgressSetBarPos"));
    gPositions.push_back(position);
    return real(progress, position);
}

namespace {

struct Line {
    std::string text; /* the line's bytes, length included */
    uint32_t endOfInput;
    bool operator==(const Line &o) const { return text == o.text && endOfInput == o.endOfInput; }
};

std::ostream &operator<<(std::ostream &out, const Line &line) {
    return out << "[" << line.text.size() << " bytes: \"" << line.text.substr(0, 20) << "\" end "
               << line.endOfInput << "]";
}

class LineReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        HostFaultClear();
        HostProgressConfigure(nullptr, 1);
        ResetModule();
        currentJob = &importJob;
        importJob.progress = UIXProgressBegin(1);
        gPositions.clear();
    }
    void TearDown() override {
        UIXProgressEnd(importJob.progress);
        if (file_ != 0) FileClose(file_);
        HostFaultClear();
        HostSetImportEncoding("UTF-8");
        ResetModule();
    }

    void Open(const std::string &bytes, bool withProgress = true) {
        std::string path = dir_.write("input.txt", bytes);
        ASSERT_EQ(FileOpen(path.c_str(), &file_), 0);
        reader_ = LineReader{};
        reader_.file = file_;
        ASSERT_EQ(FileGetSize(file_, &reader_.remaining), 0);
        reader_.totalSize = withProgress ? reader_.remaining : 0;
        reader_.available = 0;
        reader_.progress = importJob.progress;
    }

    using Reader = Status (*)(LineReader *, char *, uint16_t *, uint32_t *, CharsetHandle);

    /* Reads until the end of the input is reported (at most limit calls). */
    std::vector<Line> ReadAll(CharsetHandle charset, int limit = 100, Reader read = ReadLine) {
        std::vector<Line> lines;
        for (int i = 0; i < limit; ++i) {
            std::vector<char> out(LINE_BUFFER_SIZE, 'Z');
            uint16_t length = 0xFFFF;
            uint32_t end = 7;
            Status status = read(&reader_, out.data(), &length, &end, charset);
            EXPECT_EQ(status, 0);
            EXPECT_LE(length, LINE_MAX_LENGTH);
            EXPECT_EQ(out[length], 0); /* terminated right after the line */
            std::string text(out.data(), length);
            /* lineSingles: every byte below 0x80, none 0x0F, no form feed. */
            bool plain = true;
            for (char c : text) plain = plain && (unsigned char)c < 0x80 && c != 0x0f && c != 0x0c;
            EXPECT_EQ(reader_.lineSingles, plain ? 1 : 0) << text.substr(0, 20);
            lines.push_back({text, end});
            if (end != 0 || status != 0) break;
        }
        return lines;
    }

    testsupport::TempDir dir_;
    FileHandle file_ = 0;
    LineReader reader_{};
};

struct ReaderCase {
    const char *title;
    std::string bytes;
    std::vector<Line> lines;
};

TEST_F(LineReaderTest, LineEndsAndLongLines) {
    const std::string x2000(2000, 'x');
    const std::vector<ReaderCase> cases = {
        {"LF ends", "AB\nCD\n", {{"AB", 0}, {"CD", 0}, {"", 1}}},
        {"CR LF is two line ends", "AB\r\nCD\r\n", {{"AB", 0}, {"", 0}, {"CD", 0}, {"", 1}}},
        {"lone CR", "A\rB", {{"A", 0}, {"B", 0}, {"", 1}}},
        {"LF CR is two line ends", "A\n\rB\n", {{"A", 0}, {"", 0}, {"B", 0}, {"", 1}}},
        {"no line end at the end", "AB", {{"AB", 0}, {"", 1}}},
        {"an empty file", "", {{"", 1}}},
        {"0x1A ends a line, not the input",
         "AB\x1A"
         "CD\n",
         {{"AB", 0}, {"CD", 0}, {"", 1}}},
        {"a zero byte after a line end is consumed with it",
         std::string("AB\n\0CD\n", 7),
         {{"AB", 0}, {"CD", 0}, {"", 1}}},
        {"a zero byte inside a line is delivered",
         std::string("A\0B\n", 4),
         {{std::string("A\0B", 3), 0}, {"", 1}}},
        {"2000 bytes: cut at 1534",
         x2000 + "\n",
         {{std::string(1534, 'x'), 0}, {std::string(466, 'x'), 0}, {"", 1}}},
        {"1533 bytes and LF", std::string(1533, 'x') + "\n", {{std::string(1533, 'x'), 0}, {"", 1}}},
        {"1534 bytes and LF: the LF is read on its own",
         std::string(1534, 'x') + "\n",
         {{std::string(1534, 'x'), 0}, {"", 1}}},
        {"a two-byte character split by the chunk boundary",
         std::string(1000, 'a') + "\n" + std::string(534, 'b') +
             "\xC3\xA9"
             "c\n",
         {{std::string(1000, 'a'), 0},
          {std::string(534, 'b') + "\xC3\xA9"
                                   "c",
           0},
          {"", 1}}},
        {"a four-byte character across the boundary",
         std::string(1000, 'a') + "\n" + std::string(533, 'b') + "\xF0\x9F\x98\x80\n",
         {{std::string(1000, 'a'), 0}, {std::string(533, 'b') + "\xF0\x9F\x98\x80", 0}, {"", 1}}},
        {"a character that does not fit stays for the next line",
         std::string(1533, 'x') + "\xC3\xA9\n",
         {{std::string(1533, 'x'), 0}, {"\xC3\xA9", 0}, {"", 1}}},
        {"a split character is measured whole before it is placed",
         "a\n" + std::string(1533, 'b') + "\xC3\xA9\n",
         {{"a", 0}, {std::string(1533, 'b'), 0}, {"\xC3\xA9", 0}, {"", 1}}},
    };
    for (const ReaderCase &c : cases) {
        SCOPED_TRACE(c.title);
        Open(c.bytes);
        HostFaultSet("FileRead", 0, 0, 0);
        EXPECT_EQ(ReadAll(CharsetGetNative()), c.lines);
        if (c.bytes.empty()) {
            EXPECT_EQ(HostFaultCalls("FileRead"), 0u);
        }
        /* Once exhausted, the reader keeps reporting the end. */
        EXPECT_EQ(ReadAll(CharsetGetNative(), 1), (std::vector<Line>{{"", 1}}));
        FileClose(file_);
        file_ = 0;
        HostFaultClear();
    }
}

TEST_F(LineReaderTest, DoubleByteCharacterSplitByChunkWithImportTable) {
    ASSERT_EQ(HostSetImportEncoding("Shift_JIS"), 0);
    CharsetHandle table = nullptr;
    ASSERT_EQ(CharsetGetImportTable(0xFFFF, &table), 0);
    ASSERT_NE(table, nullptr);
    /* Hiragana A, two bytes in Shift_JIS, with its lead byte as the last
     * byte of the first chunk. In the first file it fits its line and is
     * delivered whole; in the second it no longer fits (1533 + 2 bytes)
     * and starts the next line whole, which only a reader that knows its
     * full size can do. */
    const std::string hiragana = "\x82\xA0";
    const std::vector<ReaderCase> cases = {
        {"fits its line",
         std::string(1000, 'a') + "\n" + std::string(534, 'b') + hiragana + "c\n",
         {{std::string(1000, 'a'), 0}, {std::string(534, 'b') + hiragana + "c", 0}, {"", 1}}},
        {"does not fit its line",
         "a\n" + std::string(1533, 'b') + hiragana + "\n",
         {{"a", 0}, {std::string(1533, 'b'), 0}, {hiragana, 0}, {"", 1}}},
    };
    for (const ReaderCase &c : cases) {
        SCOPED_TRACE(c.title);
        Open(c.bytes);
        EXPECT_EQ(ReadAll(table), c.lines);
        FileClose(file_);
        file_ = 0;
    }
    CharsetReleaseTable(table);
}

TEST_F(LineReaderTest, ProgressFollowsTheShareConsumed) {
    std::string bytes;
    for (int i = 0; i < 10; ++i) bytes += std::string(99, static_cast<char>('a' + i)) + "\n";
    Open(bytes);
    std::vector<Line> lines = ReadAll(CharsetGetNative());
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(gPositions, (std::vector<uint32_t>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
}

TEST_F(LineReaderTest, NoProgressWithoutTotalSize) {
    Open("AB\nCD\n", false);
    EXPECT_EQ(ReadAll(CharsetGetNative()).size(), 3u);
    EXPECT_TRUE(gPositions.empty());
}

TEST_F(LineReaderTest, ProgressFailureIsTheReadersStatus) {
    Open("AB\nCD\n");
    HostFaultSet("UIXProgressSetBarPos", 1, ERR_INTERRUPTED, 0);
    char out[LINE_BUFFER_SIZE];
    uint16_t length = 0;
    uint32_t end = 0;
    EXPECT_EQ(ReadLine(&reader_, out, &length, &end, CharsetGetNative()), ERR_INTERRUPTED);
    EXPECT_EQ(std::string(out, length), "AB");
    EXPECT_EQ(end, 0u);
}

TEST_F(LineReaderTest, FailingReadDeliversTheLineSoFar) {
    /* The second chunk cannot be read: the line begun in the first one
     * is delivered as far as it goes, with the read's status and no bar
     * movement. */
    Open("AB\n" + std::string(3000, 'y') + "\n");
    HostFaultSet("FileRead", 2, ERR_FILE_READ, 0);
    std::vector<char> out(LINE_BUFFER_SIZE);
    uint16_t length = 0;
    uint32_t end = 0;
    ASSERT_EQ(ReadLine(&reader_, out.data(), &length, &end, CharsetGetNative()), 0);
    EXPECT_EQ(std::string(out.data(), length), "AB");
    gPositions.clear();
    EXPECT_EQ(ReadLine(&reader_, out.data(), &length, &end, CharsetGetNative()), ERR_FILE_READ);
    EXPECT_EQ(end, 0u);
    EXPECT_EQ(out[length], 0);
    EXPECT_GT(length, 0);
    EXPECT_LE(length, 1536 - 3);
    EXPECT_EQ(std::string(out.data(), length), std::string(length, 'y'));
    EXPECT_TRUE(gPositions.empty());
}

/* The reader's single-byte fast path against its general path, on the
 * same files in the native set, the UTF-8 import table and a double-byte
 * table: ASCII, multi-byte characters, malformed bytes, tabs, every line
 * end, zero bytes, lines at the length limit and characters across the
 * chunk boundary. */
TEST_F(LineReaderTest, FastPathReadsWhatTheGeneralPathReads) {
    using namespace std::string_literals;
    /* A std::string literal: the zero byte and what follows it are part
     * of the text. */
    const std::string mixed =
        "plain\tASCII\nZ\xc3\xbcrich \xe6\x97\xa5\xf0\x9f\x98\x80\r\nbad \xff\xfe\xe3\x81 cut\n"
        "page\x0f\x2c"
        "break\x1a"
        "after\n\0zero\n\x82\xa0sjis\x82\n"s;
    std::vector<std::string> files = {mixed, std::string(1534, 'x') + "\n" + std::string(1535, 'y') + "\n",
                                      std::string(1536, 'z'), std::string(3000, 'w') + "\r"};
    for (size_t lead = 1530; lead <= 1537; ++lead) {
        files.push_back(std::string(lead, 'a') + "\xe6\x97\xa5\xc3\xa9\n" + mixed);
        files.push_back("b\n" + std::string(lead, 'a') + "\x82\xa0" + "\xf0\x9f\x98\x80" + "\n");
    }
    files.push_back(mixed.substr(0, mixed.size() - 2) +
                    "\xe6\x97"); /* a character cut by the end of the file */
    /* Each byte the eight-byte test must stop at, and control bytes it
     * passes, at every offset of the first two words of a line: one file
     * of lines per byte. */
    for (const std::string &mark : {"\x0f"s, "\x0f\x2c"s, "\n"s, "\r"s, "\r\n"s, "\x1a"s, "\0"s, "\xc3\xa9"s,
                                    "\x80"s, "\t"s, "\x1b"s, "\x0c"s}) {
        std::string file;
        for (size_t k = 0; k <= 9; ++k) file += std::string(k, 'q') + mark + "rstuvwxyz 0123456\n";
        files.push_back(file);
    }
    for (const char *encoding : {"", "UTF-8", "Shift_JIS"}) {
        SCOPED_TRACE(encoding[0] ? encoding : "native");
        CharsetHandle set = CharsetGetNative();
        if (encoding[0]) {
            ASSERT_EQ(HostSetImportEncoding(encoding), 0);
            ASSERT_EQ(CharsetGetImportTable(0xFFFF, &set), 0);
        }
        for (size_t i = 0; i < files.size(); ++i) {
            SCOPED_TRACE(i);
            Open(files[i]);
            std::vector<Line> fast = ReadAll(set, 1000);
            FileClose(file_);
            Open(files[i]);
            std::vector<Line> general = ReadAll(set, 1000, ReadLineStepwise);
            FileClose(file_);
            file_ = 0;
            EXPECT_EQ(fast, general);
        }
        if (encoding[0]) CharsetReleaseTable(set);
    }
}

} // namespace
