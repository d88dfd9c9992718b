/*
 * hcorews.h - the host workstation services that the filter module calls:
 * progress indicator, dialog-control utilities, file chooser, form
 * recomputation, and the signatures of the two hooks.
 */
#ifndef HOST_HCOREWS_H
#define HOST_HCOREWS_H

#include "host_status.h"
#include "host_types.h"
#include "user32.h"

HOST_EXTERN_C_BEGIN

/* ---- Progress indicator ----------------------------------------------- */

/* mode 1: an import run; 0: a short task (format file loading). */
HOST_API ProgressHandle UIXProgressBegin(uint16_t mode);
HOST_API Status UIXProgressSetBarRange(ProgressHandle progress, uint32_t range);
/* 0, or ERR_INTERRUPTED once the user has interrupted the work. */
HOST_API Status UIXProgressSetBarPos(ProgressHandle progress, uint32_t position);
/* A null line leaves that line unchanged. */
HOST_API Status UIXProgressSetText(ProgressHandle progress, const char *line1, const char *line2);
HOST_API Status UIXProgressEnd(ProgressHandle progress);

/* ---- Dialog-control utilities ----------------------------------------- */

/* Copies the control's text into buffer (room: size bytes, cut at a
 * character boundary); returns its length. */
HOST_API uint16_t UIXGetDlgItemText(HWND dialog, int32_t id, char *buffer, uint16_t size);
HOST_API Status UIXSetDlgItemText(HWND dialog, int32_t id, const char *text);
/* A table is a run of pairs of 16-bit words (value, string id) ended by a
 * pair whose string id is 0; the texts are loaded from module. */
HOST_API Status UIXComboboxTableInit(HWND dialog, ModuleHandle module, int32_t id, const uint16_t *table);
HOST_API Status UIXComboboxTableSetSelection(HWND dialog, int32_t id, const uint16_t *table, uint16_t value);
HOST_API uint16_t UIXComboboxTableGetSelection(HWND dialog, int32_t id, const uint16_t *table);
/* Cleans text in place for display in a list (room: size bytes). */
HOST_API Status UIXCleanControlText(char *text, uint16_t size, uint16_t mode, uint32_t reserved);
HOST_API Status UIXListboxInsertItem(HWND dialog, int32_t id, const char *text, uint16_t position,
                                     uint32_t reserved);

/* ---- File chooser ------------------------------------------------------ */

/* path (HOST_PATH_BUFFER_SIZE bytes) holds the starting directory on entry
 * and the chosen path on return; filter is "Name|pattern|Name|pattern|".
 * Nonzero when the user chose a file. */
HOST_API int32_t UIXGetFile(uint32_t flags, char *path, const char *filter, const char *title);

/* ---- Form recomputation ------------------------------------------------ */

/* On success *copy is the document recomputed through its form; the
 * caller owns and closes both. */
HOST_API Status EditorCopyAndRefreshNote(DocHandle document, uint32_t formContext, DocHandle *copy);

/* ---- Hooks (fetched with HostGetHook) ---------------------------------- */

/* HOOK_MESSAGE: mode 0 shows text; mode 1 asks whether to go on and
 * answers MESSAGE_ANSWER_STOP (0x012A) for stop. */
typedef uint16_t (*HookMessageProc)(const char *text, uint16_t mode);
/* HOOK_DIALOG: runs dialog template dialogId of module with procedure;
 * returns the EndDialog value (0 when cancelled) or -1 when the dialog
 * cannot be created. */
typedef INT_PTR (*HookDialogProc)(ModuleHandle module, uint16_t dialogId, DLGPROC procedure);

HOST_EXTERN_C_END

#endif
