/*
 * import_report.cpp - the import report: the trace hook counts each
 * line's fate as the module decided it (nothing here decides a fate), the
 * summary says what the counts mean, and the JSON lines carry the lines
 * that did not become documents. The per-line work is a few counters and
 * a scan for U+FFFD, so that the summary can stay on by default.
 */
#include "import_report.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstring>

#include <nlohmann/json.hpp>

#include "hostapi/store.h"
#include "infer/infer_layout.h"
#include "infer/text_scan.h"
#include "item_format.h"
#include "line_fates.h"

namespace cli {
namespace {

/* U+FFFD is EF BF BD in UTF-8: what the translation puts for a byte
 * sequence the import encoding cannot read. */
uint32_t CountReplacements(const char *text, uint32_t length) {
    // Overlapping matches are impossible, so a match moves on three bytes and any other EF lead
    // byte only one. The bytes EF BF BD EF BB BF count as one.
    uint32_t n = 0;
    const char *p = text, *end = text + length;
    // memchr stops two bytes short of the end, so a match always has p[1] and p[2] inside the
    // text. A text under three bytes never enters the loop.
    while (p + 2 < end &&
           (p = static_cast<const char *>(std::memchr(p, '\xEF', (size_t)(end - p - 2)))) != nullptr) {
        if (p[1] == '\xBF' && p[2] == '\xBD') {
            ++n;
            p += 3;
        } else {
            ++p;
        }
    }
    return n;
}

/* The line a continuation line's record begins on (a module without
 * records passes none). */
uint32_t RecordLine(const TabularLineTrace &t) {
    // The size the module put in the trace must reach past recordLine before that field may be
    // read. With a smaller trace, the line's own number stands in.
    bool known = t.size >= offsetof(TabularLineTrace, recordLine) + sizeof t.recordLine;
    return known ? t.recordLine : t.lineNumber;
}

// Only joins number and words. The callers pass wording that suits any count, such as "line(s)
// read".
std::string Plural(uint64_t n, const char *one) { return std::to_string(n) + " " + one; }

} // namespace

// An empty encoding is taken as UTF-8, the name that End() prints and compares with the detector's
// guess. The hook gets this object's address, so the object must stay where it is while hooked.
// The report file is only borrowed: it is written and flushed here but not closed.
ImportReport::ImportReport(const FilterModule &module, FILE *jsonl, bool quiet, const std::string &encoding)
    : module_(module), setHook_(module.Export<TabularSetTraceHookProc>(TABFILTER_SET_TRACE_HOOK_SYMBOL)),
      jsonl_(jsonl), quiet_(quiet), encoding_(encoding.empty() ? "UTF-8" : encoding) {
    setHook_(&ImportReport::OnLine, this);
}

// Takes the hook back so that the module cannot call into a destroyed object. The module must
// therefore outlive the report.
ImportReport::~ImportReport() { setHook_(nullptr, nullptr); }

// Resets what belongs to one file; the column names and the observer stay. Call it before the
// file's first save: the created count read here is the baseline that Committed() subtracts, and
// documents of this file already counted in it would later look lost.
void ImportReport::Begin(const std::string &file, const std::string &path, DbHandle database) {
    file_ = file;
    path_ = path;
    counts_ = LineCounts();
    database_ = database;
    createdBefore_ = 0;
    if (database_ != 0) DbCreatedCount(database_, &createdBefore_);
    savedCount_ = 0;
    firstUnconfirmed_ = 0;
    unconfirmed_.clear();
    unconfirmedTexts_.clear();
    recordWritten_ = false;
}

/* The file's saves committed so far: the store counts the new documents
 * each commit confirms, and commits them in the order they were saved. */
uint64_t ImportReport::Committed() const {
    // Starting from the baseline makes the result 0 if the call leaves the variable as it was.
    // Both callers have ruled out a zero database handle.
    uint64_t created = createdBefore_;
    DbCreatedCount(database_, &created);
    return created - createdBefore_;
}

/* Keeps a saved line until a commit confirms it; the lines a commit has
 * confirmed are let go every so many saves. */
void ImportReport::Remember(const TabularLineTrace &t) {
    if (database_ == 0) return;
    constexpr uint64_t kConfirmEvery = 512;
    // Asks the store on saves 0, 512, 1024 and so on, not on each one. firstUnconfirmed_ is the
    // ordinal of the front entry: if 500 of 512 saves are committed, 500 entries go, 12 stay and
    // this save becomes the thirteenth.
    if (savedCount_ % kConfirmEvery == 0) {
        uint64_t committed = Committed();
        for (; !unconfirmed_.empty() && firstUnconfirmed_ < committed; ++firstUnconfirmed_) {
            unconfirmed_.pop_front();
            // Without a report file the texts were never kept, so this queue is empty while the
            // other is not.
            if (!unconfirmedTexts_.empty()) unconfirmedTexts_.pop_front();
        }
    }
    savedCount_++;
    // The flag remembers which counter the line went into, so that CountLost() can take it out of
    // the same one.
    unconfirmed_.push_back(SavedLine{t.lineNumber, t.page, t.fate == TABULAR_LINE_SAVED});
    if (jsonl_ != nullptr) unconfirmedTexts_.push_back(ExportText(std::string_view(t.text, t.textLength)));
}

/* The saves a failed commit lost are the last ones: they become lines of
 * their own in the counts and the report, so that the counts and the
 * documents created add up to the lines read. */
void ImportReport::CountLost() {
    if (database_ == 0) return;
    uint64_t committed = Committed();
    // Every remembered save has been committed, so nothing needs moving between the counters.
    if (committed >= savedCount_) return;
    uint64_t lost = savedCount_ - committed;
    assert(lost <= unconfirmed_.size());
    // Where asserts are compiled out, this keeps the loop's start index from wrapping below zero.
    lost = std::min<uint64_t>(lost, unconfirmed_.size());
    LineCounts &c = counts_;
    assert(jsonl_ == nullptr || unconfirmedTexts_.size() == unconfirmed_.size());
    // Counts from the back, because entries confirmed since the last pruning may still sit at the
    // front. With 1000 saves and 990 committed, the last 10 entries are the lost ones.
    for (size_t i = unconfirmed_.size() - lost; i < unconfirmed_.size(); ++i) {
        const SavedLine *it = &unconfirmed_[i];
        // One counter goes down as lost goes up, so the total over all fates stays equal to the
        // lines read.
        --(it->recomputed ? c.saved : c.savedNotRecomputed);
        ++c.lost;
        if (jsonl_ == nullptr) continue;
        nlohmann::json line;
        line["file"] = file_;
        line["line"] = it->line;
        line["page"] = it->page;
        line["reason"] = "lost";
        line["detail"] = "saved, then lost: the commit failed";
        line["document"] = false;
        line["text"] = unconfirmedTexts_[i];
        std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
        std::fwrite(text.data(), 1, text.size(), jsonl_);
    }
    unconfirmed_.clear();
    unconfirmedTexts_.clear();
}

// The module calls a plain function pointer; context is the this pointer given in the constructor.
void ImportReport::OnLine(void *context, const TabularLineTrace *trace) {
    static_cast<ImportReport *>(context)->Line(*trace);
}

// Takes one line in a fixed order: the observer, the counters, the fate, then the JSON line.
// Counting is finished before the report file is considered, so the summary is the same with or
// without one.
void ImportReport::Line(const TabularLineTrace &t) {
    if (observer_ != nullptr) observer_(observerContext_, &t);
    LineCounts &c = counts_;
    ++c.lines;
    uint32_t replaced = CountReplacements(t.text, t.textLength);
    if (replaced != 0) {
        if (c.replacement == 0) c.firstReplacementLine = t.lineNumber;
        c.replacement += replaced;
    }
    // The increment comes last in the condition, so it runs only for a line that qualifies, and
    // the line number is stored only when the counter was still zero. The conditions below use the
    // same pattern.
    if ((t.flags & TABULAR_TRACE_CUT) && t.fate != TABULAR_LINE_STOPPED && c.cut++ == 0)
        c.firstCutLine = t.lineNumber;
    if ((t.flags & TABULAR_TRACE_ZERO_BYTES) && c.zeroBytes++ == 0) c.firstZeroLine = t.lineNumber;
    if ((t.flags & TABULAR_TRACE_END_ZERO) && c.endZeros++ == 0) c.firstEndZeroLine = t.lineNumber;
    uint32_t missing = 0;
    std::string missingColumns;
    for (uint32_t i = 0; i < t.fieldCount; ++i) {
        const TabularFieldSpan *f = TabularFieldAt(&t, i);
        if ((f->flags & TABULAR_FIELD_MISSING_DELIMITER) == 0) continue;
        // Builds the list for the detail text while counting: columns 2 and 5 give "2, 5" and a
        // count of 2.
        missingColumns += (missing++ == 0 ? "" : ", ") + std::to_string(f->column);
        CountMissing(f->column, t.lineNumber);
    }
    c.missingDelimiter += missing;
    // Each line adds to exactly one of these counters, with unnamed fates going to other, so
    // together they add up to c.lines. Both saved fates must also pass through Remember(), or a
    // failed commit would be counted wrongly.
    switch (t.fate) {
        case TABULAR_LINE_PAGE_HEADER: ++c.header; break;
        case TABULAR_LINE_PAGE_FOOTER: ++c.footer; break;
        case TABULAR_LINE_BLANK: ++c.blank; break;
        case TABULAR_LINE_NOT_SELECTED: ++c.notSelected; break;
        case TABULAR_LINE_NO_ITEMS: ++c.noItems; break;
        case TABULAR_LINE_SAVED:
            ++c.saved;
            Remember(t);
            break;
        case TABULAR_LINE_SAVED_NOT_RECOMPUTED:
            Remember(t);
            if (c.savedNotRecomputed++ == 0)
                c.firstNotRecomputedLine = t.lineNumber, c.firstNotRecomputedStatus = t.status;
            break;
        case TABULAR_LINE_STOPPED:
            if (c.stopped++ == 0) c.stoppedLine = t.lineNumber;
            break;
        case TABULAR_LINE_GROUP_HEADING: ++c.heading; break;
        case TABULAR_LINE_CONTINUATION: ++c.continuation; break;
        case TABULAR_LINE_GROUP_FOOTER: ++c.groupFooter; break;
        case TABULAR_LINE_NO_RECORD_TYPE: ++c.noType; break;
        case TABULAR_LINE_NOT_SAVED: ++c.notSaved; break;
        default: ++c.other; break;
    }
    // A continuation line is left out even if it carries the flag, so a short record is counted by
    // its own line.
    bool shortRecord = (t.flags & TABULAR_TRACE_SHORT_RECORD) != 0 && t.fate != TABULAR_LINE_CONTINUATION;
    if (shortRecord && c.shortRecords++ == 0) c.firstShortLine = t.lineNumber;
    bool withoutFooter = (t.flags & TABULAR_TRACE_NO_FOOTER) != 0 &&
                         (t.fate == TABULAR_LINE_SAVED || t.fate == TABULAR_LINE_SAVED_NOT_RECOMPUTED);
    if (withoutFooter && c.withoutFooter++ == 0) c.firstWithoutFooterLine = t.lineNumber;
    if (jsonl_ == nullptr) return;
    bool cut = (t.flags & TABULAR_TRACE_CUT) != 0;
    if (t.fate == TABULAR_LINE_CONTINUATION) {
        /* Listed with the record's line: when that was listed itself. */
        if (recordWritten_)
            Write(t, FateName(t.fate), "goes on with the record of line " + std::to_string(RecordLine(t)));
        return;
    }
    // True for any fate but a plain save, and for a save with something amiss. Continuation lines
    // return above without touching it, so it still speaks for the record they belong to.
    recordWritten_ =
        !(t.fate == TABULAR_LINE_SAVED && missing == 0 && !cut && !shortRecord && !withoutFooter);
    if (!recordWritten_) return;
    std::string detail;
    if (t.fate == TABULAR_LINE_SAVED_NOT_RECOMPUTED || t.fate == TABULAR_LINE_STOPPED)
        detail = module_.StatusText(t.status);
    // Two missing fields read "2 field(s) left out: delimiter missing (columns 2, 5)". Further
    // remarks are joined with "; ".
    if (missing != 0)
        detail += (detail.empty() ? "" : "; ") + Plural(missing, "field(s)") +
                  " left out: delimiter missing (" + (missing == 1 ? "column " : "columns ") +
                  missingColumns + ")";
    // The std::string wrapper is needed: both operands would otherwise be character pointers,
    // which cannot be added.
    if (cut && t.fate != TABULAR_LINE_STOPPED)
        detail += std::string(detail.empty() ? "" : "; ") + "longer than " +
                  std::to_string(TABULAR_LINE_MAX) + " bytes: cut to its first " +
                  std::to_string(TABULAR_LINE_MAX);
    if (shortRecord)
        detail += std::string(detail.empty() ? "" : "; ") +
                  "the record ended before its last line: the fields of its missing lines are empty";
    if (withoutFooter) detail += std::string(detail.empty() ? "" : "; ") + "saved without its group footer";
    Write(t, FateName(t.fate), detail);
}

void ImportReport::CountMissing(uint32_t column, uint32_t line) {
    std::vector<LineCounts::Missing> &all = counts_.missingByColumn;
    auto found = std::find_if(all.begin(), all.end(),
                              [column](const LineCounts::Missing &m) { return m.column == column; });
    // A new entry starts at 0 lines and is raised just below. insert returns the new position,
    // which matters because growing the vector invalidates the old iterator.
    if (found == all.end()) found = all.insert(all.end(), LineCounts::Missing{column, 0, line});
    ++found->lines;
}

// The document field tells the state at the time of saving. If the commit fails later, CountLost()
// adds a second JSON line for the same line number, with reason "lost" and document false.
void ImportReport::Write(const TabularLineTrace &t, const char *reason, const std::string &detail) {
    nlohmann::json line;
    line["file"] = file_;
    line["line"] = t.lineNumber;
    line["page"] = t.page;
    line["reason"] = reason;
    if (!detail.empty()) line["detail"] = detail;
    bool saved = t.fate == TABULAR_LINE_SAVED || t.fate == TABULAR_LINE_SAVED_NOT_RECOMPUTED;
    if (saved && t.document != 0) line["noteid"] = DocNoteId(t.document);
    line["document"] = saved;
    /* The line's text as JSON takes it: the page break character as \f. */
    line["text"] = ExportText(std::string_view(t.text, t.textLength));
    std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    std::fwrite(text.data(), 1, text.size(), jsonl_);
}

// CountLost() must run first, since it moves lines from the saved counters to lost and the figures
// below are read after that. Quiet mode drops only the summary; the notes on missing fields, cuts
// and unreadable characters are still printed.
void ImportReport::End() {
    CountLost();
    const LineCounts &c = counts_;
    // The string must live as long as name, which points into it.
    std::string shown = infer::TerminalText(file_);
    const char *name = shown.c_str();
    uint64_t documents = c.saved + c.savedNotRecomputed;
    if (!quiet_) {
        std::string summary = Plural(c.lines, "line(s) read") + ": " + Plural(c.header, "page header") +
                              ", " + Plural(c.footer, "page footer") + ", " + Plural(c.blank, "blank") + ", ";
        // Kinds that many layouts lack are named only when they occurred, while the basic ones
        // show even at 0.
        if (c.heading != 0) summary += Plural(c.heading, "group heading") + ", ";
        if (c.continuation != 0) summary += Plural(c.continuation, "continuation") + ", ";
        if (c.groupFooter != 0) summary += Plural(c.groupFooter, "group footer") + ", ";
        if (c.noType != 0) summary += Plural(c.noType, "of no record type") + ", ";
        summary += Plural(c.notSelected, "not selected") + ", ";
        if (c.noItems != 0) summary += Plural(c.noItems, "without items") + ", ";
        if (c.other != 0) summary += Plural(c.other, "other") + ", ";
        summary += Plural(documents, "document(s)");
        if (c.savedNotRecomputed != 0)
            summary += " (" + std::to_string(c.savedNotRecomputed) + " not recomputed)";
        if (c.lost != 0) summary += ", " + Plural(c.lost, "lost when a commit failed");
        if (c.notSaved != 0) summary += ", " + Plural(c.notSaved, "held for a group footer, not saved");
        if (c.stopped != 0) summary += ", stopped on line " + std::to_string(c.stoppedLine);
        std::fprintf(stderr, "tabimport: %s: %s\n", name, summary.c_str());
    }
    /* A failed recomputation is said with its reason by the refresh note. */
    /* Once per field, however many lines it was left out of. */
    for (const LineCounts::Missing &m : c.missingByColumn) {
        // Columns count from 1 and names from 0. Column 2 with the names Date and Amount gives
        // "field Amount (column 2)"; an unknown or empty name leaves just the number.
        std::string field =
            m.column >= 1 && m.column <= columnNames_.size() && !columnNames_[m.column - 1].empty()
                ? "field " + columnNames_[m.column - 1] + " (column " + std::to_string(m.column) + ")"
                : "column " + std::to_string(m.column);
        std::fprintf(stderr,
                     "tabimport: %s: %s left out of %llu line(s) for a missing delimiter (first: line %u)\n",
                     name, field.c_str(), (unsigned long long)m.lines, m.firstLine);
    }
    if (c.cut != 0)
        std::fprintf(stderr,
                     "tabimport: %s: %llu line(s) longer than %d bytes were cut to their first %d bytes "
                     "(first: line %u)\n",
                     name, (unsigned long long)c.cut, TABULAR_LINE_MAX, TABULAR_LINE_MAX, c.firstCutLine);
    /* What happened to some lines, once each with its count and first line. */
    const struct {
        uint64_t count;
        uint32_t first;
        const char *what, *where;
    } notes[] = {
        {c.shortRecords, c.firstShortLine,
         "record(s) ended before their last line; the fields of the missing lines are empty", "line"},
        {c.withoutFooter, c.firstWithoutFooterLine,
         "document(s) saved without their group footer, which did not come", "line"},
        {c.zeroBytes, c.firstZeroLine, "line(s) held zero bytes, read as blanks", "line"},
        {c.endZeros, c.firstEndZeroLine,
         "zero byte(s) right after a line end were read with that end, making no line of their own",
         "after line"},
    };
    for (const auto &n : notes)
        if (n.count != 0)
            std::fprintf(stderr, "tabimport: %s: %llu %s (first: %s %u)\n", name, (unsigned long long)n.count,
                         n.what, n.where, n.first);
    if (c.replacement != 0) {
        std::string hint;
        int confidence = 0;
        // The detector is asked only when characters were lost, and its guess is shown only if it
        // differs from the encoding just used, as repeating that one would not help.
        std::string guess = infer::DetectFileEncoding(path_, &confidence);
        if (!guess.empty() && guess != encoding_)
            hint = "; the file may be in " + guess + " (ICU charset detector, confidence " +
                   std::to_string(confidence) + "%): try --encoding " + guess;
        std::fprintf(stderr,
                     "tabimport: %s: %llu character(s) could not be read as %s and became U+FFFD "
                     "(first: line %u)%s\n",
                     name, (unsigned long long)c.replacement, encoding_.c_str(), c.firstReplacementLine,
                     hint.c_str());
    }
    // Pushes this file's lines out before the next file begins.
    if (jsonl_ != nullptr) std::fflush(jsonl_);
}

} // namespace cli
