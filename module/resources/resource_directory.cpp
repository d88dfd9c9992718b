/*
 * resource_directory.cpp - the module's exported resource directory, by
 * which the host finds its message texts and its dialog template.
 */
#include "entry/module_exports.h"
#include "resources/resource_tables.h"

extern "C" __attribute__((visibility("default"))) const ResourceDirectory ModuleResources = {
    RESOURCE_MAGIC, RESOURCE_VERSION, kModuleStringCount, kModuleStrings, kModuleDialogCount, kModuleDialogs,
};
