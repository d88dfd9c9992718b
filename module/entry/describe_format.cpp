/*
 * describe_format.cpp - TabularDescribeFormatFile and its release: a host
 * program learns what a format file defines, or where it is faulty, from
 * the module's own loader, without the load becoming the module's layout.
 *
 * The record is one fixed host block: the description, then its column
 * records, then every text they point to.
 */
#include "entry/module_exports.h"
#include "layout/format_file.h"

namespace {

// Loads a format file into a temporary result and copies what it holds into a single host block
// that the caller owns. The exported function resolves the path, opens the file and runs the
// loader. BuildRecord then measures the result, allocates the block and fills it, and
// ReleaseResult frees the load's own handles and lists. The measuring and the filling must stay in
// step: a text added to one has to be added to the other. A failed load still produces a record,
// which carries the load's status.
const char kSourceName[] = "itabdesc";

/* Bytes the record needs for the load's texts and columns. */
uint32_t RecordSize(const char *path, const FormatLoadResult &result, uint32_t formulaLength) {
    // An upper bound rather than an exact size: a terminator is counted even for texts that
    // FillColumn and FillRules leave null, so the filling never needs more than this.
    uint32_t size = sizeof(TabularFormatDescription);
    size += result.layout.count * (uint32_t)sizeof(TabularFormatColumn);
    size += TextLength(path) + 1;
    size += TextLength(result.diagnostics.lineText) + 1;
    size += formulaLength + 1;
    // The 8 extra bytes cover the gap of at most 7 that BuildRecord may leave when it aligns the
    // type records.
    size += result.layout.typeCount * (uint32_t)sizeof(TabularRecordType) + 8;
    size += result.layout.continuationTextLength + 1u;
    for (const RecordType *type = result.layout.types; type != nullptr; type = type->next)
        size += type->textLength + 1u + type->formNameLength + 1u;
    for (const ColumnDef *def = result.layout.head; def != nullptr; def = def->next)
        size += def->nameLength + 1u + def->delimiterLength + 1u + def->headingTextLength + 1u +
                def->writtenNameLength + 1u + def->quoteLength + 1u;
    return size;
}

/* Copies length bytes of text to *cursor as a zero-terminated text. */
const char *PutText(char **cursor, const char *text, uint32_t length) {
    // The cursor is shared by all the fill functions and only moves forward. A 4-byte name takes 5
    // bytes, and the next text starts right after its terminator. There is no bounds check here;
    // RecordSize must have counted the text.
    char *out = *cursor;
    // With length 0 the source is not touched, so a null text is accepted and gives an empty one.
    if (length != 0) MemCopy(text, out, length);
    out[length] = '\0';
    *cursor = out + length + 1;
    return out;
}

void FillColumn(TabularFormatColumn *column, const ColumnDef &def, char **texts) {
    column->size = sizeof *column;
    column->kind = def.kind;
    column->dataType = def.dataType;
    column->start = def.start;
    column->end = def.end;
    column->width = def.width;
    column->flags = def.flags;
    // An absent name stays a null pointer with length 0, which a reader can tell from an empty
    // name. The heading text and the written name follow the same rule.
    column->nameLength = def.name != nullptr ? def.nameLength : 0;
    column->name = def.name != nullptr ? PutText(texts, def.name, def.nameLength) : nullptr;
    column->delimiterLength = def.delimiter != nullptr ? def.delimiterLength : 0;
    // Unlike the name, a missing delimiter becomes an empty text, so this pointer is never null.
    column->delimiter = PutText(texts, def.delimiter, column->delimiterLength);
    column->source = def.source;
    column->headerLine = def.headerLine;
    column->headingPosition = def.headingPosition;
    column->headingTextLength = def.headingText != nullptr ? def.headingTextLength : 0;
    column->headingText =
        def.headingText != nullptr ? PutText(texts, def.headingText, def.headingTextLength) : nullptr;
    column->formatLine = def.formatLine;
    column->writtenNameLength = def.writtenName != nullptr ? def.writtenNameLength : 0;
    column->writtenName =
        def.writtenName != nullptr ? PutText(texts, def.writtenName, def.writtenNameLength) : nullptr;
    column->quoteLength = def.quoteLength;
    column->quote = PutText(texts, def.quote, def.quoteLength);
    column->recordLine = def.recordLine;
    column->recordType = def.recordType;
}

/* The records, group footer and record types of the layout. */
void FillRules(TabularFormatDescription *d, const ColumnLayout &layout, TabularRecordType *types,
               char **texts) {
    d->linesPerRecord = layout.linesPerRecord;
    d->continuationPosition = layout.continuationPosition;
    // Without a continuation text the pointer keeps the null that BuildRecord's fill gave it.
    if (layout.continuationText != nullptr)
        d->continuationText = PutText(texts, layout.continuationText, layout.continuationTextLength);
    d->footerLimit = layout.footerLimit;
    // The layout's internal flag is translated into the contract's own, so the two values need not
    // be equal.
    d->footerFlags = (layout.footerFlags & LAYOUT_SAVE_WITHOUT_FOOTER) ? TABULAR_SAVE_WITHOUT_FOOTER : 0;
    d->typeCount = layout.typeCount;
    d->typeSize = sizeof(TabularRecordType);
    d->types = types;
    uint32_t i = 0;
    // Room was reserved for typeCount records while this loop follows the list, so the two must
    // agree.
    for (const RecordType *type = layout.types; type != nullptr; type = type->next, ++i) {
        TabularRecordType &out = types[i];
        MemFill(&out, sizeof out, 0);
        out.size = sizeof out;
        out.position = type->position;
        out.textLength = type->textLength;
        out.text = PutText(texts, type->text, type->textLength);
        out.formName =
            type->formName != nullptr ? PutText(texts, type->formName, type->formNameLength) : nullptr;
        out.formatLine = type->formatLine;
    }
}

Status BuildRecord(const char *path, uint32_t opened, Status status, const FormatLoadResult &result,
                   TabularFormatDescription **out) {
    // The formula text lives in a movable block and stays locked until it has been copied. If the
    // lock fails, the length stays 0 and the record simply has no formula text.
    const char *formula = nullptr;
    uint32_t formulaLength = 0;
    if (result.formulaText != 0) {
        formula = (const char *)MemLock(result.formulaText);
        if (formula != nullptr) formulaLength = result.formulaTextLength;
    }
    void *block = nullptr;
    Status s = MemAllocBlock(RecordSize(path, result, formulaLength), &block, kSourceName, __LINE__);
    if (s != 0) {
        // Unlocked on this path too, because ReleaseResult frees the handle afterwards and a
        // locked block cannot be freed.
        if (formula != nullptr) MemUnlock(result.formulaText);
        return s;
    }
    auto *d = (TabularFormatDescription *)block;
    // Only the description is cleared here; the column and type records are cleared one by one as
    // they are filled.
    MemFill(d, sizeof *d, 0);
    d->size = sizeof *d;
    d->version = TABULAR_DESCRIPTION_VERSION;
    // The load's status becomes data in the record, while this function's own result only says
    // whether the record could be built.
    d->status = status;
    d->opened = opened;
    auto *columns = (TabularFormatColumn *)(d + 1);
    /* The type records after the columns, 8-aligned for their pointers. */
    auto typesAt = ((uintptr_t)(columns + result.layout.count) + 7u) & ~(uintptr_t)7u;
    // For example, columns ending at 0x1234 put the types at 0x1238: adding 7 gives 0x123B, and
    // clearing the low three bits gives 0x1238. The texts start straight after the last type, as
    // bytes need no alignment.
    auto *types = (TabularRecordType *)typesAt;
    char *texts = (char *)(types + result.layout.typeCount);
    d->path = PutText(&texts, path, TextLength(path));
    d->faultLine = result.diagnostics.lineNumber;
    d->faultColumn = result.diagnostics.column;
    d->faultText = PutText(&texts, result.diagnostics.lineText, TextLength(result.diagnostics.lineText));
    d->columnCount = result.layout.count;
    // The record sizes are stored beside the counts, which lets a caller step through the arrays
    // by the module's sizes.
    d->columnSize = sizeof(TabularFormatColumn);
    d->columns = columns;
    uint32_t i = 0;
    for (const ColumnDef *def = result.layout.head; def != nullptr; def = def->next, ++i) {
        MemFill(&columns[i], sizeof columns[i], 0);
        FillColumn(&columns[i], *def, &texts);
    }
    d->pageKeywords = ((result.pageKeywords & KW_HEADERLINE) ? TABULAR_PAGE_HEADERLINE : 0u) |
                      ((result.pageKeywords & KW_FOOTERLINE) ? TABULAR_PAGE_FOOTERLINE : 0u) |
                      ((result.pageKeywords & KW_LINESPERPAGE) ? TABULAR_PAGE_LINESPERPAGE : 0u);
    d->headerLines = result.page.headerLines;
    d->footerLines = result.page.footerLines;
    d->linesPerPage = result.page.linesPerPage;
    d->expandTabs = result.expandTabs ? 1 : 0;
    // Follows the compiled formula's handle, not the text, which is reported separately below.
    d->hasFormula = result.formula != 0 ? 1 : 0;
    FillRules(d, result.layout, types, &texts);
    if (formula != nullptr) {
        d->formulaText = PutText(&texts, formula, formulaLength);
        d->formulaTextLength = formulaLength;
        MemUnlock(result.formulaText);
    }
    *out = d;
    return 0;
}

/* Frees what a load handed out beyond the record. */
void ReleaseResult(FormatLoadResult &result) {
    // Runs only after BuildRecord has copied the texts, since the record must not point into
    // anything freed here.
    if (result.formula != 0) MemFreeHandle(result.formula);
    FreeColumnDefList(result.layout.head);
    FreeLayoutRules(&result.layout);
    if (result.formulaText != 0) MemFreeHandle(result.formulaText);
    result = FormatLoadResult{};
}

} // namespace

// Returns 0 whenever a record was made, even for a file that could not be opened or loaded; the
// caller must read the record's status for that. On any other result *description is null, if the
// pointer itself was given.
MODULE_EXPORT Status TabularDescribeFormatFile(const char *name, ModuleHandle messageModule,
                                               uint32_t /*flags*/, TabularFormatDescription **description) {
    if (description == nullptr) return ERR_BAD_ARGUMENT;
    *description = nullptr;
    if (name == nullptr) return ERR_BAD_ARGUMENT;

    /* As the settings dialog opens it: ".col" when the name has none. */
    char path[HOST_PATH_BUFFER_SIZE];
    Status status = PathSetDefaultExtension(name, ".col", path, sizeof path);
    // When the path does not fit, path holds an empty text, so the record shows the name as the
    // caller gave it.
    const char *shown = status == 0 ? path : name;
    FormatLoadResult result;
    // If the path or the open fails, the loader never runs and the record is built from this
    // zeroed result, with no columns and no fault line.
    MemFill(&result, sizeof result, 0);
    result.keepFormulaText = true;
    uint32_t opened = 0;
    if (status == 0) {
        FileHandle file = 0;
        status = FileOpen(path, &file);
        if (status == 0) {
            // Separates a file that could not be opened from one that opened but failed to load,
            // as both leave a nonzero status.
            opened = 1;
            ProgressHandle progress = 0;
            status = LoadColumnFormatFile(file, 1, messageModule, &progress, &result);
            FileClose(file);
        }
    }
    Status made = BuildRecord(shown, opened, status, result, description);
    ReleaseResult(result);
    return made;
}

MODULE_EXPORT void TabularReleaseFormatDescription(TabularFormatDescription *description) {
    // One call frees everything, because the columns, types and texts all lie inside the same
    // block. Pointers taken from the record end with it.
    if (description != nullptr) MemFreeBlock(description);
}

MODULE_EXPORT_MATCHES(TabularDescribeFormatFile, TabularDescribeFormatFileProc);
MODULE_EXPORT_MATCHES(TabularReleaseFormatDescription, TabularReleaseFormatDescriptionProc);
