/*
 * module_statics.h - the one ModuleState instance. Only the exports reach
 * it by name (the entry point, the settings dialog procedure, the trace
 * hook and the format file description); everything else is handed what
 * it needs.
 */
#ifndef ENTRY_MODULE_STATICS_H
#define ENTRY_MODULE_STATICS_H

#include "entry/module_state.h"

extern ModuleState moduleState;

#endif
