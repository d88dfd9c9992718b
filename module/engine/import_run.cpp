/*
 * import_run.cpp - RunImport, the import itself: every line of the open
 * import file is translated into the host character set and counted
 * against the page layout; page lines and blank lines are skipped, and
 * every other line becomes one document whose items are the fields of the
 * column layout. The selection formula decides which documents are kept;
 * kept ones get "$REF" (responses) and "Form", are recomputed through
 * their form when asked, saved and counted.
 *
 * The run is the hot path: nothing is allocated per line or per field
 * beyond the host's own document work; the working buffer, the field and
 * value buffers and the message buffers are set up once.
 *
 * Context columns (page header and group heading fields) are cut from
 * their context lines when the run meets them and kept in one slot each;
 * every document below gets the kept values as items in layout order. A
 * line that matches a group heading's test gives values and no document.
 * A layout without context columns needs no slot and runs as before.
 *
 * When the host has installed a trace hook, the run tells it each line's
 * fate and the spans of its fields; without one it makes no call and no
 * extra host call for it.
 *
 * Records: a line longer than the reader's longest is read whole with
 * the long-lines policy "whole", and a quoted field still open at the end
 * of a line goes on with the next line. Either way the line's text is
 * gathered in the record block (TABULAR_RECORD_MAX bytes, had once per
 * run and only when the policy or the layout may need it), and the
 * working line is that block until the record's fields are cut. Each
 * line a record goes on with is counted against the page layout as it is
 * read, and traced as a continuation line after the record's own line.
 */
#include "engine/import_run.h"

#include <cassert>

#include "engine/field_values.h"
#include "engine/line_reader.h"
#include "entry/messages.h"
#include "host/host_records.h"
#include "layout/column_layout.h"
#include "layout/view_columns.h"
#include "resources/message_ids.h"

namespace {

constexpr uint16_t kItemFlags = 4;
constexpr uint16_t kSaveFlagsNoCommit = DOC_UPDATE_NOCOMMIT;
constexpr uint16_t kCommitEvery = 10;
constexpr uint16_t kTranslateImport = 9;
constexpr Status kStopAnswer = 0x012A;

struct RecordState;
struct HoldState;
struct HeldLine;

/* The value a context column last took, and where it was cut. */
struct ContextSlot {
    const ColumnDef *def;
    uint32_t column; /* 1-based index in the layout */
    uint16_t length;
    uint32_t sourceLine; /* 0: no context line has given a value */
    uint32_t first, last;
    char text[FIELD_BUFFER_SIZE];
};

struct RunState {
    ModuleState *m; /* the layout, the charset, the trace hook */
    ImportJob *job;
    LineReader reader;
    /* The line as read; without an import table it is also the working
     * buffer, translated in place, and then needs the working room. */
    char line[WORK_BUFFER_SIZE];
    CharsetHandle table;   /* the host's import table, or 0 */
    CharsetHandle readSet; /* the table, or the native set without one */
    MemHandle workHandle;  /* the working block, with a table */
    char *work;            /* the translated line (lineWork, or record in a record) */
    char *lineWork;        /* where each line is translated */
    uint16_t length;       /* its byte length */
    /* Where the last fixed-width cut of the working line stopped. */
    LinePlace place;
    /* The field text: fieldLine, or with records the record block's
     * field room; fieldRoom bytes. */
    char *field;
    uint32_t fieldRoom;
    char fieldLine[FIELD_BUFFER_SIZE];
    uint8_t value[VALUE_BUFFER_SIZE];
    uint8_t reference[REF_VALUE_SIZE];
    bool progressBegun;
    bool countTakesLong; /* the count message takes the count (%ld) */
    /* Page layout: ranges fixed at the start of the run. */
    uint16_t headerLast;
    uint16_t footerFirst;
    uint16_t footerLast;
    bool hasFooter;
    /* The page line counter. It is wider than a page can be long, so that
     * a file without pages (linesPerPage 0) never wraps it into a second
     * "page" whose first lines would be dropped as header lines. */
    uint32_t pageLine;
    uint16_t saveCounter;
    DocHandle document; /* the document of the current line, or 0 */
    bool itemsWritten;
    /* Tracing, with a hook only: the hook, the line's numbers, and one
     * span per column (a fixed block of spanRoom records). */
    TabularTraceProc trace;
    void *traceContext;
    uint32_t lineNumber;
    uint32_t page;
    uint32_t tracePageLine;
    TabularFieldSpan *spans;
    uint32_t spanRoom;
    uint32_t spanCount;
    uint32_t lineChars; /* characters of the line up to its first zero byte; 0: not counted yet */
    bool lineCharsKnown;
    /* The character positions of the spans of the working line, counted
     * on from one field to the next; counter.line is null until the line
     * is counted, and again whenever its text changes. */
    CharCounter counter;
    uint16_t lineFlags; /* TABULAR_TRACE_* of the current line */
    /* Context columns, in layout order (a fixed block; none without
     * context columns); the page their page-bound values belong to; and
     * whether the current line's tabs are expanded already. */
    ContextSlot *context;
    uint16_t contextCount;
    bool hasFixedColumns; /* a line column cut by positions */
    bool hasPageHeader;
    bool hasHeadings;
    uint32_t contextPage;
    bool expanded;
    /* The line the current record begins on, as traced; set for every line. */
    uint32_t recordLine;
    uint64_t recordOffset; /* where the record's first line starts in the file */
    uint32_t recordPage;
    uint32_t recordPageLine;
    /* Records (null without): the record's text, the field room and, per
     * LF of the record, how many empty lines went with that line end (the
     * LF of a CR LF pair, the line end of a full line). inRecord: work is
     * record for the current line. */
    char *record;
    uint8_t *absorbed;
    bool inRecord;
    uint8_t lastLineEnd; /* the reader's lineEnd for the last line read */
    /* Continuation lines of the current record, and the page counters
     * before the first of them, from which their traces are replayed. */
    uint32_t continuations;
    uint32_t continuedPage;
    uint32_t continuedPageLine;
    /* Reports as printed; none of it is used by a layout without records
     * of several lines, group footers or record types (rules false). */
    bool rules;
    uint16_t footerSlot;    /* 1 + the first group footer column's context slot; 0: none */
    RecordState *rec;       /* the record of several lines being gathered, or null */
    HoldState *hold;        /* the documents waiting for their group's footer, or null */
    const HeldLine *replay; /* the held line whose document is being saved */
    uint16_t replayFlags;
    uint8_t endBefore;  /* the reader's lineEnd for the line before the current one */
    bool stopTraced;    /* the line the run stops on has been passed */
    Status holdFailure; /* keeping a line for the hook failed */
};

constexpr uint32_t kRecordRoom = TABULAR_RECORD_MAX + 1u; /* the text and a terminator */

const char kSourceName[] = "itabsubs";

/* A record of several lines (LINESPERRECORD, CONTINUATION): its lines,
 * each zero-terminated in text, as they were read and expanded. Empty
 * lines that only end the line before (the LF of a CR LF pair) are lines
 * of it too, but no record lines: no field is cut from them. */
constexpr uint32_t kPhysicalMost = 1024;
constexpr uint16_t kRecordLinesMost = 255;
struct PhysicalLine {
    uint16_t start, length;
    uint16_t recordLine; /* 1-based among the record lines; 0: a line end's rest */
};
struct RecordState {
    uint32_t physical;    /* lines of the record so far; 0: none is gathered */
    uint16_t recordLines; /* record lines among them */
    uint16_t window;      /* the record line the working line shows while its fields are cut */
    uint32_t length;      /* bytes of text used */
    bool active;          /* the record's fields are being cut and it is being passed */
    uint32_t line, page, pageLine;
    uint64_t offset;
    uint16_t flags;
    uint16_t physicalOf[kRecordLinesMost + 1]; /* of record line k */
    PhysicalLine lines[kPhysicalMost];
    char text[kRecordRoom + kPhysicalMost];
    /* With a hook: per span of the record, the record line it was cut
     * from (0: a context or footer field, shown on the first), and room
     * for the spans of one line. */
    uint16_t *spanLine;
    TabularFieldSpan *lineSpans;
};

/* One line kept while a group waits for its footer: the trace as it
 * would have been passed (its text and spans follow the record), and a
 * held document with what it needs to be finished. */
struct HeldLine {
    uint32_t size; /* of the whole entry, a multiple of 8 */
    DocHandle document;
    const char *formName;
    bool itemsWritten;
    TabularLineTrace trace;
};
struct HoldState {
    MemHandle block;
    uint32_t used, room;
    uint32_t documents; /* held documents; 0: no group is waiting */
    uint32_t lines;     /* lines read since the group's first document */
    uint32_t firstLine; /* the line of the group's first document */
};

const HostImportContext *Host(const RunState &r) { return r.job->host; }

/* ---- Tracing ---------------------------------------------------------- */

/* Room for one span per column; only with a hook. */
Status SetUpTrace(RunState &r) {
    r.trace = r.m->traceHook;
    r.traceContext = r.m->traceContext;
    if (r.trace == nullptr || r.m->layout.count == 0) return 0;
    void *block = nullptr;
    uint32_t room = r.m->layout.count;
    Status status = MemAllocBlock(room * (uint32_t)sizeof(TabularFieldSpan), &block, kSourceName, __LINE__);
    if (status != 0) return status;
    r.spans = (TabularFieldSpan *)block;
    r.spanRoom = room;
    return 0;
}

/* The 1-based character position of the byte at of the working line. */
uint32_t CharPosition(RunState &r, const char *at) {
    if (r.counter.line != r.work) CharCounterBegin(&r.counter, r.work, r.length);
    /* Within the line's first run of single-byte characters, as most
     * spans are, a position is a byte offset plus one. */
    if (at <= r.counter.line + r.counter.singles) return (uint32_t)(at - r.counter.line) + 1;
    return CharCounterAt(&r.counter, at, r.m->nativeCharset);
}

/* The characters of the working line. A fixed-width cut asks after it
 * has begun the place of the line as it is cut: a line of single-byte
 * characters has one per byte. */
uint32_t LineChars(RunState &r) {
    if (!r.lineCharsKnown && r.place.line == r.work && r.place.length == r.length && r.place.singleBytes) {
        r.lineChars = r.length;
        r.lineCharsKnown = true;
    }
    if (!r.lineCharsKnown) {
        r.lineChars = CharPosition(r, r.work + r.length) - 1;
        r.lineCharsKnown = true;
    }
    return r.lineChars;
}

/* The next span of the line, or null when the run is not traced. */
TabularFieldSpan *NextSpan(RunState &r, uint32_t column) {
    if (r.trace == nullptr || r.spanCount >= r.spanRoom) return nullptr;
    TabularFieldSpan *span = &r.spans[r.spanCount++];
    *span = TabularFieldSpan{};
    span->size = sizeof *span;
    span->column = column;
    return span;
}

/* The span of a field cut by character positions first to last, as
 * ExtractColumnText examines them (first 0 starts at 1 with the same
 * number of characters), within the line. */
void SetFixedSpan(RunState &r, TabularFieldSpan *span, uint16_t first, uint16_t last) {
    int64_t examine = (int64_t)last - (int64_t)first + 1;
    uint32_t from = first > 1 ? first : 1;
    int64_t to = examine > 0 ? (int64_t)from + examine - 1 : (int64_t)from - 1;
    if (to > (int64_t)LineChars(r)) to = LineChars(r);
    if (to < (int64_t)from - 1) to = (int64_t)from - 1;
    span->first = from;
    span->last = (uint32_t)to;
}

Status KeepHeldLine(RunState &r, const TabularLineTrace &t, DocHandle document, const char *formName);
void PointHeldLine(const HeldLine *held, TabularLineTrace *t);
uint32_t LineSpans(RunState &r, uint16_t recordLine);

/* Hands a trace to the hook, or keeps it while a group waits for its
 * footer. */
void PassTrace(RunState &r, const TabularLineTrace &t) {
    if (r.hold != nullptr && r.hold->documents != 0) {
        Status status = KeepHeldLine(r, t, 0, nullptr);
        if (status != 0 && r.holdFailure == 0) r.holdFailure = status;
        return;
    }
    r.trace(r.traceContext, &t);
}

/* The trace of the current line (the record's first line's, when the
 * record went on over more lines). */
void BuildTrace(RunState &r, TabularLineTrace &t, uint32_t fate, Status status, DocHandle document) {
    t = TabularLineTrace{};
    t.size = sizeof t;
    t.lineNumber = r.recordLine;
    t.recordLine = r.recordLine;
    t.fileOffset = r.recordOffset;
    t.page = r.recordPage;
    t.pageLine = r.recordPageLine;
    t.fate = fate;
    t.status = status;
    t.flags = r.lineFlags;
    t.document = document;
    t.text = r.work;
    t.textLength = r.length;
    t.fieldCount = r.spanCount;
    t.fieldSize = sizeof(TabularFieldSpan);
    t.fields = r.spans;
    if (r.rec != nullptr && r.rec->active) {
        /* A record of several lines: its first line and its fields. */
        const PhysicalLine &first = r.rec->lines[0];
        t.text = r.rec->text + first.start;
        t.textLength = first.length;
        t.fieldCount = LineSpans(r, 1);
        t.fields = r.rec->lineSpans;
    }
}

/* Tells the hook the line's fate. */
void TraceLine(RunState &r, uint32_t fate, Status status, DocHandle document) {
    if (r.trace == nullptr) return;
    if (fate == TABULAR_LINE_STOPPED) {
        if (r.stopTraced) return; /* the record or group it stopped on was passed */
        r.stopTraced = true;
    }
    TabularLineTrace t{};
    if (r.replay != nullptr) {
        /* A held document's line, as it was kept. */
        t = r.replay->trace;
        PointHeldLine(r.replay, &t);
        t.fate = fate;
        t.status = status;
        t.document = document;
        t.flags = (uint16_t)(t.flags | r.replayFlags);
        r.trace(r.traceContext, &t);
        return;
    }
    BuildTrace(r, t, fate, status, document);
    PassTrace(r, t);
}

/* Tells the hook about each continuation line of the record just traced:
 * its numbers replayed from the page counters before the first of them,
 * as CountPageLine moved them, and its text the record's between two of
 * its LFs (empty for a line that went with the line end before it). */
void TraceContinuations(RunState &r) {
    if (r.trace == nullptr || r.continuations == 0) return;
    TabularLineTrace t{};
    t.size = sizeof t;
    t.fate = TABULAR_LINE_CONTINUATION;
    t.recordLine = r.recordLine;
    t.fieldSize = sizeof(TabularFieldSpan);
    uint32_t page = r.continuedPage, pageLine = r.continuedPageLine;
    uint32_t linesPerPage = r.job->linesPerPage;
    const char *end = r.record + r.length;
    const char *lf = r.record;
    uint32_t traced = 0;
    while (traced < r.continuations && (lf = (const char *)__builtin_memchr(lf, '\n', (size_t)(end - lf)))) {
        uint32_t empties = r.absorbed[lf - r.record];
        const char *text = lf + 1;
        const char *next = (const char *)__builtin_memchr(text, '\n', (size_t)(end - text));
        if (next == nullptr) next = end;
        for (uint32_t k = 0; k <= empties && traced < r.continuations; ++k, ++traced) {
            if (pageLine == 0) ++page;
            ++pageLine;
            t.lineNumber = r.recordLine + 1 + traced;
            t.page = page;
            t.pageLine = pageLine;
            if (linesPerPage != 0 && pageLine == linesPerPage) pageLine = 0;
            bool own = k == empties; /* the empty ones come first */
            t.text = own ? text : "";
            t.textLength = own ? (uint32_t)(next - text) : 0;
            /* The text is passed zero-terminated: the LF after it is
             * put back after the call. */
            char *after = r.record + (next - r.record);
            char kept = *after;
            *after = 0;
            PassTrace(r, t);
            *after = kept;
        }
        lf = next;
    }
}

/* ---- Set-up --------------------------------------------------------- */

/* A file whose size cannot be had (one over 4 GiB) is refused here,
 * rather than read as an empty one. */
Status SetUpReader(RunState &r) {
    r.reader.file = r.job->file;
    r.reader.remaining = 0;
    Status status = FileGetSize(r.job->file, &r.reader.remaining);
    r.reader.totalSize = r.reader.remaining;
    r.reader.available = 0;
    r.reader.cursor = r.reader.chunk;
    RecSet16(r.reference, 0, 1); /* "$REF" holds one identity */
    r.saveCounter = 0;
    return status;
}

Status SetUpBuffers(RunState &r) {
    Status status = CharsetGetImportTable(0xFFFF, &r.table);
    if (status != 0) {
        r.table = nullptr;
        return status;
    }
    r.field = r.fieldLine;
    r.fieldRoom = FIELD_BUFFER_SIZE;
    if (r.table == nullptr) {
        r.readSet = r.m->nativeCharset;
        r.work = r.lineWork = r.line;
        return 0;
    }
    r.readSet = r.table;
    status = MemAllocHandle(WORK_BUFFER_TAG, WORK_BUFFER_SIZE, &r.workHandle);
    if (status != 0) {
        r.workHandle = 0;
        return status;
    }
    r.work = r.lineWork = (char *)MemLock(r.workHandle);
    return r.work == nullptr ? ERR_BAD_HANDLE : 0;
}

/* The record block, when a record can come: with the policy that reads
 * long lines whole, or a quoted column in the layout. It holds the
 * record's text, the field room and the counts of absorbed line ends. */
Status SetUpRecords(RunState &r) {
    bool quoted = false;
    for (const ColumnDef *def = r.m->layout.head; def != nullptr && !quoted; def = def->next)
        quoted = def->quoteLength != 0;
    if (!quoted && r.m->longLinePolicy != TABULAR_LONG_LINES_WHOLE) return 0;
    void *block = nullptr;
    Status status = MemAllocBlock(3 * kRecordRoom, &block, kSourceName, __LINE__);
    if (status != 0) return status;
    r.record = (char *)block;
    r.field = r.record + kRecordRoom;
    r.fieldRoom = kRecordRoom;
    r.absorbed = (uint8_t *)(r.field + kRecordRoom);
    return 0;
}

/* A view-defined layout replaces the one that was there. The replaced
 * definitions are released rather than forgotten, so that a long-running
 * host does not lose a layout per import; the formula stays. */
Status InstallViewLayout(RunState &r) {
    ColumnDef *head = nullptr;
    uint16_t count = 0;
    Status status = BuildViewColumnLayout(Host(r), &head, &count);
    FreeColumnDefList(r.m->layout.head);
    FreeLayoutRules(&r.m->layout);
    r.m->layout.head = head;
    r.m->layout.count = count;
    return status;
}

/* One slot per context column of the layout; only when there is one.
 * Notes whether a line column is cut by positions as well. */
Status SetUpContext(RunState &r) {
    uint16_t count = 0;
    for (const ColumnDef *def = r.m->layout.head; def != nullptr; def = def->next) {
        if (def->source != COLUMN_FROM_LINE) ++count;
        if (def->source == COLUMN_FROM_LINE && def->kind != COLUMN_UNTIL) r.hasFixedColumns = true;
    }
    if (count == 0) return 0;
    void *block = nullptr;
    Status status = MemAllocBlock(count * (uint32_t)sizeof(ContextSlot), &block, kSourceName, __LINE__);
    if (status != 0) return status;
    r.context = (ContextSlot *)block;
    r.contextCount = count;
    uint16_t k = 0;
    uint32_t column = 1;
    for (const ColumnDef *def = r.m->layout.head; def != nullptr; def = def->next, ++column) {
        if (def->source == COLUMN_FROM_LINE) continue;
        assert(k < count);
        ContextSlot &slot = r.context[k++];
        slot.def = def;
        slot.column = column;
        if (def->source == COLUMN_FROM_PAGE_HEADER) r.hasPageHeader = true;
        if (def->source == COLUMN_FROM_GROUP_HEADING) r.hasHeadings = true;
        if (def->source == COLUMN_FROM_GROUP_FOOTER && r.footerSlot == 0)
            r.footerSlot = k; /* k is 1 past it */
    }
    return 0;
}

/* Records of several lines, group footers and record types: their state
 * is had only when the layout has them, after the trace's span room. */
Status SetUpRules(RunState &r) {
    const ColumnLayout &layout = r.m->layout;
    bool records = layout.linesPerRecord != 0 || layout.continuationText != nullptr;
    bool footers = r.footerSlot != 0;
    r.rules = records || footers || layout.typeCount != 0;
    if (records) {
        uint32_t spans = r.spanRoom * (uint32_t)(sizeof(uint16_t) + sizeof(TabularFieldSpan));
        void *block = nullptr;
        if (Status status =
                MemAllocBlock((uint32_t)sizeof(RecordState) + spans, &block, kSourceName, __LINE__))
            return status;
        r.rec = (RecordState *)block;
        MemFill(r.rec, sizeof(RecordState), 0);
        r.rec->lineSpans = (TabularFieldSpan *)(r.rec + 1);
        r.rec->spanLine = (uint16_t *)(r.rec->lineSpans + r.spanRoom);
    }
    if (footers) {
        void *block = nullptr;
        if (Status status = MemAllocBlock(sizeof(HoldState), &block, kSourceName, __LINE__)) return status;
        r.hold = (HoldState *)block;
        MemFill(r.hold, sizeof(HoldState), 0);
    }
    return 0;
}

void FixPageRanges(RunState &r) {
    const ImportJob &job = *r.job;
    r.headerLast = job.headerLines;
    r.hasFooter = job.footerLines != 0;
    r.footerFirst = (uint16_t)(job.linesPerPage - job.footerLines + 1);
    r.footerLast = job.linesPerPage;
#ifdef TABFILTER_TEST_PAGE_RULE
    /* Only in a module the tests build: a page header one line longer
     * than the layout says, which shows that the program counts pages
     * with the module's rule rather than a copy of it. */
    r.headerLast = (uint16_t)(job.headerLines + 1);
#endif
}

void BeginProgress(RunState &r) {
    ImportJob &job = *r.job;
    job.progress = UIXProgressBegin(1);
    r.reader.progress = job.progress; /* the reader moves its bar */
    r.progressBegun = true;
    UIXProgressSetBarRange(job.progress, 100);
    job.documentCount = 0;
    uint16_t title = (job.flags & SF_RESPONSE) ? MSG_IMPORTING_RESPONSE : MSG_IMPORTING_MAIN;
    job.countMessage[0] = 0;
    ResLoadString(job.messageModule, title, job.countMessage, MESSAGE_LOAD_SIZE);
    UIXProgressSetText(job.progress, job.countMessage, nullptr);
    job.countMessage[0] = 0;
    ResLoadString(job.messageModule, MSG_DOCUMENTS_CREATED, job.countMessage, MESSAGE_LOAD_SIZE);
    r.countTakesLong = MessageTemplateAccepts(job.countMessage, 'l', 1) != 0;
}

Status SetUp(RunState &r) {
    Status status = SetUpReader(r);
    if (status != 0) return status;
    r.m->nativeCharset = CharsetGetNative();
    status = SetUpBuffers(r);
    if (status != 0) return status;
    if (r.job->flags & SF_VIEWCOLUMNS) {
        status = InstallViewLayout(r);
        if (status != 0) return status;
    }
    status = SetUpContext(r);
    if (status != 0) return status;
    status = SetUpRecords(r);
    if (status != 0) return status;
    status = SetUpTrace(r);
    if (status != 0) return status;
    status = SetUpRules(r);
    if (status != 0) return status;
    FixPageRanges(r);
    BeginProgress(r);
    r.pageLine = 0;
    return 0;
}

/* ---- Page layout and blank lines ------------------------------------ */

/* Counts the line; TABULAR_LINE_PAGE_HEADER or _FOOTER for a header or
 * footer line, else 0. */
uint32_t CountPageLine(RunState &r) {
    const ImportJob &job = *r.job;
    if (r.pageLine == 0) ++r.page;
    ++r.pageLine;
    uint32_t n = r.pageLine;
    r.tracePageLine = n;
    uint32_t fate = 0;
    if (n >= 1 && n <= r.headerLast)
        fate = TABULAR_LINE_PAGE_HEADER;
    else if (r.hasFooter && job.linesPerPage != 0 && n >= r.footerFirst && n <= r.footerLast)
        fate = TABULAR_LINE_PAGE_FOOTER;
    if (job.linesPerPage != 0 && n == job.linesPerPage) r.pageLine = 0;
    return fate;
}

/* True when the line holds no visible character. Without footer lines, a
 * page-break character among the leading blanks and controls starts a
 * new page with the next line. */
bool IsBlankLine(RunState &r) {
    if (r.length == 0) return true;
    bool pageBreakRule = r.job->footerLines == 0;
    CharsetHandle cs = r.m->nativeCharset;
    const char *cursor = r.work;
    while (cursor - r.work < r.length) {
        /* A visible ASCII character (no blank, no control, no part of the
         * page-break character) answers without the character services. */
        if (cursor[0] > 0x20 && cursor[0] < 0x7F) return false;
        if (pageBreakRule && (uint8_t)cursor[0] == PAGE_BREAK_BYTE_1 &&
            (uint8_t)cursor[1] == PAGE_BREAK_BYTE_2)
            r.pageLine = 0;
        if (CharIsNonBlank(cursor, cs) && CharIsNonControl(cursor, cs)) return false;
        if (CharAdvance(&cursor, 1, cs) == 0) break;
    }
    return true;
}

/* ---- Reading lines and records ------------------------------------ */

/* A byte order mark at the start of a UTF-8 file is not data: it is
 * dropped from the first line, so that neither the first field nor the
 * positions of a fixed-width line shift. */
void DropByteOrderMark(RunState &r, uint16_t *length) {
    const uint8_t *b = (const uint8_t *)r.line;
    if (*length < 3 || b[0] != 0xEF || b[1] != 0xBB || b[2] != 0xBF) return;
    const char *cursor = r.line;
    if (CharAdvance(&cursor, 1, r.readSet) != 3) return; /* not UTF-8: three characters of data */
    MemCopy(r.line + 3, r.line, (uint32_t)(*length - 3 + 1));
    *length = (uint16_t)(*length - 3);
}

/* A zero byte in a data line becomes a blank, so that the rest of the
 * line is kept and the positions after it stay where they are. */
void BlankZeroBytes(RunState &r, uint16_t length) {
    /* Most lines have none: the first zero byte is the terminator. */
    for (uint32_t i = TextLength(r.line); i < length; i++) {
        if (r.line[i] != 0) continue;
        r.line[i] = ' ';
        r.lineFlags |= TABULAR_TRACE_ZERO_BYTES;
    }
}

const char *ImportPath(const RunState &r) { return r.m->importPath != nullptr ? r.m->importPath : ""; }

/* The status that stops the run at a line longer than the reader's
 * longest: its number, its length and the limit are the detail. With the
 * policy that reads long lines whole, the limit is the record's. */
Status LineTooLong(const RunState &r, uint32_t lineNumber, uint32_t bytes) {
    char detail[MESSAGE_BUFFER_SIZE];
    bool whole = r.m->longLinePolicy == TABULAR_LONG_LINES_WHOLE;
    TextFormat(detail, sizeof detail, "%s line %lu is %lu bytes long, more than the %lu bytes a %s may have",
               ImportPath(r), (unsigned long)lineNumber, (unsigned long)bytes,
               (unsigned long)(whole ? TABULAR_RECORD_MAX : TABULAR_LINE_MAX), whole ? "record" : "line");
    HostStatusSetDetail(ERR_LINE_TOO_LONG, detail);
    return ERR_LINE_TOO_LONG;
}

/* The status that stops the run at a faulty record: the detail names the
 * file, the line the record begins on and what is wrong with it. */
Status RecordFault(const RunState &r, Status status, const char *what) {
    char detail[MESSAGE_BUFFER_SIZE];
    TextFormat(detail, sizeof detail, "%s line %lu: the record that begins there%s", ImportPath(r),
               (unsigned long)r.recordLine, what);
    HostStatusSetDetail(status, detail);
    return status;
}

static_assert(TABULAR_RECORD_MAX == 65535, "the message below names the limit");

/* A record of quoted fields that outgrows the record block. */
Status RecordTooLong(const RunState &r) {
    return RecordFault(r, ERR_LINE_TOO_LONG,
                       ", with its quoted line ends, is longer than the 65535 bytes a record may have");
}

Status QuoteNotClosed(const RunState &r) {
    return RecordFault(r, ERR_FILE_EOF, " has a quoted field that is not closed before the end of the file");
}

/* Translates the length bytes of r.line into r.lineWork. Every line is
 * translated, those skipped later included; a line that cannot be
 * translated is not skipped as if empty: the run stops with the status. */
Status TranslateLine(RunState &r, uint16_t length, uint16_t *translated) {
    BlankZeroBytes(r, length);
    *translated = WORK_BUFFER_SIZE;
    return CharsetTranslate(r.line, length, r.readSet, r.lineWork, translated, kTranslateImport, 0, 0);
}

/* Makes the record block the working line, holding the line so far. */
void BeginRecord(RunState &r) {
    assert(r.record != nullptr);
    if (r.inRecord) return;
    MemCopy(r.work, r.record, r.length);
    r.record[r.length] = 0;
    r.work = r.record;
    r.inRecord = true;
}

/* Appends n bytes to the record; false when they do not fit. */
bool AppendToRecord(RunState &r, const char *text, uint32_t n) {
    if ((uint32_t)r.length + n > TABULAR_RECORD_MAX) return false;
    MemCopy(text, r.record + r.length, n);
    r.length = (uint16_t)(r.length + n);
    r.record[r.length] = 0;
    r.lineCharsKnown = false;
    r.counter.line = nullptr;
    return true;
}

/* Keeps how the line just read ended, and marks the line when a zero
 * byte after its end was read with that end. */
void NoteLineEnd(RunState &r) {
    r.lastLineEnd = r.reader.lineEnd;
    if (r.reader.endZero != 0) r.lineFlags |= TABULAR_TRACE_END_ZERO;
}

/* Reads the pieces of a long line after its first and appends them to
 * the record. *fits is false, and the rest of the line read past (*rest
 * its bytes), when the record cannot hold them all; *bytes counts the
 * line's bytes as read. */
Status AppendRestWhole(RunState &r, bool *fits, uint32_t *bytes, uint32_t *rest) {
    BeginRecord(r);
    r.lineFlags |= TABULAR_TRACE_LONG;
    *fits = true;
    *rest = 0;
    while (r.reader.lineCut != 0) {
        uint16_t raw = 0, translated = 0;
        uint32_t end = 0;
        Status status = ReadLine(&r.reader, r.line, &raw, &end, r.readSet);
        if (status == 0) status = TranslateLine(r, raw, &translated);
        if (status != 0) return status;
        *bytes += raw;
        if (AppendToRecord(r, r.lineWork, translated)) continue;
        *fits = false;
        if (r.reader.lineCut != 0) status = SkipLineRest(&r.reader, rest);
        if (status != 0) return status;
        break;
    }
    NoteLineEnd(r);
    return 0;
}

/* With a hook: a line whose bytes are all plain ASCII as read (rawLength
 * of them) and the same as translated is a line of single-byte
 * characters, whose spans' positions need no count. From the native set
 * the translation copies such bytes as they are; an import table's
 * translation is compared. */
void NoteSingleBytes(RunState &r, uint16_t rawLength) {
    if (r.trace == nullptr || r.reader.lineSingles == 0 || r.work != r.lineWork) return;
    if (r.table != nullptr && (rawLength != r.length || __builtin_memcmp(r.line, r.lineWork, rawLength) != 0))
        return;
    assert(r.length == rawLength);
    CharCounterBeginSingles(&r.counter, r.work, r.length);
}

/* Reads the file's next line as the working line, translated. A line
 * longer than the reader's longest is *cut, its rest read past, or with
 * the policy "whole" read whole into the record (cut only when it does
 * not fit); *bytes is its length as read, for the long-line message. */
Status ReadWorkingLine(RunState &r, uint32_t *endOfInput, bool *cut, uint32_t *bytes) {
    uint16_t length = 0;
    Status status = ReadLine(&r.reader, r.line, &length, endOfInput, r.readSet);
    if (status != 0) return status;
    *cut = r.reader.lineCut != 0;
    bool whole = *cut && r.m->longLinePolicy == TABULAR_LONG_LINES_WHOLE;
    /* A cut line is one line: its rest is read past, never taken for
     * lines of its own. */
    uint32_t rest = 0;
    if (*cut && !whole) {
        status = SkipLineRest(&r.reader, &rest);
        if (status != 0) return status;
        r.lineFlags |= TABULAR_TRACE_CUT;
    }
    if (r.lineNumber == 0) DropByteOrderMark(r, &length);
    status = TranslateLine(r, length, &r.length);
    if (status != 0) return status;
    *bytes = length + rest;
    NoteLineEnd(r);
    if (!whole) {
        NoteSingleBytes(r, length);
        return 0;
    }
    bool fits = true;
    status = AppendRestWhole(r, &fits, bytes, &rest);
    *bytes += rest;
    *cut = !fits;
    return status;
}

/* Whether the line that was just read is the rest of the line end before
 * it: the LF of a CR LF pair, or the line end of a line that filled the
 * reader's longest (the reader delivers it as an empty line). */
bool EndsLineBefore(const RunState &r, uint8_t endBefore, uint16_t length) {
    if (length != 0 || r.reader.lineCut != 0) return false;
    return endBefore == 0 || (endBefore == 0x0D && r.reader.lineEnd == 0x0A);
}

/* The record's text ends inside a quoted field: the record goes on with
 * the next line of the file, after one LF for the line end (which may
 * have taken two lines: the LF of a CR LF pair is counted and traced as a
 * line of its own, and adds nothing). Every line read is counted against
 * the page layout. A record without end, or one longer than the record
 * block, stops the run. */
Status ContinueRecord(RunState &r) {
    BeginRecord(r);
    if (!AppendToRecord(r, "\n", 1)) return RecordTooLong(r);
    uint32_t lf = r.length - 1u;
    r.absorbed[lf] = 0;
    for (;;) {
        uint8_t endBefore = r.lastLineEnd;
        uint16_t length = 0, translated = 0;
        uint32_t endOfInput = 0;
        Status status = ReadLine(&r.reader, r.line, &length, &endOfInput, r.readSet);
        if (status != 0) return status;
        if (endOfInput) return QuoteNotClosed(r);
        ++r.lineNumber;
        if (r.continuations++ == 0) {
            r.continuedPage = r.page;
            r.continuedPageLine = r.pageLine;
        }
        CountPageLine(r);
        if (EndsLineBefore(r, endBefore, length)) {
            NoteLineEnd(r);
            if (r.absorbed[lf] < 0xFF) ++r.absorbed[lf];
            continue;
        }
        bool cut = r.reader.lineCut != 0;
        uint32_t rest = 0;
        if (cut && r.m->longLinePolicy != TABULAR_LONG_LINES_WHOLE) {
            status = SkipLineRest(&r.reader, &rest);
            if (status != 0) return status;
            if (r.m->longLinePolicy == TABULAR_LONG_LINES_STOP)
                return LineTooLong(r, r.lineNumber, length + rest);
            r.lineFlags |= TABULAR_TRACE_CUT;
        }
        status = TranslateLine(r, length, &translated);
        if (status != 0) return status;
        if (!AppendToRecord(r, r.lineWork, translated)) return RecordTooLong(r);
        NoteLineEnd(r);
        if (!cut || r.m->longLinePolicy != TABULAR_LONG_LINES_WHOLE) return 0;
        bool fits = true;
        uint32_t bytes = 0;
        status = AppendRestWhole(r, &fits, &bytes, &rest);
        if (status != 0) return status;
        return fits ? 0 : RecordTooLong(r);
    }
}

/* ---- Fields ----------------------------------------------------------- */

/* Appends the field text of r.field as def's item. countsForLine: the
 * item is the line's own (context items do not make a line worth a
 * document); asText: stored as text without inference. */
inline __attribute__((always_inline)) Status StoreItem(RunState &r, const ColumnDef &def, uint16_t length,
                                                       TabularFieldSpan *span, bool countsForLine,
                                                       bool asText) {
    uint16_t type = ITEM_TEXT;
    uint16_t valueLength = length;
    const void *value = r.field;
    /* A DT_TEXT column is text whatever it looks like: no inference. */
    if (def.dataType != DT_TEXT && !asText) {
        uint16_t inferred = InferItemType(r.field, length, &valueLength, r.value);
        if (inferred != ITEM_TEXT) {
            type = inferred;
            value = r.value;
        } else {
            valueLength = length;
        }
    }
    /* A definition without a name stores an item with an empty name. */
    const char *name = def.name != nullptr ? def.name : "";
    Status status = DocAppendItem(r.document, kItemFlags, name, def.nameLength, type, value, valueLength);
    if (status == 0 && countsForLine) r.itemsWritten = true;
    if (status == 0 && span != nullptr) {
        span->flags |= TABULAR_FIELD_STORED;
        span->itemType = type;
    }
    return status;
}

inline __attribute__((always_inline)) Status StoreField(RunState &r, const ColumnDef &def, uint16_t length,
                                                        TabularFieldSpan *span) {
    return StoreItem(r, def, length, span, true, false);
}

/* Formats the missing-delimiter question, cut to its 256 bytes at a
 * character boundary. When the message module has no usable text the
 * question reads "#29:21". */
void FormatDelimiterQuestion(const RunState &r, const ColumnDef &def, char *question) {
    char format[MESSAGE_BUFFER_SIZE];
    format[0] = 0;
    uint16_t loaded = ResLoadString(r.job->messageModule, MSG_DELIMITER_NOT_FOUND, format, MESSAGE_LOAD_SIZE);
    if (loaded == 0 || !MessageTemplateAccepts(format, 's', 2)) {
        FormatMissingMessage(question, MSG_DELIMITER_NOT_FOUND >> 8, MSG_DELIMITER_NOT_FOUND & 0xFF);
        return;
    }
    /* Each argument is cut to whole characters first; nothing longer than
     * the question could be shown anyway. Formatted with room for all of
     * it, the text is then cut at a character boundary. */
    const char *name = def.name != nullptr ? def.name : "";
    char delimiterPart[MESSAGE_BUFFER_SIZE];
    char namePart[MESSAGE_BUFFER_SIZE];
    TextCopyN(delimiterPart, def.delimiter,
              TextPrefixWithin(def.delimiter, def.delimiterLength, MESSAGE_LOAD_SIZE, r.m->nativeCharset));
    TextCopyN(namePart, name,
              TextPrefixWithin(name, TextLength(name), MESSAGE_LOAD_SIZE, r.m->nativeCharset));
    char whole[3 * MESSAGE_BUFFER_SIZE];
    uint32_t length = TextFormat(whole, sizeof whole, format, delimiterPart, namePart);
    TextCopyN(question, whole, TextPrefixWithin(whole, length, MESSAGE_LOAD_SIZE, r.m->nativeCharset));
}

/* Asks whether to go on; true when the user chose to stop. Without a
 * message hook nobody can be asked and the run goes on. */
bool AskStopForMissingDelimiter(const RunState &r, const ColumnDef &def) {
    HookMessageProc hook = (HookMessageProc)HostGetHook(HOOK_MESSAGE);
    if (hook == nullptr) return false;
    char question[MESSAGE_BUFFER_SIZE];
    FormatDelimiterQuestion(r, def, question);
    return hook(question, 1) == kStopAnswer;
}

/* Finds the end of a COLUMN_UNTIL field that begins at start. *found is
 * false when a zero byte comes before the delimiter. */
const char *FindDelimitedEnd(const RunState &r, const ColumnDef &def, const char *start, bool *found) {
    return FindDelimiter(start, r.work + r.length, def.delimiter, def.delimiterLength, found,
                         r.m->nativeCharset);
}

/* Whether the working line holds def's quote at byte offset at. */
bool QuoteAt(const RunState &r, const ColumnDef &def, uint32_t at) {
    if (at + def.quoteLength > r.length) return false;
    for (uint32_t i = 0; i < def.quoteLength; ++i)
        if (r.work[at + i] != def.quote[i]) return false;
    return true;
}

/* The bytes of the whole characters from offset at up to def's quote or
 * the end of the working line. */
uint32_t QuotedRun(const RunState &r, const ColumnDef &def, uint32_t at) {
    return FindQuoteByte(r.work, r.length, at, def.quote, def.quoteLength, r.m->nativeCharset);
}

/* Appends n bytes of the working line from offset at to the field text
 * of *taken bytes. A quoted column's field is never longer than the
 * record, which the field room holds. */
void AddToField(RunState &r, uint32_t at, uint32_t n, uint32_t *taken) {
    AppendFieldBytes(r.field, r.fieldRoom, r.work, at, n, taken);
}

/* A quoted column's field begins after the blanks (spaces) at *at. When
 * def's quote comes there, the text up to the closing quote goes into the
 * field, a doubled quote as one; the delimiter and line ends inside are
 * text, and while the quote is open at the end of the record the record
 * goes on with the next line. *at is left where the rest of the field
 * begins, *taken the bytes of the field so far. */
Status TakeQuotedPart(RunState &r, const ColumnDef &def, uint32_t *at, uint32_t *taken, bool *quoted) {
    uint32_t i = *at;
    while (i < r.length && r.work[i] == ' ') ++i;
    *at = i;
    *quoted = QuoteAt(r, def, i);
    if (!*quoted) return 0;
    i += def.quoteLength;
    for (;;) {
        if (i >= r.length) {
            /* Only offsets are kept: the record may move the line. */
            if (Status status = ContinueRecord(r)) return status;
            continue;
        }
        if (QuoteAt(r, def, i)) {
            i += def.quoteLength;
            if (!QuoteAt(r, def, i)) break; /* the closing quote */
            AddToField(r, i, def.quoteLength, taken);
            i += def.quoteLength;
            continue;
        }
        uint32_t next = QuotedRun(r, def, i);
        AddToField(r, i, next - i, taken);
        i = next;
    }
    *at = i;
    return 0;
}

/* The general cut of a COLUMN_UNTIL field from offset *at: a quoted
 * column's quoted part (the record may go on with the next lines for
 * it), then the delimiter's search. Kept out of line: most fields of a
 * quoted column are settled in one pass. */
__attribute__((noinline)) Status CutDelimitedEnd(RunState &r, const ColumnDef &def, uint32_t *at,
                                                 uint32_t *taken, bool *quoted, const char **end,
                                                 bool *found) {
    if (def.quoteLength != 0) {
        if (Status status = TakeQuotedPart(r, def, at, taken, quoted)) return status;
    }
    *end = FindDelimitedEnd(r, def, r.work + *at, found);
    return 0;
}

/* Cuts a COLUMN_UNTIL field: p counts bytes here. The field text is taken
 * unchanged, blanks included. A field longer than the field buffer is cut
 * to its longest whole-character prefix that fits. A quoted column's
 * field drops its leading blanks and, when it is quoted, its quotes; what
 * follows the closing quote up to the delimiter is kept as it is. */
inline __attribute__((always_inline)) Status CutDelimitedField(RunState &r, const ColumnDef &def, uint32_t *p,
                                                               bool *store, uint16_t *length, bool *stop,
                                                               TabularFieldSpan *span, bool ask) {
    *store = false;
    /* A running position beyond the line's end starts at its end. */
    uint32_t offset = *p == 0 ? 0 : *p - 1;
    if (offset > r.length) offset = r.length;
    uint32_t at = offset, taken = 0;
    bool quoted = false;
    bool found = false;
    const char *end = nullptr;
    QuotedField cut{};
    if (def.quoteLength != 0 &&
        QuotedFieldSearchable(def.quote, def.quoteLength, def.delimiter, def.delimiterLength) &&
        CutQuotedField(r.work, r.length, offset, def.quote[0], def.delimiter, def.delimiterLength, r.field,
                       r.fieldRoom, &cut)) {
        /* The line settles the field in one pass (most fields of a CSV
         * file); otherwise it is cut the general way. */
        at = cut.rest;
        taken = cut.taken;
        quoted = cut.quoted;
        found = true;
        end = r.work + cut.end;
    } else if (Status status = CutDelimitedEnd(r, def, &at, &taken, &quoted, &end, &found)) {
        return status;
    }
    const char *start = r.work + offset;
    if (span != nullptr) {
        uint32_t first = CharPosition(r, start);
        uint32_t last = found ? CharPosition(r, end) - 1 : first - 1;
        span->first = first;
        span->last = last;
        if (!found) span->flags |= TABULAR_FIELD_MISSING_DELIMITER;
        if (found && (def.flags & COLUMN_SKIP)) span->flags |= TABULAR_FIELD_SKIPPED;
        if (found && quoted) span->flags |= TABULAR_FIELD_QUOTED;
    }
    if (!found) {
        if (ask && AskStopForMissingDelimiter(r, def)) {
            *stop = true;
            return (Status)(MSG_IMPORT_TERMINATED | STATUS_REPORTED);
        }
        return 0; /* no item; the position stays */
    }
    uint32_t fieldLength = (uint32_t)(end - start);
    *p = *p + fieldLength + def.delimiterLength;
    if (def.flags & COLUMN_SKIP) return 0;
    if (def.quoteLength != 0) {
        AddToField(r, at, (uint32_t)(end - (r.work + at)), &taken);
        r.field[taken] = 0;
        *length = (uint16_t)taken;
        *store = true;
        return 0;
    }
    /* The search stopped at a character boundary of the steps from
     * start: a field that fits is kept whole without stepping it again. */
    uint16_t kept = fieldLength < r.fieldRoom
                        ? (uint16_t)fieldLength
                        : TextPrefixWithin(start, fieldLength, r.fieldRoom - 1, r.m->nativeCharset);
    assert(kept == TextPrefixWithin(start, fieldLength, r.fieldRoom - 1, r.m->nativeCharset));
    /* A failed copy would store what the buffer held before. */
    if (Status status = TextCopyN(r.field, start, kept)) return status;
    *length = kept;
    *store = true;
    return 0;
}

/* The field room as the fixed-width cut takes it. */
uint16_t FieldOutSize(const RunState &r) { return (uint16_t)(r.fieldRoom > 0xFFFF ? 0xFFFF : r.fieldRoom); }

/* Cuts def's field from the working line at the running position *p into
 * r.field (*length bytes); *store is false when there is nothing to store
 * (a skipped column, a missing delimiter). ask: a missing delimiter asks
 * the user whether to stop. */
inline __attribute__((always_inline)) Status CutColumn(RunState &r, const ColumnDef &def,
                                                       TabularFieldSpan *span, uint32_t *p, bool ask,
                                                       bool *store, uint16_t *length, bool *stop) {
    *store = false;
    *length = 0;
    switch (def.kind) {
        case COLUMN_RANGE:
            *length = ExtractColumnTextFrom(&r.place, def.start, def.end, r.field, FieldOutSize(r),
                                            r.m->nativeCharset);
            if (span != nullptr) SetFixedSpan(r, span, def.start, def.end);
            *p = (uint16_t)(def.end + 1);
            break;
        case COLUMN_WIDTH: {
            /* Positions are 16-bit, as they always were. */
            uint16_t first = (uint16_t)*p;
            uint16_t last = (uint16_t)(first + def.width - 1);
            *length =
                ExtractColumnTextFrom(&r.place, first, last, r.field, FieldOutSize(r), r.m->nativeCharset);
            if (span != nullptr) SetFixedSpan(r, span, first, last);
            *p = (uint16_t)(first + def.width);
            break;
        }
        case COLUMN_UNTIL: return CutDelimitedField(r, def, p, store, length, stop, span, ask);
        default: return 0; /* an unknown kind cuts nothing */
    }
    /* A skipped column has moved the running position all the same. */
    if (def.flags & COLUMN_SKIP) {
        if (span != nullptr) span->flags |= TABULAR_FIELD_SKIPPED;
        return 0;
    }
    *store = true;
    return 0;
}

/* Stores a context column's kept value in the document: an empty text
 * until a context line has given one. */
Status StoreContextValue(RunState &r, const ContextSlot &slot, TabularFieldSpan *span) {
    const ColumnDef &def = *slot.def;
    if (span != nullptr) {
        span->flags |= TABULAR_FIELD_CONTEXT;
        span->first = 1;
        span->last = 0;
        span->sourceLine = slot.sourceLine;
        span->sourceFirst = slot.first;
        span->sourceLast = slot.last;
    }
    if (def.flags & COLUMN_SKIP) {
        if (span != nullptr) span->flags |= TABULAR_FIELD_SKIPPED;
        return 0;
    }
    MemCopy(slot.text, r.field, slot.length);
    r.field[slot.length] = 0;
    return StoreItem(r, def, slot.length, span, false, slot.sourceLine == 0);
}

Status ApplyColumn(RunState &r, const ColumnDef &def, uint32_t column, uint32_t *p, bool *stop) {
    TabularFieldSpan *span = NextSpan(r, column);
    bool store = false;
    uint16_t length = 0;
    Status status = CutColumn(r, def, span, p, true, &store, &length, stop);
    if (status != 0 || !store) return status;
    return StoreField(r, def, length, span);
}

Status ApplyColumns(RunState &r, bool *stop) {
    uint32_t p = 1;
    uint16_t k = 0; /* the next context slot */
    r.itemsWritten = false;
    /* Only fixed-width cuts step from the place. */
    if (r.hasFixedColumns)
        LinePlaceBegin(&r.place, r.work, r.length);
    else
        r.place = LinePlace{};
    const ColumnLayout &layout = r.m->layout;
    ColumnDef *def = layout.head;
    for (uint16_t i = 0; i < layout.count && def != nullptr; ++i, def = def->next) {
        Status status = 0;
        if (def->source != COLUMN_FROM_LINE) {
            assert(k < r.contextCount && r.context[k].def == def);
            status = StoreContextValue(r, r.context[k++], NextSpan(r, i + 1u));
        } else {
            status = ApplyColumn(r, *def, i + 1u, &p, stop);
        }
        if (status != 0 || *stop) return status;
    }
    return 0;
}

/* ---- Context lines ---------------------------------------------------- */

bool SameHeadingTest(const ColumnDef &a, const ColumnDef &b) {
    return a.headingPosition == b.headingPosition && a.headingTextLength == b.headingTextLength &&
           TextCompareN(a.headingText, b.headingText, a.headingTextLength, 0) != 0;
}

/* True when slot's column is cut from the current line as a member of
 * the source that slot key belongs to. */
bool SameSource(const ContextSlot &slot, const ContextSlot &key) {
    const ColumnDef &a = *slot.def;
    const ColumnDef &b = *key.def;
    if (a.source != b.source) return false;
    if (a.source == COLUMN_FROM_PAGE_HEADER) return a.headerLine == b.headerLine;
    return SameHeadingTest(a, b);
}

/* Cuts the columns of key's source (slots from key on, in layout order)
 * from the working line, as if they were a layout of their own: the
 * running position starts at 1. A missing delimiter gives an empty value
 * and asks nothing. */
Status TakeContextValues(RunState &r, uint16_t key) {
    uint32_t p = 1;
    LinePlaceBegin(&r.place, r.work, r.length);
    for (uint16_t k = key; k < r.contextCount; ++k) {
        ContextSlot &slot = r.context[k];
        if (!SameSource(slot, r.context[key])) continue;
        TabularFieldSpan *span = NextSpan(r, slot.column);
        bool store = false, stop = false;
        uint16_t length = 0;
        /* A failing host service stops the run, as on a data line. */
        if (Status status = CutColumn(r, *slot.def, span, &p, false, &store, &length, &stop)) return status;
        /* A slot holds what a field of a line of the reader's longest can. */
        if (store && length >= FIELD_BUFFER_SIZE)
            length = TextPrefixWithin(r.field, length, FIELD_BUFFER_SIZE - 1, r.m->nativeCharset);
        slot.length = store ? length : 0;
        MemCopy(r.field, slot.text, slot.length);
        slot.text[slot.length] = 0;
        slot.sourceLine = r.lineNumber;
        slot.first = span != nullptr ? span->first : 0;
        slot.last = span != nullptr ? span->last : 0;
        if (span != nullptr) span->flags |= TABULAR_FIELD_CONTEXT;
        if (span != nullptr) span->sourceLine = r.lineNumber;
        if (span != nullptr) span->sourceFirst = span->first;
        if (span != nullptr) span->sourceLast = span->last;
    }
    return 0;
}

/* Fields are cut from tab-expanded text when the layout asks for it; a
 * line is expanded once. */
void ExpandLine(RunState &r) {
    if (r.expanded || !(r.job->flags & SF_EXPANDTABS)) return;
    /* A record may grow to what its block holds, every other line as it
     * always could. */
    uint16_t capacity = r.inRecord ? (uint16_t)TABULAR_RECORD_MAX : (uint16_t)FIELD_BUFFER_SIZE;
    r.length = ExpandTabs(r.work, capacity, TAB_WIDTH, r.m->nativeCharset);
    r.expanded = true;
    r.counter.line = nullptr;
}

/* A new page: page header values and the group heading values that end
 * at a page break are empty until their lines come. */
void BeginContextPage(RunState &r) {
    r.contextPage = r.page;
    for (uint16_t k = 0; k < r.contextCount; ++k) {
        ContextSlot &slot = r.context[k];
        const ColumnDef &def = *slot.def;
        bool pageBound = def.source == COLUMN_FROM_PAGE_HEADER || (def.flags & COLUMN_GROUP_BY_PAGE);
        if (!pageBound) continue;
        slot.length = 0;
        slot.text[0] = 0;
        slot.sourceLine = 0;
        slot.first = slot.last = 0;
    }
}

/* A page header line: the page header columns of its number take their
 * values from it. */
Status TakePageHeader(RunState &r) {
    for (uint16_t k = 0; k < r.contextCount; ++k) {
        const ColumnDef &def = *r.context[k].def;
        if (def.source != COLUMN_FROM_PAGE_HEADER || def.headerLine != r.tracePageLine) continue;
        ExpandLine(r);
        return TakeContextValues(r, k); /* the pass takes every column of this header line */
    }
    return 0;
}

/* True when the working line holds text at character position. */
bool MatchesTest(const RunState &r, uint16_t position, const char *text, uint16_t length) {
    const char *cursor = r.work;
    const char *end = r.work + r.length;
    for (uint32_t p = 1; p < position; ++p) {
        if (cursor >= end || *cursor == 0) return false;
        if (CharAdvance(&cursor, 1, r.m->nativeCharset) == 0) ++cursor;
    }
    if (cursor + length > end) return false;
    return TextCompareN(text, cursor, length, 0) != 0;
}

/* True when the working line holds def's heading (or footer) text at its position. */
bool MatchesHeading(const RunState &r, const ColumnDef &def) {
    return MatchesTest(r, def.headingPosition, def.headingText, def.headingTextLength);
}

Status EndPendingRecord(RunState &r);

/* Tests the line against every group heading; each heading it matches
 * takes its values from it. *matched: it matched one. */
Status TakeGroupHeadings(RunState &r, bool *matched) {
    ExpandLine(r);
    *matched = false;
    for (uint16_t k = 0; k < r.contextCount; ++k) {
        const ColumnDef &def = *r.context[k].def;
        if (def.source != COLUMN_FROM_GROUP_HEADING) continue;
        bool seenBefore = false; /* an earlier column with the same test did the pass */
        for (uint16_t j = 0; j < k && !seenBefore; ++j)
            seenBefore = r.context[j].def->source == COLUMN_FROM_GROUP_HEADING &&
                         SameHeadingTest(*r.context[j].def, def);
        if (seenBefore || !MatchesHeading(r, def)) continue;
        /* A record of several lines above the heading is of the group before it. */
        if (!*matched)
            if (Status status = EndPendingRecord(r)) return status;
        if (Status status = TakeContextValues(r, k)) return status;
        *matched = true;
    }
    return 0;
}

/* ---- Selection, extras and saving ------------------------------------ */

/* Evaluates a compiled formula on the document built so far. */
Status EvaluateFormula(RunState &r, MemHandle formula, bool *selected) {
    FormulaContext context = 0;
    const void *code = MemLock(formula);
    Status status = FormulaComputeStart(0, code, &context);
    if (code != nullptr) MemUnlock(formula);
    if (status != 0) return status;
    DocComputeBegin(r.document);
    status = FormulaEvaluate(context, 0, r.document, 0);
    if (status != 0) {
        FormulaComputeStop(context);
        return status;
    }
    int32_t result = 0;
    status = FormulaGetResult(context, 0, &result, nullptr, nullptr, nullptr, nullptr);
    if (status != 0) {
        FormulaComputeStop(context);
        return status;
    }
    status = FormulaComputeStop(context);
    if (status != 0) return status;
    DocComputeEnd(r.document);
    *selected = result != 0;
    return 0;
}

Status EvaluateSelection(RunState &r, bool *selected) { return EvaluateFormula(r, r.job->formula, selected); }

Status AddResponseReference(RunState &r) {
    uint8_t identity[DOC_IDENTITY_RECORD_SIZE];
    uint8_t info[DOC_INFO_SIZE];
    uint16_t noteClass = 0;
    Status status = DbGetDocumentIdentity(HicDatabase(Host(r)), HicSelectedDocumentId(Host(r)), identity,
                                          info, &noteClass);
    if (status != 0) return status;
    MemCopy(identity, r.reference + 2, DOC_IDENTITY_SIZE);
    return DocAppendItem(r.document, kItemFlags, "$REF", 4, ITEM_REFLIST, r.reference, REF_VALUE_SIZE);
}

/* A "Form" item stored by a column of the layout wins over the form name. */
Status AddFormName(RunState &r, const char *formName) {
    if (DocFindItem(r.document, "Form", 4, nullptr, nullptr, nullptr, 0) != ERR_ITEM_NOT_FOUND) return 0;
    return DocAppendItem(r.document, kItemFlags, "Form", 4, ITEM_TEXT, formName, TextLength(formName));
}

void ShowCount(RunState &r) {
    ImportJob &job = *r.job;
    char text[MESSAGE_BUFFER_SIZE];
    if (r.countTakesLong)
        TextFormat(text, sizeof text, job.countMessage, (long)job.documentCount);
    else
        TextFormat(text, sizeof text, "%ld", (long)job.documentCount);
    UIXProgressSetText(job.progress, nullptr, text);
}

/* Every tenth document saved commits the ones saved before it. */
Status SaveDocument(RunState &r) {
    uint16_t saveFlags = kSaveFlagsNoCommit;
    if (++r.saveCounter >= kCommitEvery) {
        r.saveCounter = 0;
        saveFlags = 0;
    }
    uint32_t fate = TABULAR_LINE_SAVED;
    Status recomputed = 0;
    if (r.job->flags & SF_CALCFIELDS) {
        DocHandle copy = 0;
        /* A failed recomputation saves the document as built. */
        recomputed = EditorCopyAndRefreshNote(r.document, HicFormContext(Host(r)), &copy);
        if (recomputed == 0) {
            DocClose(r.document);
            r.document = copy;
        } else {
            fate = TABULAR_LINE_SAVED_NOT_RECOMPUTED;
        }
    }
    Status status = DocUpdate(r.document, saveFlags);
    if (status == 0) TraceLine(r, fate, recomputed, r.document);
    DocClose(r.document);
    r.document = 0;
    if (status != 0) return status;
    ++r.job->documentCount;
    ShowCount(r);
    return 0;
}

/* The selection, "$REF" and "Form" of the document built, and its save
 * (formName: none when empty). */
Status FinishDocument(RunState &r, const char *formName) {
    ImportJob &job = *r.job;
    Status status = 0;
    bool keep = r.itemsWritten;
    if (job.formula != 0) {
        status = EvaluateSelection(r, &keep);
        if (status != 0) return status;
    }
    if (!keep) {
        DocClose(r.document);
        r.document = 0;
        TraceLine(r, job.formula != 0 ? TABULAR_LINE_NOT_SELECTED : TABULAR_LINE_NO_ITEMS, 0, 0);
        return 0;
    }
    if (job.flags & SF_RESPONSE) {
        status = AddResponseReference(r);
        if (status != 0) return status;
    }
    if (formName[0] != 0) {
        status = AddFormName(r, formName);
        if (status != 0) return status;
    }
    return SaveDocument(r);
}

Status ImportRuledLine(RunState &r);

/* Turns the translated line into a document; the line has passed the
 * page and blank tests. */
Status ImportLine(RunState &r) {
    if (r.rules) return ImportRuledLine(r);
    Status status = DocCreate(HicDatabase(Host(r)), &r.document);
    if (status != 0) {
        r.document = 0;
        return status;
    }
    ExpandLine(r);
    bool stop = false;
    status = ApplyColumns(r, &stop);
    if (status != 0 || stop) return status;
    return FinishDocument(r, r.job->formName);
}

/* ---- Reports as printed ------------------------------------------------ */

/* The spans of record line k of the record being passed into its line
 * spans (the first line takes the context and footer fields too); their
 * count. */
uint32_t LineSpans(RunState &r, uint16_t k) {
    RecordState &rec = *r.rec;
    uint32_t n = 0;
    if (k == 0) return 0;
    for (uint32_t i = 0; i < r.spanCount; ++i) {
        uint16_t line = rec.spanLine[i];
        if (line == k || (k == 1 && line == 0)) rec.lineSpans[n++] = r.spans[i];
    }
    return n;
}

/* Where a held line's text and spans lie. */
const char *HeldText(const HeldLine *held) { return (const char *)(held + 1); }
uint32_t Align8(uint32_t n) { return (n + 7u) & ~7u; }

void PointHeldLine(const HeldLine *held, TabularLineTrace *t) {
    t->text = HeldText(held);
    t->fields = (const TabularFieldSpan *)(HeldText(held) + Align8(t->textLength + 1u));
}

/* Keeps a copy of trace t (and with document, the held document) at the
 * end of the group's lines; the room grows as the group does. */
Status KeepHeldLine(RunState &r, const TabularLineTrace &t, DocHandle document, const char *formName) {
    HoldState &h = *r.hold;
    bool traced = r.trace != nullptr;
    uint32_t text = traced ? t.textLength : 0, spans = traced ? t.fieldCount : 0;
    uint32_t size =
        Align8((uint32_t)sizeof(HeldLine) + Align8(text + 1u) + spans * (uint32_t)sizeof(TabularFieldSpan));
    if (h.used + size > h.room) {
        uint32_t room = h.room < 65536 ? 65536 : h.room;
        while (room < h.used + size) room *= 2;
        Status status =
            h.block == 0 ? MemAllocHandle(WORK_BUFFER_TAG, room, &h.block) : MemReallocHandle(h.block, room);
        if (status != 0) return status;
        h.room = room;
    }
    char *base = (char *)MemLock(h.block);
    if (base == nullptr) return ERR_BAD_HANDLE;
    auto *held = (HeldLine *)(base + h.used);
    held->size = size;
    held->document = document;
    held->formName = formName;
    held->itemsWritten = r.itemsWritten;
    held->trace = t;
    held->trace.textLength = text;
    held->trace.fieldCount = spans;
    char *out = (char *)(held + 1);
    if (text != 0) MemCopy(t.text, out, text);
    out[text] = 0;
    if (spans != 0) MemCopy(t.fields, out + Align8(text + 1u), spans * (uint32_t)sizeof(TabularFieldSpan));
    MemUnlock(h.block);
    h.used += size;
    return 0;
}

/* The footer values of the group in the held document's items, after
 * the line's own (empty texts when no footer came); its spans say where
 * they were cut. */
Status StoreFooterValues(RunState &r, HeldLine *held) {
    TabularLineTrace &t = held->trace;
    auto *spans = (TabularFieldSpan *)(HeldText(held) + Align8(t.textLength + 1u));
    for (uint16_t k = (uint16_t)(r.footerSlot - 1); k < r.contextCount; ++k) {
        const ContextSlot &slot = r.context[k];
        if (slot.def->source != COLUMN_FROM_GROUP_FOOTER) continue;
        TabularFieldSpan *span = nullptr;
        for (uint32_t i = 0; i < t.fieldCount && span == nullptr; ++i)
            if (spans[i].column == slot.column) span = &spans[i];
        if (Status status = StoreContextValue(r, slot, span)) return status;
    }
    return 0;
}

/* Passes the group's kept lines in file order. finish: each held
 * document takes the footer values and is selected and saved (flags join
 * its trace's); otherwise it is closed unsaved, and the first of them
 * is passed as the line the run stops on with stopStatus (when not 0).
 * The group is over afterwards, whatever happens. */
Status PassHeldLines(RunState &r, bool finish, uint16_t flags, Status stopStatus) {
    HoldState &h = *r.hold;
    uint32_t used = h.used;
    h.documents = 0; /* from here on traces go to the hook */
    h.used = 0;
    h.lines = 0;
    if (used == 0) return 0;
    char *base = (char *)MemLock(h.block);
    if (base == nullptr) return ERR_BAD_HANDLE;
    Status status = 0;
    bool first = true;
    for (uint32_t at = 0; at < used;) {
        auto *held = (HeldLine *)(base + at);
        at += held->size;
        if (held->document == 0) {
            if (r.trace == nullptr) continue;
            TabularLineTrace t = held->trace;
            PointHeldLine(held, &t);
            r.trace(r.traceContext, &t);
            continue;
        }
        r.document = held->document;
        held->document = 0;
        r.replay = held;
        r.replayFlags = flags;
        if (!finish || status != 0) {
            DocClose(r.document);
            r.document = 0;
            bool stops = first && stopStatus != 0;
            TraceLine(r, stops ? TABULAR_LINE_STOPPED : TABULAR_LINE_NOT_SAVED, stops ? stopStatus : 0, 0);
        } else {
            r.itemsWritten = held->itemsWritten;
            status = StoreFooterValues(r, held);
            if (status == 0) status = FinishDocument(r, held->formName);
            if (status != 0) TraceLine(r, TABULAR_LINE_STOPPED, status, 0);
            if (r.document != 0) DocClose(r.document);
            r.document = 0;
        }
        r.replay = nullptr;
        first = false;
    }
    MemUnlock(h.block);
    return status;
}

/* The footer values are the group's: the next group starts without. */
void ClearFooterValues(RunState &r) {
    for (uint16_t k = 0; k < r.contextCount; ++k) {
        ContextSlot &slot = r.context[k];
        if (slot.def->source != COLUMN_FROM_GROUP_FOOTER) continue;
        slot.length = 0;
        slot.text[0] = 0;
        slot.sourceLine = 0;
        slot.first = slot.last = 0;
    }
}

/* The group's footer did not come within GROUPFOOTERLIMIT lines, or
 * before the end of the file: its documents are saved without the footer
 * values with SAVEWITHOUTFOOTER; otherwise the run stops, naming the
 * group's first line. */
Status FooterMissing(RunState &r, bool atEnd) {
    const ColumnLayout &layout = r.m->layout;
    if (layout.footerFlags & LAYOUT_SAVE_WITHOUT_FOOTER) {
        ClearFooterValues(r);
        return PassHeldLines(r, true, TABULAR_TRACE_NO_FOOTER, 0);
    }
    const ColumnDef &def = *r.context[r.footerSlot - 1].def;
    char limit[64];
    TextFormat(limit, sizeof limit, "within %u lines (GROUPFOOTERLIMIT)", (unsigned)layout.footerLimit);
    char detail[MESSAGE_BUFFER_SIZE];
    TextFormat(detail, sizeof detail,
               "%s line %lu: the group that begins there has no footer line ('%s' at position %u) %s",
               ImportPath(r), (unsigned long)r.hold->firstLine, def.headingText,
               (unsigned)def.headingPosition, atEnd ? "before the end of the file" : limit);
    auto status = (Status)MSG_GROUP_FOOTER_MISSING;
    HostStatusSetDetail(status, detail);
    PassHeldLines(r, false, 0, atEnd ? status : 0);
    return status;
}

/* True when the working line is the group footer's. */
bool IsFooterLine(RunState &r) {
    if (r.footerSlot == 0 || IsBlankLine(r)) return false;
    ExpandLine(r);
    return MatchesHeading(r, *r.context[r.footerSlot - 1].def);
}

/* A group footer line: the footer columns take their values from it and
 * the documents of the group above it are finished and saved. */
Status TakeFooter(RunState &r) {
    if (Status status = EndPendingRecord(r)) return status;
    if (Status status = TakeContextValues(r, (uint16_t)(r.footerSlot - 1))) return status;
    Status status = PassHeldLines(r, true, 0, 0);
    ClearFooterValues(r);
    return status;
}

/* A document of a layout with group footers waits for its group's. */
Status HoldDocument(RunState &r, const char *formName) {
    HoldState &h = *r.hold;
    TabularLineTrace t{};
    if (r.trace != nullptr) BuildTrace(r, t, 0, 0, 0);
    if (Status status = KeepHeldLine(r, t, r.document, formName)) return status;
    r.document = 0;
    if (h.documents++ == 0) {
        h.firstLine = r.recordLine;
        h.lines = 1;
    }
    return 0;
}

Status EvaluateFormula(RunState &r, MemHandle formula, bool *selected);
void ShowRecordLine(RunState &r, uint16_t k);

/* The record type of the line (of a record's first line): the first whose
 * text it holds at the type's position, or whose formula the fields of
 * every type, cut into the document already, make true; *chosen null
 * when there is none. */
Status ChooseRecordType(RunState &r, uint16_t *index, const RecordType **chosen) {
    if (r.rec != nullptr) ShowRecordLine(r, 1);
    uint16_t k = 1;
    for (const RecordType *type = r.m->layout.types; type != nullptr; type = type->next, ++k) {
        bool yes = false;
        if (type->formula != 0) {
            if (Status status = EvaluateFormula(r, type->formula, &yes)) return status;
        } else {
            yes = MatchesTest(r, type->position, type->text, type->textLength);
        }
        if (!yes) continue;
        *index = k;
        *chosen = type;
        return 0;
    }
    return 0;
}

/* Makes record line k of the record the working line. */
void ShowRecordLine(RunState &r, uint16_t k) {
    RecordState &rec = *r.rec;
    if (rec.window == k) return;
    const PhysicalLine &line = rec.lines[rec.physicalOf[k]];
    r.work = rec.text + line.start;
    r.length = line.length;
    r.lineCharsKnown = false;
    rec.window = k;
}

/* Applies the columns of a layout with rules: those of every type (above
 * the first RECORDWHEN), then, once the line's type is chosen, those of
 * its type; on a record of several lines each from its line (running
 * positions per line), a missing line's as empty texts; group footer
 * columns get their values when the footer comes. */
Status ApplyRecordColumns(RunState &r, uint16_t *type, const RecordType **chosen, bool *stop) {
    uint32_t running[kRecordLinesMost + 1];
    for (uint32_t &p : running) p = 1;
    uint16_t k = 0;
    const char *placed = nullptr; /* the line r.place is on */
    r.itemsWritten = false;
    const ColumnLayout &layout = r.m->layout;
    bool typed = layout.typeCount == 0;
    ColumnDef *def = layout.head;
    for (uint16_t i = 0; i < layout.count && def != nullptr; ++i, def = def->next) {
        uint32_t column = i + 1u;
        if (def->recordType != 0 && !typed) {
            typed = true;
            if (Status status = ChooseRecordType(r, type, chosen)) return status;
            if (*chosen == nullptr) return 0;
        }
        if (def->source != COLUMN_FROM_LINE) {
            assert(k < r.contextCount && r.context[k].def == def);
            const ContextSlot &slot = r.context[k++];
            TabularFieldSpan *span = NextSpan(r, column);
            if (span != nullptr && r.rec != nullptr) r.rec->spanLine[r.spanCount - 1] = 0;
            if (def->source != COLUMN_FROM_GROUP_FOOTER) {
                if (Status status = StoreContextValue(r, slot, span)) return status;
            } else if (span != nullptr) {
                span->flags |= TABULAR_FIELD_CONTEXT;
                span->first = 1;
                span->last = 0;
            }
            continue;
        }
        if (def->recordType != 0 && def->recordType != *type) continue;
        uint16_t line = def->recordLine != 0 ? def->recordLine : 1;
        TabularFieldSpan *span = NextSpan(r, column);
        if (span != nullptr && r.rec != nullptr) r.rec->spanLine[r.spanCount - 1] = line;
        if (r.rec != nullptr && line > r.rec->recordLines) {
            /* The record ended before this line. */
            if (span != nullptr) span->first = 1, span->last = 0;
            if (def->flags & COLUMN_SKIP) continue;
            r.field[0] = 0;
            if (Status status = StoreItem(r, *def, 0, span, false, true)) return status;
            continue;
        }
        if (r.rec != nullptr) ShowRecordLine(r, line);
        /* The fixed-width cut goes on from where it was on the same line. */
        if (placed != r.work) LinePlaceBegin(&r.place, r.work, r.length);
        placed = r.work;
        bool store = false;
        uint16_t length = 0;
        Status status = CutColumn(r, *def, span, &running[line], true, &store, &length, stop);
        if (status == 0 && store) status = StoreField(r, *def, length, span);
        if (status != 0 || *stop) return status;
    }
    /* Types without fields of their own. */
    if (!typed) return ChooseRecordType(r, type, chosen);
    return 0;
}

/* A line (or record) of a layout with rules: its record type, its
 * fields, then held for its group's footer or finished at once. */
Status ImportRuledLine(RunState &r) {
    const ColumnLayout &layout = r.m->layout;
    if (r.rec == nullptr) ExpandLine(r);
    Status status = DocCreate(HicDatabase(Host(r)), &r.document);
    if (status != 0) {
        r.document = 0;
        return status;
    }
    uint16_t type = 0;
    const RecordType *recordType = nullptr;
    bool stop = false;
    status = ApplyRecordColumns(r, &type, &recordType, &stop);
    if (status != 0 || stop) return status;
    if (layout.typeCount != 0 && recordType == nullptr) {
        DocClose(r.document);
        r.document = 0;
        TraceLine(r, TABULAR_LINE_NO_RECORD_TYPE, 0, 0);
        return 0;
    }
    const char *formName =
        recordType != nullptr && recordType->formName != nullptr ? recordType->formName : r.job->formName;
    if (r.hold != nullptr) return HoldDocument(r, formName);
    return FinishDocument(r, formName);
}

/* Passes the lines of the record after its first, each with the spans
 * of the fields cut from it. */
void TraceRecordLines(RunState &r) {
    if (r.trace == nullptr) return;
    RecordState &rec = *r.rec;
    for (uint32_t j = 1; j < rec.physical; ++j) {
        const PhysicalLine &line = rec.lines[j];
        TabularLineTrace t{};
        t.size = sizeof t;
        t.fate = TABULAR_LINE_CONTINUATION;
        t.recordLine = rec.line;
        t.lineNumber = rec.line + j;
        t.page = rec.page;
        t.pageLine = rec.pageLine + j;
        t.text = rec.text + line.start;
        t.textLength = line.length;
        t.fieldSize = sizeof(TabularFieldSpan);
        t.fieldCount = LineSpans(r, line.recordLine);
        t.fields = rec.lineSpans;
        PassTrace(r, t);
    }
}

/* The state of the current line, kept while a record ends before it. */
struct LineState {
    char *work;
    uint16_t length;
    uint32_t recordLine, recordPage, recordPageLine;
    uint64_t recordOffset;
    uint16_t lineFlags;
    uint32_t spanCount;
    uint32_t lineChars;
    bool lineCharsKnown, expanded;
    LinePlace place;
};

LineState KeepLineState(const RunState &r) {
    return LineState{r.work,           r.length,         r.recordLine, r.recordPage,
                     r.recordPageLine, r.recordOffset,   r.lineFlags,  r.spanCount,
                     r.lineChars,      r.lineCharsKnown, r.expanded,   r.place};
}

void RestoreLineState(RunState &r, const LineState &l) {
    r.work = l.work;
    r.length = l.length;
    r.recordLine = l.recordLine;
    r.recordPage = l.recordPage;
    r.recordPageLine = l.recordPageLine;
    r.recordOffset = l.recordOffset;
    r.lineFlags = l.lineFlags;
    r.spanCount = l.spanCount;
    r.lineChars = l.lineChars;
    r.lineCharsKnown = l.lineCharsKnown;
    r.expanded = l.expanded;
    r.place = l.place;
}

/* The record of several lines gathered so far becomes a document (or
 * not) and its lines are passed; the current line is the working line
 * again afterwards. A record of LINESPERRECORD lines that ends early is
 * a short record. */
Status EndPendingRecord(RunState &r) {
    if (r.rec == nullptr || r.rec->physical == 0) return 0;
    RecordState &rec = *r.rec;
    LineState kept = KeepLineState(r);
    r.recordLine = rec.line;
    r.recordPage = rec.page;
    r.recordPageLine = rec.pageLine;
    r.recordOffset = rec.offset;
    r.lineFlags = rec.flags;
    uint16_t linesPerRecord = r.m->layout.linesPerRecord;
    if (linesPerRecord != 0 && rec.recordLines < linesPerRecord) r.lineFlags |= TABULAR_TRACE_SHORT_RECORD;
    r.spanCount = 0;
    r.expanded = true;
    rec.active = true;
    rec.window = 0;
    ShowRecordLine(r, 1);
    Status status = ImportRuledLine(r);
    if (status != 0) TraceLine(r, TABULAR_LINE_STOPPED, status, 0);
    TraceRecordLines(r);
    rec.active = false;
    rec.physical = 0;
    rec.recordLines = 0;
    rec.length = 0;
    RestoreLineState(r, kept);
    return status;
}

/* Adds the working line to the record (a record line, or the rest of a
 * line end); a record longer than its room stops the run. */
Status AddRecordLine(RunState &r, bool recordLine) {
    RecordState &rec = *r.rec;
    if (rec.physical >= kPhysicalMost || rec.length + r.length + 1u > kRecordRoom + kPhysicalMost) {
        char detail[MESSAGE_BUFFER_SIZE];
        TextFormat(detail, sizeof detail,
                   "%s line %lu: the record that begins there has more than %lu lines or %lu bytes",
                   ImportPath(r), (unsigned long)rec.line, (unsigned long)kPhysicalMost,
                   (unsigned long)TABULAR_RECORD_MAX);
        HostStatusSetDetail(ERR_LINE_TOO_LONG, detail);
        return ERR_LINE_TOO_LONG;
    }
    PhysicalLine &line = rec.lines[rec.physical];
    line.start = (uint16_t)rec.length;
    line.length = r.length;
    line.recordLine = 0;
    if (recordLine) {
        line.recordLine = ++rec.recordLines;
        if (rec.recordLines <= kRecordLinesMost) rec.physicalOf[rec.recordLines] = (uint16_t)rec.physical;
    }
    MemCopy(r.work, rec.text + rec.length, r.length);
    rec.text[rec.length + r.length] = 0;
    rec.length += r.length + 1u;
    rec.flags = (uint16_t)(rec.flags | r.lineFlags);
    ++rec.physical;
    return 0;
}

/* A data line of a layout with records of several lines: it goes on
 * with the record gathered so far (LINESPERRECORD: until it has its
 * lines; CONTINUATION: while the line passes the test) or begins one. */
Status TakeRecordLine(RunState &r) {
    RecordState &rec = *r.rec;
    const ColumnLayout &layout = r.m->layout;
    ExpandLine(r);
    bool continues =
        rec.physical != 0 &&
        (layout.linesPerRecord != 0 ? rec.recordLines < layout.linesPerRecord
                                    : MatchesTest(r, layout.continuationPosition, layout.continuationText,
                                                  layout.continuationTextLength));
    if (!continues) {
        if (Status status = EndPendingRecord(r)) return status;
        rec.line = r.recordLine;
        rec.page = r.recordPage;
        rec.pageLine = r.recordPageLine;
        rec.offset = r.recordOffset;
        rec.flags = 0;
    }
    if (Status status = AddRecordLine(r, true)) return status;
    if (layout.linesPerRecord != 0 && rec.recordLines == layout.linesPerRecord) return EndPendingRecord(r);
    return 0;
}

/* A blank line while a record is gathered: the empty rest of the line
 * end before it (the LF of a CR LF pair) goes with the record (*taken);
 * any other blank line ends it. */
Status BlankInRecord(RunState &r, bool endOfInput, bool *taken) {
    *taken = false;
    if (r.rec->physical == 0) return 0;
    if (!endOfInput && EndsLineBefore(r, r.endBefore, r.length)) {
        *taken = true;
        return AddRecordLine(r, false);
    }
    return EndPendingRecord(r);
}

/* Before a line of a layout with rules is handled: a record of several
 * lines ends at a page line or a new page, and a group that has waited
 * for its footer longer than GROUPFOOTERLIMIT lines is over. */
Status BeforeRuledLine(RunState &r, uint32_t pageFate, bool endOfInput) {
    if (r.holdFailure != 0) return r.holdFailure;
    if (r.rec != nullptr && r.rec->physical != 0 && (pageFate != 0 || r.page != r.rec->page))
        if (Status status = EndPendingRecord(r)) return status;
    HoldState *h = r.hold;
    if (h == nullptr || h->documents == 0 || endOfInput) return 0;
    if (++h->lines <= r.m->layout.footerLimit || (pageFate == 0 && IsFooterLine(r))) return 0;
    return FooterMissing(r, false);
}

/* The working line is the line buffer again, for the next line. */
void EndRecord(RunState &r) {
    r.work = r.lineWork;
    r.inRecord = false;
    r.continuations = 0;
}

/* Decides the fate of the line just read and counted (and of the lines a
 * record of it goes on with); 0, or the status that stops the run. */
Status HandleLine(RunState &r, bool cut, uint32_t bytes, uint32_t endOfInput) {
    /* The empty line that reports the end is no line of the file: it
     * is counted as the run always counts it, but not traced. */
    bool traced = r.trace != nullptr && !endOfInput;
    uint32_t pageFate = CountPageLine(r);
    r.recordLine = r.lineNumber;
    r.recordPage = r.page;
    r.recordPageLine = r.tracePageLine;
    Status status = 0;
    if (r.rules && (status = BeforeRuledLine(r, pageFate, endOfInput)) != 0) {
        TraceLine(r, TABULAR_LINE_STOPPED, status, 0);
        return status;
    }
    if (r.contextCount != 0 && r.page != r.contextPage) BeginContextPage(r);
    bool heading = false;
    if (pageFate != 0) {
        if (pageFate == TABULAR_LINE_PAGE_HEADER && r.hasPageHeader && !endOfInput) {
            status = TakePageHeader(r);
            if (status != 0) {
                TraceLine(r, TABULAR_LINE_STOPPED, status, 0);
                return status;
            }
        }
        if (traced) TraceLine(r, pageFate, 0, 0);
    } else if (IsBlankLine(r)) {
        bool taken = false;
        if (r.rec != nullptr && (status = BlankInRecord(r, endOfInput != 0, &taken)) != 0) {
            TraceLine(r, TABULAR_LINE_STOPPED, status, 0);
            return status;
        }
        if (traced && !taken) TraceLine(r, TABULAR_LINE_BLANK, 0, 0);
    } else if (cut && r.m->longLinePolicy != TABULAR_LONG_LINES_TRUNCATE) {
        /* By default a cut line stops the run: its fields would be
         * cut from part of it. The documents before it stay. */
        status = LineTooLong(r, r.lineNumber, bytes);
        TraceLine(r, TABULAR_LINE_STOPPED, status, 0);
        return status;
    } else if (r.hasHeadings && (status = TakeGroupHeadings(r, &heading)) != 0) {
        TraceLine(r, TABULAR_LINE_STOPPED, status, 0);
        return status;
    } else if (heading) {
        if (traced) TraceLine(r, TABULAR_LINE_GROUP_HEADING, 0, 0);
    } else if (r.hold != nullptr && IsFooterLine(r)) {
        status = TakeFooter(r);
        TraceLine(r, status != 0 ? TABULAR_LINE_STOPPED : TABULAR_LINE_GROUP_FOOTER, status, 0);
    } else {
        status = r.rec != nullptr ? TakeRecordLine(r) : ImportLine(r);
        if (status != 0) TraceLine(r, TABULAR_LINE_STOPPED, status, 0);
    }
    return status;
}

Status ReadLines(RunState &r) {
    for (;;) {
        /* No need to clear the working line: the reader and the
         * translation end every line they deliver with a zero byte, and
         * nothing reads past it. */
        EndRecord(r);
        r.lineFlags = 0;
        r.recordLine = r.lineNumber + 1;
        uint32_t endOfInput = 0, bytes = 0;
        bool cut = false;
        uint64_t offset = (uint64_t)r.reader.totalSize - r.reader.available - r.reader.remaining;
        r.endBefore = r.lastLineEnd;
        r.counter.line = nullptr;
        Status status = ReadWorkingLine(r, &endOfInput, &cut, &bytes);
        if (status != 0) return status;
        ++r.lineNumber;
        r.recordOffset = offset;
        r.spanCount = 0;
        r.lineCharsKnown = false;
        r.expanded = false;
        status = HandleLine(r, cut, bytes, endOfInput);
        TraceContinuations(r);
        if (status == 0 && r.rules) status = r.holdFailure;
        if (status != 0) return status;
        /* A group still waiting for its footer at the end of the file. */
        if (endOfInput && r.hold != nullptr && r.hold->documents != 0) return FooterMissing(r, true);
        if (endOfInput) return 0;
    }
}

void CleanUp(RunState &r) {
    /* A document that a failure left open is closed unsaved. */
    if (r.document != 0) DocClose(r.document);
    r.document = 0;
    if (r.progressBegun) UIXProgressEnd(r.job->progress);
    if (r.m->releaseLayout == 1) ReleaseColumnLayout(&r.m->layout, &r.job->formula);
    if (r.table != nullptr) CharsetReleaseTable(r.table);
    if (r.spans != nullptr) MemFreeBlock(r.spans);
    if (r.record != nullptr) MemFreeBlock(r.record);
    if (r.context != nullptr) MemFreeBlock(r.context);
    if (r.rec != nullptr) MemFreeBlock(r.rec);
    if (r.hold != nullptr) {
        if (r.hold->block != 0) MemFreeHandle(r.hold->block);
        MemFreeBlock(r.hold);
    }
    if (r.workHandle != 0) {
        if (r.work != nullptr) MemUnlock(r.workHandle);
        MemFreeHandle(r.workHandle);
    }
}

} // namespace

Status RunImport(ModuleState *state) {
    RunState r{};
    r.m = state;
    r.job = &state->job;
    Status status = SetUp(r);
    if (status == 0) status = ReadLines(r);
    /* A run that stops while a group waits passes the group's lines, its
     * documents unsaved. */
    if (r.hold != nullptr && r.hold->documents != 0) PassHeldLines(r, false, 0, 0);
    CleanUp(r);
    return status;
}
