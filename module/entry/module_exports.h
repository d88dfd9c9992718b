/*
 * module_exports.h - the module's exported symbols: the module entry, the
 * import operation, the settings dialog procedure, the resource
 * directory, and for host programs the format file description and the
 * trace hook. Nothing else of the module is visible to its host. Their
 * types are the contract header's; the definitions are checked against
 * them where they are compiled.
 */
#ifndef ENTRY_MODULE_EXPORTS_H
#define ENTRY_MODULE_EXPORTS_H

#include <type_traits>

#include "host/host_records.h"
#include "host/kernel32.h"
#include "host/resources.h"
#include "host/user32.h"
#include "tabfilter.h"

#define MODULE_EXPORT extern "C" __attribute__((visibility("default")))

MODULE_EXPORT int32_t ModuleEntry(ModuleHandle instance, uint32_t reason, void *reserved);

MODULE_EXPORT Status TabularViewImport(const HostImportContext *host, uint32_t flags,
                                       ModuleHandle messageModule, uint32_t reserved, const char *path);

MODULE_EXPORT INT_PTR TabularSettingsDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

MODULE_EXPORT Status TabularDescribeFormatFile(const char *path, ModuleHandle messageModule, uint32_t flags,
                                               TabularFormatDescription **description);

MODULE_EXPORT void TabularReleaseFormatDescription(TabularFormatDescription *description);

MODULE_EXPORT void TabularSetTraceHook(TabularTraceProc proc, void *context);
MODULE_EXPORT void TabularSetLongLines(uint32_t policy);

/* The module's string table and dialog templates. */
extern "C" __attribute__((visibility("default"))) const ResourceDirectory ModuleResources;

/* A host calls the exports through the contract's pointer types: an
 * export whose signature drifts from them does not compile. */
#define MODULE_EXPORT_MATCHES(function, type)                                                                \
    static_assert(std::is_same_v<decltype(&(function)), type>, #function " differs from " #type)

#endif
