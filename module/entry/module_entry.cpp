/*
 * module_entry.cpp - the entry the system calls when the module is loaded
 * and unloaded.
 */
#include "entry/module_statics.h"
#include "entry/module_exports.h"

/* Stores the instance handle on every call, whatever the reason; on
 * attach it asks for no thread notifications, since the module keeps no
 * per-thread state. The module is a shared library, so the entry never
 * fails: it always returns 1. */
MODULE_EXPORT int32_t ModuleEntry(ModuleHandle instance, uint32_t reason, void * /*reserved*/) {
    moduleState.moduleHandle = instance;
    if (reason == MODULE_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
    return 1;
}

MODULE_EXPORT_MATCHES(ModuleEntry, TabularModuleEntryProc);
