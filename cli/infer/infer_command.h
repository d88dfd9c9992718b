/*
 * infer_command.h - `tabimport infer FILE [-o LAYOUT.col] [--schema
 * SCHEMA.csv]`: writes a commented format file that imports FILE, and
 * says on the error stream how to import with it.
 */
#ifndef CLI_INFER_INFER_COMMAND_H
#define CLI_INFER_INFER_COMMAND_H

#include <string>

namespace infer {

struct InferCommandOptions {
    std::string file;
    std::string output; /* empty: the standard output */
    std::string schema;
};

/* 0 when written; throws std::runtime_error with what went wrong. */
int RunInferCommand(const InferCommandOptions &options);

} // namespace infer

#endif
