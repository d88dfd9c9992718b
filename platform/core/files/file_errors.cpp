/*
 * file_errors.cpp - errno to host status, with the path as the detail.
 */
#include "files/file_errors.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "hostapi/platform.h"

namespace hostfiles {

// FileOpen also passes EISDIR here itself, since opening a directory read-only succeeds and only
// fstat reveals it.
Status StatusFromOpenErrno(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR: return ERR_FILE_NOT_FOUND;
        case EACCES:
        case EPERM: return ERR_FILE_ACCESS;
        case EISDIR: return ERR_FILE_IS_DIR;
        case ENAMETOOLONG: return ERR_PATH_TOO_LONG;
        case EMFILE:
        case ENFILE: return ERR_TOO_MANY_FILES;
        case EIO: return ERR_FILE_READ;
        // An unlisted errno keeps its cause, because Fail adds the strerror text to ERR_FILE_OPEN:
        // ELOOP on "a/b" is recorded as "a/b (Too many levels of symbolic links)".
        default: return ERR_FILE_OPEN;
    }
}

// error arrives by value, so allocating the detail string cannot disturb it before strerror reads
// it.
Status Fail(Status status, const char *path, int error) {
    std::string detail = path != nullptr ? path : "(no path)";
    bool generic = status == ERR_FILE_OPEN || status == ERR_FILE_READ || status == ERR_FILE_WRITE ||
                   status == ERR_SETTINGS_READ || status == ERR_SETTINGS_WRITE;
    // Zero means no errno applies, so the detail stays the bare path.
    if (generic && error != 0) detail += std::string(" (") + std::strerror(error) + ")";
    HostStatusSetDetail(status, detail.c_str());
    return status;
}

} // namespace hostfiles
