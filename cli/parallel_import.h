/*
 * parallel_import.h - `tabimport import -j N`: the files imported N at a
 * time, one process each.
 */
#ifndef CLI_PARALLEL_IMPORT_H
#define CLI_PARALLEL_IMPORT_H

#include "import_command.h"

namespace cli {

/* The environment variable through which the processes of -j receive the
 * database address (their arguments show it with its password masked). */
constexpr const char *kJobDatabaseVariable = "TABIMPORT_JOB_DATABASE";

/* Runs the import of options.files in up to jobs processes, each the
 * program itself run with argv (without -j) and "--job K" for the K-th
 * file; returns the exit code. */
int RunParallelImport(const ImportOptions &options, unsigned jobs, int argc, char **argv);

} // namespace cli

#endif
