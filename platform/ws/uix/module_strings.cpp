/*
 * module_strings.cpp - looks up a string resource in a module's resource
 * directory (its table is sorted by id).
 */
#include "uix/module_strings.h"

#include <algorithm>

#include "hostapi/platform.h"

namespace ws {

bool LoadModuleString(ModuleHandle module, uint16_t id, std::string *text) {
    text->clear();
    const ResourceDirectory *resources = HostModuleResources(module);
    if (resources == nullptr || resources->strings == nullptr) return false;
    const ResString *begin = resources->strings;
    const ResString *end = begin + resources->stringCount;
    const ResString *found =
        std::lower_bound(begin, end, id, [](const ResString &s, uint16_t wanted) { return s.id < wanted; });
    if (found == end || found->id != id || found->text == nullptr) return false;
    text->assign(found->text);
    return true;
}

} // namespace ws
