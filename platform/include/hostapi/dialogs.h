/*
 * hostapi/dialogs.h - the workstation library's services for host
 * programs and tests: the dialog manager that runs a module's dialog
 * template with its dialog procedure (the HOOK_DIALOG implementation),
 * its scripted and interactive front ends, the standard message hook,
 * and the progress indicator's output.
 *
 * The filter module never includes this header.
 */
#ifndef HOSTAPI_DIALOGS_H
#define HOSTAPI_DIALOGS_H

#include <stdio.h>

#include "host/hcorews.h"

HOST_EXTERN_C_BEGIN

/* ---- Front ends ------------------------------------------------------- */

#define DLG_FRONTEND_SCRIPTED 1 /* actions from a script; nothing drawn */
#define DLG_FRONTEND_TERMINAL 2 /* drawn in the terminal, driven by a person */

HOST_API Status DlgSetFrontEnd(uint16_t frontEnd);

/* Script actions. controlId names the control; text or index the value. */
#define DLG_ACTION_SET_TEXT     1 /* set an edit's (or static's) text */
#define DLG_ACTION_CHECK        2 /* index 1 ticks, 0 clears a check box */
#define DLG_ACTION_SELECT_TEXT  3 /* select the list/combo entry whose text is text */
#define DLG_ACTION_SELECT_INDEX 4 /* select the list/combo entry at index */
#define DLG_ACTION_CHOOSE_FILE  5 /* the file chooser's answer: text is the path */
#define DLG_ACTION_CANCEL_FILE  6 /* the file chooser is cancelled */
#define DLG_ACTION_PRESS        7 /* press a button (sends WM_COMMAND) */
#define DLG_ACTION_ESCAPE       8 /* Escape / the close box (id 2) */

typedef struct DlgAction {
    uint16_t kind;
    int32_t controlId;
    int32_t index;
    const char *text;
} DlgAction;

/* The actions the scripted front end plays in the dialogs that run next
 * (copied). After a press that leaves the dialog open, the script goes on
 * with its next action; at the end of the script an open dialog is
 * cancelled. A file chooser opened meanwhile takes the next action, which
 * must be CHOOSE_FILE or CANCEL_FILE (anything else cancels it). */
HOST_API Status DlgSetScript(const DlgAction *actions, uint32_t count);

/* A line for the person that the terminal front end shows below the
 * dialogs it draws, until it is set again (null or "": none). It is never
 * printed to the terminal's own output, so it goes with the dialog. */
HOST_API Status DlgSetNote(const char *text);

/* Runs dialog dialogId of module with procedure, modally, in the current
 * front end: the EndDialog value, 0 when cancelled, -1 when the template
 * is missing or the dialog cannot be created. This is the HOOK_DIALOG
 * implementation. */
HOST_API INT_PTR DlgRunModal(ModuleHandle module, uint16_t dialogId, DLGPROC procedure);

/* ---- Recorded messages ------------------------------------------------ */

/* Every text shown with the standard message hook is recorded in order. */
HOST_API uint32_t DlgMessageCount(void);
HOST_API const char *DlgMessageAt(uint32_t index);
/* The id of the string table entry (ResLoadString) a recorded text was
 * loaded as just before it was shown: for a module's message, its status
 * without STATUS_REPORTED. 0 for a text made otherwise (formatted, built
 * by the host) and past the last record. */
HOST_API uint16_t DlgMessageIdAt(uint32_t index);
HOST_API void DlgClearMessages(void);

/* ---- The standard message hook ---------------------------------------- */

#define MSG_POLICY_ASK      0 /* mode 1 asks on the terminal (stop without one) */
#define MSG_POLICY_CONTINUE 1 /* mode 1 answers "go on" */
#define MSG_POLICY_STOP     2 /* mode 1 answers MESSAGE_ANSWER_STOP */

/* The HOOK_MESSAGE implementation: mode 0 writes the text to the message
 * stream; mode 1 asks or answers by the policy. */
HOST_API uint16_t HostMessageHook(const char *text, uint16_t mode);
HOST_API void HostMessageSetPolicy(uint16_t policy);
/* Where shown texts go (default stderr; null: nowhere). */
HOST_API void HostMessageSetStream(FILE *stream);

/* ---- Progress output -------------------------------------------------- */

/* Where the progress line is drawn (default stderr, only when it is a
 * terminal); quiet nonzero: never. */
HOST_API void HostProgressConfigure(FILE *stream, int32_t quiet);
/* Marks the running work as interrupted (the SIGINT handler calls it):
 * the next UIXProgressSetBarPos returns ERR_INTERRUPTED. */
HOST_API void HostProgressInterrupt(void);
HOST_API void HostProgressResetInterrupt(void);

/* ---- Form recomputation ------------------------------------------------ */

/* How many EditorCopyAndRefreshNote calls failed since the last reset;
 * firstReason (room: size bytes, may be null) receives the status text of
 * the first failure. */
HOST_API uint32_t HostRefreshFailures(char *firstReason, uint32_t size);
HOST_API void HostRefreshFailuresReset(void);

/* ---- Inspection (host programs and tests) ------------------------------ */

/* The status of the last DlgRunModal that returned -1 (0 after a run that
 * could be created). */
HOST_API Status DlgLastError(void);

#define DLG_EVENT_INIT   1 /* WM_INITDIALOG has returned */
#define DLG_EVENT_ACTION 2 /* a script action has been played */
#define DLG_EVENT_END    3 /* the dialog has ended, its controls still live */

/* Called at each event with the running dialog (null: no observer). */
typedef void (*DlgObserverProc)(HWND dialog, uint32_t event, void *context);
HOST_API void DlgSetObserver(DlgObserverProc observer, void *context);
/* The id of the control holding the focus (0 when none, -1 for a bad
 * handle). */
HOST_API int32_t DlgFocusedControl(HWND dialog);
/* 1 enabled, 0 disabled, -1 no such control. */
HOST_API int32_t DlgControlEnabled(HWND dialog, int32_t id);

/* The terminal mode-1 questions are asked on (file descriptors). Both -1:
 * none; the default takes standard input and standard error when both
 * are terminals. */
HOST_API void HostMessageSetTerminal(int32_t inputFd, int32_t outputFd);

HOST_EXTERN_C_END

#endif
