/*
 * format_check.cpp - loading a format file with the filter's loader and
 * describing the result. The program links the filter's routines for
 * this; the import itself always runs in the loaded module.
 */
#include "format_check.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include <memory>

#include "engine/line_reader.h"
#include "entry/import_job.h"
#include "host/hcore.h"
#include "host_session.h"
#include "layout/column_layout.h"
#include "layout/format_file.h"

namespace cli {
namespace {

std::string ModuleText(ModuleHandle module, Status code) {
    char buffer[256];
    uint16_t n = ResLoadString(module, code, buffer, sizeof buffer);
    if (n == 0) {
        std::snprintf(buffer, sizeof buffer, "#%d:%d", code >> 8, code & 0xFF);
        return buffer;
    }
    return std::string(buffer, n);
}

std::string StatusText(ModuleHandle module, Status status) {
    Status code = status & 0x7FFF;
    Status group = code & 0x3F00;
    if (group == 0x1D00 || group == 0x1E00) return ModuleText(module, code);
    return HostStatusMessage(code);
}

bool ContainsKeyword(const char *line, const char *keyword) {
    size_t n = std::strlen(keyword);
    for (const char *p = line; *p != '\0'; p++)
        if (strncasecmp(p, keyword, n) == 0) return true;
    return false;
}

bool IsBlankLine(const char *line) {
    CharsetHandle native = CharsetGetNative();
    for (const char *p = line; *p != '\0';) {
        if (CharIsNonBlank(p, native) && CharIsNonControl(p, native)) return false;
        CharAdvance(&p, 1, native);
    }
    return true;
}

/* The formula block's text, joined as the loader joins it. */
std::string ReadFormulaText(const char *path) {
    FileHandle file = 0;
    if (FileOpen(path, &file) != 0) return {};
    auto reader = std::make_unique<LineReader>();
    *reader = LineReader{};
    reader->file = file;
    FileGetSize(file, &reader->remaining);
    std::string text;
    bool open = false;
    char line[LINE_BUFFER_SIZE];
    for (;;) {
        uint16_t length = 0;
        uint32_t end = 0;
        if (ReadLine(reader.get(), line, &length, &end, CharsetGetNative()) != 0 || end) break;
        if (line[0] == ';' || IsBlankLine(line)) continue;
        if (!open) {
            open = ContainsKeyword(line, "FORMULASTART");
        } else if (ContainsKeyword(line, "FORMULAEND")) {
            break;
        } else {
            text.append(line, length);
        }
    }
    FileClose(file);
    return text;
}

} // namespace

std::string FormatReport::Describe() const {
    std::string where = path;
    if (line != 0) where += " line " + std::to_string(line);
    return where + ": " + message;
}

FormatReport CheckFormatFile(const std::string &name, ModuleHandle messageModule) {
    FormatReport report;
    char path[HOST_PATH_BUFFER_SIZE];
    Status s = PathSetDefaultExtension(name.c_str(), ".col", path, sizeof path);
    report.path = s == 0 ? path : name;
    if (s == 0) {
        FileHandle file = 0;
        s = FileOpen(path, &file);
        if (s == 0) {
            ResetModuleState();
            importJob.messageModule = messageModule;
            currentJob = &importJob;
            nativeCharset = CharsetGetNative();
            s = LoadColumnFormatFile(file, 1);
            FileClose(file);
            if (s != 0) {
                report.line = formatLoadDiagnostics.lineNumber;
                report.column = formatLoadDiagnostics.column;
                report.lineText = formatLoadDiagnostics.lineText;
            }
        }
    }
    if (s != 0) {
        report.status = s;
        report.message = StatusText(messageModule, s);
        return report;
    }
    for (const ColumnDef *def = columnLayout.head; def != nullptr; def = def->next) {
        FormatColumn column;
        column.kind = def->kind;
        column.hasName = def->name != nullptr;
        if (def->name != nullptr) column.name.assign(def->name, def->nameLength);
        column.start = def->start;
        column.end = def->end;
        column.width = def->width;
        if (def->delimiter != nullptr) column.delimiter.assign(def->delimiter, def->delimiterLength);
        column.dataType = def->dataType;
        column.skip = (def->flags & COLUMN_SKIP) != 0;
        report.columns.push_back(column);
    }
    report.headerLines = importJob.headerLines;
    report.footerLines = importJob.footerLines;
    report.linesPerPage = importJob.linesPerPage;
    report.hasFormula = importJob.formula != 0;
    if (report.hasFormula) report.formulaText = ReadFormulaText(path);
    ReleaseColumnLayout();
    return report;
}

std::string PrintableText(const std::string &text) {
    std::string out;
    for (unsigned char c : text) {
        if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string DescribeLayout(const FormatReport &report) {
    static const char *kTypes[] = {"?", "text", "number", "date", "auto"};
    std::string out = report.path + ": " + std::to_string(report.columns.size()) + " column(s)\n";
    int index = 1;
    for (const FormatColumn &c : report.columns) {
        char where[96];
        if (c.kind == COLUMN_RANGE)
            std::snprintf(where, sizeof where, "range  %u-%u (width %u)", c.start, c.end, c.width);
        else if (c.kind == COLUMN_WIDTH)
            std::snprintf(where, sizeof where, "width  %u", c.width);
        else
            std::snprintf(where, sizeof where, "until  \"%s\"%s", PrintableText(c.delimiter).c_str(),
                          c.delimiter.empty() ? " (rest of the line)" : "");
        char row[512];
        std::snprintf(row, sizeof row, "  %2d  %-20s %-32s %-6s%s\n", index++,
                      c.hasName ? c.name.c_str() : "(no name)", where,
                      kTypes[c.dataType <= 4 ? c.dataType : 0], c.skip ? "  skipped" : "");
        std::string line = row;
        while (line.size() > 1 && line[line.size() - 2] == ' ') line.erase(line.size() - 2, 1);
        out += line;
    }
    if (report.headerLines || report.footerLines || report.linesPerPage)
        out += "page layout: " + std::to_string(report.headerLines) + " header line(s), " +
               std::to_string(report.footerLines) + " footer line(s), " +
               (report.linesPerPage ? std::to_string(report.linesPerPage) + " lines per page"
                                    : std::string("no pages")) +
               "\n";
    else
        out += "page layout: none in the file (the dialog's numbers apply)\n";
    if (report.hasFormula)
        out += "formula: " + report.formulaText + "\n";
    else
        out += "formula: none (every line with a field becomes a document)\n";
    return out;
}

} // namespace cli
