/*
 * trace_hook.cpp - TabularSetTraceHook: a host program installs the hook
 * through which import runs tell it each line's fate (see the contract
 * header for when it is called and what it is given), and
 * TabularSetLongLines: what the run does with a line longer than the
 * reader's longest.
 */
#include "entry/module_statics.h"
#include "entry/module_exports.h"

MODULE_EXPORT void TabularSetTraceHook(TabularTraceProc proc, void *context) {
    moduleState.traceHook = proc;
    moduleState.traceContext = proc != nullptr ? context : nullptr;
}

MODULE_EXPORT_MATCHES(TabularSetTraceHook, TabularSetTraceHookProc);

/* A policy the module does not know is the default. */
MODULE_EXPORT void TabularSetLongLines(uint32_t policy) {
    bool known = policy == TABULAR_LONG_LINES_TRUNCATE || policy == TABULAR_LONG_LINES_WHOLE;
    moduleState.longLinePolicy = known ? policy : TABULAR_LONG_LINES_STOP;
}

MODULE_EXPORT_MATCHES(TabularSetLongLines, TabularSetLongLinesProc);
