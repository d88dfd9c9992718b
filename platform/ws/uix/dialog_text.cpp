/*
 * dialog_text.cpp - reading and setting a dialog control's text
 * (UIXGetDlgItemText, UIXSetDlgItemText). A read is cut at a character
 * boundary to fit the caller's buffer. A text the program sets is kept
 * whole, even in an edit whose typing limit it exceeds, and sends no
 * notification.
 */
#include "dialogs/dialog_model.h"
#include "hostapi/platform.h"
#include "uix/ws_text.h"

namespace {

/* What a control's text reads as: a list's or combo's is its selected
 * entry. */
const std::string &ShownText(const ws::Control &control) {
    static const std::string kEmpty;
    if (ws::IsListKind(control.kind))
        return control.selected >= 0 ? control.entries[static_cast<size_t>(control.selected)].text : kEmpty;
    return control.text;
}

} // namespace

extern "C" uint16_t UIXGetDlgItemText(HWND dialog, int32_t id, char *buffer, uint16_t size) {
    if (buffer != nullptr && size > 0) buffer[0] = '\0';
    if (HostFaultPoint("UIXGetDlgItemText", ERR_NO_CONTROL)) return 0;
    ws::Control *control = ws::ControlOf(dialog, id);
    if (control == nullptr) return 0;
    return static_cast<uint16_t>(ws::CopyBounded(ShownText(*control), buffer, size));
}

extern "C" Status UIXSetDlgItemText(HWND dialog, int32_t id, const char *text) {
    if (Status s = HostFaultPoint("UIXSetDlgItemText", ERR_NO_CONTROL)) return s;
    if (ws::DialogFromHandle(dialog) == nullptr) return ERR_BAD_WINDOW;
    ws::Control *control = ws::ControlOf(dialog, id);
    if (control == nullptr) return ERR_NO_CONTROL;
    if (ws::IsListKind(control->kind)) return ERR_BAD_ARGUMENT;
    ws::SetText(*control, text != nullptr ? text : "");
    return NOERROR;
}
