/*
 * preview.cpp - the preview engine. The import runs for real, with the
 * module's own settings dialog, loader and run, against a database opened
 * for a preview (it is only read; saves are kept nowhere) and a copy of
 * the settings file (nothing is remembered); the trace hook shows each
 * line's fate and the spans of its fields. Nothing here decides a fate or
 * cuts a field: the warnings only compare the spans the module reports
 * with the text. Each line is measured and handed on, never kept, so the
 * memory stays flat however long the file or the range.
 */
#include "preview.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>

#include "host_session.h"
#include "hostapi/dialogs.h"
#include "hostapi/platform.h"
#include "hostapi/store.h"
#include "infer/line_classes.h"
#include "infer/text_scan.h"
#include "item_format.h"

namespace cli {
namespace {

constexpr int kShift = 3;

/* A boundary of the layout and the lines where it, or it moved by up to
 * kShift, falls between two non-blank characters. Fields may abut by
 * design (numbers filling their widths, codes of fixed length): a cut
 * counts as a split value only when neither neighbouring field line has
 * a value edge there (a blank on exactly one side), which would show the
 * boundary to lie between two values; and the boundary is said to split
 * values only when the lines show where the values really end: a
 * position close by, within the fields it edges, that cuts at most a
 * tenth of them. */
struct Boundary {
    uint32_t position = 0; /* the first position after it */
    std::string column;    /* "the start of X" or "the end of X" */
    uint64_t lines = 0;
    uint64_t cut[2 * kShift + 1] = {};
    uint64_t split = 0; /* cuts at the position no neighbour shows to be between values */
    uint32_t firstSplit = 0;
    bool previousEdge = false; /* the field line before had a value edge at the position */
    uint32_t pending = 0;      /* the field line before was cut, its next neighbour unseen */

    void Split(uint32_t line) {
        if (split++ == 0) firstSplit = line;
    }
    /* One field line: before and after are the characters on either side. */
    void See(uint32_t line, bool before, bool after) {
        bool edge = before != after;
        if (pending != 0 && !edge) Split(pending);
        pending = before && after && !previousEdge ? line : 0;
        previousEdge = edge;
    }
    /* The split values, the last field line's included. */
    uint64_t Splits(uint32_t *first) const {
        *first = split != 0 ? firstSplit : pending;
        return split + (pending != 0 ? 1 : 0);
    }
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

bool NonBlankAt(const std::vector<uint32_t> &chars, int64_t position) {
    return position >= 1 && position <= (int64_t)chars.size() &&
           !infer::IsBlankChar(chars[(size_t)position - 1]);
}

std::vector<PreviewValue> DocumentValues(DocHandle document) {
    std::vector<PreviewValue> values;
    uint16_t count = DocItemCount(document);
    for (uint16_t i = 0; i < count; ++i) {
        const char *name = nullptr;
        uint16_t nameLength = 0, type = 0;
        const void *value = nullptr;
        uint32_t length = 0;
        if (DocGetItem(document, i, &name, &nameLength, &type, nullptr, &value, &length) != 0) continue;
        std::string text;
        if (type == ITEM_TEXT)
            text = "\"" + ExportText(std::string_view(static_cast<const char *>(value), length)) + "\"";
        else if (type == ITEM_NUMBER && length == 8)
            text = NumberText(value);
        else if (type == ITEM_TIME && length == 8)
            text = TimeText(value);
        else
            text = ItemTypeName(type);
        values.push_back(PreviewValue{std::string(name, nameLength), type, text});
    }
    return values;
}

/* Watches the run: counts, measures every field line for the warnings,
 * and hands the lines of the range on. */
class PreviewRun {
public:
    PreviewRun(const PreviewRequest &request, const FormatReport &layout,
               const std::function<void(const PreviewLine &)> &onLine)
        : request_(request), layout_(layout), onLine_(onLine),
          last_((uint64_t)request.from + request.lines - 1) {
        for (size_t k = 0; k < layout.columns.size(); ++k) {
            const FormatColumn &c = layout.columns[k];
            /* Page context fields are cut from other lines than the data;
             * a record type's fields and those of a record's later lines
             * only from some lines. */
            if (c.kind != COLUMN_RANGE || c.source != COLUMN_FROM_LINE) continue;
            if (c.recordType != 0 || c.recordLine > 1) continue;
            if (c.start > 1) AddBoundary(c.start, "the start of " + c.name);
            AddBoundary(c.end + 1u, "the end of " + c.name);
        }
        checks_.resize(layout.columns.size());
        headingsTaken_.resize(layout.columns.size());
    }

    static void OnLine(void *context, const TabularLineTrace *trace) {
        static_cast<PreviewRun *>(context)->Line(*trace);
    }

    /* True once the run was stopped after the range (wholeFile false). */
    bool stopped() const { return stopped_; }
    /* Compares the page lines seen before the documents' shape was known. */
    void Finish();
    PreviewResult Result() const;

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
    void Measure(uint32_t number, const std::vector<uint32_t> &chars, const std::vector<PreviewSpan> &spans);
    std::vector<std::string> Warnings() const;

    const PreviewRequest &request_;
    const FormatReport &layout_;
    const std::function<void(const PreviewLine &)> &onLine_;
    uint64_t last_; /* the last line of the range */
    bool stopped_ = false;
    std::vector<Boundary> boundaries_;
    std::vector<ColumnCheck> checks_;
    uint64_t fates_[16] = {};
    /* Per column: the context lines that gave it a value. */
    std::vector<uint64_t> headingsTaken_;
    uint64_t lines_ = 0, longLines_ = 0;
    uint32_t firstLong_ = 0, widest_ = 0, valued_ = 0;
    /* The documents' shape, and the page header and footer lines that
     * have it: data the page layout skips. */
    infer::ShapeProfile documents_;
    struct PageLine {
        uint32_t number;
        std::vector<int> classes;
    };
    std::vector<PageLine> waiting_; /* page lines seen before the shape was known */
    uint64_t shapedPageLines_ = 0;
    uint32_t firstShapedPageLine_ = 0;
    void CountShaped(uint32_t number, const std::vector<int> &classes);
};

/* Documents enough to know their shape, and the page lines kept until then. */
constexpr uint64_t kShapeLines = 64;
constexpr size_t kWaitingMost = 4096;

void PreviewRun::CountShaped(uint32_t number, const std::vector<int> &classes) {
    if (documents_.Likeness(classes) < infer::kBodyLike) return;
    if (shapedPageLines_++ == 0 || number < firstShapedPageLine_) firstShapedPageLine_ = number;
}

void PreviewRun::Finish() {
    for (const PageLine &l : waiting_)
        if (documents_.lines() != 0) CountShaped(l.number, l.classes);
    waiting_.clear();
}

void PreviewRun::Line(const TabularLineTrace &t) {
    if (stopped_) return; /* a line read before the run saw the stop */
    ++lines_;
    ++fates_[t.fate < 16 ? t.fate : 0];
    const uint32_t offset = request_.firstLine - 1, number = t.lineNumber + offset;
    PreviewLine line;
    line.number = number;
    line.page = t.page;
    line.pageLine = t.pageLine;
    if (t.size >= offsetof(TabularLineTrace, fileOffset) + sizeof t.fileOffset)
        line.fileOffset = t.fileOffset;
    line.fate = t.fate;
    line.cut = (t.flags & TABULAR_TRACE_CUT) != 0;
    line.chars = infer::Positions(std::string(t.text, t.textLength), false);
    for (uint32_t i = 0; i < t.fieldCount; ++i) {
        const TabularFieldSpan *f = TabularFieldAt(&t, i);
        uint32_t source =
            (f->flags & TABULAR_FIELD_CONTEXT) && f->sourceLine != 0 ? f->sourceLine + offset : 0;
        line.spans.push_back(PreviewSpan{f->column, f->first, f->last, f->flags, f->itemType, source});
    }
    bool long_ = (t.flags & (TABULAR_TRACE_CUT | TABULAR_TRACE_LONG)) != 0;
    if (long_ && longLines_++ == 0) firstLong_ = number;
    if (t.fate == TABULAR_LINE_GROUP_HEADING || t.fate == TABULAR_LINE_PAGE_HEADER)
        for (const PreviewSpan &s : line.spans)
            if ((s.flags & TABULAR_FIELD_CONTEXT) && s.column >= 1 && s.column <= headingsTaken_.size())
                ++headingsTaken_[s.column - 1];
    if (IsFieldLine(t.fate)) {
        Measure(number, line.chars, line.spans);
        documents_.Add(infer::CharClasses(line.chars));
    }
    bool pageLine = t.fate == TABULAR_LINE_PAGE_HEADER || t.fate == TABULAR_LINE_PAGE_FOOTER;
    if (pageLine && !infer::IsBlankText(std::string(t.text, t.textLength))) {
        std::vector<int> classes = infer::CharClasses(line.chars);
        if (documents_.lines() >= kShapeLines)
            CountShaped(number, classes);
        else if (waiting_.size() < kWaitingMost)
            waiting_.push_back(PageLine{number, std::move(classes)});
    }
    if (number >= request_.from && number <= last_) {
        widest_ = std::max(widest_, (uint32_t)line.chars.size());
        if ((t.fate == TABULAR_LINE_SAVED || t.fate == TABULAR_LINE_SAVED_NOT_RECOMPUTED) &&
            t.document != 0 && valued_ < request_.valuesFor) {
            ++valued_;
            line.values = DocumentValues(t.document);
        }
        onLine_(line);
    }
    if (!request_.wholeFile && number >= last_) {
        /* The reader sees the interrupt at its next line. */
        stopped_ = true;
        HostProgressInterrupt();
    }
}

void PreviewRun::Measure(uint32_t number, const std::vector<uint32_t> &chars,
                         const std::vector<PreviewSpan> &spans) {
    for (Boundary &b : boundaries_) {
        ++b.lines;
        for (int s = -kShift; s <= kShift; ++s) {
            int64_t p = (int64_t)b.position + s;
            if (NonBlankAt(chars, p - 1) && NonBlankAt(chars, p)) ++b.cut[s + kShift];
        }
        b.See(number, NonBlankAt(chars, (int64_t)b.position - 1), NonBlankAt(chars, b.position));
    }
    for (const PreviewSpan &s : spans) {
        if (s.column == 0 || s.column > checks_.size() || (s.flags & TABULAR_FIELD_CONTEXT)) continue;
        ColumnCheck &c = checks_[s.column - 1];
        const FormatColumn &def = layout_.columns[s.column - 1];
        ++c.lines;
        c.longest = std::max(c.longest, (uint32_t)chars.size());
        if (def.kind != COLUMN_UNTIL && s.first > chars.size()) ++c.pastEnd;
        bool typed = def.dataType == DT_NUMBER || def.dataType == DT_DATE;
        if (typed && (s.flags & TABULAR_FIELD_STORED) && s.itemType == ITEM_TEXT && s.last >= s.first) {
            std::string value = infer::Trim(PreviewText(chars, s.first - 1, s.last));
            if (!value.empty() && c.notConverted++ == 0) {
                c.firstNotConverted = number;
                c.sample = value.substr(0, 40);
            }
        }
    }
}

std::vector<std::string> PreviewRun::Warnings() const {
    std::vector<std::string> warnings;
    for (const Boundary &b : boundaries_) {
        uint32_t first = 0;
        uint64_t cut = b.Splits(&first);
        if (b.lines == 0 || cut * 2 <= b.lines) continue;
        std::string w = "the boundary before position " + std::to_string(b.position) + " (" + b.column +
                        ") cuts through text on " + std::to_string(cut) + " of " + std::to_string(b.lines) +
                        " line(s) (first: line " + std::to_string(first) + ")";
        /* A position close by that leaves each field the boundary edges at
         * least one character: one past it would take a field away, not
         * mend this one. */
        int64_t below = 1, above = INT64_MAX;
        for (const FormatColumn &c : layout_.columns) {
            if (c.kind != COLUMN_RANGE || c.source != COLUMN_FROM_LINE) continue;
            if (c.start == b.position) above = std::min<int64_t>(above, (int64_t)c.end + 1);
            if ((uint32_t)c.end + 1 == b.position) below = std::max<int64_t>(below, (int64_t)c.start);
        }
        int best = 0;
        for (int d = 1; d <= kShift; ++d)
            for (int s : {-d, d}) {
                int64_t moved = (int64_t)b.position + s;
                if (moved > below && moved < above && b.cut[s + kShift] < b.cut[best + kShift]) best = s;
            }
        if (best == 0 || b.cut[best + kShift] * 10 > b.lines) continue; /* no better edge: abutting fields */
        w += "; moved by " + std::string(best > 0 ? "+" : "") + std::to_string(best) + " (to position " +
             std::to_string((int64_t)b.position + best) + ") it cuts " + std::to_string(b.cut[best + kShift]);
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
                               ": the group heading \"" + infer::TerminalText(def.headingText) +
                               "\" at position " + std::to_string(def.headingPosition) + " of column " +
                               def.name + " matches no line: its value is empty in every document");
        if (def.source == COLUMN_FROM_PAGE_HEADER && headingsTaken_[k] == 0)
            warnings.push_back(layout_.path + " line " + std::to_string(def.formatLine) + ": column " +
                               def.name + " comes from page header line " + std::to_string(def.headerLine) +
                               ", which no page has: its value is empty in every document");
    }
    if (longLines_ != 0)
        warnings.push_back(
            std::to_string(longLines_) + " line(s) are longer than " + std::to_string(TABULAR_LINE_MAX) +
            " bytes, the longest line the import reads whole by default (first: line " +
            std::to_string(firstLong_) +
            "): the import stops there unless --long-lines whole, which reads them whole (as shown here), or "
            "--long-lines truncate, which keeps the first " +
            std::to_string(TABULAR_LINE_MAX) + " bytes of each");
    if (shapedPageLines_ != 0)
        warnings.push_back(
            std::to_string(shapedPageLines_) +
            " line(s) skipped as page header or footer lines are shaped like the documents (first: "
            "line " +
            std::to_string(firstShapedPageLine_) +
            "): they made no document; check HEADERLINE, FOOTERLINE and LINESPERPAGE");
    /* A name with a blank before its colon: the loader's name ends at the blank. */
    for (const FormatColumn &c : layout_.columns)
        if (!c.writtenName.empty())
            warnings.push_back(layout_.path + " line " + std::to_string(c.formatLine) + ": the name \"" +
                               c.writtenName + "\" is read as \"" + c.name +
                               "\" (a name ends at the first blank)");
    return warnings;
}

PreviewResult PreviewRun::Result() const {
    PreviewResult result;
    result.lines = lines_;
    std::copy(std::begin(fates_), std::end(fates_), std::begin(result.fates));
    result.complete = !stopped_;
    result.widest = widest_;
    result.warnings = Warnings();
    return result;
}

/* The scratch folders alive now, for the signal handler: fixed buffers,
 * so that removing them needs nothing a handler may not call. */
constexpr int kScratchSlots = ScratchDir::kSlots;
constexpr size_t kScratchPath = 4096;
char gScratchDirs[kScratchSlots][kScratchPath];
char gScratchFiles[kScratchSlots][kScratchPath];
char gScratchLayouts[kScratchSlots][kScratchPath];
const int kCleanedSignals[] = {SIGTERM, SIGINT, SIGHUP};
struct sigaction gPrevious[3];
int gScratchCount = 0;

void RemoveScratchAndResend(int signal) {
    for (int i = 0; i < kScratchSlots; ++i) {
        if (gScratchFiles[i][0] != '\0') unlink(gScratchFiles[i]);
        if (gScratchLayouts[i][0] != '\0') unlink(gScratchLayouts[i]);
        if (gScratchDirs[i][0] != '\0') rmdir(gScratchDirs[i]);
    }
    for (size_t k = 0; k < std::size(kCleanedSignals); ++k)
        if (kCleanedSignals[k] == signal) sigaction(signal, &gPrevious[k], nullptr);
    raise(signal);
}

} // namespace

ScratchDir::ScratchDir() {
    const char *base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/tabimport-preview.XXXXXX";
    if (pattern.size() + 16 >= kScratchPath) throw CommandError("TMPDIR is too long: " + pattern);
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr)
        throw CommandError("cannot make a scratch folder " + pattern + ": " + std::strerror(errno));
    path_ = name.data();
    Register();
}

ScratchDir::~ScratchDir() {
    Unregister();
    std::error_code error;
    std::filesystem::remove_all(path_, error);
}

void ScratchDir::Register() {
    sigset_t all, before;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before);
    for (slot_ = 0; slot_ < kScratchSlots && gScratchDirs[slot_][0] != '\0'; ++slot_) {}
    if (slot_ < kScratchSlots) {
        std::snprintf(gScratchFiles[slot_], kScratchPath, "%s", settings().c_str());
        std::snprintf(gScratchLayouts[slot_], kScratchPath, "%s", layout().c_str());
        std::snprintf(gScratchDirs[slot_], kScratchPath, "%s", path_.c_str());
        if (gScratchCount++ == 0) {
            struct sigaction action {};
            action.sa_handler = RemoveScratchAndResend;
            sigemptyset(&action.sa_mask);
            for (size_t k = 0; k < std::size(kCleanedSignals); ++k)
                sigaction(kCleanedSignals[k], &action, &gPrevious[k]);
        }
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

void ScratchDir::Unregister() {
    if (slot_ >= kScratchSlots) return;
    sigset_t all, before;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before);
    gScratchDirs[slot_][0] = '\0';
    gScratchFiles[slot_][0] = '\0';
    gScratchLayouts[slot_][0] = '\0';
    if (--gScratchCount == 0)
        for (size_t k = 0; k < std::size(kCleanedSignals); ++k)
            sigaction(kCleanedSignals[k], &gPrevious[k], nullptr);
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

std::string PreviewText(const std::vector<uint32_t> &chars, size_t from, size_t to) {
    std::string out;
    for (size_t i = from; i < to && i < chars.size(); ++i) {
        uint32_t c = chars[i];
        /* C0 and C1 controls (the page break among them) show as '~':
         * one position each, and none reaches the terminal. */
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) c = '~';
        infer::AppendUtf8(out, c);
    }
    return out;
}

FILE *AnonymousFile() {
    const char *base = std::getenv("TMPDIR");
    std::string dir = base != nullptr && *base != '\0' ? base : "/tmp";
    int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        /* A file system without O_TMPFILE: a named file, unlinked at once. */
        std::string pattern = dir + "/tabimport-spool.XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        fd = mkstemp(name.data());
        if (fd >= 0) unlink(name.data());
    }
    FILE *file = fd >= 0 ? fdopen(fd, "w+") : nullptr;
    if (file == nullptr) {
        std::string why = std::strerror(errno);
        if (fd >= 0) close(fd);
        throw CommandError("cannot make a scratch file in " + dir + ": " + why);
    }
    return file;
}

PreviewResult RunPreview(const PreviewRequest &request, const FormatReport &layout,
                         const std::function<void(const PreviewLine &)> &onLine) {
    if (request.lines == 0) throw CommandError("--lines takes a number above 0", 0, 2);
    if (request.from == 0) throw CommandError("--from counts lines from 1", 0, 2);

    /* The run reads the stored settings as an import would, from a copy
     * that it may change: a preview remembers nothing. */
    ScratchDir scratch;
    Check(HostSettingsSetPath(request.settings.empty() ? nullptr : request.settings.c_str()),
          "settings file");
    char stored[4096];
    HostSettingsGetPath(stored, sizeof stored);
    std::error_code error;
    if (std::filesystem::is_regular_file(stored, error))
        std::filesystem::copy_file(stored, scratch.settings(), error);

    ImportOptions run;
    /* No database given: a name in the scratch folder that is never
     * made; the preview works on an empty database in memory. */
    run.database = request.database.empty() ? scratch.path() + "/preview.db" : request.database;
    run.settings = scratch.settings();
    run.format = layout.path;
    run.conventions = request.conventions;
    run.onMissingDelimiter = "continue";
    run.longLines = "whole"; /* the preview reads a long line whole and says so */
    run.quiet = true;
    run.files = {request.data};
    run.preview = true;
    PreviewRun watch(request, layout, onLine);
    run.observer = &PreviewRun::OnLine;
    run.observerContext = &watch;
    try {
        RunImportCommand(run);
    } catch (const CommandError &e) {
        /* The stop after the range is the preview's own, no failure. */
        if (!watch.stopped() || (e.status() & ~STATUS_REPORTED) != ERR_INTERRUPTED) throw;
        HostProgressResetInterrupt();
    }
    watch.Finish();
    return watch.Result();
}

} // namespace cli
