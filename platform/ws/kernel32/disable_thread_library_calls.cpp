/*
 * disable_thread_library_calls.cpp - the platform service that a module's
 * entry calls to say it wants no thread notifications. The host keeps
 * the request with the module; it never sends thread notifications, so
 * the request only needs to be remembered (tests check that it was made).
 */
#include "host/kernel32.h"
#include "hostapi/platform.h"

extern "C" BOOL DisableThreadLibraryCalls(ModuleHandle module) {
    if (module == nullptr) return 0;
    HostModuleSetThreadCallsDisabled(module);
    return 1;
}
