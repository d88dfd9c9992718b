/*
 * file_chooser_test.cpp - UIXGetFile in the scripted front end: a chosen
 * path, a cancel, an action that is no answer, a path too long for the
 * caller's buffer (refused, never cut) and an empty script.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hostapi/dialogs.h"

namespace {

struct ChooserCase {
    const char *name;
    std::vector<DlgAction> script;
    // The expected return value: 1 when a path was taken, 0 otherwise.
    int32_t chosen;
    std::string path;
};

TEST(FileChooser, ScriptedAnswers) {
    // The script actions keep bare c_str() pointers, so these strings have to outlive every case
    // that uses them.
    static const std::string longPath = "/" + std::string(300, 'd') + "/file.col";
    static const std::string edgePath = "/" + std::string(254, 'e'); /* 255 bytes: fits */
    static const std::string overPath = "/" + std::string(255, 'e'); /* 256 bytes: does not */
    const ChooserCase cases[] = {
        {"a chosen file", {{DLG_ACTION_CHOOSE_FILE, 0, 0, "/data/orders.col"}}, 1, "/data/orders.col"},
        {"cancel keeps the directory", {{DLG_ACTION_CANCEL_FILE, 0, 0, nullptr}}, 0, "/start/"},
        {"another action cancels", {{DLG_ACTION_PRESS, 1, 0, nullptr}}, 0, "/start/"},
        {"an empty path cancels", {{DLG_ACTION_CHOOSE_FILE, 0, 0, ""}}, 0, "/start/"},
        {"a path that is too long is refused",
         {{DLG_ACTION_CHOOSE_FILE, 0, 0, longPath.c_str()}},
         0,
         "/start/"},
        {"255 bytes fit", {{DLG_ACTION_CHOOSE_FILE, 0, 0, edgePath.c_str()}}, 1, edgePath},
        {"256 bytes do not", {{DLG_ACTION_CHOOSE_FILE, 0, 0, overPath.c_str()}}, 0, "/start/"},
        {"no script left", {}, 0, "/start/"},
    };
    DlgSetFrontEnd(DLG_FRONTEND_SCRIPTED);
    for (const ChooserCase &c : cases) {
        SCOPED_TRACE(c.name);
        DlgSetScript(c.script.data(), static_cast<uint32_t>(c.script.size()));
        // One byte more than the buffer size the callee may use; the extra byte is a guard that
        // must still hold 'Z' after the call.
        char path[HOST_PATH_BUFFER_SIZE + 1];
        std::memset(path, 'Z', sizeof path);
        // The start directory doubles as the sign of an untouched buffer: each case that returns 0
        // expects to find it whole, so a partly copied path would show.
        std::strcpy(path, "/start/");
        // What the call writes to stderr is captured and dropped; it is no part of the check.
        testing::internal::CaptureStderr();
        EXPECT_EQ(UIXGetFile(0x250A, path, "Format files|*.col|All Files|*|", "Choose"), c.chosen);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::string(path), c.path);
        EXPECT_EQ(path[HOST_PATH_BUFFER_SIZE], 'Z');
    }
    // A null path buffer answers 0, like a cancel.
    EXPECT_EQ(UIXGetFile(0, nullptr, "", ""), 0);
}

} // namespace
