/*
 * kernel32.h - the one process service the module calls by its platform
 * name, and the module entry's reasons.
 */
#ifndef HOST_KERNEL32_H
#define HOST_KERNEL32_H

#include "user32.h"

HOST_EXTERN_C_BEGIN

/* Reasons passed to a module's entry. */
#define MODULE_PROCESS_DETACH 0
#define MODULE_PROCESS_ATTACH 1
#define MODULE_THREAD_ATTACH  2
#define MODULE_THREAD_DETACH  3

/* Asks the host not to call the module's entry for thread events. */
HOST_API BOOL DisableThreadLibraryCalls(ModuleHandle module);

HOST_EXTERN_C_END

#endif
