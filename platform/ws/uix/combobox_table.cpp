/*
 * combobox_table.cpp - combo boxes filled from a value/string-id table:
 * pairs of 16-bit words (value, string id) ended by a pair whose string
 * id is 0. Each entry keeps its value as item data, so a sorted combo box
 * still answers the value of the entry the user selected.
 */
#include "dialogs/dialog_model.h"
#include "hostapi/platform.h"
#include "uix/module_strings.h"

namespace {

/* A table longer than this has lost its end pair. */
constexpr size_t kMaxTableEntries = 4096;

ws::Control *TableControl(HWND dialog, int32_t id, Status *status) {
    if (ws::DialogFromHandle(dialog) == nullptr) {
        *status = ERR_BAD_WINDOW;
        return nullptr;
    }
    ws::Control *control = ws::ControlOf(dialog, id);
    if (control == nullptr) {
        *status = ERR_NO_CONTROL;
        return nullptr;
    }
    if (!ws::IsListKind(control->kind)) {
        *status = ERR_BAD_ARGUMENT;
        return nullptr;
    }
    return control;
}

} // namespace

extern "C" Status UIXComboboxTableInit(HWND dialog, ModuleHandle module, int32_t id, const uint16_t *table) {
    if (Status s = HostFaultPoint("UIXComboboxTableInit", ERR_NO_CONTROL)) return s;
    if (table == nullptr) return ERR_BAD_ARGUMENT;
    Status status = 0;
    ws::Control *control = TableControl(dialog, id, &status);
    if (control == nullptr) return status;
    size_t count = 0;
    while (table[2 * count + 1] != 0) {
        if (++count > kMaxTableEntries) return ERR_BAD_ARGUMENT;
    }
    control->entries.clear();
    control->selected = -1;
    Status missing = 0;
    for (size_t i = 0; i < count; ++i) {
        std::string text;
        if (!ws::LoadModuleString(module, table[2 * i + 1], &text)) missing = ERR_NO_RESOURCE;
        int32_t at = ws::AddEntry(*control, text);
        control->entries[static_cast<size_t>(at)].data = table[2 * i];
    }
    return missing;
}

extern "C" Status UIXComboboxTableSetSelection(HWND dialog, int32_t id, const uint16_t *table,
                                               uint16_t value) {
    if (Status s = HostFaultPoint("UIXComboboxTableSetSelection", ERR_NO_CONTROL)) return s;
    if (table == nullptr) return ERR_BAD_ARGUMENT;
    Status status = 0;
    ws::Control *control = TableControl(dialog, id, &status);
    if (control == nullptr) return status;
    for (size_t i = 0; i < control->entries.size(); ++i)
        if (control->entries[i].data == value) {
            ws::SelectEntry(*control, static_cast<int32_t>(i));
            return NOERROR;
        }
    return ERR_BAD_INDEX;
}

extern "C" uint16_t UIXComboboxTableGetSelection(HWND dialog, int32_t id, const uint16_t *table) {
    /* Without a selection the table's first value, the default choice. */
    uint16_t fallback = table != nullptr && table[1] != 0 ? table[0] : 0;
    if (HostFaultPoint("UIXComboboxTableGetSelection", ERR_NO_CONTROL)) return fallback;
    Status status = 0;
    ws::Control *control = TableControl(dialog, id, &status);
    if (control == nullptr || control->selected < 0) return fallback;
    return static_cast<uint16_t>(control->entries[static_cast<size_t>(control->selected)].data);
}
