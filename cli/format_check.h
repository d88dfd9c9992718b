/*
 * format_check.h - has the filter module load a column format file, as an
 * import would, and describes the layout it defines or the fault that
 * stops it (with the line number and the line). Used by `tabimport check`
 * and, before an import, to report a faulty file before anything is
 * imported.
 */
#ifndef CLI_FORMAT_CHECK_H
#define CLI_FORMAT_CHECK_H

#include <cstdint>
#include <string>
#include <vector>

#include "host/host_types.h"

namespace cli {

class FilterModule;

struct FormatColumn {
    uint16_t kind = 0;
    std::string name;
    bool hasName = false;
    uint16_t start = 0, end = 0, width = 0;
    std::string delimiter;
    uint16_t dataType = 0;
    bool skip = false;
    /* Where the text comes from: COLUMN_FROM_LINE, _PAGE_HEADER (headerLine)
     * or _GROUP_HEADING (headingText at headingPosition, groupByPage). */
    uint16_t source = 0;
    uint16_t headerLine = 0;
    uint16_t headingPosition = 0;
    std::string headingText;
    bool groupByPage = false;
    uint32_t formatLine = 0; /* the format file line that defines it; 0: unknown */
    /* The name as the line wrote it when the name ended at a blank before
     * more text ("State Name" read as "State"); else empty. */
    std::string writtenName;
    std::string quote; /* a quoted field's quote character; "" when not quoted */
    /* The line of a record of several lines it is cut from (0: records
     * have one line) and its record type (1-based; 0: every type). A
     * group footer field (COLUMN_FROM_GROUP_FOOTER) has its test in
     * headingPosition and headingText. */
    uint16_t recordLine = 0, recordType = 0;
};

struct FormatRecordType {
    uint16_t position = 0;
    std::string text;
    std::string formName; /* "" : the import's form */
    uint32_t formatLine = 0;
};

struct FormatReport {
    std::string path;    /* as opened (".col" added when the name had none) */
    Status status = 0;   /* 0: loaded */
    std::string message; /* the fault's text */
    uint32_t line = 0;   /* 1-based line of the fault, 0: none */
    uint32_t column = 0;
    std::string lineText;
    std::vector<FormatColumn> columns;
    uint16_t headerLines = 0, footerLines = 0, linesPerPage = 0;
    bool hasFormula = false;
    std::string formulaText;
    /* Records of several lines, the group footer's bound, record types. */
    uint16_t linesPerRecord = 0, continuationPosition = 0;
    std::string continuationText; /* "": no CONTINUATION */
    uint16_t footerLimit = 0;
    bool saveWithoutFooter = false;
    std::vector<FormatRecordType> types;

    /* "PATH line N: message" (or "PATH: message"). */
    std::string Describe() const;
};

FormatReport CheckFormatFile(const std::string &path, const FilterModule &module);

/* The layout as text, one column a line, then page layout and formula. */
std::string DescribeLayout(const FormatReport &report);

} // namespace cli

#endif
