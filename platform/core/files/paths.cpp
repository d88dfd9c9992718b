/*
 * paths.cpp - completing a file name with a default extension, and
 * finding where the file name begins in a path. Only '/' separates
 * directories; a dot in a directory name is not an extension.
 */
#include <cstring>

#include "host/hcore.h"
#include "hostapi/platform.h"

namespace {

/* Offset of the byte after the last '/', 0 when there is none. */
size_t FileNameStart(const char *path, size_t length) {
    for (size_t i = length; i > 0; i--)
        if (path[i - 1] == '/') return i;
    return 0;
}

/* Whether the file name has an extension: a dot after its first
 * character that is not itself a dot, so ".profile" and ".." have none
 * while "data.txt" and "data." do. */
bool HasExtension(const char *name, size_t length) {
    size_t i = 0;
    while (i < length && name[i] == '.') i++;
    return i < length && std::memchr(name + i, '.', length - i) != nullptr;
}

/* "." and ".." name directories, not files to complete. */
bool IsDirectoryReference(const char *name, size_t length) {
    return (length == 1 && name[0] == '.') || (length == 2 && name[0] == '.' && name[1] == '.');
}

} // namespace

extern "C" Status PathSetDefaultExtension(const char *name, const char *extension, char *path,
                                          uint32_t pathSize) {
    if (Status s = HostFaultPoint("PathSetDefaultExtension", ERR_PATH_TOO_LONG)) {
        if (path != nullptr && pathSize > 0) path[0] = '\0';
        return s;
    }
    if (path == nullptr || pathSize == 0) return ERR_BAD_ARGUMENT;
    if (name == nullptr || extension == nullptr) {
        path[0] = '\0';
        return ERR_BAD_ARGUMENT;
    }
    size_t nameLength = std::strlen(name);
    size_t start = FileNameStart(name, nameLength);
    const char *file = name + start;
    size_t fileLength = nameLength - start;
    bool add = fileLength > 0 && !IsDirectoryReference(file, fileLength) && !HasExtension(file, fileLength);
    size_t extensionLength = add ? std::strlen(extension) : 0;
    if (nameLength + extensionLength >= pathSize) {
        path[0] = '\0';
        return ERR_PATH_TOO_LONG;
    }
    std::memmove(path, name, nameLength); /* name and path may be one buffer */
    std::memcpy(path + nameLength, extension, extensionLength);
    path[nameLength + extensionLength] = '\0';
    return NOERROR;
}

extern "C" Status PathFileNameOffset(const char *path, uint16_t *offset) {
    if (offset != nullptr) *offset = 0;
    if (Status s = HostFaultPoint("PathFileNameOffset", ERR_BAD_ARGUMENT)) return s;
    if (path == nullptr || offset == nullptr) return ERR_BAD_ARGUMENT;
    size_t start = FileNameStart(path, std::strlen(path));
    if (start > 0xFFFF) return ERR_PATH_TOO_LONG;
    *offset = static_cast<uint16_t>(start);
    return NOERROR;
}
