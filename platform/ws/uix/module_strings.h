/*
 * module_strings.h - a module's string resource by id, read from the
 * resource directory the module exports.
 */
#ifndef PLATFORM_WS_UIX_MODULE_STRINGS_H
#define PLATFORM_WS_UIX_MODULE_STRINGS_H

#include <string>

#include "host/host_types.h"

namespace ws {

/* True with text set when module has string id. */
bool LoadModuleString(ModuleHandle module, uint16_t id, std::string *text);

} // namespace ws

#endif
