/*
 * module_statics.cpp - the module's statics: the one ImportJob and the
 * values that go with it. All are zero when the module is loaded.
 */
#include "entry/import_job.h"

ImportJob importJob;
ImportJob *currentJob;
ModuleHandle moduleHandle;
CharsetHandle nativeCharset;
const char *importPath;
uint32_t releaseLayout;
Status dialogStatus;
TabularTraceProc traceHook;
void *traceContext;
uint32_t longLinePolicy;
