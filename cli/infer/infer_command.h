/*
 * infer_command.h - `tabimport infer FILE [-o LAYOUT.col] [--schema
 * SCHEMA.csv] [--encoding NAME]`: writes a commented format file that imports FILE, and
 * says on the error stream how to import with it.
 */
#ifndef CLI_INFER_INFER_COMMAND_H
#define CLI_INFER_INFER_COMMAND_H

#include <functional>
#include <string>

#include "infer/module_lines.h"

namespace infer {

struct InferCommandOptions {
    std::string file;   /* "-": the standard input */
    std::string output; /* empty: the standard output */
    std::string schema;
    std::string encoding; /* --encoding: overrides the decided one */
    /* The import's verdicts on what infer proposes: why it refuses an
     * encoding, and why its loader refuses the format file at a path
     * ("" when accepted; unset: not asked). */
    std::function<std::string(const std::string &encoding)> encodingRefusal;
    std::function<std::string(const std::string &layoutPath)> layoutRefusal;
};

/* 0 when written; throws std::runtime_error with what went wrong. */
int RunInferCommand(const InferCommandOptions &options, const LineRunner &lines);

} // namespace infer

#endif
