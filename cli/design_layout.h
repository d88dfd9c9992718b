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
    enum Source { kLine, kPageHeader, kHeading, kFooter } source = kLine;
    uint32_t headerLine = 0;
    /* kHeading and kFooter: the line's test. */
    uint32_t headingPosition = 0;
    std::string headingText;
    bool groupByPage = false;
    /* The line of a record of several lines it is cut from (0 or 1: the
     * first), and its record type (1-based; 0: every type). */
    uint32_t recordLine = 0, recordType = 0;
};

/* A record type: the lines holding text at position, or (position 0) for
 * which the formula text holds; its form name ("": the import's). */
struct DesignType {
    uint32_t position = 1;
    std::string text;
    std::string formName;
};

struct DesignLayout {
    uint32_t headerLines = 0, footerLines = 0, linesPerPage = 0;
    std::vector<DesignField> fields;
    std::string formula; /* the formula's text; empty: every line with a field */
    /* Records of several lines: LINESPERRECORD (0: none), or the
     * CONTINUATION test (continuationText "": none). */
    uint32_t linesPerRecord = 0, continuationPosition = 0;
    std::string continuationText;
    /* The group footer's bound (0: the default) and SAVEWITHOUTFOOTER. */
    uint32_t footerLimit = 0;
    bool saveWithoutFooter = false;
    std::vector<DesignType> types; /* fields name them in order */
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
