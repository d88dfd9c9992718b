/*
 * settings_dialog.h - the import settings dialog (dialog 3576): its
 * control ids, the names of the settings it keeps, and the import-as
 * table. The procedure itself, TabularSettingsDialog, is one of the
 * module's exports (entry/module_exports.h).
 */
#ifndef DIALOG_SETTINGS_DIALOG_H
#define DIALOG_SETTINGS_DIALOG_H

#include "host/host_types.h"

/* Controls that the procedure addresses. */
#define IDC_FORM_LIST          4
#define IDC_USE_FORMAT_FILE    5
#define IDC_IMPORT_AS          6
#define IDC_HEADER_LINES       7
#define IDC_FOOTER_LINES       8
#define IDC_LINES_PER_PAGE     9
#define IDC_FORMAT_FILE_NAME   12
#define IDC_CHOOSE_FORMAT_FILE 13
#define IDC_CALC_FIELDS        14

/* The settings the dialog keeps from one import to the next. */
#define SETTING_HEADER_LINES   "TABIMPORT_HEADERLINES"
#define SETTING_FOOTER_LINES   "TABIMPORT_FOOTERLINES"
#define SETTING_LINES_PER_PAGE "TABIMPORT_LINESPERPAGE"
#define SETTING_VIEW_DEFINED   "TABIMPORT_VIEWDEFINED"
#define SETTING_FORMAT_FILE    "TABIMPORT_COLFILE"

/* The flag word the dialog passes to the file chooser. */
#define FORMAT_CHOOSER_FLAGS 0x250A

/* Value/string-id pairs of the import-as combo box, ended by a pair whose
 * string id is 0: 0 "Main Document(s)", 1 "Response Document(s)". */
extern const uint16_t importAsTable[6];

#endif
