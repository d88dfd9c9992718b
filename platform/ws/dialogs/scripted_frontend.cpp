/*
 * scripted_frontend.cpp - the front end that plays a script of actions
 * (set a text, tick a box, select an entry, press a button, Escape) in
 * the dialogs that run, with no person and nothing drawn. The host
 * program drives dialogs from its options this way, and tests do.
 *
 * One script serves every dialog and file chooser that opens while it
 * runs. When it runs out, the open dialog is cancelled (ends with 0). An
 * action that does not fit (no such control, a disabled one, an index out
 * of range) is skipped with a warning on stderr that names it.
 */
#include <cstdio>

#include "dialogs/dialog_model.h"
#include "hostapi/platform.h"

namespace ws {

namespace {

struct ScriptEntry {
    DlgAction action;
    std::string text;
    bool hasText;
};

std::vector<ScriptEntry> gScript;
size_t gPosition = 0;

void PlayOnControl(Dialog &dialog, const DlgAction &action, const std::string &text, uint32_t number) {
    Control *control = FindControl(&dialog, action.controlId);
    if (control == nullptr) return ScriptWarning(number, "the dialog has no control with that id");
    if (!control->enabled) return ScriptWarning(number, "the control is disabled");
    switch (action.kind) {
        case DLG_ACTION_SET_TEXT:
            if (control->kind == Kind::Edit) {
                SetTypedText(*control, text);
                Notify(*control, kEnChange);
            } else if (control->kind == Kind::Static) {
                SetText(*control, text);
            } else {
                ScriptWarning(number, "the control holds no text to set");
            }
            return;
        case DLG_ACTION_CHECK:
            if (!IsCheckKind(control->kind)) return ScriptWarning(number, "the control is not a check box");
            if (control->check != (action.index != 0 ? BST_CHECKED : BST_UNCHECKED)) Click(*control);
            return;
        case DLG_ACTION_SELECT_TEXT:
        case DLG_ACTION_SELECT_INDEX: {
            if (!IsListKind(control->kind)) return ScriptWarning(number, "the control is not a list");
            int32_t index = -1;
            if (action.kind == DLG_ACTION_SELECT_INDEX) {
                if (action.index >= 0 && static_cast<size_t>(action.index) < control->entries.size())
                    index = action.index;
            } else {
                for (size_t i = 0; i < control->entries.size() && index < 0; ++i)
                    if (control->entries[i].text == text) index = static_cast<int32_t>(i);
            }
            if (index < 0) return ScriptWarning(number, "the list has no such entry");
            ChooseEntry(*control, index);
            return;
        }
        case DLG_ACTION_PRESS:
            if (!IsButtonKind(control->kind)) return ScriptWarning(number, "the control is not a button");
            Click(*control);
            return;
        default: return ScriptWarning(number, "unknown action");
    }
}

void Play(Dialog &dialog, const DlgAction &action, const std::string &text, uint32_t number) {
    switch (action.kind) {
        case DLG_ACTION_ESCAPE: Cancel(dialog); return;
        case DLG_ACTION_CHOOSE_FILE:
        case DLG_ACTION_CANCEL_FILE: return ScriptWarning(number, "no file chooser is open");
        default: return PlayOnControl(dialog, action, text, number);
    }
}

class Scripted final : public FrontEnd {
public:
    Status Begin(Dialog &) override { return 0; }
    void Step(Dialog &dialog) override {
        DlgAction action{};
        std::string text;
        uint32_t number = 0;
        if (!ScriptNext(&action, &text, &number)) {
            dialog.result = 0;
            dialog.ended = true;
            return;
        }
        Play(dialog, action, text, number);
        Observe(dialog, DLG_EVENT_ACTION);
    }
    void End(Dialog &) override {}
};

} // namespace

bool ScriptNext(DlgAction *action, std::string *text, uint32_t *number) {
    if (gPosition >= gScript.size()) return false;
    const ScriptEntry &entry = gScript[gPosition++];
    *action = entry.action;
    *text = entry.text;
    action->text = entry.hasText ? text->c_str() : nullptr;
    *number = static_cast<uint32_t>(gPosition);
    return true;
}

void PlayPrefill(Dialog &dialog) {
    DlgAction action{};
    std::string text;
    uint32_t number = 0;
    while (ScriptNext(&action, &text, &number)) {
        switch (action.kind) {
            case DLG_ACTION_SET_TEXT:
            case DLG_ACTION_CHECK:
            case DLG_ACTION_SELECT_TEXT:
            case DLG_ACTION_SELECT_INDEX: PlayOnControl(dialog, action, text, number); break;
            default: break;
        }
    }
}

void ScriptWarning(uint32_t number, const char *what) {
    std::fprintf(stderr, "dialog script: action %u skipped: %s\n", static_cast<unsigned>(number), what);
}

FrontEnd &ScriptedFrontEnd() {
    static Scripted frontEnd;
    return frontEnd;
}

} // namespace ws

extern "C" Status DlgSetScript(const DlgAction *actions, uint32_t count) {
    if (Status s = HostFaultPoint("DlgSetScript", ERR_MEMORY)) return s;
    if (count > 0 && actions == nullptr) return ERR_BAD_ARGUMENT;
    std::vector<ws::ScriptEntry> script;
    script.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        if (actions[i].kind < DLG_ACTION_SET_TEXT || actions[i].kind > DLG_ACTION_ESCAPE)
            return ERR_BAD_ARGUMENT;
        ws::ScriptEntry entry{actions[i], actions[i].text != nullptr ? actions[i].text : "",
                              actions[i].text != nullptr};
        entry.action.text = nullptr;
        script.push_back(std::move(entry));
    }
    ws::gScript = std::move(script);
    ws::gPosition = 0;
    return NOERROR;
}
