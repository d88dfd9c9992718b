/*
 * controls.cpp - what the dialog controls do, whichever front end drives
 * them: texts and edit limits, list and combo entries and selection,
 * check boxes, clicks and their WM_COMMAND notifications, focus order,
 * and the control messages of SendDlgItemMessageA.
 */
#include <algorithm>
#include <cstring>

#include "dialogs/dialog_model.h"
#include "uix/ws_text.h"

namespace ws {

namespace {

/* Case-folded byte order, the order a sorted list keeps. */
bool SortsBefore(std::string_view a, std::string_view b) {
    // Only the common length is compared here; when one text is a prefix of the other, the size
    // test at the end puts the shorter first.
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        char ca = FoldAscii(a[i]), cb = FoldAscii(b[i]);
        // Compared as unsigned bytes, so bytes from 0x80 up sort after ASCII whether or not plain
        // char is signed.
        if (ca != cb) return static_cast<unsigned char>(ca) < static_cast<unsigned char>(cb);
    }
    return a.size() < b.size();
}

// Each kind has its own sort bit, so the style is read only after the kind is known; the same bit
// may mean something else on another control.
bool Sorts(const Control &control) {
    if (control.kind == Kind::ComboBox) return (control.style & CBS_SORT) != 0;
    if (control.kind == Kind::ListBox) return (control.style & LBS_SORT) != 0;
    return false;
}

// WPARAM is unsigned, so an index of -1 from the caller turns into a huge value and fails this one
// test.
bool ValidIndex(const Control &control, WPARAM index) { return index < control.entries.size(); }

/* Copies an entry's text the way the platform does: the whole text and
 * its terminator (the caller sizes the buffer with the *GETTEXTLEN
 * message). */
LRESULT CopyEntry(const Control &control, WPARAM index, LPARAM buffer) {
    if (!ValidIndex(control, index) || buffer == 0) return LB_ERR;
    const std::string &text = control.entries[index].text;
    char *out = reinterpret_cast<char *>(buffer);
    // The copied size takes in the terminator, while the returned length leaves it out: "abc"
    // writes 4 bytes and answers 3.
    std::memcpy(out, text.c_str(), text.size() + 1);
    return static_cast<LRESULT>(text.size());
}

LRESULT ListMessage(Control &control, UINT message, WPARAM wParam, LPARAM lParam) {
    const char *text = reinterpret_cast<const char *>(lParam);
    switch (message) {
        case LB_ADDSTRING: return AddEntry(control, text != nullptr ? text : "");
        case LB_INSERTSTRING: {
            auto position = static_cast<int32_t>(static_cast<intptr_t>(wParam));
            // InsertEntry would quietly append for a bad position, so the range is checked first.
            // -1 means append, and a position equal to the entry count is allowed for the same
            // effect. The text goes exactly where asked, even in a sorting list.
            if (position != -1 && (position < 0 || static_cast<size_t>(position) > control.entries.size()))
                return LB_ERR;
            return InsertEntry(control, position, text != nullptr ? text : "");
        }
        case kLbDeleteString:
            if (!ValidIndex(control, wParam)) return LB_ERR;
            control.entries.erase(control.entries.begin() + static_cast<ptrdiff_t>(wParam));
            // The selection follows its entry. With entry 3 selected, deleting entry 1 moves it to
            // 2, deleting entry 3 clears it, and deleting entry 5 leaves it alone.
            if (control.selected == static_cast<int32_t>(wParam))
                control.selected = -1;
            else if (control.selected > static_cast<int32_t>(wParam))
                control.selected--;
            return static_cast<LRESULT>(control.entries.size());
        case LB_RESETCONTENT:
            control.entries.clear();
            control.selected = -1;
            control.top = 0;
            return 0;
        // A selection made by message sends no notification; only ChooseEntry, the user's path,
        // does. A procedure can therefore set the selection while handling a selection change
        // without being called again.
        case LB_SETCURSEL: {
            auto index = static_cast<int32_t>(static_cast<intptr_t>(wParam));
            if (index == -1) {
                SelectEntry(control, -1);
                return LB_ERR; /* the platform answers LB_ERR for a cleared selection too */
            }
            return SelectEntry(control, index) ? index : LB_ERR;
        }
        case LB_GETCURSEL: return control.selected >= 0 ? control.selected : LB_ERR;
        case LB_GETCOUNT: return static_cast<LRESULT>(control.entries.size());
        case LB_GETTEXT: return CopyEntry(control, wParam, lParam);
        case kLbGetTextLen:
            return ValidIndex(control, wParam) ? static_cast<LRESULT>(control.entries[wParam].text.size())
                                               : LB_ERR;
        default: return 0;
    }
}

LRESULT ComboMessage(Control &control, UINT message, WPARAM wParam, LPARAM lParam) {
    const char *text = reinterpret_cast<const char *>(lParam);
    switch (message) {
        case CB_ADDSTRING: return AddEntry(control, text != nullptr ? text : "");
        case kCbInsertString: {
            auto position = static_cast<int32_t>(static_cast<intptr_t>(wParam));
            if (position != -1 && (position < 0 || static_cast<size_t>(position) > control.entries.size()))
                return CB_ERR;
            return InsertEntry(control, position, text != nullptr ? text : "");
        }
        case CB_RESETCONTENT:
            control.entries.clear();
            control.selected = -1;
            return 0;
        case CB_SETCURSEL: {
            auto index = static_cast<int32_t>(static_cast<intptr_t>(wParam));
            if (index == -1) {
                SelectEntry(control, -1);
                return CB_ERR;
            }
            return SelectEntry(control, index) ? index : CB_ERR;
        }
        case CB_GETCURSEL: return control.selected >= 0 ? control.selected : CB_ERR;
        case CB_GETCOUNT: return static_cast<LRESULT>(control.entries.size());
        case CB_GETLBTEXT: return CopyEntry(control, wParam, lParam);
        case kCbGetLbTextLen:
            return ValidIndex(control, wParam) ? static_cast<LRESULT>(control.entries[wParam].text.size())
                                               : CB_ERR;
        // The value is kept per entry and moves with it when others are inserted. New entries
        // start with 0.
        case CB_GETITEMDATA: return ValidIndex(control, wParam) ? control.entries[wParam].data : CB_ERR;
        case CB_SETITEMDATA:
            if (!ValidIndex(control, wParam)) return CB_ERR;
            control.entries[wParam].data = lParam;
            return 1;
        default: return 0;
    }
}

/* The next control (direction 1) or the previous one (-1) after start,
 * in template order and around, that takes the focus and is a tab stop. */
Control *Neighbour(Dialog &dialog, size_t start, int direction) {
    size_t count = dialog.controls.size();
    size_t at = start;
    for (size_t step = 0; step < count; ++step) {
        // Adding count before subtracting keeps the unsigned index from wrapping below zero: with
        // 3 controls, going back from 0 gives (0 + 3 - 1) % 3 = 2.
        at = direction > 0 ? (at + 1) % count : (at + count - 1) % count;
        Control &candidate = *dialog.controls[at];
        // The walk takes count steps, so the last candidate is start itself. A dialog with a
        // single tab stop therefore keeps its focus there, and null means that no control
        // qualifies.
        if (CanTakeFocus(candidate) && (candidate.style & WS_TABSTOP)) return &candidate;
    }
    return nullptr;
}

} // namespace

// A group box is left out although templates make it from the button class, so Click does not
// notify for it.
bool IsButtonKind(Kind kind) {
    return kind == Kind::PushButton || kind == Kind::DefPushButton || IsCheckKind(kind);
}
bool IsCheckKind(Kind kind) { return kind == Kind::CheckBox || kind == Kind::AutoCheckBox; }
bool IsListKind(Kind kind) { return kind == Kind::ListBox || kind == Kind::ComboBox; }

// Tells whether a control may hold the focus at all. The tab-stop style is not looked at here;
// Neighbour tests it separately, for keyboard stepping.
bool CanTakeFocus(const Control &control) {
    if (!control.enabled || !control.visible) return false;
    return control.kind != Kind::Static && control.kind != Kind::GroupBox;
}

std::string LabelText(std::string_view text, char *mnemonic, size_t *offset) {
    std::string shown;
    if (mnemonic != nullptr) *mnemonic = 0;
    if (offset != nullptr) *offset = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // A mark drops out and the character after it is shown, so "&&" shows one "&" and sets no
        // mnemonic. A lone "&" at the very end has nothing to mark and is shown as it is.
        if (text[i] == '&' && i + 1 < text.size()) {
            ++i;
            if (text[i] != '&' && mnemonic != nullptr && *mnemonic == 0) {
                *mnemonic = FoldAscii(text[i]);
                // Taken before the letter is appended, so it is the letter's own position: "Save
                // &As" shows "Save As" with offset 5. Only the first mark counts, and the offset
                // is filled in only when the caller also asks for the mnemonic.
                if (offset != nullptr) *offset = shown.size();
            }
        }
        shown += text[i];
    }
    return shown;
}

// The procedure may change controls, end the dialog or run another dialog before this returns, so
// callers must look at the dialog's state again afterwards.
INT_PTR SendToProcedure(Dialog &dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (dialog.procedure == nullptr) return 0;
    return dialog.procedure(&dialog, message, wParam, lParam);
}

void Notify(Control &control, uint16_t code) {
    // Once the dialog has ended, its procedure gets no more notifications, even if input is still
    // being handled.
    if (control.dialog == nullptr || control.dialog->ended) return;
    SendToProcedure(*control.dialog, WM_COMMAND, MAKEWPARAM(control.id, code),
                    reinterpret_cast<LPARAM>(static_cast<HostWindow *>(&control)));
}

void SetText(Control &control, std::string_view text) {
    control.text.assign(text);
    // The caret is a byte offset into the text, so it has to be moved whenever the text is
    // replaced; the end is always inside the new text.
    control.caret = control.text.size();
}

void SetTypedText(Control &control, std::string_view text) {
    if (control.kind == Kind::Edit && control.limit > 0) {
        // The limit counts characters while the cut is made in bytes. Stepping by CharBytes makes
        // the cut fall between characters instead of inside one. Text shorter than the limit ends
        // the loop early and stays whole.
        size_t at = 0, chars = 0;
        while (at < text.size() && chars < control.limit) {
            at += CharBytes(text.substr(at));
            ++chars;
        }
        text = text.substr(0, at);
    }
    SetText(control, text);
}

int32_t InsertEntry(Control &control, int32_t position, std::string_view text) {
    size_t at = control.entries.size();
    if (position >= 0 && static_cast<size_t>(position) <= control.entries.size())
        at = static_cast<size_t>(position);
    control.entries.insert(control.entries.begin() + static_cast<ptrdiff_t>(at),
                           ListEntry{std::string(text), 0});
    // Keeps the same entry selected when the new one lands at or before it: with entry 1 selected,
    // an insert at 1 moves the selection to 2. No selection is -1, which is below any position and
    // so stays.
    if (control.selected >= static_cast<int32_t>(at)) control.selected++;
    return static_cast<int32_t>(at);
}

int32_t AddEntry(Control &control, std::string_view text) {
    if (!Sorts(control)) return InsertEntry(control, -1, text);
    // The upper bound places a new entry after those that compare equal, so equal texts keep the
    // order they were added in. Adding "BETA" to "Alpha", "beta" gives index 2. The search relies
    // on the entries being in sorted order already.
    auto place =
        std::upper_bound(control.entries.begin(), control.entries.end(), text,
                         [](std::string_view t, const ListEntry &e) { return SortsBefore(t, e.text); });
    return InsertEntry(control, static_cast<int32_t>(place - control.entries.begin()), text);
}

bool SelectEntry(Control &control, int32_t index) {
    if (index == -1) {
        control.selected = -1;
        return true;
    }
    if (index < 0 || static_cast<size_t>(index) >= control.entries.size()) return false;
    control.selected = index;
    return true;
}

void Click(Control &control) {
    if (!control.enabled) return;
    // The tick changes before the notification, so the procedure reads the new state. A plain
    // CheckBox is only reported; changing its tick is left to the procedure.
    if (control.kind == Kind::AutoCheckBox)
        control.check = control.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
    if (IsButtonKind(control.kind)) Notify(control, kBnClicked);
}

void ChooseEntry(Control &control, int32_t index) {
    // Choosing the entry that is already selected is no change and sends nothing.
    if (!control.enabled || control.selected == index) return;
    if (!SelectEntry(control, index)) return;
    // A combo box reports each change, a list box only when its style asks for it. The selection
    // is stored by now, so the procedure can query it.
    if (control.kind == Kind::ComboBox || (control.style & LBS_NOTIFY)) Notify(control, kSelChange);
}

// Kinds other than list and combo boxes have no messages here and answer 0.
LRESULT ControlMessage(Control &control, UINT message, WPARAM wParam, LPARAM lParam) {
    if (control.kind == Kind::ListBox) return ListMessage(control, message, wParam, lParam);
    if (control.kind == Kind::ComboBox) return ComboMessage(control, message, wParam, lParam);
    return 0;
}

void FocusStep(Dialog &dialog, int direction) {
    if (dialog.controls.empty()) return;
    // With no focus, the start is chosen so that the first step lands on the proper end: going
    // forward from the last control wraps to 0, going back from 0 wraps to the last.
    size_t start =
        dialog.focus != nullptr ? dialog.focus->index : (direction > 0 ? dialog.controls.size() - 1 : 0);
    Control *next = Neighbour(dialog, start, direction);
    if (next != nullptr) dialog.focus = next;
}

void FocusFirst(Dialog &dialog) {
    // Clearing the focus makes FocusStep begin at the first control. If none qualifies, the focus
    // stays null.
    dialog.focus = nullptr;
    FocusStep(dialog, 1);
}

void PressDefault(Dialog &dialog) {
    for (auto &control : dialog.controls)
        if (control->kind == Kind::DefPushButton && control->enabled && control->visible) {
            // Leaves right after the click, so only the first usable default button in template
            // order is run, whatever the procedure does in answer.
            Click(*control);
            return;
        }
}

// Reported as a click on IDCANCEL whether or not the dialog has such a button, hence no control
// handle in lParam. Nothing is closed here; the procedure decides whether to end the dialog.
void Cancel(Dialog &dialog) { SendToProcedure(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, kBnClicked), 0); }

} // namespace ws
