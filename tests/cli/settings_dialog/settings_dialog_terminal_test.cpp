/*
 * settings_dialog_terminal_test.cpp - the settings dialog in front of a
 * person: `tabimport import --interactive` in an 80x24 tmux session, keys
 * sent as a user would type them, the screen read back, and the settings
 * the dialog stored checked afterwards.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>

#include <unistd.h>

#include "support/run_program.h"
#include "support/test_files.h"

namespace {

using testsupport::ReadFileBytes;
using testsupport::TempDir;

std::string Quote(const std::string &text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

int Shell(const std::string &command) { return std::system(command.c_str()); }

class TerminalDialog : public ::testing::Test {
protected:
    void SetUp() override {
        if (Shell("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
        session_ = "tabimport-dialog-" + std::to_string(::getpid());
    }
    void TearDown() override {
        if (!session_.empty()) Shell("tmux kill-session -t " + session_ + " >/dev/null 2>&1");
    }

    void Start(const std::string &command) {
        ASSERT_EQ(Shell("tmux new-session -d -x 80 -y 24 -s " + session_ + " " + Quote(command)), 0);
    }
    std::string Screen() {
        std::string file = dir_.file("screen.txt");
        Shell("tmux capture-pane -p -t " + session_ + " > " + Quote(file) + " 2>/dev/null");
        return ReadFileBytes(file);
    }
    /* Waits (at most about ten seconds) until the screen shows text. */
    bool WaitForScreen(const std::string &text) {
        for (int i = 0; i < 100; ++i) {
            if (Screen().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    bool WaitForFile(const std::string &path) {
        for (int i = 0; i < 100; ++i) {
            if (!ReadFileBytes(path).empty()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    void Keys(const std::string &keys) { ASSERT_EQ(Shell("tmux send-keys -t " + session_ + " " + keys), 0); }

    TempDir dir_;
    std::string session_;
};

/* The dialog opens with the stored settings, takes a typed header count
 * and a ticked calculate box, and OK with Enter stores the count and
 * imports with the stored format file. */
TEST_F(TerminalDialog, TypedValuesAreStoredOnEnter) {
    std::string format = dir_.write("orders.col", "Code: START 1 END 4\n");
    std::string settings =
        dir_.write("settings", "TABIMPORT_VIEWDEFINED=0\nTABIMPORT_COLFILE=" + format + "\n");
    std::string data = dir_.write("orders.txt", "A001\nA002\n");
    std::string done = dir_.file("exit");
    Start(std::string(TABIMPORT_PROGRAM) + " import --db " + Quote(dir_.file("db")) + " --settings " +
          Quote(settings) + " --interactive --quiet " + Quote(data) + "; echo $? > " + Quote(done) +
          "; sleep 30");

    ASSERT_TRUE(WaitForScreen("Tabular Text Import")) << Screen();
    std::string screen = Screen();
    EXPECT_NE(screen.find("Header Line Count"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Main Document(s)"), std::string::npos) << screen;
    EXPECT_NE(screen.find("[x] Use format file"), std::string::npos) << screen;
    /* The file name's static is narrower than the path: its start shows. */
    EXPECT_NE(screen.find("Format File: " + format.substr(0, 12)), std::string::npos) << screen;

    /* The form list has the focus; Tab moves to the header count. */
    Keys("Tab BSpace BSpace BSpace BSpace 2");
    Keys("Enter");

    ASSERT_TRUE(WaitForFile(done)) << Screen();
    EXPECT_EQ(ReadFileBytes(done), "0\n") << Screen();
    std::string stored = ReadFileBytes(settings);
    EXPECT_NE(stored.find("TABIMPORT_HEADERLINES=2\n"), std::string::npos) << stored;
    EXPECT_NE(stored.find("TABIMPORT_VIEWDEFINED=0\n"), std::string::npos) << stored;
    EXPECT_NE(stored.find("TABIMPORT_COLFILE=" + format + "\n"), std::string::npos) << stored;
}

/* A person types the page layout, ticks "Use format file" (its control
 * shows the format file of an earlier import) and presses Enter: the file
 * is loaded and the import proceeds with the typed layout. */
TEST_F(TerminalDialog, TypedLayoutAndTickedFormatFileImport) {
    std::string format = dir_.write("orders.col", "Code: START 1 END 4\n");
    std::string settings =
        dir_.write("settings", "TABIMPORT_VIEWDEFINED=1\nTABIMPORT_COLFILE=" + format + "\n");
    std::string data = dir_.write("orders.txt", "HEAD\nA001\nA002\nA003\n");
    std::string db = dir_.file("db");
    std::string done = dir_.file("exit");
    Start(std::string(TABIMPORT_PROGRAM) + " import --db " + Quote(db) + " --settings " + Quote(settings) +
          " --interactive --quiet " + Quote(data) + "; echo $? > " + Quote(done) + "; sleep 30");

    ASSERT_TRUE(WaitForScreen("Tabular Text Import")) << Screen();
    std::string screen = Screen();
    EXPECT_NE(screen.find("[ ] Use format file"), std::string::npos) << screen;
    // Each label keeps a blank before its field, whose value is 0.
    for (const char *label : {"Header Line Count:", "Footer Line Count:", "Lines Per Page:"})
        EXPECT_TRUE(std::regex_search(screen, std::regex(std::string(label) + " +0"))) << label << "\n" << screen;
    // The database has no default view: the hint is shown with the dialog.
    EXPECT_NE(screen.find("no default view: tick \"Use format file\""), std::string::npos) << screen;
    Keys("Tab 1 Tab 0 Tab 4"); // header 1, footer 0, 4 lines per page
    Keys("M-s");               // the mnemonic of "U&se format file" ticks it
    ASSERT_TRUE(WaitForScreen("[x] Use format file")) << Screen();
    Keys("Enter");

    ASSERT_TRUE(WaitForFile(done)) << Screen();
    EXPECT_EQ(ReadFileBytes(done), "0\n") << Screen();
    // ... and gone with it: nothing stale is left on the terminal.
    EXPECT_EQ(Screen().find("no default view"), std::string::npos) << Screen();
    std::string stored = ReadFileBytes(settings);
    EXPECT_NE(stored.find("TABIMPORT_HEADERLINES=1\n"), std::string::npos) << stored;
    EXPECT_NE(stored.find("TABIMPORT_LINESPERPAGE=4\n"), std::string::npos) << stored;
    EXPECT_NE(stored.find("TABIMPORT_VIEWDEFINED=0\n"), std::string::npos) << stored;

    auto exported = testsupport::RunProgram(TABIMPORT_PROGRAM, {"export", "--csv", "--db", db});
    EXPECT_EQ(exported.out, "Code\nA001\nA002\nA003\n") << exported.err;
}

/* Escape cancels: nothing is stored and the import ends as cancelled. */
TEST_F(TerminalDialog, EscapeCancels) {
    std::string format = dir_.write("orders.col", "Code: START 1 END 4\n");
    std::string before =
        "TABIMPORT_HEADERLINES=1\nTABIMPORT_VIEWDEFINED=0\nTABIMPORT_COLFILE=" + format + "\n";
    std::string settings = dir_.write("settings", before);
    std::string data = dir_.write("orders.txt", "A001\n");
    std::string done = dir_.file("exit");
    Start(std::string(TABIMPORT_PROGRAM) + " import --db " + Quote(dir_.file("db")) + " --settings " +
          Quote(settings) + " --interactive --quiet " + Quote(data) + "; echo $? > " + Quote(done) +
          "; sleep 30");

    ASSERT_TRUE(WaitForScreen("Tabular Text Import")) << Screen();
    Keys("Escape");

    ASSERT_TRUE(WaitForFile(done)) << Screen();
    EXPECT_NE(ReadFileBytes(done), "0\n");
    EXPECT_EQ(ReadFileBytes(settings), before);
}

} // namespace
