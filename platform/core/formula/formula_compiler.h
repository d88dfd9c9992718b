/*
 * formula_compiler.h - turns formula text into a compiled block.
 *
 * The compiler reads the text once, checks it (encoding, syntax, names
 * of @functions, argument counts, nesting, sizes) and emits the byte code
 * of formula_code.h. Its recursion never goes deeper than the nesting
 * limit, and every size it builds is bounded, so hostile text is refused
 * with an error and its column, never a crash or a hang.
 */
#ifndef PLATFORM_CORE_FORMULA_FORMULA_COMPILER_H
#define PLATFORM_CORE_FORMULA_FORMULA_COMPILER_H

#include <cstdint>
#include <string>
#include <string_view>

#include "host/host_status.h"

namespace formula {

struct CompileError {
    Status status = 0;
    uint32_t offset = 0;     /* 0-based byte offset of the fault in the text */
    uint32_t length = 0;     /* bytes of the faulty token (at least 1) */
    uint32_t line = 1;       /* 1-based line of the fault */
    uint32_t lineColumn = 1; /* 1-based byte column within that line */
    std::string message;     /* what is wrong, without the position */
};

/* Compiles text into *block; on failure returns the status and fills
 * *error. */
Status Compile(std::string_view text, std::string *block, CompileError *error);

} // namespace formula

#endif
