/*
 * host_module.cpp - loading a module with dlopen, finding its resource
 * directory and entry, calling the entry on load and unload, and making
 * resource-only module handles for tests.
 */
#include "module/host_module.h"

#include <dlfcn.h>

#include <cstdio>
#include <new>
#include <string>

namespace {

// Version must match exactly. The pointer may come straight from dlsym, so null counts as invalid.
bool ResourcesValid(const ResourceDirectory *r) {
    return r != nullptr && r->magic == RESOURCE_MAGIC && r->version == RESOURCE_VERSION;
}

} // namespace

// Dereferences module to check its magic, so the pointer must be null or point to readable memory.
HostModule *HostModuleFromHandle(ModuleHandle module) {
    if (module == nullptr || module->magic != HOST_MODULE_MAGIC) return nullptr;
    return module;
}

extern "C" Status HostModuleLoad(const char *path, ModuleHandle *module) {
    if (path == nullptr || module == nullptr) return ERR_BAD_ARGUMENT;
    *module = nullptr;
    // RTLD_NOW makes unresolved symbols fail here rather than at a later call; RTLD_LOCAL keeps
    // one module's symbols from satisfying another's.
    void *library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char *why = dlerror();
        HostStatusSetDetail(ERR_MODULE_LOAD, why != nullptr ? why : path);
        return ERR_MODULE_LOAD;
    }
    auto entry = reinterpret_cast<ModuleEntryProc>(dlsym(library, MODULE_ENTRY_SYMBOL));
    auto resources = static_cast<const ResourceDirectory *>(dlsym(library, MODULE_RESOURCES_SYMBOL));
    // The entry is mandatory, while missing or mismatched resources merely leave the record's
    // resources null.
    if (entry == nullptr) {
        dlclose(library);
        HostStatusSetDetail(ERR_MODULE_ENTRY, path);
        return ERR_MODULE_ENTRY;
    }
    auto *record = new (std::nothrow)
        HostModule{HOST_MODULE_MAGIC, library, ResourcesValid(resources) ? resources : nullptr, entry, 0};
    if (record == nullptr) {
        dlclose(library);
        return ERR_MEMORY;
    }
    // The record is complete before this call, so the entry can already pass its handle to
    // functions such as HostModuleResources. The caller's *module is still null until the entry
    // returns.
    entry(record, MODULE_PROCESS_ATTACH, nullptr);
    *module = record;
    return NOERROR;
}

extern "C" Status HostModuleUnload(ModuleHandle module) {
    HostModule *record = HostModuleFromHandle(module);
    if (record == nullptr || record->library == nullptr) return ERR_BAD_MODULE;
    // Must come before dlclose, which may unmap the entry's code.
    if (record->entry != nullptr) record->entry(record, MODULE_PROCESS_DETACH, nullptr);
    dlclose(record->library);
    record->magic = 0;
    delete record;
    return NOERROR;
}

extern "C" void *HostModuleSymbol(ModuleHandle module, const char *name) {
    HostModule *record = HostModuleFromHandle(module);
    // The library check matters: on glibc a null handle is RTLD_DEFAULT, so dlsym would search the
    // whole process instead of failing.
    if (record == nullptr || record->library == nullptr || name == nullptr) return nullptr;
    return dlsym(record->library, name);
}

extern "C" Status HostModuleCreate(const ResourceDirectory *resources, ModuleHandle *module) {
    if (module == nullptr) return ERR_BAD_ARGUMENT;
    *module = nullptr;
    // Null resources are accepted, but a bad directory is an error here, unlike in HostModuleLoad.
    // The pointer is stored without a copy, so the directory must outlive the module.
    if (resources != nullptr && !ResourcesValid(resources)) return ERR_BAD_ARGUMENT;
    auto *record = new (std::nothrow) HostModule{HOST_MODULE_MAGIC, nullptr, resources, nullptr, 0};
    if (record == nullptr) return ERR_MEMORY;
    *module = record;
    return NOERROR;
}

extern "C" Status HostModuleDestroy(ModuleHandle module) {
    HostModule *record = HostModuleFromHandle(module);
    // A null library marks modules from HostModuleCreate; loaded ones must go through
    // HostModuleUnload, which runs the detach call and dlclose.
    if (record == nullptr || record->library != nullptr) return ERR_BAD_MODULE;
    record->magic = 0;
    delete record;
    return NOERROR;
}

extern "C" const ResourceDirectory *HostModuleResources(ModuleHandle module) {
    HostModule *record = HostModuleFromHandle(module);
    return record != nullptr ? record->resources : nullptr;
}

extern "C" int32_t HostModuleThreadCallsDisabled(ModuleHandle module) {
    HostModule *record = HostModuleFromHandle(module);
    return record != nullptr ? record->threadCallsDisabled : 0;
}

// One-way: the flag starts at 0 in both creation paths, and an unrecognised handle is ignored.
extern "C" void HostModuleSetThreadCallsDisabled(ModuleHandle module) {
    HostModule *record = HostModuleFromHandle(module);
    if (record != nullptr) record->threadCallsDisabled = 1;
}
