/*
 * window_state.cpp - EnableWindow: enables or disables a control. It
 * answers nonzero when the control was disabled before. A control that
 * loses its enabled state while it has the focus passes the focus on, so
 * the keyboard never stays on a control that ignores it.
 */
#include "dialogs/dialog_model.h"
#include "hostapi/platform.h"

extern "C" BOOL EnableWindow(HWND window, BOOL enable) {
    if (HostFaultPoint("EnableWindow", ERR_BAD_WINDOW)) return 0;
    ws::Control *control = ws::ControlFromHandle(window);
    if (control == nullptr) return 0;
    bool wasDisabled = !control->enabled;
    control->enabled = enable != 0;
    ws::Dialog &dialog = *control->dialog;
    if (!control->enabled && dialog.focus == control) {
        ws::FocusStep(dialog, 1);
        if (dialog.focus == control) dialog.focus = nullptr;
    }
    return wasDisabled ? 1 : 0;
}
