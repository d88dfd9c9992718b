/*
 * module_statics.cpp - the module's one state record, zero when the
 * module is loaded, and its reset.
 */
#include "entry/module_statics.h"

ModuleState moduleState;

void ResetModuleState(ModuleState *state) {
    ReleaseColumnLayout(&state->layout, &state->job.formula);
    *state = ModuleState{};
    state->longLinePolicy = TABULAR_LONG_LINES_STOP;
}
