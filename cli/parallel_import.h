/*
 * parallel_import.h - `tabimport import -j N`: the files imported N at a
 * time, one process each.
 */
#ifndef CLI_PARALLEL_IMPORT_H
#define CLI_PARALLEL_IMPORT_H

#include "import_command.h"

namespace cli {

/* In a process of -j: the database address its parent sent through a
 * pipe (its arguments show the address with its passwords masked, and
 * neither they nor the environment, which the process list can show too,
 * hold them); database stays as it is without one. */
void ReadJobDatabase(std::string &database);

/* Runs the import of options.files in up to jobs processes, each the
 * program itself run with argv (without -j) and "--job K" for the K-th
 * file; returns the exit code. */
int RunParallelImport(const ImportOptions &options, unsigned jobs, int argc, char **argv);

} // namespace cli

#endif
