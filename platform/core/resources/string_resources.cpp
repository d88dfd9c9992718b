/*
 * string_resources.cpp - loads a string of a module's string table (kept
 * sorted by id) into the caller's buffer, cut at a character boundary when
 * the buffer is too small. The string delivered last is remembered, so
 * that the message hook can tell which message a text it shows is.
 */
#include <cstring>
#include <string>

#include "host/hcore.h"
#include "hostapi/platform.h"
#include "text/utf8_boundary.h"

namespace {

/* The text of string id, or null. */
const char *FindString(const ResourceDirectory *resources, uint16_t id) {
    if (resources == nullptr || resources->strings == nullptr) return nullptr;
    uint32_t low = 0, high = resources->stringCount;
    while (low < high) {
        uint32_t middle = low + (high - low) / 2;
        const ResString &entry = resources->strings[middle];
        if (entry.id == id) return entry.text;
        if (entry.id < id)
            low = middle + 1;
        else
            high = middle;
    }
    return nullptr;
}

/* The string ResLoadString delivered last on this thread (id 0: none). */
struct LastLoaded {
    uint16_t id = 0;
    std::string text;
};
thread_local LastLoaded tLastLoaded;

} // namespace

extern "C" uint16_t ResLastLoadedId(const char *text) {
    const LastLoaded &last = tLastLoaded;
    return text != nullptr && last.id != 0 && last.text == text ? last.id : 0;
}

extern "C" uint16_t ResLoadString(ModuleHandle module, uint16_t id, char *buffer, uint16_t size) {
    if (buffer != nullptr && size > 0) buffer[0] = '\0';
    if (HostFaultPoint("ResLoadString", ERR_NO_RESOURCE) != 0) return 0;
    tLastLoaded.id = 0;
    const char *text = FindString(HostModuleResources(module), id);
    if (text == nullptr) return 0;
    size_t length = hosttext::Utf8CopyBounded(buffer, size, text, std::strlen(text));
    if (buffer != nullptr && size > 0) {
        tLastLoaded.id = id;
        tLastLoaded.text.assign(buffer, length);
    }
    return static_cast<uint16_t>(length);
}
