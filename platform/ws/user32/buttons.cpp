/*
 * buttons.cpp - the state of a dialog's check boxes: CheckDlgButton sets
 * it (no notification is sent, as for any program-made change) and
 * IsDlgButtonChecked reads it. Controls that are not check boxes answer
 * the failure value.
 */
#include "dialogs/dialog_model.h"
#include "hostapi/platform.h"

extern "C" BOOL CheckDlgButton(HWND dialog, int32_t id, UINT check) {
    if (HostFaultPoint("CheckDlgButton", ERR_NO_CONTROL)) return 0;
    ws::Control *control = ws::ControlOf(dialog, id);
    if (control == nullptr || !ws::IsCheckKind(control->kind)) return 0;
    control->check = check != BST_UNCHECKED ? BST_CHECKED : BST_UNCHECKED;
    return 1;
}

extern "C" UINT IsDlgButtonChecked(HWND dialog, int32_t id) {
    if (HostFaultPoint("IsDlgButtonChecked", ERR_NO_CONTROL)) return BST_UNCHECKED;
    ws::Control *control = ws::ControlOf(dialog, id);
    if (control == nullptr || !ws::IsCheckKind(control->kind)) return BST_UNCHECKED;
    return control->check;
}
