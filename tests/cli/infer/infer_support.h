/*
 * infer_support.h - the inference's options for tests: lines read through
 * the filter module, as the program reads them.
 */
#ifndef TESTS_CLI_INFER_INFER_SUPPORT_H
#define TESTS_CLI_INFER_INFER_SUPPORT_H

#include "cli/infer/infer_layout.h"
#include "cli/infer_lines.h"

namespace testinfer {

inline infer::InferOptions Options(infer::InferOptions options = {}) {
    if (!options.lines) options.lines = cli::ModuleLineRunner();
    return options;
}

} // namespace testinfer

#endif
