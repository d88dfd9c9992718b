/*
 * dialog_model.h - the dialog manager's inside: a running dialog and its
 * controls (what a window handle points to), the registry that tells a
 * live handle from a stale one, the control behaviour shared by both
 * front ends, and the front-end interface.
 */
#ifndef PLATFORM_WS_DIALOGS_DIALOG_MODEL_H
#define PLATFORM_WS_DIALOGS_DIALOG_MODEL_H

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/resources.h"
#include "hostapi/dialogs.h"

/* A window handle: a dialog or one of its controls. */
struct HostWindow {
    uint32_t magic;
    bool isDialog;
};

namespace ws {

inline constexpr uint32_t kWindowMagic = 0x57494E44u; /* "WIND" */

/* Notification codes sent in the high word of WM_COMMAND. */
inline constexpr uint16_t kBnClicked = 0;
inline constexpr uint16_t kSelChange = 1; /* list box and combo box */
inline constexpr uint16_t kEnChange = 0x0300;

/* Messages understood beyond those user32.h names. */
inline constexpr UINT kLbGetTextLen = 0x018A;
inline constexpr UINT kLbDeleteString = 0x0182;
inline constexpr UINT kCbGetLbTextLen = 0x0149;
inline constexpr UINT kCbInsertString = 0x014A;

enum class Kind {
    Static,
    Edit,
    ListBox,
    ComboBox,
    CheckBox,
    AutoCheckBox,
    PushButton,
    DefPushButton,
    GroupBox
};

struct ListEntry {
    std::string text;
    intptr_t data = 0;
};

struct Dialog;

struct Control : HostWindow {
    Dialog *dialog = nullptr;
    size_t index = 0; /* template (tab) order */
    Kind kind = Kind::Static;
    int32_t id = -1;
    uint32_t style = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    std::string text;
    bool enabled = true;
    bool visible = true;
    UINT check = BST_UNCHECKED;
    std::vector<ListEntry> entries;
    int32_t selected = -1;
    int32_t top = 0;        /* first entry shown (terminal) */
    size_t limit = 0;       /* typed characters an edit holds; 0: no limit */
    size_t caret = 0;       /* edit caret, in bytes */
    bool selectAll = false; /* an edit reached by the keyboard: typing replaces its text */
};

struct Dialog : HostWindow {
    const ResDialog *resource = nullptr;
    ModuleHandle module = nullptr;
    DLGPROC procedure = nullptr;
    std::vector<std::unique_ptr<Control>> controls;
    Control *focus = nullptr;
    bool ended = false;
    INT_PTR result = 0;
};

/* ---- Registry ---------------------------------------------------------- */

void RegisterWindow(HostWindow *window);
void UnregisterWindow(HostWindow *window);
/* The dialog or control behind a live handle, else null. */
Dialog *DialogFromHandle(HWND window);
Control *ControlFromHandle(HWND window);
/* The first control of dialog with that id, else null. */
Control *FindControl(Dialog *dialog, int32_t id);
Control *ControlOf(HWND dialog, int32_t id);
/* The innermost running dialog, or null. */
Dialog *TopDialog();
/* All running dialogs, outermost first. */
const std::vector<Dialog *> &RunningDialogs();

/* ---- Control behaviour ------------------------------------------------- */

bool IsButtonKind(Kind kind);
bool IsCheckKind(Kind kind);
bool IsListKind(Kind kind);
bool CanTakeFocus(const Control &control);
/* The text a label shows, without its "&" marks, and the mnemonic letter
 * (folded; 0 when none) with its byte offset in the shown text. */
std::string LabelText(std::string_view text, char *mnemonic, size_t *offset);

/* Sends a message to the dialog's procedure; returns its answer. */
INT_PTR SendToProcedure(Dialog &dialog, UINT message, WPARAM wParam, LPARAM lParam);
void Notify(Control &control, uint16_t code);

/* Text set by the program (kept whole) or typed by the user (an edit's
 * limit applies). */
void SetText(Control &control, std::string_view text);
void SetTypedText(Control &control, std::string_view text);
/* Inserts at position (out of range: at the end); returns the index. */
int32_t InsertEntry(Control &control, int32_t position, std::string_view text);
/* Adds in sorted place when the control sorts, else at the end. */
int32_t AddEntry(Control &control, std::string_view text);
/* -1 clears the selection; out of range: false and nothing changes. */
bool SelectEntry(Control &control, int32_t index);
/* A user's click: ticks an automatic check box, then notifies. */
void Click(Control &control);
/* The user's choice of an entry: selects and notifies. */
void ChooseEntry(Control &control, int32_t index);
/* Dispatches a control message (SendDlgItemMessageA). */
LRESULT ControlMessage(Control &control, UINT message, WPARAM wParam, LPARAM lParam);
/* Moves the focus to the next (or previous) control that takes it. */
void FocusStep(Dialog &dialog, int direction);
void FocusFirst(Dialog &dialog);
/* Runs the default push button, if there is one that is enabled. */
void PressDefault(Dialog &dialog);
/* Escape / close box. */
void Cancel(Dialog &dialog);

/* ---- Front ends -------------------------------------------------------- */

class FrontEnd {
public:
    virtual ~FrontEnd() = default;
    /* Prepares to show dialog; a nonzero status refuses it. */
    virtual Status Begin(Dialog &dialog) = 0;
    /* Handles one input; called while the dialog is open. */
    virtual void Step(Dialog &dialog) = 0;
    virtual void End(Dialog &dialog) = 0;
};

FrontEnd &ScriptedFrontEnd();
FrontEnd &TerminalFrontEnd();
/* Why the terminal front end's last Begin gave ERR_TERMINAL_TOO_SMALL: the
 * size the dialog needs and the terminal's ("it needs 76x24 ..."). */
const std::string &TerminalTooSmall();
uint16_t CurrentFrontEnd();

/* The scripted front end's shared queue of actions. */
bool ScriptNext(DlgAction *action, std::string *text, uint32_t *number);
void ScriptWarning(uint32_t number, const char *what);
/* Fills a dialog shown to a person from the script: plays its text, check
 * and selection actions and drops the rest, so that the person starts
 * from what the host program was told. Consumes the whole script. */
void PlayPrefill(Dialog &dialog);

/* Terminal services other parts use while the terminal front end runs. */
bool TerminalActive();
/* A message box over the dialog; question: answers 1 (yes) or 0 (no). */
int TerminalMessageBox(std::string_view text, bool question);
/* The interactive file chooser; true with path set when chosen. */
bool TerminalChooseFile(std::string &path, std::string_view filter, std::string_view title);

/* Notifies the test observer. */
void Observe(Dialog &dialog, uint32_t event);

} // namespace ws

#endif
