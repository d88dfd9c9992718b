/*
 * resources.h - the resource directory that a module exports.
 *
 * A module exports one data symbol, ModuleResources, of type
 * ResourceDirectory: its string table (sorted by id) and its dialog
 * templates. The host finds it from the module handle (ResLoadString,
 * HOOK_DIALOG). A dialog template holds what a classic dialog template
 * holds: caption, position, size, font, styles, and each control's class,
 * id, text, position, size and styles, in tab order. Positions and sizes
 * are in dialog units (4 horizontal and 8 vertical units to a character).
 */
#ifndef HOST_RESOURCES_H
#define HOST_RESOURCES_H

#include "host_types.h"

HOST_EXTERN_C_BEGIN

#define RESOURCE_MAGIC   0x43525354u /* "TSRC" */
#define RESOURCE_VERSION 1

/* Control classes, by their classic atoms. */
#define CONTROL_CLASS_BUTTON    0x0080
#define CONTROL_CLASS_EDIT      0x0081
#define CONTROL_CLASS_STATIC    0x0082
#define CONTROL_CLASS_LISTBOX   0x0083
#define CONTROL_CLASS_SCROLLBAR 0x0084
#define CONTROL_CLASS_COMBOBOX  0x0085

typedef struct ResString {
    uint16_t id;
    const char *text; /* UTF-8, terminated */
} ResString;

typedef struct ResDialogItem {
    uint16_t controlClass; /* CONTROL_CLASS_* */
    int16_t id;            /* -1: never addressed */
    const char *text;      /* null: no text */
    int16_t x, y, cx, cy;
    uint32_t style; /* WS_*, and the class's own style bits */
} ResDialogItem;

typedef struct ResDialog {
    uint16_t id;
    const char *caption;
    int16_t x, y, cx, cy;
    const char *fontName;
    uint16_t pointSize;
    uint32_t style; /* WS_* and DS_* */
    uint16_t itemCount;
    const ResDialogItem *items; /* in tab order */
} ResDialog;

typedef struct ResourceDirectory {
    uint32_t magic;   /* RESOURCE_MAGIC */
    uint16_t version; /* RESOURCE_VERSION */
    uint16_t stringCount;
    const ResString *strings; /* sorted by id */
    uint16_t dialogCount;
    const ResDialog *dialogs;
} ResourceDirectory;

/* Name of the exported data symbol. */
#define MODULE_RESOURCES_SYMBOL "ModuleResources"
/* Name of the exported entry: int32_t ModuleEntry(ModuleHandle, uint32_t
 * reason, void *reserved). */
#define MODULE_ENTRY_SYMBOL "ModuleEntry"

HOST_EXTERN_C_END

#endif
