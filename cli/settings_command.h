/*
 * settings_command.h - `tabimport settings`.
 */
#ifndef CLI_SETTINGS_COMMAND_H
#define CLI_SETTINGS_COMMAND_H

#include <cstdio>
#include <string>

namespace cli {

int RunSettingsCommand(const std::string &settingsFile, FILE *out);

} // namespace cli

#endif
