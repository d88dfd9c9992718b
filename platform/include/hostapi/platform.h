/*
 * hostapi/platform.h - services of the host core library that only host
 * programs and tests call: status texts, module loading, hook
 * installation, the held-block report, fault injection, and the host's
 * own configuration (settings file, conventions, import encoding).
 *
 * The filter module never includes this header.
 */
#ifndef HOSTAPI_PLATFORM_H
#define HOSTAPI_PLATFORM_H

#include <stdio.h>

#include "host/host_status.h"
#include "host/host_types.h"
#include "host/resources.h"

HOST_EXTERN_C_BEGIN

/* ---- Interruption ------------------------------------------------------ */

/* The user asked to stop (Ctrl-C): a lock-free flag that a signal handler
 * may raise, read by the services that wait for outside input or report
 * progress, which then end with ERR_INTERRUPTED. */
HOST_API void HostInterruptRaise(void);
HOST_API void HostInterruptClear(void);
HOST_API int HostInterrupted(void);

/* ---- Status texts ----------------------------------------------------- */

/* The fixed text of a host status ("Unknown status" for an unknown one). */
HOST_API const char *HostStatusText(Status status);
/* The text of a status with the detail that the service recorded for its
 * last failure with that status, if any ("Unknown @function @Foo at column
 * 12"): formats "text: detail" or just the text into buffer. */
HOST_API uint32_t HostStatusDescribe(Status status, char *buffer, uint32_t size);
/* Records detail for the last failure with status (services call it). */
HOST_API void HostStatusSetDetail(Status status, const char *detail);
/* The detail recorded for status alone ("" when none); returns its length. */
HOST_API uint32_t HostStatusGetDetail(Status status, char *buffer, uint32_t size);
HOST_API void HostStatusClearDetail(void);

/* ---- Modules ---------------------------------------------------------- */

typedef int32_t (*ModuleEntryProc)(ModuleHandle module, uint32_t reason, void *reserved);

/* dlopen()s a module, finds its resource directory and entry, and calls
 * the entry with MODULE_PROCESS_ATTACH. */
HOST_API Status HostModuleLoad(const char *path, ModuleHandle *module);
/* Calls the entry with MODULE_PROCESS_DETACH, then unloads. */
HOST_API Status HostModuleUnload(ModuleHandle module);
/* The address of an exported symbol, or null. */
HOST_API void *HostModuleSymbol(ModuleHandle module, const char *name);
/* A module handle without code over a resource directory of the caller's
 * (tests use it for message modules that lack texts). */
HOST_API Status HostModuleCreate(const ResourceDirectory *resources, ModuleHandle *module);
HOST_API Status HostModuleDestroy(ModuleHandle module);
HOST_API const ResourceDirectory *HostModuleResources(ModuleHandle module);
/* Whether the module asked for no thread notifications. */
HOST_API int32_t HostModuleThreadCallsDisabled(ModuleHandle module);
HOST_API void HostModuleSetThreadCallsDisabled(ModuleHandle module);

/* The id of the string ResLoadString delivered last on this thread, when
 * text is that string as delivered; 0 for any other text. */
HOST_API uint16_t ResLastLoadedId(const char *text);

/* ---- Hooks ------------------------------------------------------------ */

/* Installs (or with null removes) the hook at index. */
HOST_API Status HostSetHook(uint16_t index, void *procedure);

/* ---- Held-block report ------------------------------------------------ */

typedef struct HostHeldBlock {
    uint32_t kind;      /* 1 movable, 2 fixed */
    uint32_t handle;    /* movable: its handle */
    uint16_t tag;       /* movable: its tag */
    uint16_t lockCount; /* movable: its lock count */
    const char *source; /* fixed: source name */
    uint32_t line;      /* fixed: source line */
    uint32_t size;
    uint64_t serial; /* allocation order */
    void *address;   /* fixed: its address (a test may free what a failed release left) */
} HostHeldBlock;

typedef void (*HostHeldBlockProc)(const HostHeldBlock *block, void *context);

/* A mark of the allocations made so far. */
HOST_API uint64_t HostMemMark(void);
/* Calls proc (may be null) for every block allocated after mark and still
 * held; returns their number. */
HOST_API uint32_t HostMemHeldSince(uint64_t mark, HostHeldBlockProc proc, void *context);
/* Writes one line per block held since mark to out; returns the count. */
HOST_API uint32_t HostMemReport(uint64_t mark, FILE *out);

/* ---- Fault injection -------------------------------------------------- */

/* Makes the nth call (1-based, counted from now) of service fail with
 * status (0: the service's own natural failure status). service is a
 * service name ("DocUpdate", "FileRead", ...), "alloc" for any of
 * MemAllocHandle, MemReallocHandle and MemAllocBlock, or "any" for every
 * service whose injected fault is a failure (all but the character
 * queries CharAdvance, CharCopy and CharIsNon*, which answer rather than
 * fail): a fault sweep fails call k of a run for every k. With persistent
 * nonzero, every call from the nth on fails. nth 0 only counts calls. */
HOST_API void HostFaultSet(const char *service, uint32_t nth, Status status, int32_t persistent);
/* Removes every injected fault and resets the counters. */
HOST_API void HostFaultClear(void);
/* Calls of service seen since the fault was set (or since the last clear). */
HOST_API uint32_t HostFaultCalls(const char *service);
/* The service whose call an injected fault failed last ("" when none
 * since the last clear; valid until the next HostFaultClear), and, when
 * status is not null, the status it was made to fail with. */
HOST_API const char *HostFaultLastInjected(Status *status);
/* Services call this on entry: nonzero status means fail with it.
 * naturalStatus is what the service returns for an injected failure when
 * the test gave status 0. */
HOST_API Status HostFaultCheck(const char *service, Status naturalStatus);
/* Nonzero while a fault is armed. Services reach HostFaultCheck through
 * HostFaultPoint, which costs one load when no test has armed a fault:
 * the services run per character and per field on an import's hot path. */
HOST_API extern int32_t hostFaultArmed;
static inline Status HostFaultPoint(const char *service, Status naturalStatus) {
    if (__builtin_expect(__atomic_load_n(&hostFaultArmed, __ATOMIC_RELAXED) == 0, 1)) return 0;
    return HostFaultCheck(service, naturalStatus);
}

/* ---- Host configuration ----------------------------------------------- */

/* The settings file used by EnvGetString/EnvSetString. Null: from the
 * environment variable TABIMPORT_SETTINGS, else
 * $XDG_CONFIG_HOME/tabimport/settings, else ~/.config/tabimport/settings. */
HOST_API Status HostSettingsSetPath(const char *path);
HOST_API uint32_t HostSettingsGetPath(char *buffer, uint32_t size);
/* Whether the settings file can be read (a missing one can) and, with
 * forWriting nonzero, replaced: only a regular file of at most 1 MiB is
 * read or replaced, and its directory must exist (or be one the host may
 * create) and be writable. ERR_SETTINGS_READ or ERR_SETTINGS_WRITE with
 * the reason as the detail. EnvSetString refuses the same files; callers
 * that ignore its status check here first. */
HOST_API Status HostSettingsCheck(int32_t forWriting);
/* The first EnvSetString that failed since the last reset (0: none), and
 * in reason the setting's name and what failed ("NAME: text: detail"):
 * callers that ignore EnvSetString's status ask here afterwards. */
HOST_API Status HostSettingsWriteFailure(char *reason, uint32_t size);
HOST_API void HostSettingsWriteFailureReset(void);

/* The import encoding (an ICU converter name such as "UTF-8",
 * "windows-1252", "Shift_JIS"). Null: no import table at all (the host
 * translates nothing). ERR_UNKNOWN_ENCODING for an unknown or unsupported
 * name (encodings whose line ends are not single bytes are refused). */
HOST_API Status HostSetImportEncoding(const char *name);

/* The host's current conventions: numeric date order ("MDY", "DMY",
 * "YMD"), date and time separators, decimal and thousands separators.
 * A null argument keeps that convention. */
HOST_API Status HostIntlConfigure(const char *dateOrder, const char *dateSeparator, const char *timeSeparator,
                                  const char *decimalSeparator, const char *thousandsSeparator);
/* Back to the defaults: MDY, "/", ":", ".", ",". */
HOST_API void HostIntlReset(void);
/* Reads the host settings INTL_DATEORDER, INTL_DATESEP, INTL_TIMESEP,
 * INTL_DECIMAL, INTL_THOUSANDS and IMPORT_ENCODING (with EnvGetString)
 * and applies those present. A refused value changes nothing of the
 * conventions; the status names the setting in its detail. */
HOST_API Status HostIntlLoadSettings(void);

HOST_EXTERN_C_END

#endif
