/*
 * file_errors.h - turns an errno of a file operation into the host status
 * that says what went wrong, and records the path as its detail.
 */
#ifndef PLATFORM_CORE_FILES_FILE_ERRORS_H
#define PLATFORM_CORE_FILES_FILE_ERRORS_H

#include "host/host_status.h"

namespace hostfiles {

/* The status for errno value error from opening a file. */
Status StatusFromOpenErrno(int error);
/* Records "path" (and, for statuses without a precise text, the system's
 * reason) as the detail of status; returns status. */
Status Fail(Status status, const char *path, int error);

} // namespace hostfiles

#endif
