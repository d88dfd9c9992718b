/*
 * settings_dialog_template.cpp - dialog 3576, "Tabular Text Import": the
 * settings dialog's caption, frame and its 18 controls in tab order.
 * Positions and sizes are dialog units.
 */
#include "host/user32.h"
#include "resources/message_ids.h"
#include "resources/resource_tables.h"

namespace {

// Describes the settings dialog purely as data: a control table, a dialog record pointing to it,
// and a count of dialogs for the resource directory. The style bits here go into every control,
// since one without WS_VISIBLE would stay hidden. Row order matters as much as position, because
// keyboard movement follows it.
constexpr uint32_t kChild = WS_CHILD | WS_VISIBLE;

// A label must stay directly before its field: its mnemonic moves the focus to the next control
// that accepts it, so Alt+H reaches edit 7. Labels sharing id -1 cannot be told apart by id,
// whereas the "(None)" text has its own, 12.
const ResDialogItem kSettingsItems[] = {
    {CONTROL_CLASS_STATIC, -1, "&Use Form", 6, 2, 47, 9, kChild | SS_LEFT},
    {CONTROL_CLASS_LISTBOX, 4, nullptr, 6, 13, 89, 60,
     kChild | LBS_NOTIFY | WS_BORDER | WS_VSCROLL | WS_GROUP | WS_TABSTOP},
    {CONTROL_CLASS_BUTTON, -1, "Page Layout", 102, 9, 92, 61, kChild | BS_GROUPBOX},
    {CONTROL_CLASS_STATIC, -1, "&Header Line Count:", 106, 22, 65, 9, kChild | SS_LEFT},
    {CONTROL_CLASS_EDIT, 7, nullptr, 174, 20, 16, 12, kChild | ES_LEFT | WS_BORDER | WS_TABSTOP},
    {CONTROL_CLASS_STATIC, -1, "&Footer Line Count:", 106, 36, 65, 9, kChild | SS_LEFT},
    {CONTROL_CLASS_EDIT, 8, nullptr, 174, 34, 16, 12, kChild | ES_LEFT | WS_BORDER | WS_TABSTOP},
    {CONTROL_CLASS_STATIC, -1, "L&ines Per Page:", 106, 50, 62, 9, kChild | SS_LEFT},
    {CONTROL_CLASS_EDIT, 9, nullptr, 174, 48, 16, 12, kChild | ES_LEFT | WS_BORDER | WS_TABSTOP},
    {CONTROL_CLASS_STATIC, -1, "I&mport as:", 6, 77, 39, 8, kChild | SS_LEFT | WS_GROUP},
    {CONTROL_CLASS_COMBOBOX, 6, nullptr, 48, 75, 106, 35,
     kChild | CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL | WS_TABSTOP},
    {CONTROL_CLASS_BUTTON, 14, "&Calculate fields on form during document import", 6, 89, 189, 10,
     kChild | BS_AUTOCHECKBOX | WS_TABSTOP},
    {CONTROL_CLASS_BUTTON, 5, "U&se format file", 6, 106, 60, 10, kChild | BS_AUTOCHECKBOX | WS_TABSTOP},
    {CONTROL_CLASS_BUTTON, 13, "Choos&e format file...", 6, 119, 75, 14, kChild | BS_PUSHBUTTON | WS_TABSTOP},
    {CONTROL_CLASS_STATIC, -1, "Format File:", 84, 122, 44, 9, kChild | SS_LEFT},
    {CONTROL_CLASS_STATIC, 12, "(None)", 130, 122, 110, 8, kChild | SS_LEFT | WS_GROUP},
    {CONTROL_CLASS_BUTTON, 1, "&OK", 200, 6, 36, 14, kChild | BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP},
    {CONTROL_CLASS_BUTTON, 2, "Cancel", 200, 23, 36, 14, kChild | BS_PUSHBUTTON | WS_GROUP | WS_TABSTOP},
};

} // namespace

// Control coordinates are relative to this 242 by 138 client area; the lowest button ends at 119 +
// 14 = 133. Dialog units scale with the font named here, so changing it resizes everything.
const ResDialog kModuleDialogs[] = {
    {DIALOG_SETTINGS, "Tabular Text Import", 19, 18, 242, 138, "Helv", 8,
     WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
     static_cast<uint16_t>(sizeof kSettingsItems / sizeof kSettingsItems[0]), kSettingsItems},
};

// Counts dialogs, not controls: 1 here, while the record itself carries the 18.
const uint16_t kModuleDialogCount = sizeof kModuleDialogs / sizeof kModuleDialogs[0];
