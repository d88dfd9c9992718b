/*
 * check_data.cpp - the preview of a layout over data. The import runs for
 * real, with the module's own settings dialog, loader and run, into a
 * dry-run database (nothing is kept) and a copy of the settings file
 * (nothing is remembered); the trace hook shows each line's fate and the
 * spans of its fields. Nothing here decides a fate or cuts a field: the
 * warnings only compare the spans the module reports with the text.
 */
#include "check_data.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

#include "format_check.h"
#include "host_session.h"
#include "hostapi/platform.h"
#include "hostapi/store.h"
#include "infer/text_scan.h"
#include "item_format.h"

namespace cli {
namespace {

constexpr int kShift = 3;
constexpr size_t kDocumentsShown = 10;

struct Span {
    uint32_t column = 0, first = 0, last = 0, flags = 0;
    uint16_t itemType = 0;
};

struct ShownLine {
    uint32_t number = 0, page = 0, fate = 0;
    std::vector<uint32_t> chars;
    std::vector<Span> spans;
};

struct DocumentRow {
    uint32_t line = 0;
    std::map<std::string, std::string> values; /* by item name */
};

struct Boundary {
    uint32_t position = 0; /* the first position after it */
    std::string column;    /* "the start of X" or "the end of X" */
    uint64_t lines = 0;
    uint64_t cut[2 * kShift + 1] = {};
    uint32_t firstCut = 0;
};

struct ColumnCheck {
    uint64_t lines = 0, pastEnd = 0;
    uint32_t longest = 0;
    uint64_t notConverted = 0;
    uint32_t firstNotConverted = 0;
    std::string sample;
};

bool IsFieldLine(uint32_t fate) {
    return fate == TABULAR_LINE_NOT_SELECTED || fate == TABULAR_LINE_NO_ITEMS || fate == TABULAR_LINE_SAVED ||
           fate == TABULAR_LINE_SAVED_NOT_RECOMPUTED;
}

const char *FateLabel(uint32_t fate) {
    switch (fate) {
        case TABULAR_LINE_PAGE_HEADER: return "page header";
        case TABULAR_LINE_PAGE_FOOTER: return "page footer";
        case TABULAR_LINE_BLANK: return "blank";
        case TABULAR_LINE_NOT_SELECTED: return "not selected";
        case TABULAR_LINE_NO_ITEMS: return "no items";
        case TABULAR_LINE_SAVED: return "document";
        case TABULAR_LINE_SAVED_NOT_RECOMPUTED: return "not recomputed";
        case TABULAR_LINE_STOPPED: return "stopped";
        case TABULAR_LINE_GROUP_HEADING: return "group heading";
        default: return "other";
    }
}

std::string Utf8(const std::vector<uint32_t> &chars, size_t from, size_t to) {
    std::string out;
    for (size_t i = from; i < to && i < chars.size(); ++i) {
        uint32_t c = chars[i];
        /* One position each: controls (the page break among them) show as '~'. */
        if (c < 0x20 || c == 0x7F) c = '~';
        infer::AppendUtf8(out, c);
    }
    return out;
}

bool NonBlankAt(const std::vector<uint32_t> &chars, int64_t position) {
    return position >= 1 && position <= (int64_t)chars.size() &&
           !infer::IsBlankChar(chars[(size_t)position - 1]);
}

/* Collects what the preview shows and what the warnings need. */
class Preview {
public:
    Preview(const CheckDataOptions &options, const FormatReport &layout)
        : options_(options), layout_(layout) {
        for (size_t k = 0; k < layout.columns.size(); ++k) {
            const FormatColumn &c = layout.columns[k];
            /* Page context fields are cut from other lines than the data. */
            if (c.kind != COLUMN_RANGE || c.source != COLUMN_FROM_LINE) continue;
            if (c.start > 1) AddBoundary(c.start, "the start of " + c.name);
            AddBoundary(c.end + 1u, "the end of " + c.name);
        }
        checks_.resize(layout.columns.size());
        headingsTaken_.resize(layout.columns.size());
    }

    static void OnLine(void *context, const TabularLineTrace *trace) {
        static_cast<Preview *>(context)->Line(*trace);
    }

    void Print(FILE *out, bool colour) const;

private:
    void AddBoundary(uint32_t position, const std::string &column) {
        for (const Boundary &b : boundaries_)
            if (b.position == position) return;
        Boundary b;
        b.position = position;
        b.column = column;
        boundaries_.push_back(b);
    }
    void Line(const TabularLineTrace &t);
    void Measure(const TabularLineTrace &t, const std::vector<uint32_t> &chars,
                 const std::vector<Span> &spans);
    void KeepDocument(const TabularLineTrace &t);
    std::vector<std::string> Warnings() const;
    void PrintLine(FILE *out, const ShownLine &l, bool colour) const;
    void PrintText(FILE *out, const ShownLine &l, bool colour) const;
    std::string ContextValues(const ShownLine &l) const;

    const CheckDataOptions &options_;
    const FormatReport &layout_;
    std::vector<ShownLine> shown_;
    std::vector<DocumentRow> documents_;
    std::vector<Boundary> boundaries_;
    std::vector<ColumnCheck> checks_;
    uint64_t counts_[16] = {};
    /* Per column: the context lines that gave it a value. */
    std::vector<uint64_t> headingsTaken_;
    uint64_t lines_ = 0, fieldLines_ = 0, longLines_ = 0;
    uint32_t firstLong_ = 0, widest_ = 0;
};

void Preview::Line(const TabularLineTrace &t) {
    ++lines_;
    ++counts_[t.fate < 16 ? t.fate : 0];
    std::vector<uint32_t> chars = infer::Positions(std::string(t.text, t.textLength), false);
    std::vector<Span> spans;
    for (uint32_t i = 0; i < t.fieldCount; ++i) {
        const TabularFieldSpan *f = TabularFieldAt(&t, i);
        spans.push_back(Span{f->column, f->first, f->last, f->flags, f->itemType});
    }
    if ((t.flags & TABULAR_TRACE_CUT) && longLines_++ == 0) firstLong_ = t.lineNumber;
    if (t.fate == TABULAR_LINE_GROUP_HEADING || t.fate == TABULAR_LINE_PAGE_HEADER)
        for (const Span &s : spans)
            if ((s.flags & TABULAR_FIELD_CONTEXT) && s.column >= 1 && s.column <= headingsTaken_.size())
                ++headingsTaken_[s.column - 1];
    if (IsFieldLine(t.fate)) Measure(t, chars, spans);
    bool inRange = t.lineNumber >= options_.from && t.lineNumber < (uint64_t)options_.from + options_.lines;
    if (!inRange) return;
    widest_ = std::max(widest_, (uint32_t)chars.size());
    shown_.push_back(ShownLine{t.lineNumber, t.page, t.fate, chars, spans});
    if ((t.fate == TABULAR_LINE_SAVED || t.fate == TABULAR_LINE_SAVED_NOT_RECOMPUTED) && t.document != 0 &&
        documents_.size() < kDocumentsShown)
        KeepDocument(t);
}

void Preview::Measure(const TabularLineTrace &t, const std::vector<uint32_t> &chars,
                      const std::vector<Span> &spans) {
    ++fieldLines_;
    for (Boundary &b : boundaries_) {
        ++b.lines;
        for (int s = -kShift; s <= kShift; ++s) {
            int64_t p = (int64_t)b.position + s;
            if (NonBlankAt(chars, p - 1) && NonBlankAt(chars, p)) {
                ++b.cut[s + kShift];
                if (s == 0 && b.firstCut == 0) b.firstCut = t.lineNumber;
            }
        }
    }
    for (const Span &s : spans) {
        if (s.column == 0 || s.column > checks_.size() || (s.flags & TABULAR_FIELD_CONTEXT)) continue;
        ColumnCheck &c = checks_[s.column - 1];
        const FormatColumn &def = layout_.columns[s.column - 1];
        ++c.lines;
        c.longest = std::max(c.longest, (uint32_t)chars.size());
        if (def.kind != COLUMN_UNTIL && s.first > chars.size()) ++c.pastEnd;
        bool typed = def.dataType == DT_NUMBER || def.dataType == DT_DATE;
        if (typed && (s.flags & TABULAR_FIELD_STORED) && s.itemType == ITEM_TEXT && s.last >= s.first) {
            std::string value = infer::Trim(Utf8(chars, s.first - 1, s.last));
            if (!value.empty() && c.notConverted++ == 0) {
                c.firstNotConverted = t.lineNumber;
                c.sample = value.substr(0, 40);
            }
        }
    }
}

void Preview::KeepDocument(const TabularLineTrace &t) {
    DocumentRow row;
    row.line = t.lineNumber;
    uint16_t count = DocItemCount(t.document);
    for (uint16_t i = 0; i < count; ++i) {
        const char *name = nullptr;
        uint16_t nameLength = 0, type = 0;
        const void *value = nullptr;
        uint32_t length = 0;
        if (DocGetItem(t.document, i, &name, &nameLength, &type, nullptr, &value, &length) != 0) continue;
        std::string text;
        if (type == ITEM_TEXT)
            text = "\"" + ExportText(std::string_view(static_cast<const char *>(value), length)) + "\"";
        else if (type == ITEM_NUMBER && length == 8)
            text = NumberText(value);
        else if (type == ITEM_TIME && length == 8)
            text = TimeText(value);
        else
            text = ItemTypeName(type);
        row.values.emplace(std::string(name, nameLength), text);
    }
    documents_.push_back(row);
}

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
        ruler.replace(p - 1, std::min<size_t>(n.size(), width - (p - 1)), n.substr(0, width - (p - 1)));
    }
    return ruler;
}

constexpr int kPrefix = 21; /* "%6u %-13s " */

/* What a page header or group heading line gives its context fields:
 * "=> Region \"EAST\", Desk \"A1\"", or "" for any other line. */
std::string Preview::ContextValues(const ShownLine &l) const {
    std::string out;
    if (l.fate != TABULAR_LINE_PAGE_HEADER && l.fate != TABULAR_LINE_GROUP_HEADING) return out;
    for (const Span &s : l.spans) {
        if (!(s.flags & TABULAR_FIELD_CONTEXT) || (s.flags & TABULAR_FIELD_SKIPPED)) continue;
        if (s.column == 0 || s.column > layout_.columns.size()) continue;
        std::string value = s.last >= s.first ? infer::Trim(Utf8(l.chars, s.first - 1, s.last)) : "";
        out += (out.empty() ? "=> " : ", ") + layout_.columns[s.column - 1].name + " \"" + value + "\"";
    }
    return out;
}

void Preview::PrintLine(FILE *out, const ShownLine &l, bool colour) const {
    PrintText(out, l, colour);
    std::string values = ContextValues(l);
    if (!values.empty()) std::fprintf(out, "%*s%s\n", kPrefix, "", values.c_str());
}

void Preview::PrintText(FILE *out, const ShownLine &l, bool colour) const {
    std::fprintf(out, "%6u %-13s ", l.number, FateLabel(l.fate));
    const std::vector<uint32_t> &chars = l.chars;
    if (!colour || l.spans.empty()) {
        std::fprintf(out, "%s\n", Utf8(chars, 0, chars.size()).c_str());
    } else {
        static const char *kColours[] = {"\033[30;46m", "\033[30;43m"};
        size_t at = 0, k = 0;
        for (const Span &s : l.spans) {
            if (s.last < s.first || s.first == 0) continue;
            size_t from = std::min<size_t>(s.first - 1, chars.size()),
                   to = std::min<size_t>(s.last, chars.size());
            if (from < at) from = at;
            std::fputs(Utf8(chars, at, from).c_str(), out);
            std::fprintf(out, "%s%s\033[0m", kColours[k++ % 2], Utf8(chars, from, to).c_str());
            at = to;
        }
        std::fprintf(out, "%s\n", Utf8(chars, at, chars.size()).c_str());
        return;
    }
    if (l.spans.empty()) return;
    /* The fields, marked under the text so that the ruler stays true. */
    std::string marks;
    for (const Span &s : l.spans) {
        if (s.first == 0) continue;
        if (marks.size() < s.first - 1) marks.resize(s.first - 1, ' ');
        if (s.flags & TABULAR_FIELD_MISSING_DELIMITER) {
            marks.resize(s.first - 1, ' ');
            marks += "!";
            continue;
        }
        if (s.last < s.first) continue;
        marks.resize(s.first - 1, ' ');
        /* A context field is marked {...} on the line it is cut from. */
        bool context = (s.flags & TABULAR_FIELD_CONTEXT) != 0;
        char open = (s.flags & TABULAR_FIELD_SKIPPED) ? '('
                    : context                         ? '{'
                                                      : '[',
             close = (s.flags & TABULAR_FIELD_SKIPPED) ? ')'
                     : context                         ? '}'
                                                       : ']';
        if (s.last == s.first)
            marks += "|";
        else
            marks += std::string(1, open) + std::string(s.last - s.first - 1, '-') + std::string(1, close);
    }
    std::fprintf(out, "%*s%s\n", kPrefix, "", marks.c_str());
}

std::vector<std::string> Preview::Warnings() const {
    std::vector<std::string> warnings;
    for (const Boundary &b : boundaries_) {
        uint64_t cut = b.cut[kShift];
        if (b.lines == 0 || cut * 2 <= b.lines) continue;
        std::string w = "the boundary before position " + std::to_string(b.position) + " (" + b.column +
                        ") cuts through text on " + std::to_string(cut) + " of " + std::to_string(b.lines) +
                        " line(s) (first: line " + std::to_string(b.firstCut) + ")";
        int best = 0;
        for (int d = 1; d <= kShift; ++d)
            for (int s : {-d, d})
                if (b.position + s > 1 && b.cut[s + kShift] < b.cut[best + kShift]) best = s;
        if (best != 0 && b.cut[best + kShift] * 4 <= cut)
            w += "; moved by " + std::string(best > 0 ? "+" : "") + std::to_string(best) + " (to position " +
                 std::to_string((int64_t)b.position + best) + ") it cuts " +
                 std::to_string(b.cut[best + kShift]);
        warnings.push_back(w);
    }
    for (size_t k = 0; k < checks_.size(); ++k) {
        const ColumnCheck &c = checks_[k];
        const FormatColumn &def = layout_.columns[k];
        if (c.lines != 0 && c.pastEnd * 2 > c.lines)
            warnings.push_back("column " + def.name + " starts at position " + std::to_string(def.start) +
                               ", past the end of " + std::to_string(c.pastEnd) + " of " +
                               std::to_string(c.lines) + " line(s) (the longest line has " +
                               std::to_string(c.longest) + " characters)");
        if (c.notConverted != 0)
            warnings.push_back("column " + def.name + " is TYPE " + (def.dataType == DT_NUMBER ? "N" : "D") +
                               " but " + std::to_string(c.notConverted) +
                               " value(s) stay text (first: line " + std::to_string(c.firstNotConverted) +
                               ": \"" + c.sample + "\")" +
                               (def.dataType == DT_DATE ? "; check --date-order" : ""));
    }
    for (size_t k = 0; k < layout_.columns.size() && k < headingsTaken_.size(); ++k) {
        const FormatColumn &def = layout_.columns[k];
        if (def.source == COLUMN_FROM_GROUP_HEADING && headingsTaken_[k] == 0)
            warnings.push_back(layout_.path + " line " + std::to_string(def.formatLine) +
                               ": the group heading \"" + PrintableText(def.headingText) + "\" at position " +
                               std::to_string(def.headingPosition) + " of column " + def.name +
                               " matches no line: its value is empty in every document");
        if (def.source == COLUMN_FROM_PAGE_HEADER && headingsTaken_[k] == 0)
            warnings.push_back(layout_.path + " line " + std::to_string(def.formatLine) + ": column " +
                               def.name + " comes from page header line " + std::to_string(def.headerLine) +
                               ", which no page has: its value is empty in every document");
    }
    if (longLines_ != 0)
        warnings.push_back(
            std::to_string(longLines_) + " line(s) are longer than " + std::to_string(TABULAR_LINE_MAX) +
            " bytes, the longest line the import reads whole (first: line " + std::to_string(firstLong_) +
            "): the import stops there unless --long-lines truncate, which keeps the first " +
            std::to_string(TABULAR_LINE_MAX) + " bytes of each (as shown here)");
    /* A name with a blank before its colon: the loader's name ends at the blank. */
    for (const FormatColumn &c : layout_.columns)
        if (!c.writtenName.empty())
            warnings.push_back(layout_.path + " line " + std::to_string(c.formatLine) + ": the name \"" +
                               c.writtenName + "\" is read as \"" + c.name +
                               "\" (a name ends at the first blank)");
    return warnings;
}

void Preview::Print(FILE *out, bool colour) const {
    auto n = [](uint64_t count, const char *what) { return std::to_string(count) + " " + what; };
    std::string summary = layout_.path + " over " + options_.data + ": " + n(lines_, "line(s) read") + ": " +
                          n(counts_[TABULAR_LINE_PAGE_HEADER], "page header") + ", " +
                          n(counts_[TABULAR_LINE_PAGE_FOOTER], "page footer") + ", " +
                          n(counts_[TABULAR_LINE_BLANK], "blank") + ", ";
    if (counts_[TABULAR_LINE_GROUP_HEADING] != 0)
        summary += n(counts_[TABULAR_LINE_GROUP_HEADING], "group heading") + ", ";
    summary += n(counts_[TABULAR_LINE_NOT_SELECTED], "not selected") + ", " +
               n(counts_[TABULAR_LINE_SAVED] + counts_[TABULAR_LINE_SAVED_NOT_RECOMPUTED], "document(s)");
    std::fprintf(out, "%s\n", summary.c_str());
    if (shown_.empty()) {
        std::fprintf(out, "no line from line %u on\n", options_.from);
    } else {
        std::fprintf(out, "\n%*s%s\n", kPrefix, "", Ruler(std::max<uint32_t>(widest_, 10)).c_str());
        for (const ShownLine &l : shown_) PrintLine(out, l, colour);
    }
    if (!documents_.empty()) {
        std::vector<std::string> names;
        for (const FormatColumn &c : layout_.columns)
            if (c.hasName && !c.skip && std::find(names.begin(), names.end(), c.name) == names.end())
                names.push_back(c.name);
        std::vector<size_t> widths;
        for (const std::string &name : names) widths.push_back(std::max<size_t>(name.size(), 4));
        for (const DocumentRow &row : documents_)
            for (size_t k = 0; k < names.size(); ++k) {
                auto it = row.values.find(names[k]);
                if (it != row.values.end())
                    widths[k] = std::max(widths[k], std::min<size_t>(it->second.size(), 30));
            }
        std::fprintf(out, "\nthe first document(s), as typed (\"text\", number, time):\n%6s", "line");
        for (size_t k = 0; k < names.size(); ++k)
            std::fprintf(out, " | %-*s", (int)widths[k], names[k].c_str());
        std::fputs("\n", out);
        for (const DocumentRow &row : documents_) {
            std::fprintf(out, "%6u", row.line);
            for (size_t k = 0; k < names.size(); ++k) {
                auto it = row.values.find(names[k]);
                std::string v = it == row.values.end() ? "" : it->second.substr(0, 30);
                std::fprintf(out, " | %-*s", (int)widths[k], v.c_str());
            }
            std::fputs("\n", out);
        }
    }
    std::vector<std::string> warnings = Warnings();
    if (!warnings.empty()) std::fputs("\n", out);
    for (const std::string &w : warnings) std::fprintf(out, "warning: %s\n", w.c_str());
}

/* A scratch folder for the settings copy, removed at the end. */
class ScratchDir {
public:
    ScratchDir() {
        const char *base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/tabimport-check.XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()) == nullptr) throw CommandError("cannot make a scratch folder in " + pattern);
        path_ = name.data();
    }
    ~ScratchDir() {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

} // namespace

int RunCheckData(const CheckDataOptions &options, FILE *out) {
    if (options.lines == 0) throw CommandError("--lines takes a number above 0", 0, 2);
    if (options.from == 0) throw CommandError("--from counts lines from 1", 0, 2);
    FilterModule module;
    FormatReport layout = CheckFormatFile(options.layout, module);
    if (layout.status != 0) {
        if (!layout.lineText.empty()) std::fprintf(stderr, "  %s\n", PrintableText(layout.lineText).c_str());
        throw CommandError(layout.Describe(), layout.status);
    }

    /* The run reads the stored settings as an import would, from a copy
     * that it may change: a preview remembers nothing. */
    ScratchDir scratch;
    Check(HostSettingsSetPath(options.settings.empty() ? nullptr : options.settings.c_str()),
          "settings file");
    char stored[4096];
    HostSettingsGetPath(stored, sizeof stored);
    std::string copy = scratch.path() + "/settings";
    std::error_code error;
    if (std::filesystem::is_regular_file(stored, error)) std::filesystem::copy_file(stored, copy, error);

    ImportOptions run;
    run.database = options.database.empty() ? scratch.path() + "/preview.db" : options.database;
    run.settings = copy;
    run.format = options.layout;
    run.conventions = options.conventions;
    run.onMissingDelimiter = "continue";
    run.longLines = "truncate"; /* the preview goes on past a long line and says so */
    run.quiet = true;
    run.files = {options.data};
    run.preview = true;
    Preview preview(options, layout);
    run.observer = &Preview::OnLine;
    run.observerContext = &preview;
    RunImportCommand(run);

    const char *noColour = std::getenv("NO_COLOR");
    bool colour = options.colour >= 0
                      ? options.colour != 0
                      : isatty(fileno(out)) != 0 && (noColour == nullptr || *noColour == '\0');
    preview.Print(out, colour);
    return 0;
}

} // namespace cli
