/*
 * host_hooks.cpp - the table of hooks a host program installs (message
 * boxes, dialogs) and that modules fetch with HostGetHook.
 */
#include <atomic>

#include "host/hcore.h"
#include "hostapi/platform.h"

namespace {

constexpr uint16_t kHookCount = 16;
std::atomic<void *> gHooks[kHookCount];

} // namespace

extern "C" void *HostGetHook(uint16_t index) {
    if (index >= kHookCount) return nullptr;
    return gHooks[index].load();
}

extern "C" Status HostSetHook(uint16_t index, void *procedure) {
    if (index >= kHookCount) return ERR_BAD_ARGUMENT;
    gHooks[index].store(procedure);
    return NOERROR;
}
