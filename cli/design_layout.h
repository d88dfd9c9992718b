/*
 * design_layout.h - the layout the designer edits: fields, page layout
 * and selection formula, as a JSON record for the page and as the lines
 * of a format file for the module's loader. The designer never decides
 * what a layout means: it writes the keyword lines and has the module
 * load them (CheckFormatFile), and reads the loaded layout back.
 */
#ifndef CLI_DESIGN_LAYOUT_H
#define CLI_DESIGN_LAYOUT_H

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "format_check.h"

namespace cli {

struct DesignField {
    std::string name;
    bool skip = false;  /* "(name)": its positions are read past */
    bool until = false; /* UNTIL delimiter, else START start END end */
    uint32_t start = 1, end = 1;
    std::string delimiter; /* UNTIL: "" takes the rest of the line */
    std::string quote;     /* UNTIL: the quote character of quoted fields; "" none */
    char type = 'A';       /* T, N, D, or A (no TYPE: inferred) */
    /* Where its text comes from: the data line, header line headerLine of
     * each page, or the last line holding headingText at headingPosition. */
    enum Source { kLine, kPageHeader, kHeading } source = kLine;
    uint32_t headerLine = 0;
    uint32_t headingPosition = 0;
    std::string headingText;
    bool groupByPage = false;
};

struct DesignLayout {
    uint32_t headerLines = 0, footerLines = 0, linesPerPage = 0;
    std::vector<DesignField> fields;
    std::string formula; /* the formula's text; empty: every line with a field */
};

/* A layout the page sent that cannot be written: what is wrong and, when
 * it is one field's fault, which (0-based; -1 for the whole layout). */
class LayoutError : public std::runtime_error {
public:
    LayoutError(const std::string &what, int field = -1) : std::runtime_error(what), field_(field) {}
    int field() const { return field_; }

private:
    int field_;
};

/* The layout as the module loaded it. */
DesignLayout LayoutFromReport(const FormatReport &report);

/* The keyword lines of a format file (page layout, fields, formula); the
 * format file line of field k is FieldLine(layout, k). */
std::string LayoutKeywords(const DesignLayout &layout);
uint32_t FieldLine(const DesignLayout &layout, size_t field);

nlohmann::json LayoutToJson(const DesignLayout &layout);
/* Throws LayoutError for a record that is not a layout. */
DesignLayout LayoutFromJson(const nlohmann::json &record);

/* What the loaded layout reads differently from what was written (a
 * name cut at a blank, a keyword inside a name): the first difference as
 * a message, or "" when the module reads it as meant. */
std::string LayoutDifference(const DesignLayout &meant, const FormatReport &loaded, int *field);

} // namespace cli

#endif
