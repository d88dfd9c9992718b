/*
 * check_data.cpp - the preview of a layout over data, printed: the
 * summary of the fates, a ruler, each line of the range with its fate and
 * its fields marked, the typed values of the first documents, and the
 * warnings of the preview engine (preview.h). The lines are printed to a
 * scratch file that has no name as they come, and copied out after the
 * summary, so that a range of any length costs no memory.
 */
#include "check_data.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "format_check.h"
#include "host_session.h"
#include "infer/text_scan.h"
#include "line_fates.h"
#include "preview.h"

namespace cli {
namespace {

// Used twice: as the number of documents whose values are requested from the preview, and as the
// limit on the rows kept for the table.
constexpr size_t kDocumentsShown = 10;

// A copy of one line's values, kept because the table is printed only after all the lines.
struct DocumentRow {
    uint32_t line = 0;
    std::vector<PreviewValue> values;
};

/* "....+....10...+....20": a '+' at every fifth position, the number of
 * every tenth starting at it. */
std::string Ruler(uint32_t width) {
    std::string ruler(width, '.');
    for (uint32_t p = 5; p <= width; p += 5) {
        if (p % 10 != 0) {
            ruler[p - 1] = '+';
            continue;
        }
        std::string n = std::to_string(p);
        // The number is cut at the width, so the ruler keeps its length: at width 20 the last
        // position has room for the "2" of "20" only, giving "....+....10...+....2".
        ruler.replace(p - 1, std::min<size_t>(n.size(), width - (p - 1)), n.substr(0, width - (p - 1)));
    }
    return ruler;
}

// 6 for the number, a blank, 13 for the label, a blank. It must change together with the format in
// PrintText, or the ruler and the marks no longer stand over and under the text.
constexpr int kPrefix = 21; /* "%6u %-13s " */

/* What a page header, group heading or group footer line gives its context fields:
 * "=> Region \"EAST\", Desk \"A1\"", or "" for any other line. */
std::string ContextValues(const PreviewLine &l, const FormatReport &layout) {
    std::string out;
    if (l.fate != TABULAR_LINE_PAGE_HEADER && l.fate != TABULAR_LINE_GROUP_HEADING &&
        l.fate != TABULAR_LINE_GROUP_FOOTER)
        return out;
    for (const PreviewSpan &s : l.spans) {
        if (!(s.flags & TABULAR_FIELD_CONTEXT) || (s.flags & TABULAR_FIELD_SKIPPED)) continue;
        // Columns count from 1 here; 0 or a number past the layout's columns has no name to print.
        if (s.column == 0 || s.column > layout.columns.size()) continue;
        // Spans count from 1 and include their last position, while PreviewText takes a start from
        // 0 and an end that is left out: 5 to 8 becomes 4, 8. A last before the first is an empty
        // field.
        std::string value = s.last >= s.first ? infer::Trim(PreviewText(l.chars, s.first - 1, s.last)) : "";
        out += (out.empty() ? "=> " : ", ") + layout.columns[s.column - 1].name + " \"" + value + "\"";
    }
    return out;
}

void PrintText(FILE *out, const PreviewLine &l, bool colour);

void PrintLine(FILE *out, const PreviewLine &l, const FormatReport &layout, bool colour) {
    PrintText(out, l, colour);
    std::string values = ContextValues(l, layout);
    if (!values.empty()) std::fprintf(out, "%*s%s\n", kPrefix, "", infer::TerminalText(values).c_str());
}

// Shows the fields in one of two ways: with colour, as backgrounds within the text; without, as a
// second line of marks below it. A line without spans is printed plain in both cases.
void PrintText(FILE *out, const PreviewLine &l, bool colour) {
    std::fprintf(out, "%6u %-13s ", l.number, FateLabel(l.fate));
    const std::vector<uint32_t> &chars = l.chars;
    if (!colour || l.spans.empty()) {
        std::fprintf(out, "%s\n", PreviewText(chars, 0, chars.size()).c_str());
    } else {
        // Two backgrounds take turns, so that fields which touch can be told apart. Only spans
        // that are drawn advance the turn.
        static const char *kColours[] = {"\033[30;46m", "\033[30;43m"};
        size_t at = 0, k = 0;
        for (const PreviewSpan &s : l.spans) {
            if (s.last < s.first || s.first == 0) continue;
            // Both ends are held to the length of the line, so a field reaching past it colours
            // just the characters that exist.
            size_t from = std::min<size_t>(s.first - 1, chars.size()),
                   to = std::min<size_t>(s.last, chars.size());
            if (from < at) from = at;
            std::fputs(PreviewText(chars, at, from).c_str(), out);
            std::fprintf(out, "%s%s\033[0m", kColours[k++ % 2], PreviewText(chars, from, to).c_str());
            at = to;
        }
        std::fprintf(out, "%s\n", PreviewText(chars, at, chars.size()).c_str());
        return;
    }
    if (l.spans.empty()) return;
    /* The fields, marked under the text so that the ruler stays true. */
    std::string marks;
    for (const PreviewSpan &s : l.spans) {
        if (s.first == 0) continue;
        // Pads with blanks up to the field. The later resize to the same length also cuts, so
        // where spans overlap, the later one replaces the marks of the earlier.
        if (marks.size() < s.first - 1) marks.resize(s.first - 1, ' ');
        // Tested before the empty-field check below, so that the "!" appears at the field's first
        // position even when the span has no length.
        if (s.flags & TABULAR_FIELD_MISSING_DELIMITER) {
            marks.resize(s.first - 1, ' ');
            marks += "!";
            continue;
        }
        if (s.last < s.first) continue;
        marks.resize(s.first - 1, ' ');
        /* A context field is marked {...} on the line it is cut from, a
         * quoted field "..." from its opening quote on. */
        bool context = (s.flags & TABULAR_FIELD_CONTEXT) != 0;
        bool quoted = (s.flags & TABULAR_FIELD_QUOTED) != 0;
        // Skipped wins over context, and context over quoted, when a field carries several of
        // these flags.
        char open = (s.flags & TABULAR_FIELD_SKIPPED) ? '('
                    : context                         ? '{'
                    : quoted                          ? '"'
                                                      : '[',
             close = (s.flags & TABULAR_FIELD_SKIPPED) ? ')'
                     : context                         ? '}'
                     : quoted                          ? '"'
                                                       : ']';
        // The marks cover exactly the field's positions: 5 to 8 gives "[--]", 5 to 6 gives "[]",
        // and a single position has no room for two brackets.
        if (s.last == s.first)
            marks += "|";
        else
            marks += std::string(1, open) + std::string(s.last - s.first - 1, '-') + std::string(1, close);
    }
    std::fprintf(out, "%*s%s\n", kPrefix, "", marks.c_str());
}

std::string Summary(const CheckDataOptions &options, const FormatReport &layout, const PreviewResult &r) {
    auto n = [](uint64_t count, const char *what) { return std::to_string(count) + " " + what; };
    const uint64_t *f = r.fates;
    std::string summary = layout.path + " over " + options.data + ": " + n(r.lines, "line(s) read") + ": " +
                          n(f[TABULAR_LINE_PAGE_HEADER], "page header") + ", " +
                          n(f[TABULAR_LINE_PAGE_FOOTER], "page footer") + ", " +
                          n(f[TABULAR_LINE_BLANK], "blank") + ", ";
    if (f[TABULAR_LINE_GROUP_HEADING] != 0)
        summary += n(f[TABULAR_LINE_GROUP_HEADING], "group heading") + ", ";
    if (f[TABULAR_LINE_CONTINUATION] != 0) summary += n(f[TABULAR_LINE_CONTINUATION], "continuation") + ", ";
    if (f[TABULAR_LINE_GROUP_FOOTER] != 0) summary += n(f[TABULAR_LINE_GROUP_FOOTER], "group footer") + ", ";
    if (f[TABULAR_LINE_NO_RECORD_TYPE] != 0)
        summary += n(f[TABULAR_LINE_NO_RECORD_TYPE], "of no record type") + ", ";
    summary += n(f[TABULAR_LINE_NOT_SELECTED], "not selected") + ", ";
    /* Every line read is in one count, so that the counts add up. */
    if (f[TABULAR_LINE_NO_ITEMS] != 0) summary += n(f[TABULAR_LINE_NO_ITEMS], "without items") + ", ";
    // Starts from all lines and takes off each fate that the summary names; what remains are lines
    // of other fates. A fate given its own count in the summary must also join this list, or its
    // lines are counted twice. The value is unsigned, so the counts must not exceed the lines
    // read.
    uint64_t other = r.lines;
    for (uint32_t fate :
         {TABULAR_LINE_PAGE_HEADER, TABULAR_LINE_PAGE_FOOTER, TABULAR_LINE_BLANK, TABULAR_LINE_GROUP_HEADING,
          TABULAR_LINE_CONTINUATION, TABULAR_LINE_GROUP_FOOTER, TABULAR_LINE_NO_RECORD_TYPE,
          TABULAR_LINE_NOT_SELECTED, TABULAR_LINE_NO_ITEMS, TABULAR_LINE_SAVED,
          TABULAR_LINE_SAVED_NOT_RECOMPUTED, TABULAR_LINE_STOPPED, TABULAR_LINE_NOT_SAVED})
        other -= f[fate];
    if (other != 0) summary += n(other, "other") + ", ";
    // Both kinds of saved line count as documents, since each stands for one.
    summary += n(f[TABULAR_LINE_SAVED] + f[TABULAR_LINE_SAVED_NOT_RECOMPUTED], "document(s)");
    if (f[TABULAR_LINE_NOT_SAVED] != 0) summary += ", " + n(f[TABULAR_LINE_NOT_SAVED], "not saved");
    if (f[TABULAR_LINE_STOPPED] != 0) summary += ", " + n(f[TABULAR_LINE_STOPPED], "stopped");
    return summary;
}

void PrintDocuments(FILE *out, const FormatReport &layout, const std::vector<DocumentRow> &documents) {
    if (documents.empty()) return;
    std::vector<std::string> names;
    // Several columns may share a name; it gets one heading, at the place of its first column.
    for (const FormatColumn &c : layout.columns)
        if (c.hasName && !c.skip && std::find(names.begin(), names.end(), c.name) == names.end())
            names.push_back(c.name);
    /* Names and values as the terminal may show them: a quoted value may
     * hold line ends. */
    auto shown = [](const DocumentRow &row, const std::string &name) {
        // Takes the first value of that name and cuts it to 30 bytes after the conversion for the
        // terminal; a document without the item gets an empty cell.
        for (const PreviewValue &v : row.values)
            if (v.name == name) return infer::TerminalText(v.text).substr(0, 30);
        return std::string();
    };
    std::vector<std::string> headings;
    for (const std::string &name : names) headings.push_back(infer::TerminalText(name));
    std::vector<size_t> widths;
    // A column is as wide as its whole heading, at least 4, and then grows to its longest shown
    // value. All rows are measured before the first is printed, so that the bars line up.
    for (const std::string &heading : headings) widths.push_back(std::max<size_t>(heading.size(), 4));
    for (const DocumentRow &row : documents)
        for (size_t k = 0; k < names.size(); ++k)
            widths[k] = std::max(widths[k], shown(row, names[k]).size());
    std::fprintf(out, "\nthe first document(s), as typed (\"text\", number, time):\n%6s", "line");
    for (size_t k = 0; k < names.size(); ++k)
        std::fprintf(out, " | %-*s", (int)widths[k], headings[k].c_str());
    std::fputs("\n", out);
    for (const DocumentRow &row : documents) {
        std::fprintf(out, "%6u", row.line);
        for (size_t k = 0; k < names.size(); ++k)
            std::fprintf(out, " | %-*s", (int)widths[k], shown(row, names[k]).c_str());
        std::fputs("\n", out);
    }
}

/* Copies the spooled lines to out. */
void CopySpool(FILE *spool, FILE *out) {
    // Going back to the start is also what C requires between writing a stream and reading it.
    std::rewind(spool);
    char buffer[1 << 16];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, spool)) != 0) std::fwrite(buffer, 1, n, out);
    // fread returns 0 both at the end and on an error; only this test tells them apart.
    if (std::ferror(spool)) throw CommandError("cannot read back the preview's scratch file");
}

} // namespace

// Checks the options and the layout first, then runs the preview with its lines going to the
// scratch file, and only then writes to out: summary, ruler, lines, documents, warnings. The
// summary and the ruler need totals that exist only once the run is over.
int RunCheckData(const CheckDataOptions &options, FILE *out) {
    if (options.lines == 0) throw CommandError("--lines takes a number above 0", 0, 2);
    if (options.from == 0) throw CommandError("--from counts lines from 1", 0, 2);
    FilterModule module;
    FormatReport layout = CheckFormatFile(options.layout, module);
    if (layout.status != 0) {
        if (!layout.lineText.empty())
            std::fprintf(stderr, "  %s\n", infer::TerminalText(layout.lineText).c_str());
        throw CommandError(layout.Describe(), layout.status);
    }
    // An explicit colour option wins over everything. Otherwise colour needs a terminal and a
    // NO_COLOR that is unset or empty.
    const char *noColour = std::getenv("NO_COLOR");
    bool colour = options.colour >= 0
                      ? options.colour != 0
                      : isatty(fileno(out)) != 0 && (noColour == nullptr || *noColour == '\0');

    PreviewRequest request;
    request.data = options.data;
    request.from = options.from;
    request.lines = options.lines;
    request.settings = options.settings;
    request.database = options.database;
    request.conventions = options.conventions;
    request.valuesFor = kDocumentsShown;
    // Owned with fclose as its deleter, so the file is also closed when an exception leaves the
    // function.
    std::unique_ptr<FILE, int (*)(FILE *)> spool(AnonymousFile(), &std::fclose);
    std::vector<DocumentRow> documents;
    // Set by the callback, so that a start beyond the end of the data gives a message instead of a
    // ruler over nothing.
    bool shown = false;
    PreviewResult result = RunPreview(request, layout, [&](const PreviewLine &line) {
        shown = true;
        PrintLine(spool.get(), line, layout, colour);
        // Only lines that carry values take one of the ten places, so headers and blanks do not
        // use them up.
        if (!line.values.empty() && documents.size() < kDocumentsShown)
            documents.push_back(DocumentRow{line.number, line.values});
    });
    // Must come before CopySpool, whose rewind clears the stream's error flag.
    if (std::ferror(spool.get())) throw CommandError("cannot write the preview's scratch file");

    std::fprintf(out, "%s\n", infer::TerminalText(Summary(options, layout, result)).c_str());
    if (!shown) {
        std::fprintf(out, "no line from line %u on\n", options.from);
    } else {
        // Indented by the prefix, so that position 1 stands over the first character of the text;
        // at least 10 wide, so that one number shows even over short lines.
        std::fprintf(out, "\n%*s%s\n", kPrefix, "", Ruler(std::max<uint32_t>(result.widest, 10)).c_str());
        CopySpool(spool.get(), out);
    }
    PrintDocuments(out, layout, documents);
    if (!result.warnings.empty()) std::fputs("\n", out);
    for (const std::string &w : result.warnings)
        std::fprintf(out, "warning: %s\n", infer::TerminalText(w).c_str());
    FinishOutput(out, "the preview");
    return 0;
}

} // namespace cli
