/*
 * dialog_manager.cpp - runs a module's dialog template modally: builds
 * the dialog and its controls from the template, keeps the registry of
 * live window handles, sends WM_INITDIALOG, and runs the modal loop in
 * the chosen front end. Dialogs nest: a procedure may run another one.
 */
#include <cstdio>
#include <string>
#include <unordered_set>

#include "dialogs/dialog_model.h"
#include "hostapi/platform.h"

namespace ws {

namespace {

// Addresses of the dialogs and controls that exist now. A handle is looked up here by value before
// it is read, so a stale one is rejected without touching freed memory.
std::unordered_set<const HostWindow *> gLive;
// A stack with the innermost dialog at the back. The pointers do not own; each dialog belongs to
// its DlgRunModal call.
std::vector<Dialog *> gRunning;
// Read when a dialog starts, so a change does not move a dialog that is already running to the
// other front end.
uint16_t gFrontEnd = DLG_FRONTEND_SCRIPTED;
Status gLastError = 0;
DlgObserverProc gObserver = nullptr;
void *gObserverContext = nullptr;

/* The kind a template item makes, or false for a class we do not know. */
bool KindOf(const ResDialogItem &item, Kind *kind) {
    // On false, *kind is left as it was. Buttons need a second look, because one class covers push
    // buttons, check boxes and group boxes, told apart by the type bits of the style.
    switch (item.controlClass) {
        case CONTROL_CLASS_STATIC: *kind = Kind::Static; return true;
        case CONTROL_CLASS_EDIT: *kind = Kind::Edit; return true;
        case CONTROL_CLASS_LISTBOX: *kind = Kind::ListBox; return true;
        case CONTROL_CLASS_COMBOBOX: *kind = Kind::ComboBox; return true;
        case CONTROL_CLASS_BUTTON:
            switch (item.style & BS_TYPEMASK) {
                case BS_PUSHBUTTON: *kind = Kind::PushButton; return true;
                case BS_DEFPUSHBUTTON: *kind = Kind::DefPushButton; return true;
                case BS_CHECKBOX: *kind = Kind::CheckBox; return true;
                case BS_AUTOCHECKBOX: *kind = Kind::AutoCheckBox; return true;
                case BS_GROUPBOX: *kind = Kind::GroupBox; return true;
                default: return false;
            }
        default: return false;
    }
}

/* An edit without horizontal scrolling holds what its visible width
 * shows: (cx - border) / 4 characters, a half-shown cell counting. */
size_t EditLimit(const ResDialogItem &item) {
    if (item.style & ES_AUTOHSCROLL) return 0;
    int border = (item.style & WS_BORDER) ? 2 : 0;
    // Adding 2, half of a 4-unit cell, rounds a half-shown cell up: a bordered edit with cx 40
    // gives (40 - 2 + 2) / 4 = 10, though only 9.5 cells show.
    int chars = (item.cx - border + 2) / 4;
    // At least 1, because a limit of 0 means no limit at all and would let a very narrow edit take
    // any length.
    return chars < 1 ? 1 : static_cast<size_t>(chars);
}

// Records a failure in three places: the status for DlgLastError, the detail for the host, and a
// line on stderr. It hands the status back unchanged.
Status Fail(uint16_t dialogId, Status status, const std::string &detail) {
    gLastError = status;
    HostStatusSetDetail(status, detail.c_str());
    std::fprintf(stderr, "dialog %u: %s: %s\n", static_cast<unsigned>(dialogId), HostStatusText(status),
                 detail.c_str());
    return status;
}

// Returns the first template with the id. *status is written only when null is returned, and
// separates a module without the dialog from one whose list has a count but no entries.
const ResDialog *FindTemplate(ModuleHandle module, uint16_t dialogId, Status *status) {
    const ResourceDirectory *resources = HostModuleResources(module);
    if (resources == nullptr) {
        *status = ERR_NO_TEMPLATE;
        return nullptr;
    }
    if (resources->dialogCount > 0 && resources->dialogs == nullptr) {
        *status = ERR_BAD_TEMPLATE;
        return nullptr;
    }
    for (uint16_t i = 0; i < resources->dialogCount; ++i)
        if (resources->dialogs[i].id == dialogId) return &resources->dialogs[i];
    *status = ERR_NO_TEMPLATE;
    return nullptr;
}

/* Builds the controls; a nonzero status names what is wrong in detail. */
Status BuildControls(Dialog &dialog, std::string *detail) {
    const ResDialog &resource = *dialog.resource;
    if (resource.itemCount > 0 && resource.items == nullptr) {
        *detail = "the template has controls but no control list";
        return ERR_BAD_TEMPLATE;
    }
    for (uint16_t i = 0; i < resource.itemCount; ++i) {
        const ResDialogItem &item = resource.items[i];
        auto control = std::make_unique<Control>();
        if (!KindOf(item, &control->kind)) {
            *detail = "control " + std::to_string(i + 1) + " (id " + std::to_string(item.id) +
                      ") has an unknown class 0x" + [&] {
                          // Shows the class and the button type bits side by side, since either of
                          // them can be what KindOf did not accept.
                          char hex[16];
                          std::snprintf(hex, sizeof hex, "%04X/%X", item.controlClass,
                                        static_cast<unsigned>(item.style & BS_TYPEMASK));
                          return std::string(hex);
                      }();
            return ERR_BAD_TEMPLATE;
        }
        if (item.cx < 0 || item.cy < 0) {
            *detail = "control " + std::to_string(i + 1) + " has a negative size";
            return ERR_BAD_TEMPLATE;
        }
        // HostWindow gives its fields no defaults, so both are set here by hand; isDialog decides
        // which type a handle is later cast to.
        control->magic = kWindowMagic;
        control->isDialog = false;
        control->dialog = &dialog;
        // The same as the control's position in dialog.controls, since every item adds exactly one
        // control or stops the build. FocusStep starts from this number.
        control->index = i;
        control->id = item.id;
        control->style = item.style;
        control->x = item.x;
        control->y = item.y;
        control->cx = item.cx;
        control->cy = item.cy;
        control->text = item.text != nullptr ? item.text : "";
        control->enabled = (item.style & WS_DISABLED) == 0;
        control->visible = (item.style & WS_VISIBLE) != 0;
        if (control->kind == Kind::Edit) {
            control->limit = EditLimit(item);
            control->caret = control->text.size();
        }
        // Each control has its own heap block, so its address, which serves as its handle, stays
        // the same when the vector grows.
        dialog.controls.push_back(std::move(control));
    }
    return 0;
}

void RegisterAll(Dialog &dialog) {
    RegisterWindow(&dialog);
    for (auto &control : dialog.controls) RegisterWindow(control.get());
}

void UnregisterAll(Dialog &dialog) {
    for (auto &control : dialog.controls) UnregisterWindow(control.get());
    UnregisterWindow(&dialog);
}

/* Keeps the running-dialog stack and the registry right on every exit. */
class RunningScope {
public:
    // Every control is registered before the procedure first runs, so handles already resolve
    // during WM_INITDIALOG.
    explicit RunningScope(Dialog &dialog) : dialog_(dialog) {
        RegisterAll(dialog_);
        gRunning.push_back(&dialog_);
    }
    ~RunningScope() {
        // Popping the back is enough: a nested dialog runs inside a call from the outer one and
        // has left the stack before the outer scope ends.
        gRunning.pop_back();
        UnregisterAll(dialog_);
    }
    // A copy would pop the stack and unregister the windows a second time.
    RunningScope(const RunningScope &) = delete;
    RunningScope &operator=(const RunningScope &) = delete;

private:
    Dialog &dialog_;
};

INT_PTR RunLoop(Dialog &dialog, FrontEnd &frontEnd) {
    // The front end is asked before the procedure hears anything. When it refuses, there is no
    // WM_INITDIALOG, no observer event and no call to End.
    if (Status s = frontEnd.Begin(dialog)) {
        Fail(dialog.resource->id, s,
             s == ERR_TERMINAL_TOO_SMALL ? TerminalTooSmall() : "the dialog cannot be shown");
        return -1;
    }
    LPARAM unused = 0;
    INT_PTR initAnswer = SendToProcedure(dialog, WM_INITDIALOG, 0, unused);
    // A nonzero answer asks for the default focus. On 0 the focus stays as the procedure left it.
    // The procedure may also have ended the dialog already, hence the test.
    if (initAnswer != 0 && !dialog.ended) FocusFirst(dialog);
    // Played after WM_INITDIALOG, so that the script's selections find the lists the procedure has
    // filled. The scripted front end is left out, because prefilling would use up the actions it
    // is there to play.
    if (&frontEnd == &TerminalFrontEnd() && !dialog.ended) PlayPrefill(dialog);
    // Sent even when the dialog ended during WM_INITDIALOG; the loop is then skipped and the end
    // event follows at once.
    Observe(dialog, DLG_EVENT_INIT);
    while (!dialog.ended) frontEnd.Step(dialog);
    // The observer is told while the dialog is still registered and on the stack, so it can still
    // query the controls' final state.
    Observe(dialog, DLG_EVENT_END);
    frontEnd.End(dialog);
    return dialog.result;
}

} // namespace

void RegisterWindow(HostWindow *window) { gLive.insert(window); }
void UnregisterWindow(HostWindow *window) { gLive.erase(window); }

Dialog *DialogFromHandle(HWND window) {
    // The order matters: isDialog may be read only after the registry has confirmed the address.
    if (window == nullptr || gLive.count(window) == 0 || !window->isDialog) return nullptr;
    return static_cast<Dialog *>(window);
}

Control *ControlFromHandle(HWND window) {
    if (window == nullptr || gLive.count(window) == 0 || window->isDialog) return nullptr;
    return static_cast<Control *>(window);
}

// Ids need not be unique; with duplicates, the earliest control in template order is found.
Control *FindControl(Dialog *dialog, int32_t id) {
    if (dialog == nullptr) return nullptr;
    for (auto &control : dialog->controls)
        if (control->id == id) return control.get();
    return nullptr;
}

Control *ControlOf(HWND dialog, int32_t id) { return FindControl(DialogFromHandle(dialog), id); }

Dialog *TopDialog() { return gRunning.empty() ? nullptr : gRunning.back(); }
// A reference to the live stack, not a copy: starting or ending a dialog changes it under a caller
// who is looping over it.
const std::vector<Dialog *> &RunningDialogs() { return gRunning; }
uint16_t CurrentFrontEnd() { return gFrontEnd; }

void Observe(Dialog &dialog, uint32_t event) {
    if (gObserver != nullptr) gObserver(&dialog, event, gObserverContext);
}

} // namespace ws

using namespace ws;

extern "C" Status DlgSetFrontEnd(uint16_t frontEnd) {
    if (Status s = HostFaultPoint("DlgSetFrontEnd", ERR_BAD_ARGUMENT)) return s;
    // An unknown value is refused and the earlier choice stays in force.
    if (frontEnd != DLG_FRONTEND_SCRIPTED && frontEnd != DLG_FRONTEND_TERMINAL) return ERR_BAD_ARGUMENT;
    gFrontEnd = frontEnd;
    return NOERROR;
}

// Blocks until the dialog ends and returns its result. A dialog that could not be run gives -1,
// with the reason left for DlgLastError.
extern "C" INT_PTR DlgRunModal(ModuleHandle module, uint16_t dialogId, DLGPROC procedure) {
    if (Status s = HostFaultPoint("DlgRunModal", ERR_BAD_TEMPLATE)) {
        gLastError = s;
        return -1;
    }
    // Clears what an earlier run left. The status is shared, so a nested run also resets or
    // replaces it.
    gLastError = 0;
    if (procedure == nullptr) {
        Fail(dialogId, ERR_BAD_ARGUMENT, "no dialog procedure");
        return -1;
    }
    Status status = 0;
    const ResDialog *resource = FindTemplate(module, dialogId, &status);
    if (resource == nullptr) {
        Fail(dialogId, status,
             status == ERR_NO_TEMPLATE ? "the module has no such dialog template"
                                       : "the module's dialog list is damaged");
        return -1;
    }
    auto dialog = std::make_unique<Dialog>();
    dialog->magic = kWindowMagic;
    dialog->isDialog = true;
    dialog->resource = resource;
    dialog->module = module;
    dialog->procedure = procedure;
    std::string detail;
    // On failure the half-built dialog is simply freed; none of its windows have been registered
    // yet.
    if (Status s = BuildControls(*dialog, &detail)) {
        Fail(dialogId, s, detail);
        return -1;
    }
    FrontEnd &frontEnd = gFrontEnd == DLG_FRONTEND_TERMINAL ? TerminalFrontEnd() : ScriptedFrontEnd();
    // Declared after the dialog, so it is destroyed first and the handles leave the registry
    // before their memory is freed.
    RunningScope scope(*dialog);
    return RunLoop(*dialog, frontEnd);
}

extern "C" Status DlgLastError(void) { return gLastError; }

extern "C" void DlgSetObserver(DlgObserverProc observer, void *context) {
    gObserver = observer;
    gObserverContext = context;
}

// Answers -1 for a handle that is not a live dialog and 0 when no control has the focus.
extern "C" int32_t DlgFocusedControl(HWND dialog) {
    Dialog *record = DialogFromHandle(dialog);
    if (record == nullptr) return -1;
    return record->focus != nullptr ? record->focus->id : 0;
}

// A stale dialog handle and an id the dialog does not have both give -1; the two cannot be told
// apart.
extern "C" int32_t DlgControlEnabled(HWND dialog, int32_t id) {
    Control *control = ControlOf(dialog, id);
    if (control == nullptr) return -1;
    return control->enabled ? 1 : 0;
}
