/*
 * progress_test.cpp - the progress line on a pseudo-terminal: it appears
 * with bar, percent and texts, is throttled, fits the terminal width at
 * character boundaries, and is cleared at the end; silence on a stream
 * that is no terminal or when quiet; interrupts and bad handles.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "hostapi/dialogs.h"
#include "hostapi/platform.h"

namespace {

/* A pseudo-terminal whose slave side is the progress stream. */
class PseudoTerminal {
public:
    // Opens the pair with the given width and 24 rows. If openpty fails, stream() stays null,
    // which tests that draw check before they go on.
    explicit PseudoTerminal(unsigned short columns) {
        struct winsize size {};
        size.ws_col = columns;
        size.ws_row = 24;
        if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) return;
        // Without this, Drain would wait forever for more output once it had read what was there,
        // because the slave side is still open.
        fcntl(master_, F_SETFL, O_NONBLOCK);
        stream_ = fdopen(slave_, "w");
    }
    // Closing the stream also closes the slave descriptor it was opened on, so just the master is
    // closed separately.
    ~PseudoTerminal() {
        if (stream_ != nullptr) std::fclose(stream_);
        if (master_ >= 0) close(master_);
    }
    FILE *stream() const { return stream_; }
    /* Everything written so far. */
    std::string Drain() {
        std::string out;
        char buffer[4096];
        // Ends when read returns -1 because nothing is waiting, or 0. What was read is gone from
        // the terminal, so a second call returns just the output written since the first.
        for (ssize_t n; (n = read(master_, buffer, sizeof buffer)) > 0;)
            out.append(buffer, static_cast<size_t>(n));
        return out;
    }

private:
    int master_ = -1, slave_ = -1;
    FILE *stream_ = nullptr;
};

// Counts the places where the text occurs; the search resumes one character further on, so
// overlapping matches count too.
size_t Count(const std::string &text, const std::string &what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

class Progress : public ::testing::Test {
protected:
    // The stream and the interrupt are process-wide. A terminal local to a test body is already
    // closed when this runs, so the stream must be dropped before another test could draw on it.
    void TearDown() override {
        HostProgressConfigure(nullptr, 0);
        HostProgressResetInterrupt();
    }
};

TEST_F(Progress, TheLineAppearsIsThrottledAndIsCleared) {
    PseudoTerminal terminal(100);
    ASSERT_NE(terminal.stream(), nullptr);
    HostProgressConfigure(terminal.stream(), 0);
    ProgressHandle progress = UIXProgressBegin(1);
    ASSERT_NE(progress, 0u);
    ASSERT_EQ(UIXProgressSetBarRange(progress, 1000000), NOERROR);
    ASSERT_EQ(UIXProgressSetText(progress, "Importing", "orders.txt"), NOERROR);
    // A million and one positions pass through 101 different percentages, 0 to 100, which is where
    // the bounds of 100 and 110 carriage returns below come from.
    for (uint32_t i = 0; i <= 1000000; ++i) ASSERT_EQ(UIXProgressSetBarPos(progress, i), NOERROR);
    std::string shown = terminal.Drain();
    EXPECT_NE(shown.find("100%  Importing  orders.txt"), std::string::npos);
    EXPECT_NE(shown.find(" 50%"), std::string::npos);
    /* one redraw per percent, and a few for the texts: not a million */
    EXPECT_LE(Count(shown, "\r"), 110u);
    EXPECT_GE(Count(shown, "\r"), 100u);
    /* a null line keeps that line */
    ASSERT_EQ(UIXProgressSetText(progress, nullptr, "second.txt"), NOERROR);
    ASSERT_EQ(UIXProgressSetBarPos(progress, 500000), NOERROR);
    ASSERT_EQ(UIXProgressEnd(progress), NOERROR);
    shown = terminal.Drain();
    EXPECT_NE(shown.find("Importing  second.txt"), std::string::npos);
    // The last output is a return to the first column and the escape sequence that erases to the
    // end of the line, four bytes together, so no progress line stays on the screen.
    EXPECT_EQ(shown.substr(shown.size() - 4), "\r\x1b[K");
}

TEST_F(Progress, TheLineFitsTheWidthAtCharacterBoundaries) {
    PseudoTerminal terminal(40);
    ASSERT_NE(terminal.stream(), nullptr);
    HostProgressConfigure(terminal.stream(), 0);
    ProgressHandle progress = UIXProgressBegin(1);
    UIXProgressSetBarRange(progress, 100);
    std::string wide;
    // Thirty characters of three bytes and two cells make 60 cells, more than the whole 40-column
    // line, so the text has to be cut.
    for (int i = 0; i < 30; ++i) wide += "\xE5\x8F\x97"; /* two cells each */
    UIXProgressSetText(progress, wide.c_str(), "tail");
    UIXProgressSetBarPos(progress, 7);
    std::string shown = terminal.Drain();
    UIXProgressEnd(progress);
    // Each redraw starts with a carriage return, so the last one marks the newest line; its text
    // runs from there to the erase sequence.
    size_t start = shown.rfind('\r');
    ASSERT_NE(start, std::string::npos);
    std::string line = shown.substr(start + 1, shown.find("\x1b[K", start) - start - 1);
    /* bar, percent and gap take 29 of the 39 usable cells: five wide
     * characters fit in the other 10 */
    EXPECT_EQ(line, "[#...................]   7%  " + wide.substr(0, 15));
}

TEST_F(Progress, NothingIsDrawnWithoutATerminalOrWhenQuiet) {
    // An ordinary file stands for redirected output: it can be written, but it is no terminal.
    FILE *file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    PseudoTerminal terminal(80);
    struct Case {
        const char *name;
        FILE *stream;
        int quiet;
    } cases[] = {{"not a terminal", file, 0}, {"quiet", terminal.stream(), 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HostProgressConfigure(c.stream, c.quiet);
        ProgressHandle progress = UIXProgressBegin(0);
        UIXProgressSetBarRange(progress, 10);
        UIXProgressSetText(progress, "Loading", nullptr);
        for (uint32_t i = 0; i <= 10; ++i) UIXProgressSetBarPos(progress, i);
        UIXProgressEnd(progress);
    }
    // Pushes out anything still buffered, so that a position of 0 really means that nothing was
    // written.
    std::fflush(file);
    EXPECT_EQ(std::ftell(file), 0);
    EXPECT_EQ(terminal.Drain(), "");
    std::fclose(file);
}

TEST_F(Progress, InterruptsAndBadHandles) {
    // Quiet and without a stream, so the statuses are tested apart from drawing: an interrupt must
    // be reported even when nothing is shown.
    HostProgressConfigure(nullptr, 1);
    ProgressHandle progress = UIXProgressBegin(1);
    EXPECT_EQ(UIXProgressSetBarPos(progress, 1), NOERROR);
    HostProgressInterrupt();
    EXPECT_EQ(UIXProgressSetBarPos(progress, 2), ERR_INTERRUPTED);
    // The interrupt is not used up by the first call that reports it; it stays until it is reset.
    EXPECT_EQ(UIXProgressSetBarPos(progress, 3), ERR_INTERRUPTED);
    HostProgressResetInterrupt();
    EXPECT_EQ(UIXProgressSetBarPos(progress, 4), NOERROR);
    EXPECT_EQ(UIXProgressEnd(progress), NOERROR);
    // The first handle was valid until the End just above, so it checks that an ended handle is
    // refused as firmly as 0 and a made-up value.
    for (ProgressHandle bad : {progress, 0u, 0xFFFFFFFFu}) {
        EXPECT_EQ(UIXProgressSetBarPos(bad, 1), ERR_BAD_PROGRESS);
        EXPECT_EQ(UIXProgressSetBarRange(bad, 1), ERR_BAD_PROGRESS);
        EXPECT_EQ(UIXProgressSetText(bad, "a", "b"), ERR_BAD_PROGRESS);
        EXPECT_EQ(UIXProgressEnd(bad), ERR_BAD_PROGRESS);
    }
    // Makes Begin fail on purpose: it reports failure by returning handle 0. The fault is cleared
    // at once so that later calls are not affected.
    HostFaultSet("UIXProgressBegin", 1, 0, 0);
    EXPECT_EQ(UIXProgressBegin(1), 0u);
    HostFaultClear();
}

} // namespace
