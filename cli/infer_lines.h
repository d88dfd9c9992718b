/*
 * infer_lines.h - the line runner of `tabimport infer`: the filter
 * module's own import, run over the file as a preview, tells the
 * inference every line's number, fate and text.
 */
#ifndef CLI_INFER_LINES_H
#define CLI_INFER_LINES_H

#include "infer/module_lines.h"

namespace cli {

/* Runs the module (the one FilterModulePath names) with a format file of
 * the run's page layout and one skipped column, into a dry-run database
 * and a scratch settings file: nothing is kept or remembered. */
infer::LineRunner ModuleLineRunner();

} // namespace cli

#endif
