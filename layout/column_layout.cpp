/*
 * column_layout.cpp - the module's one column layout: appending a
 * definition, freeing a list of them, and releasing the layout with its
 * selection formula.
 */
#include "layout/column_layout.h"

#include "entry/import_job.h"

ColumnLayout columnLayout;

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
        MemFreeBlock(def);
        def = next;
    }
}

void ReleaseColumnLayout(void) {
    if (importJob.formula != 0) MemFreeHandle(importJob.formula);
    importJob.formula = 0;
    FreeColumnDefList(columnLayout.head);
    columnLayout.head = nullptr;
    columnLayout.count = 0;
}
