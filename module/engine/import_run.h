/*
 * import_run.h - the import itself: every data line of the open import
 * file becomes one document.
 */
#ifndef ENGINE_IMPORT_RUN_H
#define ENGINE_IMPORT_RUN_H

#include "entry/module_state.h"

#define WORK_BUFFER_SIZE 4608 /* the translated line: up to 3 x 1536 */
#define WORK_BUFFER_TAG  0x1D03
#define REF_VALUE_SIZE   18 /* 16-bit count, then one 16-byte identity */

/* Reads state->job.file to its end into documents, with the state's
 * layout and formula; 0, or the status that stopped the run. */
Status RunImport(ModuleState *state);

#endif
