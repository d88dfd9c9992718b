/*
 * format_loader.cpp - loading a column format file into a column layout
 * and selection formula, and making them the module's.
 *
 * LoadColumnFormatFile reads the file line by line, sorts each line into
 * comment, blank, formula or definition line, splits the name part off a
 * definition line, has ParseColumnFormatLine read the keywords, then
 * decides the column's kind, completes and checks its positions and
 * appends it to the result's layout. A failed load leaves the result
 * without layout, holds no block, and says in its diagnostics on which
 * line it stopped. InstallFormatLoad makes the result the
 * module's layout, as the settings dialog needs it.
 */
#include "engine/field_values.h"
#include "engine/line_reader.h"
#include "entry/module_state.h"
#include "layout/format_file.h"
#include "resources/message_ids.h"

namespace {

const char kSourceName[] = "itabcft1";

/* The reader's movable block: the record and one spare word after it. */
struct ReaderBlock {
    LineReader reader;
    uint32_t spare;
};

/* Tells which file line each delivered line belongs to. A CR LF pair ends
 * one line (the reader delivers an empty line between CR and LF), and the
 * pieces of a line cut at 1534 bytes keep their line's number. */
struct LineCounter {
    uint32_t fileSize;
    uint32_t next; /* number of the line the next text belongs to */
    bool afterCR;  /* the last line delivered was ended by CR */
    bool sawCRLF;  /* the file has shown a CR LF pair */
    uint32_t offsetBefore;
    /* The last bytes the reader held before the read, for a line end that
     * the reader has moved out of its chunk since. */
    uint32_t tailOffset;
    uint32_t tailLength;
    uint8_t tail[8];
};

struct LoadState {
    FormatLoadResult *result;
    LineReader *reader;
    char line[LINE_BUFFER_SIZE];
    uint16_t lineLength;
    uint32_t endOfInput;
    uint32_t lineNumber; /* of the line being handled */
    uint32_t seen;
    ColumnDef def; /* the definition under construction */
    MemHandle formulaText;
    uint16_t formulaTextLength;
    MemHandle compiledFormula;
    ColumnDef *last;
    const char *faultAt; /* within line, or null */
    LineCounter counter;
    /* The page header column with the highest header line, checked
     * against the file's HEADERLINE once the whole file is read. */
    uint16_t highestHeaderLine;
    uint32_t highestHeaderFileLine;
    char highestHeaderText[FORMAT_DIAG_TEXT_SIZE];
    /* The file's QUOTE (KW_FILE_QUOTE), and whether any field is quoted. */
    uint8_t fileQuoteLength;
    char fileQuote[COLUMN_QUOTE_ROOM];
    bool quoted;
    /* Reports as printed: the record type the lines below belong to (0:
     * none yet), the last one, and the field with the highest record
     * line, checked once the whole file is read. */
    uint16_t currentType;
    RecordType *lastType;
    uint16_t highestRecordLine;
    uint32_t highestRecordFileLine;
    char highestRecordText[FORMAT_DIAG_TEXT_SIZE];
};

bool BlockOpen(uint32_t seen) { return (seen & KW_FORMULASTART) != 0 && (seen & KW_FORMULAEND) == 0; }

void StepOne(const char **p, CharsetHandle cs) {
    if (CharAdvance(p, 1, cs) == 0) ++*p;
}

/* ---- Line numbers ---------------------------------------------------- */

uint32_t ReaderOffset(const LineCounter &c, const LineReader *r) {
    return c.fileSize - r->remaining - r->available;
}

void NoteBeforeRead(LineCounter &c, const LineReader *r) {
    c.offsetBefore = ReaderOffset(c, r);
    uint32_t n = r->available < sizeof c.tail ? r->available : sizeof c.tail;
    c.tailLength = n;
    c.tailOffset = c.offsetBefore + r->available - n;
    for (uint32_t i = 0; i < n; i++) c.tail[i] = r->cursor[r->available - n + i];
}

/* The byte at file offset, when the reader still holds it; -1 otherwise. */
int ByteAt(const LineCounter &c, const LineReader *r, uint32_t offset) {
    const uint8_t *chunk = r->chunk;
    if (r->cursor >= chunk && r->cursor <= chunk + READER_CHUNK_SIZE) {
        uint32_t consumed = (uint32_t)(r->cursor - chunk);
        uint32_t after = ReaderOffset(c, r);
        if (after >= consumed) {
            uint32_t chunkStart = after - consumed;
            if (offset >= chunkStart && offset - chunkStart < consumed + r->available &&
                offset - chunkStart < READER_CHUNK_SIZE)
                return chunk[offset - chunkStart];
        }
    }
    if (offset >= c.tailOffset && offset - c.tailOffset < c.tailLength) return c.tail[offset - c.tailOffset];
    return -1;
}

/* Numbers the line just delivered; false for the empty line between the
 * CR and the LF of a pair, which belongs to no line of its own. */
bool NumberLine(LoadState &st) {
    LineCounter &c = st.counter;
    const LineReader *r = st.reader;
    uint32_t consumed = ReaderOffset(c, r) - c.offsetBefore;
    int end = -1; /* the byte that ended the line, -1: none */
    if (consumed > st.lineLength) {
        int b = ByteAt(c, r, c.offsetBefore + st.lineLength);
        if (b < 0) /* no longer held: assume the file's usual line end */
            end = !c.sawCRLF ? 0x0A : (c.afterCR && st.lineLength == 0) ? 0x0A : 0x0D;
        else if (b == 0x0A || b == 0x0D || b == 0x1A)
            end = b;
        /* otherwise the bytes of a character cut short by the end of
         * the file were dropped: no line end */
    }
    if (c.afterCR && st.lineLength == 0 && end == 0x0A) {
        c.afterCR = false;
        c.sawCRLF = true;
        return false;
    }
    st.lineNumber = c.next;
    if (end >= 0) c.next++;
    c.afterCR = end == 0x0D;
    return true;
}

/* ---- Diagnostics ------------------------------------------------------ */

uint32_t CharacterColumn(const char *line, const char *at, CharsetHandle cs) {
    uint32_t column = 1;
    const char *p = line;
    while (p < at && *p != '\0') {
        StepOne(&p, cs);
        column++;
    }
    return column;
}

/* Copies as many whole characters of line as out (of the diagnostics'
 * size) holds. */
void CopyDiagnosticText(char *out, const char *line, CharsetHandle cs) {
    TextCopyN(out, line, TextPrefixWithin(line, TextLength(line), FORMAT_DIAG_TEXT_SIZE - 1, cs));
}

void RecordStop(const LoadState &st) {
    FormatLoadDiagnostics &d = st.result->diagnostics;
    d.lineNumber = st.lineNumber;
    d.column = st.faultAt ? CharacterColumn(st.line, st.faultAt, st.result->charset) : 0;
    CopyDiagnosticText(d.lineText, st.line, st.result->charset);
}

/* ---- Definitions ------------------------------------------------------ */

/* Frees the name and delimiter of a definition that was not handed over
 * to the layout. */
void DropPending(ColumnDef &def) {
    if (def.name) MemFreeBlock(def.name);
    if (def.delimiter) MemFreeBlock(def.delimiter);
    if (def.headingText) MemFreeBlock(def.headingText);
    if (def.writtenName) MemFreeBlock(def.writtenName);
    def.name = nullptr;
    def.delimiter = nullptr;
    def.headingText = nullptr;
    def.writtenName = nullptr;
}

/* Finds the first character that is neither blank nor control; null when
 * the line holds nothing else. */
const char *FirstVisible(const char *line, CharsetHandle cs) {
    const char *p = line;
    while (*p != '\0') {
        if (CharIsNonBlank(p, cs) && CharIsNonControl(p, cs)) return p;
        StepOne(&p, cs);
    }
    return nullptr;
}

/* The name runs from its start up to the colon or the first blank. */
uint16_t NameLength(const char *nameStart, const char *colon, CharsetHandle cs) {
    const char *p = nameStart;
    while (p < colon && *p != '\0' && CharIsNonBlank(p, cs)) StepOne(&p, cs);
    if (p > colon) p = colon;
    return (uint16_t)(p - nameStart);
}

/* Bytes from nameStart to the end of the last visible character before
 * the colon: more than the name's length when the name ended at a blank
 * that more text follows. */
uint16_t WrittenNameLength(const char *nameStart, uint16_t nameLength, const char *colon, CharsetHandle cs) {
    const char *p = nameStart + nameLength;
    const char *end = p;
    while (p < colon && *p != '\0') {
        bool visible = CharIsNonBlank(p, cs) != 0;
        StepOne(&p, cs);
        if (visible && p <= colon) end = p;
    }
    return (uint16_t)(end - nameStart);
}

/* Keeps the text before the colon of a name that ended at a blank, so
 * that a host can show what the line wrote beside what was read. */
Status KeepWrittenName(LoadState &st, const char *nameStart, const char *colon) {
    uint16_t length = WrittenNameLength(nameStart, st.def.nameLength, colon, st.result->charset);
    if (length <= st.def.nameLength) return NOERROR;
    void *block = nullptr;
    if (Status s = MemAllocBlock(length + 1u, &block, kSourceName, __LINE__)) return s;
    st.def.writtenName = (char *)block;
    TextCopyN(st.def.writtenName, nameStart, length);
    st.def.writtenNameLength = length;
    return NOERROR;
}

/* Sets up the definition under construction for a line whose first
 * visible character is at nameStart; *keywords is where the parser
 * starts. */
Status BeginDefinition(LoadState &st, const char *nameStart, const char **keywords) {
    uint16_t nameLength = 0;
    bool skip = false;
    const char *colon = nullptr;
    if (!BlockOpen(st.seen)) {
        colon = TextFindChar(nameStart, ':');
        if (colon) {
            skip = *nameStart == '(';
            nameLength = NameLength(nameStart, colon, st.result->charset);
        }
    }
    MemFill(&st.def, sizeof st.def, 0);
    st.def.nameLength = nameLength;
    *keywords = st.line;
    if (nameLength != 0) {
        void *block = nullptr;
        if (Status s = MemAllocBlock(nameLength + 1u, &block, kSourceName, __LINE__)) return s;
        st.def.name = (char *)block;
        TextCopyN(st.def.name, nameStart, nameLength);
        *keywords = colon + 1;
        if (Status s = KeepWrittenName(st, nameStart, colon)) return s;
    }
    if (skip) st.def.flags |= COLUMN_SKIP;
    st.seen &= ~(uint32_t)KW_LINE_MASK;
    return NOERROR;
}

/* Completes and checks the positions, whether or not the line defines a
 * column. */
Status CheckPositions(LoadState &st) {
    ColumnDef &d = st.def;
    bool start = st.seen & KW_START, end = st.seen & KW_END, width = st.seen & KW_WIDTH;
    if (start && end) {
        if (d.start > d.end) return FORMAT_INVALID_POSITION;
        d.width = (uint16_t)(d.end - d.start + 1);
    } else if (start) {
        if (!width) return FORMAT_INVALID_POSITION;
        d.end = (uint16_t)(d.start + d.width - 1);
    } else if (end) {
        return FORMAT_INVALID_POSITION;
    }
    return NOERROR;
}

Status AppendDefinition(LoadState &st) {
    ColumnLayout &layout = st.result->layout;
    if (layout.count == 0xFFFF) return ERR_TOO_MANY_COLUMNS;
    void *block = nullptr;
    if (Status s = MemAllocBlock(sizeof(ColumnDef), &block, kSourceName, __LINE__)) return s;
    ColumnDef *def = (ColumnDef *)block;
    MemCopy(&st.def, def, sizeof(ColumnDef));
    def->next = nullptr;
    def->prev = nullptr;
    AppendColumnDef(&layout.head, &st.last, &layout.count, def);
    st.def.name = nullptr; /* handed over to the layout */
    st.def.delimiter = nullptr;
    st.def.headingText = nullptr;
    st.def.writtenName = nullptr;
    return NOERROR;
}

/* The context keywords need a column to apply to; GROUPBYPAGE belongs to
 * a group heading. A page header column's line is remembered when it is
 * the highest so far, for the check against HEADERLINE at the end. */
Status CheckContext(LoadState &st, uint16_t kind) {
    uint32_t context =
        st.seen & (uint32_t)(KW_PAGEHEADER | KW_GROUPHEADING | KW_GROUPBYPAGE | KW_GROUPFOOTER);
    if (context == 0) return NOERROR;
    /* Context and footer fields belong to every record type. */
    if (st.currentType != 0) return FORMAT_CONFLICTING_KEYWORD;
    if ((context & KW_GROUPBYPAGE) && !(context & KW_GROUPHEADING)) return FORMAT_CONFLICTING_KEYWORD;
    if (kind == 0) return FORMAT_INVALID_POSITION;
    if ((context & KW_PAGEHEADER) && st.def.headerLine > st.highestHeaderLine) {
        st.highestHeaderLine = st.def.headerLine;
        st.highestHeaderFileLine = st.lineNumber;
        CopyDiagnosticText(st.highestHeaderText, st.line, st.result->charset);
    }
    return NOERROR;
}

/* A page header field must name one of the header lines the file itself
 * sets with HEADERLINE, so that it means the same whatever the dialog's
 * numbers are. */
Status CheckHeaderLines(LoadState &st) {
    if (st.highestHeaderLine == 0) return NOERROR;
    uint16_t headerLines = (st.seen & KW_HEADERLINE) ? st.result->page.headerLines : 0;
    if (st.highestHeaderLine <= headerLines) return NOERROR;
    FormatLoadDiagnostics &d = st.result->diagnostics;
    d.lineNumber = st.highestHeaderFileLine;
    d.column = 0;
    TextCopy(d.lineText, st.highestHeaderText);
    return FORMAT_PAGE_HEADER_LINE;
}

/* ---- Quoted fields ---------------------------------------------------- */

/* A column the file's QUOTE applies to: a delimited column of the data
 * line whose own line gave no QUOTE. */
bool TakesFileQuote(const ColumnDef &def) {
    return def.kind == COLUMN_UNTIL && def.source == COLUMN_FROM_LINE && !def.quoteGiven;
}

/* A quote that begins the column's delimiter could never be told from it. */
bool QuoteFits(const ColumnDef &def, const char *quote, uint8_t quoteLength) {
    if (quoteLength == 0 || def.delimiter == nullptr || def.delimiterLength < quoteLength) return true;
    return TextCompareN(def.delimiter, quote, quoteLength, 0) == 0;
}

void SetQuote(ColumnDef &def, const char *quote, uint8_t quoteLength) {
    MemCopy(quote, def.quote, quoteLength);
    def.quote[quoteLength] = '\0';
    def.quoteLength = quoteLength;
}

/* QUOTE on a line without a column is the file's: every delimited column
 * of the data line without a QUOTE of its own takes it, those above the
 * line as well as those below. */
Status TakeFileQuote(LoadState &st) {
    if (st.seen & KW_FILE_QUOTE) return FORMAT_DUPLICATE_KEYWORD;
    st.seen |= KW_FILE_QUOTE;
    st.fileQuoteLength = st.def.quoteLength;
    MemCopy(st.def.quote, st.fileQuote, COLUMN_QUOTE_ROOM);
    if (st.fileQuoteLength == 0) return NOERROR;
    /* Quotes are for delimited layouts: positions would count them. */
    if (st.result->expandTabs) return FORMAT_CONFLICTING_KEYWORD;
    st.quoted = true;
    for (ColumnDef *def = st.result->layout.head; def != nullptr; def = def->next) {
        if (!TakesFileQuote(*def)) continue;
        if (!QuoteFits(*def, st.fileQuote, st.fileQuoteLength)) return FORMAT_CONFLICTING_KEYWORD;
        SetQuote(*def, st.fileQuote, st.fileQuoteLength);
    }
    return NOERROR;
}

/* The quote of the column the line defines: its own, or the file's. A
 * QUOTE of its own needs a delimited column of the data line. */
Status CheckQuote(LoadState &st, uint16_t kind) {
    ColumnDef &def = st.def;
    if (kind != COLUMN_UNTIL) {
        if (def.quoteGiven) return FORMAT_CONFLICTING_KEYWORD;
        return kind != 0 && st.quoted ? FORMAT_CONFLICTING_KEYWORD : NOERROR;
    }
    if (def.quoteGiven && def.source != COLUMN_FROM_LINE) return FORMAT_CONFLICTING_KEYWORD;
    if (TakesFileQuote(def)) SetQuote(def, st.fileQuote, st.fileQuoteLength);
    if (!QuoteFits(def, def.quote, def.quoteLength)) return FORMAT_CONFLICTING_KEYWORD;
    if (def.quoteLength != 0) st.quoted = true;
    return NOERROR;
}

/* ---- Reports as printed ----------------------------------------------- */

/* A RECORDWHEN line begins a record type: the fields below it belong to
 * it, up to the next one. It defines no column. */
Status BeginRecordType(LoadState &st) {
    ColumnLayout &layout = st.result->layout;
    if (layout.typeCount == 0xFFFF) return ERR_TOO_MANY_COLUMNS;
    void *block = nullptr;
    if (Status s = MemAllocBlock(sizeof(RecordType), &block, kSourceName, __LINE__)) return s;
    RecordType *type = (RecordType *)block;
    MemFill(type, sizeof *type, 0);
    type->position = st.def.headingPosition;
    type->textLength = st.def.headingTextLength;
    type->text = st.def.headingText;
    st.def.headingText = nullptr;
    type->formName = st.result->formName;
    type->formNameLength = st.result->formNameLength;
    st.result->formName = nullptr;
    type->formula = st.result->typeFormula;
    st.result->typeFormula = 0;
    type->formatLine = st.lineNumber;
    if (st.lastType != nullptr)
        st.lastType->next = type;
    else
        layout.types = type;
    st.lastType = type;
    st.currentType = ++layout.typeCount;
    return NOERROR;
}

/* The record keywords of one line, once the line's column is known. */
Status CheckRecordKeywords(LoadState &st, uint16_t kind) {
    uint32_t seen = st.seen;
    if ((seen & KW_LINESPERRECORD) && (seen & KW_CONTINUATION)) return FORMAT_CONFLICTING_KEYWORD;
    /* The lines of a record are cut one by one: a quote cannot join them. */
    if ((seen & (KW_LINESPERRECORD | KW_CONTINUATION)) && (st.quoted || (seen & KW_QUOTE)))
        return FORMAT_CONFLICTING_KEYWORD;
    if ((seen & KW_FORMNAME) && !(seen & KW_RECORDWHEN)) return FORMAT_CONFLICTING_KEYWORD;
    if (seen & KW_RECORDWHEN) return kind != 0 ? FORMAT_CONFLICTING_KEYWORD : BeginRecordType(st);
    if (kind != 0) st.def.recordType = st.currentType;
    /* One footer: its fields share one test. */
    if (kind != 0 && st.def.source == COLUMN_FROM_GROUP_FOOTER)
        for (const ColumnDef *def = st.result->layout.head; def != nullptr; def = def->next)
            if (def->source == COLUMN_FROM_GROUP_FOOTER) {
                bool same =
                    def->headingPosition == st.def.headingPosition &&
                    def->headingTextLength == st.def.headingTextLength &&
                    TextCompareN(def->headingText, st.def.headingText, def->headingTextLength, 0) != 0;
                if (!same) return FORMAT_CONFLICTING_KEYWORD;
                break;
            }
    if (!(seen & KW_RECORDLINE)) return NOERROR;
    if (kind == 0) return FORMAT_INVALID_POSITION;
    /* Context fields are cut from their own lines. */
    if (st.def.source != COLUMN_FROM_LINE) return FORMAT_CONFLICTING_KEYWORD;
    if (st.def.recordLine > st.highestRecordLine) {
        st.highestRecordLine = st.def.recordLine;
        st.highestRecordFileLine = st.lineNumber;
        CopyDiagnosticText(st.highestRecordText, st.line, st.result->charset);
    }
    return NOERROR;
}

/* A field's record line must be one a record has: within LINESPERRECORD,
 * or any with CONTINUATION; without either a record is one line. */
Status CheckRecordLines(LoadState &st) {
    ColumnLayout &layout = st.result->layout;
    if (layout.footerLimit == 0) layout.footerLimit = LAYOUT_FOOTER_LIMIT;
    bool several = layout.linesPerRecord != 0 || layout.continuationText != nullptr;
    if (several) {
        layout.recordLines = st.highestRecordLine > 1 ? st.highestRecordLine : 1;
        for (ColumnDef *def = layout.head; def != nullptr; def = def->next)
            if (def->recordLine == 0 && def->source == COLUMN_FROM_LINE) def->recordLine = 1;
    }
    uint16_t most = layout.linesPerRecord != 0 ? layout.linesPerRecord : several ? 255 : 1;
    if (st.highestRecordLine <= most) return NOERROR;
    FormatLoadDiagnostics &d = st.result->diagnostics;
    d.lineNumber = st.highestRecordFileLine;
    d.column = 0;
    TextCopy(d.lineText, st.highestRecordText);
    return FORMAT_RECORD_LINE;
}

/* Handles one definition or formula line. */
Status HandleLine(LoadState &st, const char *nameStart) {
    const char *keywords = nullptr;
    if (Status s = BeginDefinition(st, nameStart, &keywords)) return s;
    Status s = ParseColumnFormatLine(keywords, &st.seen, &st.def, &st.formulaText, &st.formulaTextLength,
                                     &st.compiledFormula, st.result);
    if (s != NOERROR) {
        st.faultAt = st.result->faultPosition;
        return s;
    }
    if (st.compiledFormula != 0) st.result->formula = st.compiledFormula;

    uint16_t kind = 0;
    if (st.seen & KW_UNTIL) {
        kind = COLUMN_UNTIL;
    } else if (st.seen & (KW_START | KW_WIDTH)) {
        kind = (st.seen & KW_START) ? COLUMN_RANGE : COLUMN_WIDTH;
        st.result->expandTabs = true;
    }
    st.def.kind = kind;
    if (!(st.seen & KW_TYPE)) st.def.dataType = DT_AUTO;
    if (Status p = CheckPositions(st)) return p;
    if (Status c = CheckContext(st, kind)) return c;
    if (Status c = CheckRecordKeywords(st, kind)) return c;
    if (kind == 0 && (st.seen & KW_QUOTE)) {
        if (Status q = TakeFileQuote(st)) return q;
    } else if (Status q = CheckQuote(st, kind)) {
        return q;
    }
    st.def.formatLine = st.lineNumber;
    if (kind != 0) return AppendDefinition(st);
    DropPending(st.def); /* a line without a column keeps no name */
    return NOERROR;
}

/* A byte order mark at the start of the file is not part of its first
 * line (it would end up in the first field's name). */
void DropByteOrderMark(LoadState &st) {
    const uint8_t *b = (const uint8_t *)st.line;
    if (st.lineLength < 3 || b[0] != 0xEF || b[1] != 0xBB || b[2] != 0xBF) return;
    MemCopy(st.line + 3, st.line, (uint32_t)(st.lineLength - 3 + 1));
    st.lineLength = (uint16_t)(st.lineLength - 3);
}

/* A zero byte would end the line's text early: a definition or formula
 * would be read without what follows it. It is a fault of the line. */
Status CheckZeroBytes(LoadState &st) {
    for (uint16_t i = 0; i < st.lineLength; i++) {
        if (st.line[i] != 0) continue;
        st.faultAt = st.line + i;
        return ERR_ZERO_BYTE;
    }
    return NOERROR;
}

/* Reads and handles lines until the end of the file or a failure. */
Status ReadLines(LoadState &st) {
    for (;;) {
        NoteBeforeRead(st.counter, st.reader);
        st.lineNumber = st.counter.next;
        bool fileStart = ReaderOffset(st.counter, st.reader) == 0;
        Status s = ReadLine(st.reader, st.line, &st.lineLength, &st.endOfInput, st.result->charset);
        if (s != NOERROR) return s;
        if (fileStart) DropByteOrderMark(st);
        if (st.endOfInput) {
            st.lineNumber = 0;
            return NOERROR;
        }
        if (!NumberLine(st)) continue;
        if (st.line[0] == ';') continue;
        if (Status z = CheckZeroBytes(st)) return z;
        const char *nameStart = FirstVisible(st.line, st.result->charset);
        if (nameStart == nullptr) continue;
        if (Status h = HandleLine(st, nameStart)) return h;
    }
}

ProgressHandle OpenProgress(ModuleHandle messageModule) {
    char text[MESSAGE_BUFFER_SIZE];
    text[0] = '\0';
    ProgressHandle progress = UIXProgressBegin(0);
    UIXProgressSetBarRange(progress, 100);
    uint16_t n = ResLoadString(messageModule, MSG_SCANNING, text, MESSAGE_LOAD_SIZE);
    if (n != 0) UIXProgressSetText(progress, text, nullptr);
    return progress;
}

/* Frees the layout and formula a load built. */
void ReleaseLoaded(FormatLoadResult *result) {
    if (result->formula != 0) MemFreeHandle(result->formula);
    result->formula = 0;
    FreeColumnDefList(result->layout.head);
    FreeLayoutRules(&result->layout);
    result->layout.head = nullptr;
    result->layout.count = 0;
    result->expandTabs = false;
}

} // namespace

Status LoadColumnFormatFile(FileHandle file, uint16_t mode, ModuleHandle messageModule,
                            ProgressHandle *progress, FormatLoadResult *result) {
    result->begun = false;
    result->layout = ColumnLayout{};
    result->formula = 0;
    result->expandTabs = false;
    result->pageKeywords = 0;
    result->diagnostics.lineNumber = 0;
    result->diagnostics.column = 0;
    result->diagnostics.lineText[0] = '\0';
    result->formulaText = 0;
    result->formulaTextLength = 0;
    result->formName = nullptr;
    result->formNameLength = 0;
    result->typeFormula = 0;
    if (mode != 1) return ERR_BAD_ARGUMENT;

    MemHandle readerHandle = 0;
    if (Status s = MemAllocHandle(FORMAT_READER_TAG, sizeof(ReaderBlock), &readerHandle)) return s;
    ReaderBlock *block = (ReaderBlock *)MemLock(readerHandle);
    if (block == nullptr) {
        MemFreeHandle(readerHandle);
        return ERR_BAD_HANDLE;
    }
    result->begun = true;

    LoadState st;
    MemFill(&st, sizeof st, 0);
    st.result = result;
    st.reader = &block->reader;
    MemFill(block, sizeof *block, 0);
    block->reader.file = file;
    block->reader.cursor = block->reader.chunk;

    Status status = FileGetSize(file, &block->reader.remaining);
    st.counter.fileSize = block->reader.remaining;
    st.counter.next = 1;
    result->charset = CharsetGetNative();
    bool progressOpen = false;
    if (status == NOERROR) {
        *progress = OpenProgress(messageModule);
        block->reader.progress = *progress; /* totalSize 0: never moved */
        progressOpen = true;
        status = ReadLines(st);
    }
    if (progressOpen) {
        UIXProgressEnd(*progress);
        *progress = 0;
    }

    bool stoppedOnLine = status != NOERROR && st.lineNumber != 0;
    if (BlockOpen(st.seen) && status != ERR_FORMULA_TOO_LONG && status != ERR_ZERO_BYTE)
        status = FORMAT_FORMULA_NOT_ENDED;
    else if (status == NOERROR && result->layout.count == 0)
        status = FORMAT_UNDEFINED;
    if (stoppedOnLine) RecordStop(st);
    if (status == NOERROR) status = CheckHeaderLines(st);
    if (status == NOERROR) status = CheckRecordLines(st);
    result->pageKeywords = st.seen & (uint32_t)(KW_HEADERLINE | KW_FOOTERLINE | KW_LINESPERPAGE);

    DropPending(st.def);
    if (result->formName != nullptr) MemFreeBlock(result->formName);
    result->formName = nullptr;
    if (result->typeFormula != 0) MemFreeHandle(result->typeFormula);
    result->typeFormula = 0;
    if (status != NOERROR) ReleaseLoaded(result);
    MemUnlock(readerHandle);
    MemFreeHandle(readerHandle);
    if (st.formulaText != 0) MemFreeHandle(st.formulaText);
    return status;
}

void InstallFormatLoad(FormatLoadResult *result, Status status, ModuleState *state) {
    if (!result->begun) return;
    ImportJob &job = state->job;
    /* The load refreshed the native character set for the module. */
    state->nativeCharset = result->charset;
    /* What an earlier load or import left is released, not just
     * forgotten, and tab expansion is decided afresh by this file's
     * columns. */
    ReleaseColumnLayout(&state->layout, &job.formula);
    job.flags &= ~(uint32_t)SF_EXPANDTABS;
    if (result->pageKeywords & KW_HEADERLINE) job.headerLines = result->page.headerLines;
    if (result->pageKeywords & KW_FOOTERLINE) job.footerLines = result->page.footerLines;
    if (result->pageKeywords & KW_LINESPERPAGE) job.linesPerPage = result->page.linesPerPage;
    if (status != NOERROR) return;
    state->layout = result->layout;
    job.formula = result->formula;
    if (result->expandTabs) job.flags |= SF_EXPANDTABS;
    result->layout = ColumnLayout{};
    result->formula = 0;
}
