/*
 * preview.h - the preview engine: the module runs a layout over a data
 * file as an import would, and saves nothing. For each line of the range
 * asked for it hands the caller the line's fate, its text as the import
 * read it, the spans of its fields and, for a document, the typed values;
 * at the end it gives the count of every fate and the warnings about the
 * layout. `check --data` prints what it gives; the layout designer shows
 * it.
 *
 * A preview reads, never writes: the database it is given is opened with
 * DB_OPEN_PREVIEW (no write lock, nothing written, no note id taken), the
 * stored settings are read from a copy in a private scratch folder that
 * is removed on every exit (SIGTERM, SIGINT and SIGHUP included), and its
 * memory does not grow with the file or the range: lines are handed on,
 * never kept. One preview at a time per process: the host's settings,
 * conventions and hooks are process-wide.
 */
#ifndef CLI_PREVIEW_H
#define CLI_PREVIEW_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "format_check.h"
#include "import_command.h"

namespace cli {

/* A field of a line as the module cut it: 1-based character positions
 * first..last (last < first: empty), TABULAR_FIELD_* flags, the type of
 * the item it gave. column is 1-based in the layout's columns. */
struct PreviewSpan {
    uint32_t column = 0, first = 0, last = 0, flags = 0;
    uint16_t itemType = 0;
    /* TABULAR_FIELD_CONTEXT: the line its value was cut from (0: none yet). */
    uint32_t sourceLine = 0;
};

/* An item of a document: its name, ITEM_* type, and its value as check
 * shows it ("quoted text", a number, a time). */
struct PreviewValue {
    std::string name;
    uint16_t type = 0;
    std::string text;
};

struct PreviewLine {
    uint32_t number = 0, page = 0, fate = 0; /* TABULAR_LINE_* */
    uint32_t pageLine = 0;                   /* its number within its page */
    uint64_t fileOffset = 0;                 /* where it starts in the data file, in bytes */
    bool cut = false;                        /* longer than the import reads whole: truncated */
    std::vector<uint32_t> chars;             /* one character a position, tabs expanded */
    std::vector<PreviewSpan> spans;
    std::vector<PreviewValue> values; /* the document's items, in order; empty for other fates */
};

struct PreviewRequest {
    std::string data;     /* the data file */
    uint32_t from = 1;    /* the first line handed on (1-based) */
    uint32_t lines = 30;  /* how many lines are handed on */
    std::string settings; /* --settings; empty: the usual file */
    /* A database whose forms, views and documents the run reads (--db);
     * empty: an empty database in memory. */
    std::string database;
    ConventionOptions conventions;
    /* false: the run stops after the range, and the counts and warnings
     * cover the lines read up to there (a quick look at a large file). */
    bool wholeFile = true;
    /* The number of the data file's first line: a file cut out of a
     * longer one, from that line on, gets the longer one's line numbers
     * (in the lines handed on, from, and the warnings). */
    uint32_t firstLine = 1;
    /* How many documents of the range get their values (the rest: none). */
    uint32_t valuesFor = UINT32_MAX;
};

struct PreviewResult {
    uint64_t lines = 0;      /* lines read */
    uint64_t fates[16] = {}; /* lines by TABULAR_LINE_* fate (others at 0) */
    bool complete = true;    /* false: stopped after the range */
    uint32_t widest = 0;     /* characters of the widest line handed on */
    std::vector<std::string> warnings;
};

/* Runs the preview of layout (as CheckFormatFile loaded it, without a
 * fault) over request.data; onLine sees each line of the range in order.
 * Throws CommandError on a usage error or a failed run. */
PreviewResult RunPreview(const PreviewRequest &request, const FormatReport &layout,
                         const std::function<void(const PreviewLine &)> &onLine);

/* Characters from..to (0-based, to excluded) as UTF-8, one position each:
 * controls (the page break among them) show as '~'. */
std::string PreviewText(const std::vector<uint32_t> &chars, size_t from, size_t to);

/* A private scratch folder (mode 700) for a run's copy of the settings
 * file and the format file it writes, removed at the end and by a handler
 * on a signal that ends the process (SIGTERM, SIGINT, SIGHUP). */
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;
    const std::string &path() const { return path_; }
    std::string settings() const { return path_ + "/settings"; }
    std::string layout() const { return path_ + "/layout.col"; }
    static constexpr int kSlots = 4; /* folders alive at once that a signal removes */

private:
    void Register();
    void Unregister();

    std::string path_;
    int slot_ = kSlots; /* none */
};

/* A read-write file that has no name (in $TMPDIR, else /tmp): nothing is
 * left behind however the process ends. Throws CommandError. */
FILE *AnonymousFile();

} // namespace cli

#endif
