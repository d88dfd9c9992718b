/*
 * host_types.h - the basic types shared by the filter module and its host.
 *
 * Every value that crosses the module/host boundary has a fixed width.
 * Handles of movable memory, databases, documents, files, progress
 * indicators and formula contexts are 32-bit numbers, never pointers.
 * A module handle and a character-set handle are pointer-sized opaque
 * values.
 */
#ifndef HOST_HOST_TYPES_H
#define HOST_HOST_TYPES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define HOST_EXTERN_C_BEGIN extern "C" {
#define HOST_EXTERN_C_END   }
#else
#define HOST_EXTERN_C_BEGIN
#define HOST_EXTERN_C_END
#endif

/* Symbols of the host libraries are exported; everything else is hidden. */
#define HOST_API __attribute__((visibility("default")))

/* 16-bit result of every fallible operation; 0 is success. */
typedef uint16_t Status;

typedef uint32_t MemHandle;      /* movable memory block, 0 = none */
typedef uint32_t DbHandle;       /* open database */
typedef uint32_t DocHandle;      /* open document */
typedef uint32_t FileHandle;     /* open file */
typedef uint32_t ProgressHandle; /* progress indicator */
typedef uint32_t FormulaContext; /* running formula evaluation */

typedef struct HostModule *ModuleHandle;         /* a loaded module */
typedef const struct HostCharset *CharsetHandle; /* a character set */

/* Item type codes of document items. */
#define ITEM_REFLIST 0x0004 /* 16-bit count, then 16-byte identities */
#define ITEM_NUMBER  0x0300 /* 8-byte little-endian IEEE double */
#define ITEM_TIME    0x0400 /* 8-byte time value, see below */
#define ITEM_TEXT    0x0500 /* UTF-8 text without terminator */

/*
 * A time value is 8 bytes: a 32-bit day (Julian day number) and a 32-bit
 * time of day in hundredths of a second since midnight, both
 * little-endian. Either part may be TIME_NONE: a date only, a time of day
 * only, or both are all valid times.
 */
#define TIME_VALUE_SIZE 8
#define TIME_NONE       0xFFFFFFFFu

/* Size of a document identity: 16 random bytes. */
#define DOC_IDENTITY_SIZE 16

/* Size of the path buffers that the module and the host exchange. */
#define HOST_PATH_BUFFER_SIZE 256

#endif
