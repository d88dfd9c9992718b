/*
 * fault_store.h - failures of the store's backend calls for tests: while
 * armed, every database opened is wrapped in a backend that passes each
 * call on to the one it wraps and makes the nth call of a kind fail,
 * once or from then on (fault_store.cpp).
 */
#ifndef PLATFORM_CORE_STORE_FAULT_STORE_H
#define PLATFORM_CORE_STORE_FAULT_STORE_H

#include <cstdint>

#include "hostapi/platform.h"

namespace store {

/* The kinds of backend calls; Any stands for every one of them. */
enum class StoreCall { Any, Open, Save, Commit, Close, Read, Identity, List, LoadDesign, Design };

/* Wraps every database opened from now on (one already open stays as it
 * is) and counts its calls. nth nonzero: the nth call of that kind from
 * now on fails, and with persistent every later one too, with status (0:
 * the call's own failure status: ERR_DB_OPEN, ERR_DB_WRITE or
 * ERR_DB_READ). A failing call does not reach the backend, but for two:
 *   - a save that commits writes its document first; the commit is the
 *     call that fails, its rows left written and uncommitted, for the
 *     next commit;
 *   - a failing close lets go of the storage without committing: the
 *     saves since the last commit are lost, as when that commit fails.
 * A save that commits counts as a save and a commit. Arming again starts
 * the counts from zero. */
void StoreFaultSet(StoreCall call, uint32_t nth, Status status, bool persistent);
/* Calls of that kind counted since the fault was set. */
uint32_t StoreFaultCalls(StoreCall call);
/* The kind of the first call failed since the fault was set (Any:
 * none), and its status: the nth call of the fault's kind. */
StoreCall StoreFaultFirstInjected(Status *status);
/* Disarms: later calls pass on uncounted and later opens are not wrapped. */
void StoreFaultClear();

} // namespace store

#endif
