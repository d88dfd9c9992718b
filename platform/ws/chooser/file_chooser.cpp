/*
 * file_chooser.cpp - UIXGetFile: asks for a file. The path buffer
 * (HOST_PATH_BUFFER_SIZE bytes) holds the starting directory on entry and
 * the chosen file's full path on return; a path that would not fit is
 * refused, never cut. The scripted front end takes the next script action (CHOOSE_FILE
 * with the path, or CANCEL_FILE); the terminal front end shows a chooser
 * over the dialog. The flag word is accepted as the caller gives it and
 * changes nothing.
 */
#include <cstring>
#include <string>

#include "dialogs/dialog_model.h"
#include "host/hcore.h"
#include "hostapi/platform.h"
#include "uix/ws_text.h"

namespace {

/* The starting directory: the buffer's text, when it is terminated
 * inside the buffer. */
std::string StartDirectory(const char *path) {
    const void *end = std::memchr(path, '\0', HOST_PATH_BUFFER_SIZE);
    if (end == nullptr) return std::string();
    return std::string(path, static_cast<size_t>(static_cast<const char *>(end) - path));
}

/* The chosen file as a full path (a relative one after the current
 * directory), as the settings keep it; 0 when that does not fit. */
int32_t Deliver(const std::string &chosen, char *path) {
    char full[HOST_PATH_BUFFER_SIZE];
    if (chosen.empty() || PathSetDefaultExtension(chosen.c_str(), "", full, sizeof full) != 0) return 0;
    std::memcpy(path, full, std::strlen(full) + 1);
    return 1;
}

int32_t ScriptedChoice(char *path) {
    DlgAction action{};
    std::string text;
    uint32_t number = 0;
    if (!ws::ScriptNext(&action, &text, &number)) return 0;
    if (action.kind == DLG_ACTION_CANCEL_FILE) return 0;
    if (action.kind != DLG_ACTION_CHOOSE_FILE) {
        ws::ScriptWarning(number, "the file chooser takes only a file choice or a cancel; cancelled");
        return 0;
    }
    if (text.empty()) {
        ws::ScriptWarning(number, "the file choice names no file; cancelled");
        return 0;
    }
    if (Deliver(text, path) == 0) {
        ws::ScriptWarning(number, "the chosen path, as a full path, is longer than 255 bytes; refused");
        return 0;
    }
    return 1;
}

} // namespace

extern "C" int32_t UIXGetFile(uint32_t flags, char *path, const char *filter, const char *title) {
    (void)flags;
    if (HostFaultPoint("UIXGetFile", ERR_BAD_ARGUMENT)) return 0;
    if (path == nullptr) return 0;
    if (ws::CurrentFrontEnd() == DLG_FRONTEND_SCRIPTED) return ScriptedChoice(path);
    std::string chosen = StartDirectory(path);
    if (!ws::TerminalChooseFile(chosen, filter != nullptr ? filter : "", title != nullptr ? title : ""))
        return 0;
    return Deliver(chosen, path);
}
