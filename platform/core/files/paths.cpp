/*
 * paths.cpp - completing a file name with a default extension, and
 * finding where the file name begins in a path. Only '/' separates
 * directories; a dot in a directory name is not an extension. A
 * completed name is a full path: a relative name is taken from the
 * current directory, so that a path kept in the settings names the same
 * file wherever the next program runs.
 */
#include <unistd.h>

#include <cstring>
#include <string>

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

/* name as a full path: a relative one after the current directory
 * (without its leading "./"); "" stays "", and so does a relative name
 * when the current directory cannot be known (it was removed). */
std::string FullPath(const char *name) {
    if (name[0] == '\0' || name[0] == '/') return name;
    while (name[0] == '.' && name[1] == '/') {
        name += 2;
        while (name[0] == '/') name++;
    }
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) return name;
    std::string full = cwd;
    if (full.back() != '/') full += '/';
    return full + name;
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
    std::string full = FullPath(name);
    name = full.c_str();
    size_t nameLength = full.size();
    size_t start = FileNameStart(name, nameLength);
    const char *file = name + start;
    size_t fileLength = nameLength - start;
    bool add = fileLength > 0 && !IsDirectoryReference(file, fileLength) && !HasExtension(file, fileLength);
    size_t extensionLength = add ? std::strlen(extension) : 0;
    if (nameLength + extensionLength >= pathSize) {
        path[0] = '\0';
        return ERR_PATH_TOO_LONG;
    }
    std::memcpy(path, name, nameLength); /* a copy: name and path may be one buffer */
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
