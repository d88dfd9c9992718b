/*
 * message_ids.h - ids of the module's message texts and of its dialog.
 *
 * A module status is the id of its message text; the texts themselves are
 * in module_strings.cpp, and the ids (which hosts see too) in the
 * module's contract header.
 */
#ifndef RESOURCES_MESSAGE_IDS_H
#define RESOURCES_MESSAGE_IDS_H

#include "tabfilter.h"

/* The dialog's own fallback texts use this high number (#7424:7437). */
#define MSG_DIALOG_FALLBACK 7424

#endif
