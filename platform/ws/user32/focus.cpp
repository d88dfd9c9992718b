/*
 * focus.cpp - SetFocus: gives the keyboard focus to a control of a
 * running dialog and answers the control that had it. A disabled or
 * hidden control, a stale or null handle change nothing and answer null.
 */
#include "dialogs/dialog_model.h"
#include "hostapi/platform.h"

extern "C" HWND SetFocus(HWND window) {
    if (HostFaultPoint("SetFocus", ERR_BAD_WINDOW)) return nullptr;
    ws::Control *control = ws::ControlFromHandle(window);
    if (control == nullptr || !control->enabled || !control->visible) return nullptr;
    ws::Dialog &dialog = *control->dialog;
    ws::Control *previous = dialog.focus;
    dialog.focus = control;
    return previous;
}
