/*
 * infer_support.h - the inference's options for tests: lines read through
 * the filter module, as the program reads them; a file's bytes.
 */
#ifndef TESTS_CLI_INFER_INFER_SUPPORT_H
#define TESTS_CLI_INFER_INFER_SUPPORT_H

#include <fstream>
#include <sstream>
#include <string>

#include "cli/infer/infer_layout.h"
#include "cli/infer_lines.h"

namespace testinfer {

inline infer::InferOptions Options(infer::InferOptions options = {}) {
    if (!options.lines) options.lines = cli::ModuleLineRunner();
    return options;
}

inline std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace testinfer

#endif
