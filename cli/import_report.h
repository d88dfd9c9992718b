/*
 * import_report.h - what an import did with every line of a file, as the
 * module's trace hook tells it: the summary after each file on the error
 * stream (lines read, page and blank lines skipped, group heading and
 * footer lines, continuation lines, lines of no record type, lines not
 * selected,
 * documents, failed recomputations, fields left out for a missing
 * delimiter, characters that could not be read in the encoding) and,
 * with --report, one JSON line for every line that did not become a
 * document and every document saved other than asked.
 */
#ifndef CLI_IMPORT_REPORT_H
#define CLI_IMPORT_REPORT_H

#include <cstdint>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "host_session.h"
#include "tabfilter.h"

namespace cli {

struct LineCounts {
    uint64_t lines = 0;
    uint64_t header = 0, footer = 0, blank = 0, notSelected = 0, noItems = 0;
    uint64_t heading = 0; /* group heading lines: they give values, no document */
    uint64_t saved = 0, savedNotRecomputed = 0, stopped = 0, other = 0;
    uint64_t lost = 0; /* saved, then lost with a commit that failed */
    /* Lines that continue a record begun on a line above (quoted fields,
     * or records of several lines). */
    uint64_t continuation = 0;
    /* Group footer lines, lines of no record type, and documents held for
     * a group footer that the run stopped before. */
    uint64_t groupFooter = 0, noType = 0, notSaved = 0;
    /* Records of LINESPERRECORD lines that ended early; documents saved
     * without their group footer (SAVEWITHOUTFOOTER). */
    uint64_t shortRecords = 0, withoutFooter = 0;
    uint32_t firstShortLine = 0, firstWithoutFooterLine = 0;
    uint32_t stoppedLine = 0;
    uint32_t firstNotRecomputedLine = 0;
    Status firstNotRecomputedStatus = 0;
    /* Fields left out for a missing delimiter: in all, and by column. */
    uint64_t missingDelimiter = 0;
    struct Missing {
        uint32_t column = 0; /* 1-based in the layout */
        uint64_t lines = 0;
        uint32_t firstLine = 0;
    };
    std::vector<Missing> missingByColumn; /* in the order first seen */
    uint64_t cut = 0;                     /* longer than the import reads whole: truncated */
    uint32_t firstCutLine = 0;
    uint64_t zeroBytes = 0; /* lines whose zero bytes were read as blanks */
    uint32_t firstZeroLine = 0;
    uint64_t endZeros = 0; /* zero bytes read with a line end (no line of their own) */
    uint32_t firstEndZeroLine = 0;
    uint64_t replacement = 0; /* U+FFFD characters in the translated lines */
    uint32_t firstReplacementLine = 0;
};

class ImportReport {
public:
    /* jsonl: the --report file, or null. */
    ImportReport(const FilterModule &module, FILE *jsonl, bool quiet, const std::string &encoding);
    ~ImportReport();
    ImportReport(const ImportReport &) = delete;
    ImportReport &operator=(const ImportReport &) = delete;

    /* The names of the layout's columns, when known before the run: the
     * summary names the fields left out by them. */
    void NameColumns(std::vector<std::string> names) { columnNames_ = std::move(names); }

    /* Another watcher of every line (the preview), or null. */
    void Observe(TabularTraceProc proc, void *context) { observer_ = proc, observerContext_ = context; }

    /* database: where the file's documents are saved (0: nowhere, as in a
     * preview), whose count of committed new documents tells which saves
     * a failed commit lost. */
    void Begin(const std::string &file, const std::string &path, DbHandle database);
    /* Prints the summary of the file begun last, once its saves are
     * committed or lost. */
    void End();
    const LineCounts &counts() const { return counts_; }

private:
    static void OnLine(void *context, const TabularLineTrace *trace);
    void Line(const TabularLineTrace &trace);
    void CountMissing(uint32_t column, uint32_t line);
    void Write(const TabularLineTrace &trace, const char *reason, const std::string &detail);
    /* The lines saved since the database's last commit that is known. */
    /* A saved line not yet confirmed (twelve bytes: a large import has
     * tens of thousands of them while the writer's queue is full). */
    struct SavedLine {
        uint32_t line, page;
        bool recomputed;
    };
    uint64_t Committed() const;
    void Remember(const TabularLineTrace &trace);
    void CountLost();
    /* The last line that was no continuation line was written. */
    bool recordWritten_ = false;

    const FilterModule &module_;
    TabularSetTraceHookProc setHook_;
    FILE *jsonl_;
    bool quiet_;
    std::string encoding_;
    std::string file_, path_;
    LineCounts counts_;
    DbHandle database_ = 0;
    uint64_t createdBefore_ = 0, savedCount_ = 0;
    /* The saves from firstUnconfirmed_ on, in order; their texts only with
     * a report file. */
    std::deque<SavedLine> unconfirmed_;
    std::deque<std::string> unconfirmedTexts_;
    uint64_t firstUnconfirmed_ = 0;
    std::vector<std::string> columnNames_;
    TabularTraceProc observer_ = nullptr;
    void *observerContext_ = nullptr;
};

} // namespace cli

#endif
