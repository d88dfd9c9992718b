/*
 * fault_injection.cpp - makes a chosen call of a host service fail, so
 * that tests reach every failure path of the module and the host.
 *
 * Every service calls HostFaultCheck(name, naturalStatus) on entry. A test
 * arms a fault with HostFaultSet: the nth call of that service from then
 * on (and, when persistent, every later one) returns the status. "alloc"
 * stands for the three allocation services together, "any" for every
 * service whose fault is a failure (a fault sweep counts calls with it).
 */
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "hostapi/platform.h"

namespace {

struct Fault {
    uint32_t nth = 0; /* 0: not armed, only counting */
    Status status = 0;
    bool persistent = false;
    uint32_t calls = 0;
};

std::mutex gMutex;
std::unordered_map<std::string, Fault> gFaults;
std::string gLastInjected;
Status gLastStatus = 0;

/* The character queries answer (one byte, "not blank") when a fault is
 * injected; they never fail, so "any" leaves them out. */
bool AnswersOnly(const char *service) {
    return std::strncmp(service, "Char", 4) == 0 && std::strncmp(service, "Charset", 7) != 0;
}

bool IsAllocation(const char *service) {
    return std::strcmp(service, "MemAllocHandle") == 0 || std::strcmp(service, "MemReallocHandle") == 0 ||
           std::strcmp(service, "MemAllocBlock") == 0;
}

/* Counts one call against fault; nonzero when this call must fail. */
Status CountCall(Fault &fault, Status naturalStatus) {
    fault.calls++;
    if (fault.nth == 0) return 0;
    bool fail = fault.persistent ? fault.calls >= fault.nth : fault.calls == fault.nth;
    if (!fail) return 0;
    return fault.status != 0 ? fault.status : naturalStatus;
}

} // namespace

extern "C" {
int32_t hostFaultArmed = 0;
}

extern "C" void HostFaultSet(const char *service, uint32_t nth, Status status, int32_t persistent) {
    if (service == nullptr) return;
    std::lock_guard<std::mutex> lock(gMutex);
    Fault &fault = gFaults[service];
    fault = Fault{};
    fault.nth = nth;
    fault.status = status;
    fault.persistent = persistent != 0;
    __atomic_store_n(&hostFaultArmed, 1, __ATOMIC_RELAXED);
}

extern "C" void HostFaultClear(void) {
    std::lock_guard<std::mutex> lock(gMutex);
    gFaults.clear();
    gLastInjected.clear();
    gLastStatus = 0;
    __atomic_store_n(&hostFaultArmed, 0, __ATOMIC_RELAXED);
}

extern "C" uint32_t HostFaultCalls(const char *service) {
    if (service == nullptr) return 0;
    std::lock_guard<std::mutex> lock(gMutex);
    auto found = gFaults.find(service);
    return found == gFaults.end() ? 0 : found->second.calls;
}

extern "C" Status HostFaultCheck(const char *service, Status naturalStatus) {
    if (hostFaultArmed == 0 || service == nullptr) return 0;
    std::lock_guard<std::mutex> lock(gMutex);
    Status result = 0;
    auto found = gFaults.find(service);
    if (found != gFaults.end()) result = CountCall(found->second, naturalStatus);
    if (IsAllocation(service)) {
        auto any = gFaults.find("alloc");
        if (any != gFaults.end()) {
            Status s = CountCall(any->second, naturalStatus);
            if (result == 0) result = s;
        }
    }
    if (!AnswersOnly(service)) {
        auto any = gFaults.find("any");
        if (any != gFaults.end()) {
            Status s = CountCall(any->second, naturalStatus);
            if (result == 0) result = s;
        }
    }
    if (result != 0) {
        gLastInjected = service;
        gLastStatus = result;
    }
    return result;
}

extern "C" const char *HostFaultLastInjected(Status *status) {
    std::lock_guard<std::mutex> lock(gMutex);
    if (status != nullptr) *status = gLastStatus;
    return gLastInjected.c_str();
}
