/*
 * format_check.cpp - describing a format file with the filter module's
 * own loader, through the module's describe export: the module loads the
 * file as an import would and hands back a plain record of its columns,
 * page layout and formula, or of the fault that stops it.
 */
#include "format_check.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "host_session.h"
#include "infer/text_scan.h"

namespace cli {
namespace {

/* The module's record, released when it goes. */
class Description {
public:
    // The release function is looked up before there is a record, so the destructor has it ready
    // on every way out. Copying is deleted because two owners would release the same record twice.
    explicit Description(const FilterModule &module)
        : release_(module.Export<TabularReleaseFormatDescriptionProc>(TABFILTER_RELEASE_SYMBOL)) {}
    ~Description() { release_(record_); }
    Description(const Description &) = delete;
    Description &operator=(const Description &) = delete;
    // Handed to the describe call, which stores the record here; from then on this object owns it.
    TabularFormatDescription **out() { return &record_; }
    const TabularFormatDescription *operator->() const { return record_; }

private:
    TabularReleaseFormatDescriptionProc release_;
    TabularFormatDescription *record_ = nullptr;
};

// Takes the length from the record instead of looking for a terminator. A null pointer and an
// empty text both give "", which is why ColumnOf notes hasName separately.
std::string TextOf(const char *text, size_t length) {
    return text != nullptr ? std::string(text, length) : "";
}

// Copies a column record into strings of our own, since the module's record is released when
// CheckFormatFile returns. Fields added in later versions are read only when c.size reaches past
// the last field of that version: a 4-byte field at offset 60 needs a size of at least 64. With a
// shorter record the FormatColumn defaults stay in place, and reading on would take bytes that are
// not part of it.
FormatColumn ColumnOf(const TabularFormatColumn &c) {
    FormatColumn column;
    column.kind = c.kind;
    column.hasName = c.name != nullptr;
    column.name = TextOf(c.name, c.nameLength);
    column.start = c.start;
    column.end = c.end;
    column.width = c.width;
    column.delimiter = TextOf(c.delimiter, c.delimiterLength);
    column.dataType = c.dataType;
    column.skip = (c.flags & COLUMN_SKIP) != 0;
    /* The context fields came with version 2 of the record. */
    if (c.size >= offsetof(TabularFormatColumn, formatLine) + sizeof c.formatLine) {
        column.source = c.source;
        column.headerLine = c.headerLine;
        column.headingPosition = c.headingPosition;
        column.headingText = TextOf(c.headingText, c.headingTextLength);
        column.groupByPage = (c.flags & COLUMN_GROUP_BY_PAGE) != 0;
        // 0, the default, stands for unknown, so a record without this field needs no special
        // case.
        column.formatLine = c.formatLine;
    }
    /* The written name came with version 3. */
    if (c.size >= offsetof(TabularFormatColumn, writtenNameLength) + sizeof c.writtenNameLength)
        column.writtenName = TextOf(c.writtenName, c.writtenNameLength);
    /* The quote came with version 4. */
    if (c.size >= offsetof(TabularFormatColumn, quoteLength) + sizeof c.quoteLength && c.quote != nullptr)
        column.quote = TextOf(c.quote, c.quoteLength);
    /* Record lines and types came with version 5. */
    if (c.size >= offsetof(TabularFormatColumn, recordType) + sizeof c.recordType) {
        column.recordLine = c.recordLine;
        column.recordType = c.recordType;
    }
    return column;
}

} // namespace

std::string FormatReport::Describe() const {
    std::string where = path;
    if (line != 0) where += " line " + std::to_string(line);
    return where + ": " + message;
}

// Two results are kept apart here. A describe call that fails goes to Check; a format file with a
// fault is a normal outcome and comes back in the report's status. Callers must look at status
// before they use the layout.
FormatReport CheckFormatFile(const std::string &name, const FilterModule &module) {
    auto describe = module.Export<TabularDescribeFormatFileProc>(TABFILTER_DESCRIBE_SYMBOL);
    // Declared before the call so that the record is released on the early return below as well as
    // at the end.
    Description d(module);
    Check(describe(name.c_str(), module.handle(), 0, d.out()), "describing " + name);
    FormatReport report;
    // The path the module opened, which can differ from name when it added the extension.
    report.path = d->path;
    report.status = d->status;
    if (d->status != 0) {
        // A fault fills only these fields; the columns and the page layout keep their defaults.
        report.message = module.StatusText(d->status);
        report.line = d->faultLine;
        report.column = d->faultColumn;
        report.lineText = d->faultText;
        return report;
    }
    for (uint32_t i = 0; i < d->columnCount; i++)
        report.columns.push_back(ColumnOf(*TabularColumnAt(d.operator->(), i)));
    report.headerLines = d->headerLines;
    report.footerLines = d->footerLines;
    report.linesPerPage = d->linesPerPage;
    report.hasFormula = d->hasFormula != 0;
    report.formulaText = TextOf(d->formulaText, d->formulaTextLength);
    // Tests the end of types, the last field of this group, so the group is taken whole or not at
    // all. Without it linesPerRecord stays 0 and the type list empty, and RulesOf prints nothing
    // for them.
    if (d->size >= offsetof(TabularFormatDescription, types) + sizeof(void *)) {
        report.linesPerRecord = d->linesPerRecord;
        report.continuationPosition = d->continuationPosition;
        report.continuationText = d->continuationText != nullptr ? d->continuationText : "";
        report.footerLimit = d->footerLimit;
        report.saveWithoutFooter = (d->footerFlags & TABULAR_SAVE_WITHOUT_FOOTER) != 0;
        for (uint32_t i = 0; i < d->typeCount; i++) {
            const TabularRecordType &t = *TabularRecordTypeAt(d.operator->(), i);
            report.types.push_back(FormatRecordType{t.position, TextOf(t.text, t.textLength),
                                                    t.formName != nullptr ? t.formName : "", t.formatLine});
        }
    }
    // The page layout rule the settings dialog applies on OK, so that a
    // file that check passes is never one the import then refuses.
    if (!TabularPageLayoutFits(report.footerLines, report.linesPerPage)) {
        // The module loaded the file, so here a non-zero status comes with the columns filled in.
        // line stays 0, as the fault lies in two numbers taken together, and Describe then names
        // only the path.
        report.status = MSG_LINES_PER_PAGE;
        report.message = module.StatusText(MSG_LINES_PER_PAGE) + " (FOOTERLINE " +
                         std::to_string(report.footerLines) + ", LINESPERPAGE " +
                         std::to_string(report.linesPerPage) + ")";
    }
    return report;
}

// Says where a column's text comes from when that is not simply the line. The three sources
// outside the line return at once; the rest may name a record line, a record type or both. The
// text starts with two blanks because DescribeLayout appends it to a finished row.
static std::string ContextOf(const FormatColumn &c) {
    if (c.source == COLUMN_FROM_PAGE_HEADER) return "  from page header line " + std::to_string(c.headerLine);
    if (c.source == COLUMN_FROM_GROUP_HEADING)
        return "  from group heading \"" + infer::TerminalText(c.headingText) + "\" at " +
               std::to_string(c.headingPosition) + (c.groupByPage ? ", ends at a page break" : "");
    if (c.source == COLUMN_FROM_GROUP_FOOTER)
        return "  from group footer \"" + infer::TerminalText(c.headingText) + "\" at " +
               std::to_string(c.headingPosition);
    std::string out;
    if (c.recordLine > 1) out += "  from record line " + std::to_string(c.recordLine);
    if (c.recordType != 0) out += "  of record type " + std::to_string(c.recordType);
    return out;
}

/* The records, group footer and record types, one line each. */
static std::string RulesOf(const FormatReport &report) {
    // Stays empty for a layout that uses none of these rules, so the caller can append it without
    // a test.
    std::string out;
    if (report.linesPerRecord > 1)
        out += "records: " + std::to_string(report.linesPerRecord) + " lines each\n";
    if (!report.continuationText.empty())
        out += "records: go on with each next line holding \"" +
               infer::TerminalText(report.continuationText) + "\" at " +
               std::to_string(report.continuationPosition) + "\n";
    // The footer line depends on a column that reads from a group footer, not on footerLimit,
    // which would mean nothing without such a column.
    bool footer = false;
    for (const FormatColumn &c : report.columns) footer = footer || c.source == COLUMN_FROM_GROUP_FOOTER;
    if (footer)
        out += "group footer: documents wait for it up to " + std::to_string(report.footerLimit) +
               " lines, then " +
               (report.saveWithoutFooter ? "are saved without its values" : "the import stops") + "\n";
    // Counts from 1 to match the "of record type N" that ContextOf prints for the columns.
    int index = 1;
    for (const FormatRecordType &t : report.types)
        out += "record type " + std::to_string(index++) +
               (t.position == 0 ? ": lines for which the formula " + infer::TerminalText(t.text) + " holds"
                                : ": lines holding \"" + infer::TerminalText(t.text) + "\" at " +
                                      std::to_string(t.position)) +
               (t.formName.empty() ? std::string() : ", form " + infer::TerminalText(t.formName)) + "\n";
    return out;
}

// Lays out the report as text for a terminal. Names, delimiters and other text from the file go
// through TerminalText, as the file may hold control bytes.
std::string DescribeLayout(const FormatReport &report) {
    // Indexed by dataType; the row below maps a value above 4 to entry 0, "?", to stay within the
    // array.
    static const char *kTypes[] = {"?", "text", "number", "date", "auto"};
    std::string out =
        infer::TerminalText(report.path) + ": " + std::to_string(report.columns.size()) + " column(s)\n";
    int index = 1;
    for (const FormatColumn &c : report.columns) {
        // snprintf cuts a long delimiter to fit and still ends the text, so where is at most 95
        // characters.
        char where[96];
        if (c.kind == COLUMN_RANGE)
            std::snprintf(where, sizeof where, "range  %u-%u (width %u)", c.start, c.end, c.width);
        else if (c.kind == COLUMN_WIDTH)
            std::snprintf(where, sizeof where, "width  %u", c.width);
        else
            std::snprintf(where, sizeof where, "until  \"%s\"%s", infer::TerminalText(c.delimiter).c_str(),
                          c.delimiter.empty() ? " (rest of the line)" : "");
        char row[512];
        // The widths are minimums counted in bytes: a longer name pushes the rest of its row to
        // the right.
        std::snprintf(row, sizeof row, "  %2d  %-20s %-32s %-6s%s\n", index++,
                      c.hasName ? infer::TerminalText(c.name).c_str() : "(no name)", where,
                      kTypes[c.dataType <= 4 ? c.dataType : 0], c.skip ? "  skipped" : "");
        // The row ends in a newline, and the padding can leave blanks before it: "text" in a field
        // of six leaves two. The loop removes them by looking at the character before the newline,
        // then the newline goes too, so that quote and context can follow on the same line.
        std::string line = row;
        while (line.size() > 1 && line[line.size() - 2] == ' ') line.erase(line.size() - 2, 1);
        line.pop_back();
        if (!c.quote.empty()) line += "  quoted by " + infer::TerminalText(c.quote);
        line += ContextOf(c) + "\n";
        out += line;
    }
    out += RulesOf(report);
    // One number that is not 0 is enough to print all three; only when all are 0 does the file
    // count as having no page layout of its own.
    if (report.headerLines || report.footerLines || report.linesPerPage)
        out += "page layout: " + std::to_string(report.headerLines) + " header line(s), " +
               std::to_string(report.footerLines) + " footer line(s), " +
               (report.linesPerPage ? std::to_string(report.linesPerPage) + " lines per page"
                                    : std::string("no pages")) +
               "\n";
    else
        out += "page layout: none in the file (the dialog's numbers apply)\n";
    // Asks hasFormula and not the text, so a formula whose text is empty is still reported as one.
    if (report.hasFormula)
        out += "formula: " + infer::TerminalText(report.formulaText) + "\n";
    else
        out += "formula: none (every line with a field becomes a document)\n";
    return out;
}

} // namespace cli
