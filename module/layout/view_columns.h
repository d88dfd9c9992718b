/*
 * view_columns.h - a column layout built from the columns of the view
 * into which the user imports: one COLUMN_RANGE definition per imported
 * view column, side by side from position 1.
 */
#ifndef LAYOUT_VIEW_COLUMNS_H
#define LAYOUT_VIEW_COLUMNS_H

#include "host/host_records.h"
#include "layout/column_layout.h"

Status BuildViewColumnLayout(const HostImportContext *host, ColumnDef **head, uint16_t *count);

#endif
