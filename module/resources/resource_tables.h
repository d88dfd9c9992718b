/*
 * resource_tables.h - the tables that make up the module's resource
 * directory: the string table (module_strings.cpp) and the dialog
 * templates (settings_dialog_template.cpp).
 */
#ifndef RESOURCES_RESOURCE_TABLES_H
#define RESOURCES_RESOURCE_TABLES_H

#include "host/resources.h"

extern const ResString kModuleStrings[];
extern const uint16_t kModuleStringCount;
extern const ResDialog kModuleDialogs[];
extern const uint16_t kModuleDialogCount;

#endif
