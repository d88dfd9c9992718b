/*
 * module_exports.h - the module's exported symbols: the module entry, the
 * import operation, the settings dialog procedure and the resource
 * directory. Nothing else of the module is visible to its host.
 */
#ifndef ENTRY_MODULE_EXPORTS_H
#define ENTRY_MODULE_EXPORTS_H

#include "host/host_records.h"
#include "host/kernel32.h"
#include "host/resources.h"
#include "host/user32.h"

#define MODULE_EXPORT extern "C" __attribute__((visibility("default")))

/* Stores the instance handle; on MODULE_PROCESS_ATTACH switches off thread
 * notifications. Always 1. */
MODULE_EXPORT int32_t ModuleEntry(ModuleHandle instance, uint32_t reason, void *reserved);

/* Runs the import of one file. */
MODULE_EXPORT Status TabularViewImport(const HostImportContext *host, uint32_t flags,
                                       ModuleHandle messageModule, uint32_t reserved, const char *path);

/* The settings dialog's procedure (dialog 3576). */
MODULE_EXPORT INT_PTR TabularSettingsDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

/* The module's string table and dialog templates. */
extern "C" __attribute__((visibility("default"))) const ResourceDirectory ModuleResources;

#endif
