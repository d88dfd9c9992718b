/*
 * end_dialog.cpp - EndDialog: ends a running dialog's modal loop with a
 * result that DlgRunModal returns. The dialog ends once its procedure has
 * returned; a stale or null handle answers 0.
 */
#include "dialogs/dialog_model.h"
#include "hostapi/platform.h"

extern "C" BOOL EndDialog(HWND dialog, INT_PTR result) {
    if (HostFaultPoint("EndDialog", ERR_BAD_WINDOW)) return 0;
    ws::Dialog *record = ws::DialogFromHandle(dialog);
    if (record == nullptr || record->ended) return 0;
    record->ended = true;
    record->result = result;
    return 1;
}
