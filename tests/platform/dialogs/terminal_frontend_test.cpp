/*
 * terminal_frontend_test.cpp - the interactive front end in a real
 * terminal: the dialog demo (the settings dialog template) runs in a
 * detached tmux session of 80x24; keys go in with send-keys, the screen
 * comes back with capture-pane, and the demo writes what the controls
 * held when the dialog ended. Skipped when tmux is not installed.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/test_files.h"

namespace {

const std::string kDemo = std::string(TABIMPORT_BINARY_DIR) + "/bin/dialog_demo";

bool HaveTmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

std::string Quote(const std::string &text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

class TerminalDialog : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
        if (access(kDemo.c_str(), X_OK) != 0) GTEST_SKIP() << "the dialog demo is not built";
        static int sessions = 0;
        socket_ = "tabimport-dialog-test-" + std::to_string(getpid()) + "-" + std::to_string(++sessions);
        result_ = dir_.file("result.txt");
    }
    void TearDown() override {
        if (!socket_.empty()) Tmux("kill-server >/dev/null 2>&1");
    }
    int Tmux(const std::string &arguments) {
        return std::system(("tmux -L " + socket_ + " " + arguments).c_str());
    }
    /* then: a shell command run after the demo, in the same window. */
    void Start(int columns, int rows, const std::string &then = "") {
        std::string command = Quote(kDemo) + " " + Quote(result_) + " " + Quote(dir_.path()) + then;
        ASSERT_EQ(Tmux("new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(rows) + " " +
                       Quote(command)),
                  0);
    }
    void Keys(const std::string &keys) {
        ASSERT_EQ(Tmux("send-keys " + keys), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    std::string Screen() {
        std::string out;
        FILE *pipe = popen(("tmux -L " + socket_ + " capture-pane -p 2>/dev/null").c_str(), "r");
        if (pipe == nullptr) return out;
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
        pclose(pipe);
        return out;
    }
    /* Waits (up to 10 s) for text on the screen. */
    bool WaitForScreen(const std::string &text) {
        for (int i = 0; i < 100; ++i) {
            if (Screen().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    /* Waits (up to 10 s) for the demo's report once the dialog has ended. */
    std::string Result() {
        for (int i = 0; i < 100; ++i) {
            std::string text = testsupport::ReadFileBytes(result_);
            if (text.find("messages=") != std::string::npos) return text;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return testsupport::ReadFileBytes(result_);
    }
    testsupport::TempDir dir_;
    std::string socket_, result_;
};

void ExpectLines(const std::string &report, const std::vector<std::string> &lines) {
    for (const std::string &line : lines)
        EXPECT_NE(report.find(line + "\n"), std::string::npos) << line << "\n" << report;
}

TEST_F(TerminalDialog, DrawsTheTemplateAndTakesTabTickTypeAndEnter) {
    Start(80, 24);
    ASSERT_TRUE(WaitForScreen("Tabular Text Import")) << Screen();
    std::string screen = Screen();
    for (const char *shown : {"Use Form", "Page Layout", "Lines Per Page:", "Import as:", "Main Document(s)",
                              "[ ] Calculate fields on form during document import", "[ ] Use format file",
                              "Choose format file...", "Format File:", "OK", "[ Cancel  ]", "Alpha"})
        EXPECT_NE(screen.find(shown), std::string::npos) << shown << "\n" << screen;
    EXPECT_EQ(screen.find('&'), std::string::npos) << screen;
    /* The list has the focus: Down selects Beta. Tab reaches the header
     * field, whose text typing replaces, four characters at most. */
    Keys("Down");
    Keys("Tab");
    Keys("12345");
    Keys("Tab Tab Tab Tab Space"); /* footer, lines, combo, calculate: ticked */
    Keys("Enter");
    ExpectLines(Result(),
                {"result=1", "form=1", "header=1234", "footer=0", "calc=1", "usefile=0", "importas=0"});
}

/* A terminal too small for the dialog: the message says the size the
 * dialog needs and the terminal's, once. */
TEST_F(TerminalDialog, ATooSmallTerminalSaysTheSizeNeeded) {
    Start(60, 12, "; sleep 5");
    ASSERT_TRUE(WaitForScreen("the terminal is 60x12")) << Screen();
    std::string screen = Screen();
    EXPECT_NE(screen.find("Terminal is too small for the dialog: it needs"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("too small", screen.find("too small") + 1), std::string::npos)
        << "once: " << screen;
}

TEST_F(TerminalDialog, TabOrderShiftTabAndEscape) {
    Start(80, 24);
    ASSERT_TRUE(WaitForScreen("Tabular Text Import"));
    /* tab stops: list, 7, 8, 9, combo, 14, 5, (13 disabled), OK, Cancel */
    Keys("Tab Tab Tab Tab Tab Tab Tab"); /* to OK */
    Keys("BTab BTab");                   /* back to 14 */
    Keys("Down");                        /* on a check box, arrows move on: 5 */
    Keys("Escape");
    ExpectLines(Result(), {"result=0", "focus=5", "calc=0", "importas=0"});
}

TEST_F(TerminalDialog, MnemonicsMessageBoxAndFileChooser) {
    std::string layout = dir_.write("layout.col", "NAME START 1 END 5\n");
    Start(80, 24);
    ASSERT_TRUE(WaitForScreen("Tabular Text Import"));
    Keys("M-f"); /* the footer label: focus to the footer field */
    Keys("x");
    Keys("Enter"); /* OK: not numeric, a message box over the dialog */
    ASSERT_TRUE(WaitForScreen("Value Must be Numeric")) << Screen();
    Keys("Enter");
    Keys("BSpace 3");
    Keys("M-s"); /* tick "Use format file": the chooser button is enabled */
    Keys("M-e"); /* press "Choose format file..." */
    ASSERT_TRUE(WaitForScreen("Choose an import format file:")) << Screen();
    EXPECT_NE(Screen().find("layout.col"), std::string::npos);
    Keys("Down Down"); /* "../", then the file */
    Keys("Enter");
    ASSERT_TRUE(WaitForScreen("Format File: " + dir_.path().substr(0, 20))) << Screen();
    Keys("M-o"); /* Alt+O presses OK */
    ExpectLines(Result(), {"result=1", "footer=3", "usefile=1", "colfile=" + layout, "messages=1"});
}

TEST_F(TerminalDialog, ATerminalTooSmallIsRefusedClearly) {
    Start(50, 16);
    ExpectLines(Result(), {"result=-1", "status=0x0707"});
}

} // namespace
