/*
 * check_data.h - `tabimport check LAYOUT --data FILE [--lines N] [--from
 * LINE]`: the layout over the data as the import reads it, by a real run
 * of the module that saves nothing: a ruler, each line with its fields
 * marked and its fate, the typed values of the first documents, and
 * warnings about the layout (boundaries through text, fields past the end
 * of the lines, typed fields that do not convert, names cut at a blank,
 * lines longer than the import reads whole).
 */
#ifndef CLI_CHECK_DATA_H
#define CLI_CHECK_DATA_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "import_command.h"

namespace cli {

struct CheckDataOptions {
    std::string layout;
    std::string data;
    uint32_t lines = 30;
    uint32_t from = 1;
    std::string settings;
    /* A database whose forms, views and documents the preview reads;
     * empty: an empty one in memory. Nothing is written either way. */
    std::string database;
    ConventionOptions conventions;
    /* Colours: -1 decides by the terminal and NO_COLOR. */
    int colour = -1;
};

int RunCheckData(const CheckDataOptions &options, FILE *out);

} // namespace cli

#endif
