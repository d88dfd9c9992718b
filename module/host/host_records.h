/*
 * host_records.h - the host's byte records and their accessors.
 *
 * HostImportContext, the view column descriptor, the form tables and the
 * IntlSettings record are byte layouts. They are read and written at
 * their byte offsets with the small accessors below, never by casting to
 * a padded struct (0x42 is not 4-byte aligned).
 */
#ifndef HOST_HOST_RECORDS_H
#define HOST_HOST_RECORDS_H

#include <string.h>

#include "host_types.h"

HOST_EXTERN_C_BEGIN

/* ---- Unaligned little-endian access ----------------------------------- */

static inline uint16_t RecGet16(const void *record, size_t offset) {
    uint16_t v;
    memcpy(&v, (const uint8_t *)record + offset, sizeof v);
    return v;
}
static inline uint32_t RecGet32(const void *record, size_t offset) {
    uint32_t v;
    memcpy(&v, (const uint8_t *)record + offset, sizeof v);
    return v;
}
static inline void RecSet16(void *record, size_t offset, uint16_t v) {
    memcpy((uint8_t *)record + offset, &v, sizeof v);
}
static inline void RecSet32(void *record, size_t offset, uint32_t v) {
    memcpy((uint8_t *)record + offset, &v, sizeof v);
}

/* ---- HostImportContext ------------------------------------------------- */

typedef struct HostImportContext HostImportContext; /* bytes, never a struct */

#define HIC_FORM_TABLE           0x00 /* 32-bit handle */
#define HIC_FORM_COUNT           0x04 /* 16-bit */
#define HIC_DATABASE             0x08 /* 32-bit handle */
#define HIC_SELECTED_DOCUMENT_ID 0x3C /* 32-bit note id */
#define HIC_VIEW_COLUMN_COUNT    0x40 /* 16-bit */
#define HIC_VIEW_COLUMNS         0x42 /* 32-bit handle */
#define HIC_FORM_NAME_LISTS      0x52 /* 32-bit handle */
#define HIC_FORM_CONTEXT         0x56 /* 32-bit */
#define HIC_SIZE                 0x5A

#define FORM_TABLE_ENTRY_SIZE     0x42  /* 66 bytes: the form's name */
#define FORM_NAME_LIST_ENTRY_SIZE 0x100 /* 256 bytes: "Name|Alias|..." */

static inline MemHandle HicFormTable(const HostImportContext *c) { return RecGet32(c, HIC_FORM_TABLE); }
static inline uint16_t HicFormCount(const HostImportContext *c) { return RecGet16(c, HIC_FORM_COUNT); }
static inline DbHandle HicDatabase(const HostImportContext *c) { return RecGet32(c, HIC_DATABASE); }
static inline uint32_t HicSelectedDocumentId(const HostImportContext *c) {
    return RecGet32(c, HIC_SELECTED_DOCUMENT_ID);
}
static inline uint16_t HicViewColumnCount(const HostImportContext *c) {
    return RecGet16(c, HIC_VIEW_COLUMN_COUNT);
}
static inline MemHandle HicViewColumns(const HostImportContext *c) { return RecGet32(c, HIC_VIEW_COLUMNS); }
static inline MemHandle HicFormNameLists(const HostImportContext *c) {
    return RecGet32(c, HIC_FORM_NAME_LISTS);
}
static inline uint32_t HicFormContext(const HostImportContext *c) { return RecGet32(c, HIC_FORM_CONTEXT); }

static inline void HicSetFormTable(HostImportContext *c, MemHandle v) { RecSet32(c, HIC_FORM_TABLE, v); }
static inline void HicSetFormCount(HostImportContext *c, uint16_t v) { RecSet16(c, HIC_FORM_COUNT, v); }
static inline void HicSetDatabase(HostImportContext *c, DbHandle v) { RecSet32(c, HIC_DATABASE, v); }
static inline void HicSetSelectedDocumentId(HostImportContext *c, uint32_t v) {
    RecSet32(c, HIC_SELECTED_DOCUMENT_ID, v);
}
static inline void HicSetViewColumnCount(HostImportContext *c, uint16_t v) {
    RecSet16(c, HIC_VIEW_COLUMN_COUNT, v);
}
static inline void HicSetViewColumns(HostImportContext *c, MemHandle v) { RecSet32(c, HIC_VIEW_COLUMNS, v); }
static inline void HicSetFormNameLists(HostImportContext *c, MemHandle v) {
    RecSet32(c, HIC_FORM_NAME_LISTS, v);
}
static inline void HicSetFormContext(HostImportContext *c, uint32_t v) { RecSet32(c, HIC_FORM_CONTEXT, v); }

/* ---- View column descriptor (48 bytes each) --------------------------- */

#define VCD_FLAGS            0x00 /* 8-bit */
#define VCD_ITEM_NAME_LENGTH 0x0A /* 16-bit */
#define VCD_ITEM_NAME        0x0C /* 32-bit handle of the name text */
#define VCD_DISPLAY_WIDTH    0x1C /* 16-bit, 8 units to a character */
#define VCD_SIZE             48

#define VCD_FLAG_HIDDEN   0x10 /* the column is not imported */
#define VCD_FLAG_RESPONSE 0x20 /* the column is not imported */

static inline uint8_t VcdFlags(const void *d) { return ((const uint8_t *)d)[VCD_FLAGS]; }
static inline uint16_t VcdItemNameLength(const void *d) { return RecGet16(d, VCD_ITEM_NAME_LENGTH); }
static inline MemHandle VcdItemName(const void *d) { return RecGet32(d, VCD_ITEM_NAME); }
static inline uint16_t VcdDisplayWidth(const void *d) { return RecGet16(d, VCD_DISPLAY_WIDTH); }
static inline void VcdSetFlags(void *d, uint8_t v) { ((uint8_t *)d)[VCD_FLAGS] = v; }
static inline void VcdSetItemNameLength(void *d, uint16_t v) { RecSet16(d, VCD_ITEM_NAME_LENGTH, v); }
static inline void VcdSetItemName(void *d, MemHandle v) { RecSet32(d, VCD_ITEM_NAME, v); }
static inline void VcdSetDisplayWidth(void *d, uint16_t v) { RecSet16(d, VCD_DISPLAY_WIDTH, v); }

/* ---- IntlSettings (139 bytes) ----------------------------------------- */

#define INTL_FLAGS               0x00 /* 16-bit leading word */
#define INTL_YEAR_PIVOT          0x02 /* 16-bit: two-digit years below it are 20xx */
#define INTL_AM_STRING           0x04 /* 8 bytes, terminated */
#define INTL_PM_STRING           0x0C /* 8 bytes, terminated */
#define INTL_DECIMAL_SEPARATOR   0x14 /* 5 bytes, terminated */
#define INTL_THOUSANDS_SEPARATOR 0x19 /* 5 bytes, terminated */
#define INTL_DATE_SEPARATOR      0x21 /* 33: 5 bytes, terminated */
#define INTL_TIME_SEPARATOR      0x26 /* 38: 5 bytes, terminated */
#define INTL_SIZE                0x8B /* 139 */

#define INTL_SEPARATOR_ROOM 5
#define INTL_AMPM_ROOM      8

/* Leading word. Bits 0-1: numeric date order. INTL_FILLED marks a record
 * whose text fields hold conventions; 0x0020 alone therefore means
 * month-day-year dates and the defaults for every other flag. */
#define INTL_ORDER_MASK 0x0003
#define INTL_ORDER_MDY  0x0000
#define INTL_ORDER_DMY  0x0001
#define INTL_ORDER_YMD  0x0002
#define INTL_CLOCK_24   0x0004 /* show times on a 24-hour clock */
#define INTL_FILLED     0x0020

static inline uint16_t IntlFlags(const void *r) { return RecGet16(r, INTL_FLAGS); }
static inline void IntlSetFlags(void *r, uint16_t v) { RecSet16(r, INTL_FLAGS, v); }
static inline uint16_t IntlYearPivot(const void *r) { return RecGet16(r, INTL_YEAR_PIVOT); }
static inline char *IntlField(void *r, size_t offset) { return (char *)r + offset; }
static inline const char *IntlFieldC(const void *r, size_t offset) { return (const char *)r + offset; }

HOST_EXTERN_C_END

#endif
