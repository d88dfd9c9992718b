/*
 * test_dialog.h - a small dialog of the tests' own: its template, string
 * table and a resource-only module (header only, so every test program
 * of the dialog layer can use it), plus a procedure that records the
 * commands it gets and acts on a few of them.
 */
#ifndef TESTS_PLATFORM_DIALOGS_TEST_DIALOG_H
#define TESTS_PLATFORM_DIALOGS_TEST_DIALOG_H

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "hostapi/dialogs.h"
#include "hostapi/platform.h"

namespace testdialog {

inline constexpr uint16_t kDialogId = 100;
inline constexpr uint16_t kBrokenDialogId = 101;
enum ControlId : int32_t {
    kShortEdit = 10, /* 16 units wide, no ES_AUTOHSCROLL: holds 4 characters */
    kLongEdit = 11,  /* ES_AUTOHSCROLL: no limit */
    kList = 20,
    kSortedCombo = 21,
    kPlainCombo = 22,
    kTick = 30,
    kApply = 40,
    kLabel = 50,
};
inline constexpr uint16_t kStringZulu = 900, kStringAlpha = 901, kStringMike = 902, kStringMissing = 999;

/* A resource-only module over the test directory; destroyed with it. */
class Module {
public:
    Module();
    ~Module();
    Module(const Module &) = delete;
    Module &operator=(const Module &) = delete;
    ModuleHandle handle() const { return handle_; }

private:
    ModuleHandle handle_ = nullptr;
};

/* What the procedure saw, and hooks for a test to act inside it. */
struct Recorder {
    std::vector<std::pair<int32_t, uint16_t>> commands; /* id, notification */
    HWND dialog = nullptr;
    std::function<void(HWND)> onInit;             /* after the default init */
    std::function<bool(HWND, int32_t)> onCommand; /* true: handled */
    INT_PTR initAnswer = 1;
};

/* On WM_INITDIALOG: fills the list with "alpha", "beta" and runs
 * onInit. OK (1): an empty short edit shows "Name missing" and stays
 * open, otherwise ends with 7. Cancel (2): ends with 0. */
inline INT_PTR Procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

namespace detail {

inline constexpr uint32_t kChild = WS_CHILD | WS_VISIBLE;

inline const ResDialogItem kItems[] = {
    {CONTROL_CLASS_STATIC, -1, "&Name:", 4, 4, 30, 8, kChild | SS_LEFT},
    {CONTROL_CLASS_EDIT, kShortEdit, nullptr, 40, 4, 16, 12, kChild | WS_BORDER | WS_TABSTOP},
    {CONTROL_CLASS_EDIT, kLongEdit, nullptr, 60, 4, 16, 12, kChild | WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP},
    {CONTROL_CLASS_LISTBOX, kList, nullptr, 4, 20, 60, 40, kChild | LBS_NOTIFY | WS_BORDER | WS_TABSTOP},
    {CONTROL_CLASS_COMBOBOX, kSortedCombo, nullptr, 70, 20, 60, 40,
     kChild | CBS_DROPDOWNLIST | CBS_SORT | WS_TABSTOP},
    {CONTROL_CLASS_COMBOBOX, kPlainCombo, nullptr, 70, 34, 60, 40, kChild | CBS_DROPDOWNLIST | WS_TABSTOP},
    {CONTROL_CLASS_BUTTON, kTick, "&Tick", 4, 64, 60, 10, kChild | BS_AUTOCHECKBOX | WS_TABSTOP},
    {CONTROL_CLASS_BUTTON, kApply, "&Apply", 70, 64, 40, 14, kChild | BS_PUSHBUTTON | WS_TABSTOP},
    {CONTROL_CLASS_STATIC, kLabel, "(None)", 4, 80, 100, 8, kChild | SS_LEFT},
    {CONTROL_CLASS_BUTTON, IDOK, "OK", 140, 4, 36, 14, kChild | BS_DEFPUSHBUTTON | WS_TABSTOP},
    {CONTROL_CLASS_BUTTON, IDCANCEL, "Cancel", 140, 20, 36, 14, kChild | BS_PUSHBUTTON | WS_TABSTOP},
};

inline const ResDialogItem kBrokenItems[] = {
    {CONTROL_CLASS_STATIC, -1, "label", 4, 4, 30, 8, kChild},
    {CONTROL_CLASS_SCROLLBAR, 5, nullptr, 40, 4, 8, 40, kChild},
};

inline const ResDialog kDialogs[] = {
    {kDialogId, "Test Dialog", 0, 0, 180, 96, "Helv", 8, WS_POPUP | WS_CAPTION | WS_SYSMENU,
     static_cast<uint16_t>(sizeof kItems / sizeof kItems[0]), kItems},
    {kBrokenDialogId, "Broken", 0, 0, 100, 50, "Helv", 8, WS_POPUP, 2, kBrokenItems},
};

inline const ResString kStrings[] = {
    {kStringZulu, "Zulu"},
    {kStringAlpha, "Alpha"},
    {kStringMike, "Mike"},
};

inline const ResourceDirectory kDirectory = {RESOURCE_MAGIC, RESOURCE_VERSION, 3, kStrings, 2, kDialogs};

inline Recorder gRecorder;

} // namespace detail
using namespace detail;

inline Module::Module() { HostModuleCreate(&kDirectory, &handle_); }
inline Module::~Module() { HostModuleDestroy(handle_); }

inline Recorder &Current() { return gRecorder; }
inline void Reset() { gRecorder = Recorder{}; }

inline INT_PTR Procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    Recorder &r = gRecorder;
    if (message == WM_INITDIALOG) {
        r.dialog = dialog;
        SendDlgItemMessageA(dialog, kList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("alpha"));
        SendDlgItemMessageA(dialog, kList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("beta"));
        if (r.onInit) r.onInit(dialog);
        return r.initAnswer;
    }
    if (message != WM_COMMAND) return 0;
    int32_t id = LOWORD(wParam);
    r.commands.emplace_back(id, HIWORD(wParam));
    if (r.onCommand && r.onCommand(dialog, id)) return 1;
    if (id == IDOK) {
        char text[8];
        if (UIXGetDlgItemText(dialog, kShortEdit, text, sizeof text) == 0) {
            HostMessageHook("Name missing", 0);
            return 1;
        }
        EndDialog(dialog, 7);
        return 1;
    }
    if (id == IDCANCEL) {
        EndDialog(dialog, 0);
        return 1;
    }
    return 0;
}

inline INT_PTR RunScripted(const Module &module, const std::vector<DlgAction> &script) {
    DlgSetFrontEnd(DLG_FRONTEND_SCRIPTED);
    DlgSetScript(script.data(), static_cast<uint32_t>(script.size()));
    return DlgRunModal(module.handle(), kDialogId, Procedure);
}

} // namespace testdialog

#endif
