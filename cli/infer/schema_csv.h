/*
 * schema_csv.h - reads a published column schema: a CSV file whose
 * header row names the columns "column", "start" and "length" (in any
 * letter case and order; other columns are ignored). Starts count from 1,
 * or from 0 when the first column starts at 0.
 */
#ifndef CLI_INFER_SCHEMA_CSV_H
#define CLI_INFER_SCHEMA_CSV_H

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace infer {

struct SchemaColumn {
    std::string name;   /* as written in the schema */
    uint32_t start = 0; /* 1-based first position */
    uint32_t length = 0;
    uint32_t row = 0; /* the schema's record number (the header is 1) */
};

struct SchemaError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/* Parses the CSV text; throws SchemaError saying what is wrong and where. */
std::vector<SchemaColumn> ParseSchema(const std::string &csvText, const std::string &what);

/* Reads and parses the file at path. */
std::vector<SchemaColumn> ReadSchemaFile(const std::string &path);

} // namespace infer

#endif
