/*
 * column_layout.cpp - column layouts: appending a definition, freeing a
 * list of them, and releasing a layout with its selection formula.
 */
#include "layout/column_layout.h"

// The caller keeps *last beside the layout, null while the list is empty, so the first def becomes
// both head and last. The count is not checked here: AppendDefinition in the loader refuses a
// column once it stands at 0xFFFF, before it could wrap to 0.
void AppendColumnDef(ColumnDef **head, ColumnDef **last, uint16_t *count, ColumnDef *def) {
    def->prev = *last;
    def->next = nullptr;
    if (*last != nullptr) (*last)->next = def;
    if (*head == nullptr) *head = def;
    *last = def;
    ++*count;
}

void FreeColumnDefList(ColumnDef *head) {
    ColumnDef *def = head;
    while (def != nullptr) {
        ColumnDef *next = def->next; /* read before the block goes */
        if (def->name != nullptr) MemFreeBlock(def->name);
        if (def->delimiter != nullptr) MemFreeBlock(def->delimiter);
        if (def->headingText != nullptr) MemFreeBlock(def->headingText);
        if (def->writtenName != nullptr) MemFreeBlock(def->writtenName);
        MemFreeBlock(def);
        def = next;
    }
}

void FreeLayoutRules(ColumnLayout *layout) {
    RecordType *type = layout->types;
    while (type != nullptr) {
        RecordType *next = type->next;
        if (type->text != nullptr) MemFreeBlock(type->text);
        if (type->formName != nullptr) MemFreeBlock(type->formName);
        if (type->formula != 0) MemFreeHandle(type->formula);
        MemFreeBlock(type);
        type = next;
    }
    if (layout->continuationText != nullptr) MemFreeBlock(layout->continuationText);
    // The reset below clears every field, so head and count are carried across it; the column
    // definitions are not freed here and their list would otherwise be lost.
    ColumnDef *head = layout->head;
    uint16_t count = layout->count;
    *layout = ColumnLayout{};
    layout->head = head;
    layout->count = count;
}

void ReleaseColumnLayout(ColumnLayout *layout, MemHandle *formula) {
    if (*formula != 0) MemFreeHandle(*formula);
    *formula = 0;
    FreeColumnDefList(layout->head);
    FreeLayoutRules(layout);
    // FreeLayoutRules put back the head it found, which now points to freed blocks; with null here
    // a second release walks an empty list.
    layout->head = nullptr;
    layout->count = 0;
}
