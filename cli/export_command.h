/*
 * export_command.h - `tabimport export`: every document of a database in
 * note id order, as JSON Lines, CSV or a table for people.
 */
#ifndef CLI_EXPORT_COMMAND_H
#define CLI_EXPORT_COMMAND_H

#include <cstdint>
#include <cstdio>
#include <string>

namespace cli {

enum class ExportFormat { JsonLines, Csv, Table };

struct ExportOptions {
    std::string database = "tabimport.db";
    ExportFormat format = ExportFormat::JsonLines;
    uint32_t parent = 0; /* only the responses of this document */
};

int RunExportCommand(const ExportOptions &options, FILE *out);

} // namespace cli

#endif
