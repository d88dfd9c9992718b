/*
 * settings_path.h - where the settings file lives.
 */
#ifndef PLATFORM_CORE_SETTINGS_SETTINGS_PATH_H
#define PLATFORM_CORE_SETTINGS_SETTINGS_PATH_H

#include <string>

namespace hostsettings {

/* The settings file: the path set with HostSettingsSetPath, else
 * $TABIMPORT_SETTINGS, else $XDG_CONFIG_HOME/tabimport/settings (an
 * absolute XDG_CONFIG_HOME only), else ~/.config/tabimport/settings.
 * Empty when there is no home directory to fall back on. */
std::string SettingsPath();

} // namespace hostsettings

#endif
