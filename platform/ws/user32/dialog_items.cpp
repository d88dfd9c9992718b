/*
 * dialog_items.cpp - finding a dialog's control by id (GetDlgItem) and
 * sending it a control message (SendDlgItemMessageA). A stale or null
 * handle, or an unknown id, gives the platform's failure value.
 */
#include "dialogs/dialog_model.h"
#include "hostapi/platform.h"

extern "C" HWND GetDlgItem(HWND dialog, int32_t id) {
    if (HostFaultPoint("GetDlgItem", ERR_NO_CONTROL)) return nullptr;
    return ws::ControlOf(dialog, id);
}

extern "C" LRESULT SendDlgItemMessageA(HWND dialog, int32_t id, UINT message, WPARAM wParam, LPARAM lParam) {
    if (HostFaultPoint("SendDlgItemMessageA", ERR_NO_CONTROL)) return 0;
    ws::Control *control = ws::ControlOf(dialog, id);
    if (control == nullptr) return 0;
    return ws::ControlMessage(*control, message, wParam, lParam);
}
