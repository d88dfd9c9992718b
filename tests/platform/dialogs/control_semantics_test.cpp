/*
 * control_semantics_test.cpp - what the controls hold and answer: list
 * box insertion and selection (no selection is LB_ERR, 0xFFFF in the low
 * word), the edit's typing limit against a program-set text, bounded
 * text reads, and script selection in lists.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/dialogs/test_dialog.h"

namespace {

using namespace testdialog;

/* Runs the test dialog and calls check inside it, after the script. */
void InsideDialog(const std::vector<DlgAction> &script, const std::function<void(HWND)> &check) {
    Module module;
    Reset();
    // The observer lambda captures nothing, so it reaches the check through this static pointer.
    // It points to the caller's function object, which lives until InsideDialog returns.
    static const std::function<void(HWND)> *pending;
    pending = &check;
    // Set before the run. The check is called at the end event, while the dialog's controls can
    // still be asked for their contents.
    DlgSetObserver(
        [](HWND dialog, uint32_t event, void *) {
            if (event == DLG_EVENT_END) (*pending)(dialog);
        },
        nullptr);
    RunScripted(module, script);
    // Without this a later dialog would call through pending after its function object is gone.
    DlgSetObserver(nullptr, nullptr);
}

std::vector<std::string> Entries(HWND dialog, int32_t id) {
    std::vector<std::string> out;
    LRESULT count = SendDlgItemMessageA(dialog, id, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        // LB_GETTEXT is given no size, so each entry read here must fit in 64 bytes with its
        // terminator.
        char text[64];
        SendDlgItemMessageA(dialog, id, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        out.emplace_back(text);
    }
    return out;
}

TEST(ListBox, InsertionAndSelection) {
    InsideDialog({}, [](HWND d) {
        // All messages go to the test dialog's list, which starts with the two entries "alpha" and
        // "beta". The steps build on each other, so their order matters.
        auto send = [d](UINT m, WPARAM w, LPARAM l = 0) { return SendDlgItemMessageA(d, kList, m, w, l); };
        EXPECT_EQ(send(LB_GETCURSEL, 0), LB_ERR);
        EXPECT_EQ(send(LB_SETCURSEL, 1), 1);
        EXPECT_EQ(send(LB_GETCURSEL, 0), 1);
        /* out of range: LB_ERR, selection kept */
        EXPECT_EQ(send(LB_SETCURSEL, 5), LB_ERR);
        EXPECT_EQ(send(LB_GETCURSEL, 0), 1);
        // The message refuses a position past the end, whereas UIXListboxInsertItem below appends
        // for position 40.
        EXPECT_EQ(send(LB_INSERTSTRING, 9, reinterpret_cast<LPARAM>("nine")), LB_ERR);
        /* inserting before the selection moves it with its entry */
        EXPECT_EQ(UIXListboxInsertItem(d, kList, "first", 0, 0), NOERROR);
        // "beta" was selected at 1, and with "first" inserted at 0 it is now at 2.
        EXPECT_EQ(send(LB_GETCURSEL, 0), 2);
        EXPECT_EQ(UIXListboxInsertItem(d, kList, "appended", 40, 0), NOERROR);
        // Position -1 appends, and the answer is the index of the new entry: four entries were
        // there, so it is 4.
        EXPECT_EQ(send(LB_INSERTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("last")), 4);
        EXPECT_EQ(Entries(d, kList),
                  (std::vector<std::string>{"first", "alpha", "beta", "appended", "last"}));
        EXPECT_EQ(send(0x018A /* LB_GETTEXTLEN */, 3), 8);
        // Filled beforehand to show that a failed read leaves the caller's buffer as it was.
        char text[8] = "keep";
        EXPECT_EQ(send(LB_GETTEXT, 7, reinterpret_cast<LPARAM>(text)), LB_ERR);
        EXPECT_STREQ(text, "keep");
        /* -1 clears the selection; the platform answers LB_ERR for it */
        EXPECT_EQ(send(LB_SETCURSEL, static_cast<WPARAM>(-1)), LB_ERR);
        LRESULT none = send(LB_GETCURSEL, 0);
        EXPECT_EQ(none, LB_ERR);
        // Code that keeps only the low word sees 0xFFFF for no selection and must not take it for
        // an index.
        EXPECT_EQ(LOWORD(none), 0xFFFF);
        // A control of another kind and a control that does not exist give different errors.
        EXPECT_EQ(UIXListboxInsertItem(d, kShortEdit, "x", 0, 0), ERR_BAD_ARGUMENT);
        EXPECT_EQ(UIXListboxInsertItem(d, 4242, "x", 0, 0), ERR_NO_CONTROL);
        EXPECT_EQ(UIXListboxInsertItem(d, kList, nullptr, 0, 0), ERR_BAD_ARGUMENT);
    });
}

TEST(ListBox, ScriptSelectionNotifiesTheProcedure) {
    InsideDialog({{DLG_ACTION_SELECT_TEXT, kList, 0, "beta"}, {DLG_ACTION_SELECT_INDEX, kList, 0, nullptr}},
                 [](HWND d) { EXPECT_EQ(SendDlgItemMessageA(d, kList, LB_GETCURSEL, 0, 0), 0); });
    // Selecting by text and selecting by index each notify once, in script order. The second
    // selection wins, which is why the check finds index 0.
    std::vector<std::pair<int32_t, uint16_t>> expected = {{kList, 1}, {kList, 1}};
    EXPECT_EQ(Current().commands, expected);
}

// Describes one text put into an edit, and held is what the edit must return afterwards.
struct EditCase {
    const char *name;
    int32_t control;
    bool typed; /* by the script (as a person types) or set by the program */
    const char *text;
    const char *held;
};

// The short edit takes four typed characters, counted as characters: of five two-byte letters four
// stay, which is 8 bytes. The limit does not touch a text set by the program, so all six digits
// remain.
TEST(Edit, TypingIsLimitedToTheVisibleWidthAProgramSetTextIsKept) {
    const EditCase cases[] = {
        {"typed into the short edit", kShortEdit, true, "123456", "1234"},
        {"typed characters, not bytes", kShortEdit, true, "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"},
        {"typed, fits", kShortEdit, true, "12", "12"},
        {"typed into a scrolling edit", kLongEdit, true, "a long text that scrolls",
         "a long text that scrolls"},
        {"set by the program", kShortEdit, false, "123456", "123456"},
    };
    for (const EditCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<DlgAction> script;
        // Typed text enters through the script and is in place when the check runs. A program-set
        // text is written inside the check instead.
        if (c.typed) script.push_back({DLG_ACTION_SET_TEXT, c.control, 0, c.text});
        Reset();
        std::string held;
        InsideDialog(script, [&](HWND d) {
            if (!c.typed) UIXSetDlgItemText(d, c.control, c.text);
            char buffer[64];
            UIXGetDlgItemText(d, c.control, buffer, sizeof buffer);
            // Copied out because the buffer ends with the lambda and the dialog is gone once
            // InsideDialog returns.
            held = buffer;
        });
        EXPECT_EQ(held, c.held);
    }
}

// The size includes the terminator, while length is the returned count of bytes without it.
struct ReadCase {
    const char *name;
    const char *text;
    uint16_t size;
    uint16_t length;
    const char *read;
};

// A read of size 4 has 3 bytes for text, so "ab" and half a two-byte letter would fit, and the
// half is dropped to leave 2. With size 6 the second euro sign would need 6 bytes of the 5
// available.
TEST(DialogText, ReadsAreCutAtACharacterBoundaryInsideTheBuffer) {
    const ReadCase cases[] = {
        {"fits", "12", 5, 2, "12"},
        {"cut to size - 1", "123456", 5, 4, "1234"},
        {"a two-byte character is not split", "ab\xC3\xA9", 4, 2, "ab"},
        {"a three-byte character is not split", "\xE2\x82\xAC\xE2\x82\xAC", 6, 3, "\xE2\x82\xAC"},
        {"size one holds the terminator only", "abc", 1, 0, ""},
    };
    for (const ReadCase &c : cases) {
        SCOPED_TRACE(c.name);
        InsideDialog({}, [&](HWND d) {
            ASSERT_EQ(UIXSetDlgItemText(d, kLabel, c.text), NOERROR);
            char buffer[16];
            // The filler makes the byte right after the given size checkable. The largest size is
            // 6, so that index stays within the 16 bytes.
            std::memset(buffer, 'Z', sizeof buffer);
            EXPECT_EQ(UIXGetDlgItemText(d, kLabel, buffer, c.size), c.length);
            EXPECT_STREQ(buffer, c.read);
            EXPECT_EQ(buffer[c.size], 'Z'); /* nothing written past the buffer */
        });
    }
    InsideDialog({}, [](HWND d) {
        char buffer[2] = "q";
        // With size 0 there is no place even for a terminator, so the buffer must stay untouched.
        EXPECT_EQ(UIXGetDlgItemText(d, kLabel, buffer, 0), 0);
        EXPECT_EQ(buffer[0], 'q');
        EXPECT_EQ(UIXGetDlgItemText(d, kLabel, nullptr, 10), 0);
        EXPECT_EQ(UIXSetDlgItemText(d, 4242, "x"), ERR_NO_CONTROL);
        EXPECT_EQ(UIXSetDlgItemText(d, kList, "x"), ERR_BAD_ARGUMENT);
        // A null text empties the control, as the read after it shows by returning 0.
        EXPECT_EQ(UIXSetDlgItemText(d, kLabel, nullptr), NOERROR);
        EXPECT_EQ(UIXGetDlgItemText(d, kLabel, buffer, sizeof buffer), 0);
    });
}

} // namespace
