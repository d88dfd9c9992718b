/*
 * hostapi/formula.h - formula services for host programs and the host's
 * own form recomputation, beyond the selection services of host/hcore.h:
 * the value a formula computed (for computed fields, defaults and input
 * translations), the reason of an error value, and a fixed date for
 * @Today so that runs and tests can be reproduced.
 *
 * The filter module never includes this header.
 */
#ifndef HOSTAPI_FORMULA_H
#define HOSTAPI_FORMULA_H

#include "host/hcore.h"

HOST_EXTERN_C_BEGIN

/* Item type of a list of texts: a 16-bit count, then for each element a
 * 16-bit byte length and its bytes (all little-endian). Number and time
 * items of 8 * n bytes are lists of n values. */
#define ITEM_TEXT_LIST 0x0501

/* The value of the formula after FormulaEvaluate, in item form: *type is
 * ITEM_TEXT, ITEM_TEXT_LIST, ITEM_NUMBER or ITEM_TIME, and *length the
 * byte length of the value. At most room bytes are written to value (it
 * may be null with room 0 to ask for the length); ERR_BUFFER_TOO_SMALL
 * when the value does not fit. An error value gives ERR_FORMULA_EVAL
 * (FormulaGetError tells why). */
HOST_API Status FormulaGetValue(FormulaContext context, void *value, uint32_t room, uint16_t *type,
                                uint32_t *length);

/* When the formula's value is an error value: its reason ("type
 * mismatch", "division by zero", ...) in buffer (room: size bytes) and the
 * 1-based column of the operation that gave it. For any other value an
 * empty text and column 0. */
HOST_API Status FormulaGetError(FormulaContext context, char *buffer, uint32_t size, uint16_t *column);

/* Makes @Today give julianDay (a Julian day number); 0 goes back to the
 * clock's local date. */
HOST_API void FormulaSetToday(uint32_t julianDay);

HOST_EXTERN_C_END

#endif
