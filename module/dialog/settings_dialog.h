/*
 * settings_dialog.h - the import settings dialog (dialog 3576): its
 * chooser flags and the import-as table (its control ids and the names
 * of the settings it keeps are in the contract header). The procedure itself, TabularSettingsDialog, is one of the
 * module's exports (entry/module_exports.h).
 */
#ifndef DIALOG_SETTINGS_DIALOG_H
#define DIALOG_SETTINGS_DIALOG_H

#include "host/host_types.h"
#include "tabfilter.h"

/* The flag word the dialog passes to the file chooser. */
#define FORMAT_CHOOSER_FLAGS 0x250A

/* Value/string-id pairs of the import-as combo box, ended by a pair whose
 * string id is 0: 0 "Main Document(s)", 1 "Response Document(s)". */
extern const uint16_t importAsTable[6];

#endif
