/*
 * host_module.h - the host's record of a loaded module (what a
 * ModuleHandle points to): its dlopen handle, its resource directory and
 * its entry.
 */
#ifndef PLATFORM_CORE_MODULE_HOST_MODULE_H
#define PLATFORM_CORE_MODULE_HOST_MODULE_H

#include "host/kernel32.h"
#include "hostapi/platform.h"

#define HOST_MODULE_MAGIC 0x4D4F444Cu /* "MODL" */

struct HostModule {
    uint32_t magic;
    void *library;                      /* dlopen handle; null for a resource-only module */
    const ResourceDirectory *resources; /* null when the module has none */
    ModuleEntryProc entry;              /* null when the module has none */
    int32_t threadCallsDisabled;
};

/* The module's record when module is a live handle, else null. */
HostModule *HostModuleFromHandle(ModuleHandle module);

#endif
