/*
 * messages.h - the module's message texts: loading one by id with the
 * "#hi:lo" fallback, showing it, checking a template before it is used as
 * a format, and turning a failure status into a message for the user.
 */
#ifndef ENTRY_MESSAGES_H
#define ENTRY_MESSAGES_H

#include "host/hcore.h"
#include "tabfilter.h"

/* True when status (bit 15 ignored) belongs to one of the module's groups. */
static inline bool IsModuleStatus(Status status) { return TabularIsModuleStatus(status) != 0; }

/* Writes the "#hi:lo" text shown when a message cannot be loaded into
 * buffer (room: 256 bytes). Returns its length. */
uint16_t FormatMissingMessage(char *buffer, int hi, int lo);

/* Loads message id from messages into buffer (room: 256 bytes, loaded
 * with size 255); when it is missing, the "#hi:lo" text. Returns the
 * text's length. */
uint16_t LoadMessageText(ModuleHandle messages, uint16_t id, char *buffer, int hi, int lo);

/* Shows text with HOOK_MESSAGE in mode 0 when the host offers the hook. */
void ShowMessageText(const char *text);

/* 1 when every conversion of the message template text is "%%" or the
 * given one ('s' for %s, 'l' for %ld), with optional flags, width and
 * precision, and there are at most maxCount of them: only then may the
 * text, which comes from the host's message module, be used as a format
 * with that many arguments. */
int MessageTemplateAccepts(const char *text, char conversion, int maxCount);

/* Shows the message (from messages) of one of the module's own statuses
 * and marks it STATUS_REPORTED; any other status comes back with bit 15
 * cleared. */
Status ReportStatus(ModuleHandle messages, Status status);

#endif
