/*
 * dialog_manager_test.cpp - running a dialog through the scripted front
 * end: initialisation and focus, OK that fails and stays open, OK that
 * completes, Cancel, Escape, the end of the script, nested dialogs,
 * templates that cannot be built, and stale window handles.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/dialogs/test_dialog.h"

namespace {

using namespace testdialog;

DlgAction Press(int32_t id) { return {DLG_ACTION_PRESS, id, 0, nullptr}; }
DlgAction SetText(int32_t id, const char *text) { return {DLG_ACTION_SET_TEXT, id, 0, text}; }
DlgAction Escape() { return {DLG_ACTION_ESCAPE, 0, 0, nullptr}; }

// Every test drives the same global recorder, message log, stream and observer, so the fixture
// resets them before each test and puts the stream, observer and script back after it.
class DialogRun : public ::testing::Test {
protected:
    void SetUp() override {
        Reset();
        DlgClearMessages();
        // With no stream the messages are not written anywhere, but they are still recorded, and
        // the record is what the tests read.
        HostMessageSetStream(nullptr);
        DlgSetObserver(nullptr, nullptr);
    }
    void TearDown() override {
        HostMessageSetStream(stderr);
        DlgSetObserver(nullptr, nullptr);
        DlgSetScript(nullptr, 0);
    }
    Module module;
};

struct RunCase {
    const char *name;
    std::vector<DlgAction> script;
    INT_PTR result;
    std::vector<std::string> messages;
    bool cancelSent; /* the procedure saw id 2 */
};

// An OK press with an empty short edit makes the procedure record "Name missing" and return
// without EndDialog, so the script goes on; with "abc" the text length is 3 and the dialog ends
// with 7. Cancel and the end of the script both give 0, so cancelSent is what tells them apart.
TEST_F(DialogRun, ScriptsEndTheDialogAsTheProcedureDecides) {
    const std::vector<RunCase> cases = {
        {"ok completes", {SetText(kShortEdit, "abc"), Press(IDOK)}, 7, {}, false},
        {"ok fails, stays open, then completes",
         {Press(IDOK), SetText(kShortEdit, "abc"), Press(IDOK)},
         7,
         {"Name missing"},
         false},
        {"cancel", {Press(IDCANCEL)}, 0, {}, true},
        {"escape acts as cancel", {SetText(kShortEdit, "abc"), Escape()}, 0, {}, true},
        {"end of script cancels an open dialog", {Press(IDOK)}, 0, {"Name missing"}, false},
        {"actions after the end are not played",
         {Press(IDCANCEL), SetText(kShortEdit, "x"), Press(IDOK)},
         0,
         {},
         true},
    };
    for (const RunCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one recorder and one log; without this, id 2 recorded by the "cancel"
        // case would still be there for the next one.
        Reset();
        DlgClearMessages();
        EXPECT_EQ(RunScripted(module, c.script), c.result);
        // Copied into strings so that the comparison is by content and not by pointer.
        std::vector<std::string> messages;
        for (uint32_t i = 0; i < DlgMessageCount(); ++i) messages.emplace_back(DlgMessageAt(i));
        EXPECT_EQ(messages, c.messages);
        bool cancelSent = false;
        for (auto &command : Current().commands) cancelSent |= command.first == IDCANCEL;
        EXPECT_EQ(cancelSent, c.cancelSent);
    }
}

TEST_F(DialogRun, InitialisationGivesTheFocusToTheFirstTabStopWhenAsked) {
    // The starting values match none of the expectations below, so an observer that is never
    // called fails the test.
    struct Seen {
        int32_t focus = -99;
        LRESULT count = -1, selection = 0;
    };
    // An answer of 1 asks for the focus to go to the first tab stop. An answer of 0 leaves it
    // where the procedure put it, which here is nowhere.
    for (INT_PTR answer : {1, 0}) {
        SCOPED_TRACE(answer);
        Reset();
        Current().initAnswer = answer;
        Seen seen;
        // The lambda captures nothing so that it can serve as a plain function pointer; the result
        // goes out through the context pointer. That pointer refers to a local of this pass, so
        // the observer must be replaced or cleared before another dialog runs, as the next pass
        // and TearDown do.
        DlgSetObserver(
            [](HWND dialog, uint32_t event, void *context) {
                if (event != DLG_EVENT_INIT) return;
                auto *s = static_cast<Seen *>(context);
                s->focus = DlgFocusedControl(dialog);
                s->count = SendDlgItemMessageA(dialog, kList, LB_GETCOUNT, 0, 0);
                s->selection = SendDlgItemMessageA(dialog, kList, LB_GETCURSEL, 0, 0);
            },
            &seen);
        RunScripted(module, {});
        // The name label comes first in the template but has no WS_TABSTOP, so the short edit is
        // the first stop.
        EXPECT_EQ(seen.focus, answer != 0 ? kShortEdit : 0);
        EXPECT_EQ(seen.count, 2);
        EXPECT_EQ(seen.selection, LB_ERR);
        // LB_ERR is -1, so a caller that keeps just the low word of the answer sees 0xFFFF.
        EXPECT_EQ(LOWORD(seen.selection), 0xFFFF);
    }
}

// Had the loop run, the scripted OK would have reached the procedure and been recorded; the empty
// command list shows that it was not played.
TEST_F(DialogRun, EndDialogDuringInitialisationSkipsTheLoop) {
    Current().onInit = [](HWND dialog) { EndDialog(dialog, 42); };
    EXPECT_EQ(RunScripted(module, {Press(IDOK)}), 42);
    EXPECT_TRUE(Current().commands.empty());
}

TEST_F(DialogRun, DisabledControlsIgnoreInputAndFocusMovesOn) {
    Current().onInit = [](HWND dialog) {
        // The focus is put on the check box before it is disabled, so that disabling has to move
        // it.
        SetFocus(GetDlgItem(dialog, kTick));
        EnableWindow(GetDlgItem(dialog, kTick), 0);
        EnableWindow(GetDlgItem(dialog, kApply), 0);
    };
    int32_t focusAfterDisable = -1;
    // Neither check state has this value, so it shows up if the OK handler never runs.
    UINT tick = 9;
    Current().onCommand = [&](HWND dialog, int32_t id) {
        if (id != IDOK) return false;
        focusAfterDisable = DlgFocusedControl(dialog);
        // Read while the dialog is open: a closed dialog also answers BST_UNCHECKED, so a read
        // after the run would prove nothing.
        tick = IsDlgButtonChecked(dialog, kTick);
        EndDialog(dialog, 1);
        return true;
    };
    testing::internal::CaptureStderr();
    RunScripted(module, {{DLG_ACTION_CHECK, kTick, 1, nullptr}, Press(kApply), Press(IDOK)});
    std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_EQ(tick, BST_UNCHECKED);
    EXPECT_NE(focusAfterDisable, kTick);
    EXPECT_NE(focusAfterDisable, kApply);
    // The one command is OK; the press on the disabled Apply button sent none.
    ASSERT_EQ(Current().commands.size(), 1u);
    EXPECT_NE(warnings.find("action 1 skipped: the control is disabled"), std::string::npos);
    EXPECT_NE(warnings.find("action 2 skipped"), std::string::npos);
}

// The four actions give two notifications: the first ticks the box, the second finds it ticked,
// the press clears it, and the last finds it clear.
TEST_F(DialogRun, AutomaticCheckBoxTogglesOnClickAndNotifies) {
    std::vector<UINT> states;
    Current().onCommand = [&](HWND dialog, int32_t id) {
        if (id == kTick) states.push_back(IsDlgButtonChecked(dialog, kTick));
        return false;
    };
    RunScripted(module, {{DLG_ACTION_CHECK, kTick, 1, nullptr},
                         {DLG_ACTION_CHECK, kTick, 1, nullptr},
                         Press(kTick),
                         {DLG_ACTION_CHECK, kTick, 0, nullptr}});
    /* ticking a ticked box changes nothing; a press toggles */
    EXPECT_EQ(states, (std::vector<UINT>{BST_CHECKED, BST_UNCHECKED}));
}

/* The inner dialog of the nesting test: OK ends it with the length of
 * the short edit's text. */
INT_PTR InnerProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message != WM_COMMAND) return message == WM_INITDIALOG;
    char text[8];
    // The added 100 keeps the inner result apart from the outer dialog's 7: "in" has length 2,
    // which gives 102.
    if (LOWORD(wParam) == IDOK)
        EndDialog(dialog, 100 + UIXGetDlgItemText(dialog, kShortEdit, text, sizeof text));
    return 1;
}

// The outer dialog plays the Apply press, whose handler opens the inner dialog. That one takes the
// next two actions, the text "in" and OK, and ends. The outer loop then resumes at "out" and its
// own OK, ending with 7.
TEST_F(DialogRun, NestedDialogsShareTheScript) {
    INT_PTR inner = -5;
    std::string outerTextAfterInner;
    Module &outerModule = module;
    Current().onCommand = [&](HWND dialog, int32_t id) {
        if (id != kApply) return false;
        // Returns once the inner dialog has ended, still inside the outer dialog's command
        // handler. The short edit read next has the same id in both dialogs, and the outer one
        // must still be empty.
        inner = DlgRunModal(outerModule.handle(), kDialogId, InnerProcedure);
        char text[8];
        UIXGetDlgItemText(dialog, kShortEdit, text, sizeof text);
        outerTextAfterInner = text;
        return true;
    };
    EXPECT_EQ(RunScripted(module, {Press(kApply), SetText(kShortEdit, "in"), Press(IDOK),
                                   SetText(kShortEdit, "out"), Press(IDOK)}),
              7);
    EXPECT_EQ(inner, 102);
    EXPECT_EQ(outerTextAfterInner, "");
}

// The result is -1 whatever the cause, so the cause is read from DlgLastError and from the text on
// stderr. A null module counts as a missing template, not as a bad argument.
TEST_F(DialogRun, DialogsThatCannotBeCreatedAnswerMinusOne) {
    struct FailCase {
        const char *name;
        uint16_t dialogId;
        DLGPROC procedure;
        bool useModule;
        Status status;
    };
    const FailCase cases[] = {
        {"missing template", 555, Procedure, true, ERR_NO_TEMPLATE},
        {"unknown control class", kBrokenDialogId, Procedure, true, ERR_BAD_TEMPLATE},
        {"no procedure", kDialogId, nullptr, true, ERR_BAD_ARGUMENT},
        {"no module", kDialogId, Procedure, false, ERR_NO_TEMPLATE},
    };
    for (const FailCase &c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        testing::internal::CaptureStderr();
        EXPECT_EQ(DlgRunModal(c.useModule ? module.handle() : nullptr, c.dialogId, c.procedure), -1);
        std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(DlgLastError(), c.status);
        EXPECT_NE(said.find(HostStatusText(c.status)), std::string::npos) << said;
        EXPECT_EQ(Current().dialog, nullptr); /* the procedure never ran */
    }
}

TEST_F(DialogRun, StaleAndNullHandlesGiveTheFailureValue) {
    HWND control = nullptr;
    // The control's handle can be had only while the dialog exists, so it is taken during
    // initialisation and tried after the dialog has ended.
    Current().onInit = [&](HWND dialog) { control = GetDlgItem(dialog, kShortEdit); };
    RunScripted(module, {});
    HWND stale = Current().dialog;
    // A null here would make the loop test the null handle twice and the stale one not at all.
    ASSERT_NE(stale, nullptr);
    ASSERT_NE(control, nullptr);
    for (HWND dialog : {stale, static_cast<HWND>(nullptr)}) {
        EXPECT_EQ(GetDlgItem(dialog, kShortEdit), nullptr);
        EXPECT_EQ(EndDialog(dialog, 1), 0);
        EXPECT_EQ(CheckDlgButton(dialog, kTick, BST_CHECKED), 0);
        EXPECT_EQ(IsDlgButtonChecked(dialog, kTick), static_cast<UINT>(BST_UNCHECKED));
        EXPECT_EQ(SendDlgItemMessageA(dialog, kList, LB_GETCOUNT, 0, 0), 0);
        EXPECT_EQ(UIXSetDlgItemText(dialog, kShortEdit, "x"), ERR_BAD_WINDOW);
        // Filled beforehand to show that a failed read still leaves an empty string in the buffer.
        char buffer[4] = "abc";
        EXPECT_EQ(UIXGetDlgItemText(dialog, kShortEdit, buffer, sizeof buffer), 0);
        EXPECT_STREQ(buffer, "");
        // An open dialog without a focused control answers 0, so -1 is distinct from that.
        EXPECT_EQ(DlgFocusedControl(dialog), -1);
    }
    EXPECT_EQ(SetFocus(control), nullptr);
    EXPECT_EQ(EnableWindow(control, 0), 0);
}

// Each action is refused for its own reason and the dialog stays open: index 9 lies past the two
// entries, and "gamma" is not among "alpha" and "beta". The 0 comes from the end of the script.
TEST_F(DialogRun, ScriptActionsThatDoNotFitAreSkippedAndNamed) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunScripted(module, {Press(77),
                                   {DLG_ACTION_SELECT_INDEX, kList, 9, nullptr},
                                   {DLG_ACTION_SELECT_TEXT, kList, 0, "gamma"},
                                   {DLG_ACTION_CHECK, kList, 1, nullptr},
                                   {DLG_ACTION_CHOOSE_FILE, 0, 0, "/tmp/x"}}),
              0);
    std::string said = testing::internal::GetCapturedStderr();
    for (const char *expected :
         {"action 1 skipped: the dialog has no control with that id",
          "action 2 skipped: the list has no such entry", "action 3 skipped: the list has no such entry",
          "action 4 skipped: the control is not a check box", "action 5 skipped: no file chooser is open"})
        EXPECT_NE(said.find(expected), std::string::npos) << expected;
    // An unknown action kind is refused when the script is set, unlike the misfits above, which
    // are found only as they are played.
    DlgAction bad{99, 0, 0, nullptr};
    EXPECT_EQ(DlgSetScript(&bad, 1), ERR_BAD_ARGUMENT);
    // A null script is accepted with a count of 0, as in TearDown, but not with a count that
    // promises actions.
    EXPECT_EQ(DlgSetScript(nullptr, 2), ERR_BAD_ARGUMENT);
    EXPECT_EQ(DlgSetFrontEnd(7), ERR_BAD_ARGUMENT);
}

TEST_F(DialogRun, TheTerminalFrontEndWithoutATerminalRefusesClearly) {
    // On a real terminal the dialog would open and wait for somebody to answer it.
    if (isatty(0) && isatty(1)) GTEST_SKIP() << "runs on a terminal";
    // Choosing the front end succeeds even without a terminal; the refusal comes when a dialog is
    // run.
    ASSERT_EQ(DlgSetFrontEnd(DLG_FRONTEND_TERMINAL), NOERROR);
    testing::internal::CaptureStderr();
    INT_PTR result = DlgRunModal(module.handle(), kDialogId, Procedure);
    std::string said = testing::internal::GetCapturedStderr();
    DlgSetFrontEnd(DLG_FRONTEND_SCRIPTED);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(DlgLastError(), ERR_NO_TERMINAL);
    EXPECT_NE(said.find("dialog 100"), std::string::npos) << said;
}

} // namespace
