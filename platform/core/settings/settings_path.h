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

/* The directory that must exist already for the directories of the
 * settings file to be created in it: for a path given by the program or
 * by TABIMPORT_SETTINGS the parent of the file's own directory (only that
 * one is made), else $XDG_CONFIG_HOME ("tabimport" is made) or the home
 * directory (".config" and "tabimport"). */
std::string SettingsBaseDirectory();

} // namespace hostsettings

#endif
