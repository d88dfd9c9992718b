/*
 * report_status.cpp - turning a status into a message for the user, and
 * the message helpers the entry point, the settings dialog and the import
 * run share.
 */
#include "entry/messages.h"
#include "entry/module_state.h"

uint16_t FormatMissingMessage(char *buffer, int hi, int lo) {
    return (uint16_t)TextFormat(buffer, MESSAGE_BUFFER_SIZE, "#%d:%d", hi, lo);
}

uint16_t LoadMessageText(ModuleHandle messages, uint16_t id, char *buffer, int hi, int lo) {
    buffer[0] = 0;
    uint16_t length = ResLoadString(messages, id, buffer, MESSAGE_LOAD_SIZE);
    if (length != 0) return length;
    /* The message module lacks the text: show which status it was. */
    return FormatMissingMessage(buffer, hi, lo);
}

void ShowMessageText(const char *text) {
    HookMessageProc hook = (HookMessageProc)HostGetHook(HOOK_MESSAGE);
    if (hook != nullptr) hook(text, 0);
}

int MessageTemplateAccepts(const char *text, char conversion, int maxCount) {
    int count = 0;
    for (const char *p = text; *p != 0; ++p) {
        if (*p != '%') continue;
        ++p;
        if (*p == '%') continue;
        while (*p == '-' || *p == '0') ++p;
        while (*p >= '0' && *p <= '9') ++p;
        if (*p == '.') {
            ++p;
            while (*p >= '0' && *p <= '9') ++p;
        }
        if (conversion == 'l') {
            /* a long integer: %ld only */
            if (p[0] != 'l' || p[1] != 'd') return 0;
            ++p;
        } else if (*p != conversion) {
            return 0;
        }
        if (++count > maxCount) return 0;
    }
    return 1;
}

Status ReportStatus(ModuleHandle messages, Status status) {
    /* The bit a status may carry in here says nothing to the entry point:
     * it is cleared before anything is decided. */
    Status s = (Status)(status & ~STATUS_REPORTED);
    /* Only the module's own groups get a message. 0x1E00 has no texts of
     * its own, so those statuses show the "#%d:%d" form. */
    if (!IsModuleStatus(s)) return s;
    char text[MESSAGE_BUFFER_SIZE];
    LoadMessageText(messages, s, text, s >> 8, s & 0xFF);
    /* Marked whether or not the host can show it. */
    s = (Status)(s | STATUS_REPORTED);
    ShowMessageText(text);
    return s;
}
