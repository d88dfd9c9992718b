/*
 * view_columns.cpp - a column layout from the columns of the view into
 * which the user imports: every imported view column becomes one
 * COLUMN_RANGE definition, side by side from position 1, typed by
 * inference. Hidden and response-only columns take no positions.
 */
#include "layout/view_columns.h"

namespace {

const char kSource[] = "itabsubs";

/* The definition of one imported view column at position start, with a
 * new name block. On failure *def is the partly built definition (or
 * null), for the caller to free. */
Status BuildOneColumn(const uint8_t *descriptor, uint16_t start, ColumnDef **def) {
    void *block = nullptr;
    Status status = MemAllocBlock(sizeof(ColumnDef), &block, kSource, __LINE__);
    *def = (ColumnDef *)block;
    if (status != 0) {
        *def = nullptr;
        return status;
    }
    ColumnDef *d = *def;
    d->next = nullptr;
    d->prev = nullptr;
    d->name = nullptr;
    d->delimiter = nullptr;

    uint16_t nameLength = VcdItemNameLength(descriptor);
    void *name = nullptr;
    status = MemAllocBlock((uint32_t)nameLength + 1, &name, kSource, __LINE__);
    if (status != 0) return status;
    d->name = (char *)name;
    d->name[0] = 0;
    MemHandle itemName = VcdItemName(descriptor);
    if (itemName != 0) {
        const char *text = (const char *)MemLock(itemName);
        if (text != nullptr) {
            TextCopyN(d->name, text, nameLength);
            MemUnlock(itemName);
        }
    }

    /* 8 display units to a character position, rounded up. */
    uint16_t width = (uint16_t)(((uint32_t)VcdDisplayWidth(descriptor) + 7) / 8);
    d->kind = COLUMN_RANGE;
    d->start = start;
    d->width = width;
    d->end = (uint16_t)(start + width - 1);
    d->flags = 0;
    d->dataType = DT_AUTO;
    d->delimiterLength = 0;
    /* The length of the name as copied: a descriptor whose item name is
     * missing or shorter than its recorded length would otherwise give an
     * item name padded with zero bytes. */
    d->nameLength = (uint16_t)TextLength(d->name);
    return 0;
}

} // namespace

Status BuildViewColumnLayout(const HostImportContext *host, ColumnDef **head, uint16_t *count) {
    *head = nullptr;
    *count = 0;
    uint16_t columnCount = HicViewColumnCount(host);
    MemHandle columns = HicViewColumns(host);
    const uint8_t *descriptors = (const uint8_t *)MemLock(columns);
    if (descriptors == nullptr) {
        /* No descriptor array: no columns, or a handle the host got wrong. */
        return columnCount == 0 ? 0 : ERR_BAD_HANDLE;
    }

    ColumnDef *last = nullptr;
    uint16_t position = 1;
    for (uint16_t i = 0; i < columnCount; ++i) {
        const uint8_t *descriptor = descriptors + (size_t)i * VCD_SIZE;
        if (VcdFlags(descriptor) & (VCD_FLAG_HIDDEN | VCD_FLAG_RESPONSE)) continue;
        ColumnDef *def = nullptr;
        Status status = BuildOneColumn(descriptor, position, &def);
        if (status != 0) {
            /* Nothing of a failed build survives: the earlier definitions
             * and the partly built one go, each with its name. */
            if (def != nullptr) FreeColumnDefList(def);
            FreeColumnDefList(*head);
            *head = nullptr;
            *count = 0;
            MemUnlock(columns);
            return status;
        }
        position = (uint16_t)(position + def->width);
        AppendColumnDef(head, &last, count, def);
    }
    MemUnlock(columns);
    return 0;
}
