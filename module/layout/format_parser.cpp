/*
 * format_parser.cpp - the keyword parser of column format files.
 *
 * ParseColumnFormatLine reads the keyword part of one definition line
 * (or the whole of a formula line) from left to right: it recognises the
 * keywords wherever their text begins, checks them against what the line
 * and the file have already given (keywordsSeen), reads their operands
 * into the definition under construction or the load's page layout,
 * collects the formula block's text and compiles it at FORMULAEND.
 *
 * Every character test and step uses the load's character set, which
 * the loader fetches before the first line.
 */
#include "layout/format_file.h"

namespace {

const char kSourceName[] = "itabcft2";

enum Keyword {
    KEY_TYPE,
    KEY_START,
    KEY_END,
    KEY_WIDTH,
    KEY_UNTIL,
    KEY_FORMULASTART,
    KEY_FORMULAEND,
    KEY_HEADERLINE,
    KEY_FOOTERLINE,
    KEY_LINESPERPAGE,
    KEY_PAGEHEADER,
    KEY_GROUPHEADING,
    KEY_GROUPBYPAGE,
    KEY_QUOTE,
    KEY_LINESPERRECORD,
    KEY_CONTINUATION,
    KEY_RECORDLINE,
    KEY_GROUPFOOTERLIMIT,
    KEY_GROUPFOOTER,
    KEY_SAVEWITHOUTFOOTER,
    KEY_RECORDWHEN,
    KEY_FORMNAME,
    KEY_RANGE,
    KEY_WKSCOL,
    KEY_NONE
};

struct KeywordText {
    const char *text;
    uint16_t length; /* the trailing blank included, where there is one */
    /* A keyword without operand that is a keyword only when a blank or the
     * end of the text follows it. */
    bool bare;
};

/* In the order in which they are tried: the first match counts. The
 * context keywords (PAGEHEADER, GROUPHEADING, GROUPBYPAGE), QUOTE and the
 * keywords of reports as printed (LINESPERRECORD to FORMNAME) begin with
 * no other keyword's text and hold none at their start, so a file
 * without them reads as it always did. */
const KeywordText kKeywords[] = {
    {"TYPE ", 5, false},
    {"START ", 6, false},
    {"END ", 4, false},
    {"WIDTH ", 6, false},
    {"UNTIL ", 6, false},
    {"FORMULASTART", 12, false},
    {"FORMULAEND", 10, false},
    {"HEADERLINE ", 11, false},
    {"FOOTERLINE ", 11, false},
    {"LINESPERPAGE ", 13, false},
    {"PAGEHEADER ", 11, false},
    {"GROUPHEADING ", 13, false},
    {"GROUPBYPAGE", 11, true},
    {"QUOTE", 5, true},
    {"LINESPERRECORD ", 15, false},
    {"CONTINUATION ", 13, false},
    {"RECORDLINE ", 11, false},
    {"GROUPFOOTERLIMIT ", 17, false},
    {"GROUPFOOTER ", 12, false},
    {"SAVEWITHOUTFOOTER", 17, true},
    {"RECORDWHEN ", 11, false},
    {"FORMNAME ", 9, false},
    {"RANGE ", 6, false},
    {"WKSCOL ", 7, false},
};

/* The whole state of one line's scan. */
struct LineScan {
    const char *position;
    uint32_t *seen;
    ColumnDef *definition;
    MemHandle *formulaText;
    uint16_t *formulaTextLength;
    MemHandle *compiledFormula;
    FormatLoadResult *result;
};

bool BlockOpen(uint32_t seen) { return (seen & KW_FORMULASTART) != 0 && (seen & KW_FORMULAEND) == 0; }

bool IsBlank(const char *p, CharsetHandle charset) { return CharIsNonBlank(p, charset) == 0; }

/* Steps over one character (a host that reported no bytes still moves on
 * by one, so that no scan can stall). */
void StepOne(const char **p, CharsetHandle charset) {
    if (CharAdvance(p, 1, charset) == 0) ++*p;
}

/* True when the n bytes at p hold no terminator, so that comparing n
 * bytes never reads past the end of the text. */
bool HasBytes(const char *p, uint16_t n) {
    for (uint16_t i = 0; i < n; i++)
        if (p[i] == '\0') return false;
    return true;
}

Keyword MatchKeyword(const char *p) {
    for (int k = KEY_TYPE; k < KEY_NONE; k++) {
        const KeywordText &kw = kKeywords[k];
        if (!HasBytes(p, kw.length) || !TextCompareN(kw.text, p, kw.length, 1)) continue;
        if (kw.bare && p[kw.length] != ' ' && p[kw.length] != '\0') continue;
        return (Keyword)k;
    }
    return KEY_NONE;
}

/* Moves over the keyword's text, then over the blanks after it. */
void SkipKeyword(const char **p, Keyword k, CharsetHandle cs) {
    *p += kKeywords[k].length;
    while (**p != '\0' && IsBlank(*p, cs)) CharAdvance(p, 0xFFFF, cs);
}

/* Digits ended by a space character or the end of the text; anything else
 * (a sign, a tab, a letter, no digit at all) and any value above 65535 is
 * a bad number. The position is left at the character that ended it. */
Status ReadNumber(const char **p, uint16_t *value, CharsetHandle cs) {
    const char *digits = *p;
    const char *q = digits;
    uint32_t v = 0;
    while (*q != '\0' && *q != ' ') {
        uint8_t b = (uint8_t)*q;
        if (CharIsNonDigit(q, cs) || b < '0' || b > '9') return FORMAT_INVALID_POSITION;
        v = v * 10 + (uint32_t)(b - '0');
        if (v > 0xFFFF) return FORMAT_INVALID_POSITION;
        StepOne(&q, cs);
    }
    if (q == digits) return FORMAT_INVALID_POSITION;
    *value = TextToInteger(digits, 0xFFFF, 0);
    *p = q;
    return NOERROR;
}

Status ReadTypeLetter(const char **p, uint16_t *dataType, CharsetHandle cs) {
    switch (**p) {
        case 'T':
        case 't': *dataType = DT_TEXT; break;
        case 'N':
        case 'n': *dataType = DT_NUMBER; break;
        case 'D':
        case 'd': *dataType = DT_DATE; break;
        case 'A':
        case 'a': *dataType = DT_AUTO; break;
        default: return FORMAT_INVALID_DATATYPE;
    }
    StepOne(p, cs);
    return NOERROR;
}

/* The quote is the first character at *p, whatever it is; the text runs
 * up to the next occurrence of that same character (all its bytes, so a
 * multi-byte quote never ends inside another character). It is copied
 * into a new block; FORMAT_MISSING_DELIMITER when there is no closing
 * quote. */
Status ReadQuoted(const char **p, char **text, uint16_t *textLength, CharsetHandle cs) {
    const char *quote = *p;
    if (*quote == '\0') return FORMAT_MISSING_DELIMITER;
    const char *start = quote;
    StepOne(&start, cs);
    uint16_t quoteLength = (uint16_t)(start - quote);
    const char *q = start;
    while (*q != '\0') {
        const char *next = q;
        StepOne(&next, cs);
        uint16_t n = (uint16_t)(next - q);
        if (n == quoteLength && TextCompareN(q, quote, n, 0)) break;
        q = next;
    }
    if (*q == '\0') return FORMAT_MISSING_DELIMITER;

    uint16_t length = (uint16_t)(q - start);
    void *block = nullptr;
    if (Status s = MemAllocBlock(length + 1u, &block, kSourceName, __LINE__)) return s;
    char *copy = (char *)block;
    TextCopyN(copy, start, length);
    *text = copy;
    *textLength = length;
    *p = q + quoteLength;
    return NOERROR;
}

Status ReadDelimiter(const char **p, ColumnDef *definition, CharsetHandle cs) {
    return ReadQuoted(p, &definition->delimiter, &definition->delimiterLength, cs);
}

/* The formula text buffer is kept at a size that follows from the text's
 * length alone (10 bytes at first, then powers of two), so that a long
 * block grows it a few times rather than once per line. */
uint32_t FormulaCapacity(uint32_t length) {
    uint32_t capacity = 10;
    if (length <= capacity) return capacity;
    capacity = 16;
    while (capacity < length) capacity *= 2;
    return capacity;
}

Status AppendFormulaBytes(MemHandle text, uint16_t *textLength, const char *bytes, uint32_t count) {
    uint32_t oldLength = *textLength;
    uint32_t newLength = oldLength + count;
    if (newLength > FORMULA_TEXT_MAX) return ERR_FORMULA_TOO_LONG;
    if (FormulaCapacity(newLength) > FormulaCapacity(oldLength))
        if (Status s = MemReallocHandle(text, FormulaCapacity(newLength))) return s;
    char *base = (char *)MemLock(text);
    if (base == nullptr) return ERR_BAD_HANDLE;
    MemCopy(bytes, base + oldLength, count);
    MemUnlock(text);
    *textLength = (uint16_t)newLength;
    return NOERROR;
}

/* One FormulaCompile over the collected text. A failure gives the compile
 * error out-value (or the result itself when the compiler left none). */
Status CompileOnce(MemHandle text, uint16_t textLength, MemHandle *compiled, Status *compileError) {
    const char *base = (const char *)MemLock(text);
    if (base == nullptr) {
        *compileError = ERR_BAD_HANDLE;
        return ERR_BAD_HANDLE;
    }
    uint16_t compiledLength = 0, errorOffset = 0, errorLength = 0, errorLine = 0, reserved = 0;
    Status error = NOERROR;
    MemHandle result = 0;
    Status s = FormulaCompile(0, 0, base, textLength, &result, &compiledLength, &error, &errorOffset,
                              &errorLength, &errorLine, &reserved);
    MemUnlock(text);
    if (s != NOERROR) {
        if (result != 0) MemFreeHandle(result);
        *compileError = error != NOERROR ? error : s;
        return s;
    }
    *compiled = result;
    return NOERROR;
}

/* A formula whose compile says it has no value (1301) is retried once
 * with ";1" appended, which makes it select every document. */
Status CompileFormula(MemHandle text, uint16_t *textLength, MemHandle *compiled) {
    Status error = NOERROR;
    if (CompileOnce(text, *textLength, compiled, &error) == NOERROR) return NOERROR;
    if (error != FORMULA_RETRY_STATUS) return error;
    if (Status s = AppendFormulaBytes(text, textLength, ";1", 2)) return s;
    return CompileOnce(text, *textLength, compiled, &error);
}

Status HandleFormulaStart(LineScan &scan) {
    if (*scan.seen & KW_FORMULASTART) return FORMAT_DUPLICATE_KEYWORD;
    *scan.seen |= KW_FORMULASTART;
    return MemAllocHandle(FORMULA_TEXT_TAG, 10, scan.formulaText);
}

Status HandleFormulaEnd(LineScan &scan) {
    if (!(*scan.seen & KW_FORMULASTART)) return FORMAT_CONFLICTING_KEYWORD;
    if (*scan.seen & KW_FORMULAEND) return FORMAT_DUPLICATE_KEYWORD;
    *scan.seen |= KW_FORMULAEND;
    uint16_t written = *scan.formulaTextLength;
    Status s = CompileFormula(*scan.formulaText, scan.formulaTextLength, scan.compiledFormula);
    if (scan.result->keepFormulaText && scan.result->formulaText == 0) {
        /* Handed over as the file gives it: without a ";1" the compile
         * may have appended. */
        scan.result->formulaText = *scan.formulaText;
        scan.result->formulaTextLength = written;
    } else {
        MemFreeHandle(*scan.formulaText);
    }
    *scan.formulaText = 0;
    return s;
}

/* START, END and WIDTH: a number into one of the definition's fields. */
Status HandlePosition(LineScan &scan, Keyword k, uint32_t flag, uint16_t *field) {
    if (*scan.seen & flag) return FORMAT_DUPLICATE_KEYWORD;
    if (*scan.seen & KW_UNTIL) return FORMAT_CONFLICTING_KEYWORD;
    *scan.seen |= flag;
    SkipKeyword(&scan.position, k, scan.result->charset);
    return ReadNumber(&scan.position, field, scan.result->charset);
}

/* HEADERLINE, FOOTERLINE, LINESPERPAGE: once per file, into the load's
 * page layout. */
Status HandlePageLayout(LineScan &scan, Keyword k, uint32_t flag, uint16_t *field) {
    if (*scan.seen & flag) return FORMAT_DUPLICATE_KEYWORD;
    *scan.seen |= flag;
    SkipKeyword(&scan.position, k, scan.result->charset);
    return ReadNumber(&scan.position, field, scan.result->charset);
}

Status HandleType(LineScan &scan) {
    if (*scan.seen & KW_TYPE) return FORMAT_DUPLICATE_KEYWORD;
    SkipKeyword(&scan.position, KEY_TYPE, scan.result->charset);
    *scan.seen |= KW_TYPE;
    return ReadTypeLetter(&scan.position, &scan.definition->dataType, scan.result->charset);
}

Status HandleUntil(LineScan &scan) {
    if (*scan.seen & KW_UNTIL) return FORMAT_DUPLICATE_KEYWORD;
    if (*scan.seen & (KW_START | KW_END | KW_WIDTH)) return FORMAT_CONFLICTING_KEYWORD;
    *scan.seen |= KW_UNTIL;
    SkipKeyword(&scan.position, KEY_UNTIL, scan.result->charset);
    return ReadDelimiter(&scan.position, scan.definition, scan.result->charset);
}

/* PAGEHEADER n: the column is cut from header line n of each page. */
Status HandlePageHeader(LineScan &scan) {
    if (*scan.seen & KW_PAGEHEADER) return FORMAT_DUPLICATE_KEYWORD;
    if (*scan.seen & (KW_GROUPHEADING | KW_GROUPFOOTER | KW_RECORDWHEN)) return FORMAT_CONFLICTING_KEYWORD;
    *scan.seen |= KW_PAGEHEADER;
    SkipKeyword(&scan.position, KEY_PAGEHEADER, scan.result->charset);
    uint16_t line = 0;
    if (Status s = ReadNumber(&scan.position, &line, scan.result->charset)) return s;
    if (line == 0) return FORMAT_INVALID_POSITION;
    scan.definition->source = COLUMN_FROM_PAGE_HEADER;
    scan.definition->headerLine = line;
    return NOERROR;
}

/* GROUPHEADING n 'text': the column is cut from the last line whose text
 * at character position n is text (compared exactly). */
Status HandleGroupHeading(LineScan &scan) {
    if (*scan.seen & KW_GROUPHEADING) return FORMAT_DUPLICATE_KEYWORD;
    if (*scan.seen & (KW_PAGEHEADER | KW_GROUPFOOTER | KW_RECORDWHEN)) return FORMAT_CONFLICTING_KEYWORD;
    *scan.seen |= KW_GROUPHEADING;
    CharsetHandle cs = scan.result->charset;
    SkipKeyword(&scan.position, KEY_GROUPHEADING, cs);
    ColumnDef *def = scan.definition;
    uint16_t position = 0;
    if (ReadNumber(&scan.position, &position, cs) != NOERROR || position == 0)
        return FORMAT_GROUP_HEADING_TEST;
    while (*scan.position != '\0' && IsBlank(scan.position, cs)) StepOne(&scan.position, cs);
    if (Status s = ReadQuoted(&scan.position, &def->headingText, &def->headingTextLength, cs))
        return s == FORMAT_MISSING_DELIMITER ? FORMAT_GROUP_HEADING_TEST : s;
    if (def->headingTextLength == 0) return FORMAT_GROUP_HEADING_TEST;
    def->source = COLUMN_FROM_GROUP_HEADING;
    def->headingPosition = position;
    return NOERROR;
}

Status HandleGroupByPage(LineScan &scan) {
    if (*scan.seen & KW_GROUPBYPAGE) return FORMAT_DUPLICATE_KEYWORD;
    *scan.seen |= KW_GROUPBYPAGE;
    scan.definition->flags |= COLUMN_GROUP_BY_PAGE;
    scan.position += kKeywords[KEY_GROUPBYPAGE].length;
    return NOERROR;
}

/* QUOTE ['c']: the field is quoted by c, by '"' when no operand follows
 * (the end of the line or another keyword comes next), not at all with
 * QUOTE ''. The operand is quoted like a delimiter and holds at most one
 * character. Whether it is the column's or the file's the loader decides
 * from the line. */
Status HandleQuote(LineScan &scan) {
    if (*scan.seen & KW_QUOTE) return FORMAT_DUPLICATE_KEYWORD;
    *scan.seen |= KW_QUOTE;
    CharsetHandle cs = scan.result->charset;
    scan.position += kKeywords[KEY_QUOTE].length;
    while (*scan.position != '\0' && IsBlank(scan.position, cs)) StepOne(&scan.position, cs);
    ColumnDef *def = scan.definition;
    def->quoteGiven = 1;
    if (*scan.position == '\0' || MatchKeyword(scan.position) != KEY_NONE) {
        def->quote[0] = '"';
        def->quote[1] = '\0';
        def->quoteLength = 1;
        return NOERROR;
    }
    char *text = nullptr;
    uint16_t length = 0;
    if (Status s = ReadQuoted(&scan.position, &text, &length, cs)) return s;
    const char *after = text;
    if (length != 0) StepOne(&after, cs);
    bool one = after - text == length && length < COLUMN_QUOTE_ROOM;
    if (one) {
        MemCopy(text, def->quote, length);
        def->quote[length] = '\0';
        def->quoteLength = (uint8_t)length;
    }
    MemFreeBlock(text);
    return one ? NOERROR : FORMAT_QUOTE_CHARACTER;
}

/* A line test: a position from 1 to 65535 and a quoted, non-empty text
 * (CONTINUATION, GROUPFOOTER, RECORDWHEN). */
Status ReadLineTest(LineScan &scan, Keyword k, uint16_t *position, char **text, uint16_t *textLength) {
    CharsetHandle cs = scan.result->charset;
    SkipKeyword(&scan.position, k, cs);
    if (ReadNumber(&scan.position, position, cs) != NOERROR || *position == 0) return FORMAT_LINE_TEST;
    while (*scan.position != '\0' && IsBlank(scan.position, cs)) StepOne(&scan.position, cs);
    if (Status s = ReadQuoted(&scan.position, text, textLength, cs))
        return s == FORMAT_MISSING_DELIMITER ? FORMAT_LINE_TEST : s;
    return *textLength == 0 ? FORMAT_LINE_TEST : NOERROR;
}

/* RECORDWHEN n 'text', or RECORDWHEN 'formula' (the operand does not
 * begin with a digit): the formula is compiled as the formula block's is,
 * into the load's typeFormula. */
Status HandleRecordWhen(LineScan &scan) {
    CharsetHandle cs = scan.result->charset;
    const char *after = scan.position + kKeywords[KEY_RECORDWHEN].length;
    while (*after != '\0' && IsBlank(after, cs)) StepOne(&after, cs);
    ColumnDef *def = scan.definition;
    if (*after >= '0' && *after <= '9')
        return ReadLineTest(scan, KEY_RECORDWHEN, &def->headingPosition, &def->headingText,
                            &def->headingTextLength);
    scan.position = after;
    if (Status s = ReadQuoted(&scan.position, &def->headingText, &def->headingTextLength, cs))
        return s == FORMAT_MISSING_DELIMITER ? FORMAT_LINE_TEST : s;
    if (def->headingTextLength == 0) return FORMAT_LINE_TEST;
    MemHandle text = 0;
    if (Status s = MemAllocHandle(FORMULA_TEXT_TAG, 10, &text)) return s;
    uint16_t length = 0;
    Status s = AppendFormulaBytes(text, &length, def->headingText, def->headingTextLength);
    if (s == NOERROR) s = CompileFormula(text, &length, &scan.result->typeFormula);
    MemFreeHandle(text);
    return s;
}

/* A number from 1 to 255 after a keyword (record lines). */
Status ReadLineCount(LineScan &scan, Keyword k, uint16_t *value) {
    SkipKeyword(&scan.position, k, scan.result->charset);
    if (Status s = ReadNumber(&scan.position, value, scan.result->charset)) return s;
    return *value == 0 || *value > 255 ? FORMAT_INVALID_POSITION : NOERROR;
}

Status HandleOnce(LineScan &scan, uint32_t flag) {
    if (*scan.seen & flag) return FORMAT_DUPLICATE_KEYWORD;
    *scan.seen |= flag;
    return NOERROR;
}

/* The keywords of reports as printed: records of several lines, group
 * footers and record types. */
Status HandleRecordKeyword(LineScan &scan, Keyword k) {
    ColumnDef *def = scan.definition;
    ColumnLayout &layout = scan.result->layout;
    switch (k) {
        case KEY_LINESPERRECORD:
            if (Status s = HandleOnce(scan, KW_LINESPERRECORD)) return s;
            return ReadLineCount(scan, k, &layout.linesPerRecord);
        case KEY_CONTINUATION:
            if (Status s = HandleOnce(scan, KW_CONTINUATION)) return s;
            return ReadLineTest(scan, k, &layout.continuationPosition, &layout.continuationText,
                                &layout.continuationTextLength);
        case KEY_RECORDLINE:
            if (Status s = HandleOnce(scan, KW_RECORDLINE)) return s;
            return ReadLineCount(scan, k, &def->recordLine);
        case KEY_GROUPFOOTERLIMIT:
            if (Status s = HandleOnce(scan, KW_GROUPFOOTERLIMIT)) return s;
            SkipKeyword(&scan.position, k, scan.result->charset);
            if (Status s = ReadNumber(&scan.position, &layout.footerLimit, scan.result->charset)) return s;
            return layout.footerLimit == 0 ? FORMAT_INVALID_POSITION : NOERROR;
        case KEY_GROUPFOOTER:
            if (Status s = HandleOnce(scan, KW_GROUPFOOTER)) return s;
            if (*scan.seen & (KW_PAGEHEADER | KW_GROUPHEADING | KW_RECORDWHEN))
                return FORMAT_CONFLICTING_KEYWORD;
            def->source = COLUMN_FROM_GROUP_FOOTER;
            return ReadLineTest(scan, k, &def->headingPosition, &def->headingText, &def->headingTextLength);
        case KEY_SAVEWITHOUTFOOTER:
            if (Status s = HandleOnce(scan, KW_SAVEWITHOUTFOOTER)) return s;
            layout.footerFlags |= LAYOUT_SAVE_WITHOUT_FOOTER;
            scan.position += kKeywords[k].length;
            return NOERROR;
        case KEY_RECORDWHEN:
            if (Status s = HandleOnce(scan, KW_RECORDWHEN)) return s;
            if (*scan.seen & (KW_PAGEHEADER | KW_GROUPHEADING | KW_GROUPFOOTER))
                return FORMAT_CONFLICTING_KEYWORD;
            return HandleRecordWhen(scan);
        case KEY_FORMNAME: {
            if (Status s = HandleOnce(scan, KW_FORMNAME)) return s;
            SkipKeyword(&scan.position, k, scan.result->charset);
            FormatLoadResult &result = *scan.result;
            if (Status s =
                    ReadQuoted(&scan.position, &result.formName, &result.formNameLength, result.charset))
                return s;
            /* A form name has the room of the import's. */
            return result.formNameLength == 0 || result.formNameLength >= FORM_NAME_SIZE ? FORMAT_LINE_TEST
                                                                                         : NOERROR;
        }
        default: return NOERROR;
    }
}

/* Runs the handler of keyword k at the scan's position; *endsLine is set
 * for the two keywords after which the rest of the line is ignored. */
Status HandleKeyword(LineScan &scan, Keyword k, bool *endsLine) {
    ColumnDef *def = scan.definition;
    switch (k) {
        case KEY_TYPE: return HandleType(scan);
        case KEY_START: return HandlePosition(scan, k, KW_START, &def->start);
        case KEY_END: return HandlePosition(scan, k, KW_END, &def->end);
        case KEY_WIDTH:
            if ((*scan.seen & KW_START) && (*scan.seen & KW_END)) {
                /* After START and END, WIDTH is ordinary text. */
                if (*scan.seen & KW_WIDTH) return FORMAT_DUPLICATE_KEYWORD;
                if (*scan.seen & KW_UNTIL) return FORMAT_CONFLICTING_KEYWORD;
                StepOne(&scan.position, scan.result->charset);
                return NOERROR;
            }
            return HandlePosition(scan, k, KW_WIDTH, &def->width);
        case KEY_UNTIL: return HandleUntil(scan);
        case KEY_FORMULASTART: *endsLine = true; return HandleFormulaStart(scan);
        case KEY_FORMULAEND: *endsLine = true; return HandleFormulaEnd(scan);
        case KEY_HEADERLINE: return HandlePageLayout(scan, k, KW_HEADERLINE, &scan.result->page.headerLines);
        case KEY_FOOTERLINE: return HandlePageLayout(scan, k, KW_FOOTERLINE, &scan.result->page.footerLines);
        case KEY_LINESPERPAGE:
            return HandlePageLayout(scan, k, KW_LINESPERPAGE, &scan.result->page.linesPerPage);
        case KEY_PAGEHEADER: return HandlePageHeader(scan);
        case KEY_GROUPHEADING: return HandleGroupHeading(scan);
        case KEY_GROUPBYPAGE: return HandleGroupByPage(scan);
        case KEY_QUOTE: return HandleQuote(scan);
        case KEY_LINESPERRECORD:
        case KEY_CONTINUATION:
        case KEY_RECORDLINE:
        case KEY_GROUPFOOTERLIMIT:
        case KEY_GROUPFOOTER:
        case KEY_SAVEWITHOUTFOOTER:
        case KEY_RECORDWHEN:
        case KEY_FORMNAME: return HandleRecordKeyword(scan, k);
        case KEY_RANGE:
        case KEY_WKSCOL: return FORMAT_WKS_ONLY;
        case KEY_NONE: break;
    }
    return NOERROR;
}

} // namespace

Status ParseColumnFormatLine(const char *text, uint32_t *keywordsSeen, ColumnDef *definition,
                             MemHandle *formulaText, uint16_t *formulaTextLength, MemHandle *compiledFormula,
                             FormatLoadResult *result) {
    result->faultPosition = nullptr;
    CharsetHandle cs = result->charset;
    LineScan scan = {text, keywordsSeen, definition, formulaText, formulaTextLength, compiledFormula, result};
    for (;;) {
        if (*scan.position == '\0') {
            if (!BlockOpen(*keywordsSeen)) return NOERROR;
            return AppendFormulaBytes(*formulaText, formulaTextLength, text, TextLength(text));
        }
        if (IsBlank(scan.position, cs)) {
            StepOne(&scan.position, cs);
            continue;
        }
        Keyword k = MatchKeyword(scan.position);
        if (k == KEY_NONE || (BlockOpen(*keywordsSeen) && k != KEY_FORMULAEND)) {
            StepOne(&scan.position, cs);
            continue;
        }
        const char *keywordStart = scan.position;
        bool endsLine = false;
        if (Status s = HandleKeyword(scan, k, &endsLine)) {
            result->faultPosition = keywordStart;
            return s;
        }
        if (endsLine) return NOERROR;
    }
}
