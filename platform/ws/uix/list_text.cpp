/*
 * list_text.cpp - texts for lists: UIXCleanControlText (mode 3 makes a
 * text fit one list line) and UIXListboxInsertItem.
 *
 * Mode 3, in place: line breaks, tabs and every other control character
 * (the page-break pair 0x0F 0x2C included) and the wide blanks U+00A0 and
 * U+3000 become blanks; runs of blanks collapse to one; leading and
 * trailing blanks go; a malformed UTF-8 byte becomes "?". The text never
 * grows, and it stays terminated within size (a text without a
 * terminator inside size is first cut at a character boundary).
 */
#include <cstring>
#include <string>

#include "dialogs/dialog_model.h"
#include "hostapi/platform.h"
#include "uix/ws_text.h"

namespace {

constexpr uint16_t kCleanForList = 3;

bool IsBlankOrControl(char32_t code) {
    return code == 0x20 || code == 0xA0 || code == 0x3000 || code < 0x20 || (code >= 0x7F && code <= 0x9F);
}

std::string CleanForList(std::string_view text) {
    std::string out;
    bool pendingBlank = false;
    for (size_t at = 0; at < text.size();) {
        std::string_view rest = text.substr(at);
        size_t step = ws::CharBytes(rest);
        char32_t code = ws::CharCode(rest);
        bool malformed = step == 1 && static_cast<unsigned char>(rest[0]) >= 0x80;
        if (rest.size() >= 2 && rest[0] == 0x0F && rest[1] == 0x2C) step = 2; /* page break */
        if (!malformed && IsBlankOrControl(code)) {
            pendingBlank = !out.empty();
        } else {
            if (pendingBlank) out += ' ';
            pendingBlank = false;
            if (malformed)
                out += '?';
            else
                out.append(rest.substr(0, step));
        }
        at += step;
    }
    return out;
}

} // namespace

extern "C" Status UIXCleanControlText(char *text, uint16_t size, uint16_t mode, uint32_t reserved) {
    (void)reserved;
    if (Status s = HostFaultPoint("UIXCleanControlText", ERR_BAD_ARGUMENT)) return s;
    if (text == nullptr || size == 0) return ERR_BAD_ARGUMENT;
    if (mode != kCleanForList) return ERR_BAD_ARGUMENT;
    const void *end = std::memchr(text, '\0', size);
    size_t length = end != nullptr ? static_cast<size_t>(static_cast<const char *>(end) - text)
                                   : ws::CutAtBoundary(std::string_view(text, size), size - 1u);
    std::string cleaned = CleanForList(std::string_view(text, length));
    ws::CopyBounded(cleaned, text, size);
    return NOERROR;
}

extern "C" Status UIXListboxInsertItem(HWND dialog, int32_t id, const char *text, uint16_t position,
                                       uint32_t reserved) {
    (void)reserved;
    if (Status s = HostFaultPoint("UIXListboxInsertItem", ERR_NO_CONTROL)) return s;
    if (text == nullptr) return ERR_BAD_ARGUMENT;
    if (ws::DialogFromHandle(dialog) == nullptr) return ERR_BAD_WINDOW;
    ws::Control *control = ws::ControlOf(dialog, id);
    if (control == nullptr) return ERR_NO_CONTROL;
    if (!ws::IsListKind(control->kind)) return ERR_BAD_ARGUMENT;
    ws::InsertEntry(*control, position, text);
    return NOERROR;
}
