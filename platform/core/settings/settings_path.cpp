/*
 * settings_path.cpp - the settings file's location, chosen by the host
 * program or from the environment.
 */
#include "settings/settings_path.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "hostapi/platform.h"
#include "text/utf8_boundary.h"

namespace {

// Guards gPath alone. Readers hold it just long enough to copy the string, so the environment and
// the password database are consulted with the lock released.
std::mutex gMutex;
std::string gPath; /* empty: from the environment */

// An unset variable and one set to nothing both come back as "", so callers need only test
// empty().
std::string FromEnvironment(const char *name) {
    const char *value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string HomeDirectory() {
    std::string home = FromEnvironment("HOME");
    if (!home.empty()) return home;
    // Reached when HOME is unset or empty. The directory is copied into the returned string,
    // because a later getpwuid call may overwrite the entry.
    if (const passwd *entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr)
        return entry->pw_dir;
    return "";
}

} // namespace

namespace hostsettings {

std::string SettingsPath() {
    {
        std::lock_guard<std::mutex> lock(gMutex);
        if (!gPath.empty()) return gPath;
    }
    std::string path = FromEnvironment("TABIMPORT_SETTINGS");
    if (!path.empty()) return path;
    std::string config = FromEnvironment("XDG_CONFIG_HOME");
    if (!config.empty() && config[0] == '/') return config + "/tabimport/settings";
    std::string home = HomeDirectory();
    if (home.empty()) return "";
    return home + "/.config/tabimport/settings";
}

std::string SettingsBaseDirectory() {
    // Works on the text alone: "a/b" gives "a", "/b" gives "/" and "b" gives ".".
    auto parentOf = [](const std::string &path) -> std::string {
        size_t slash = path.rfind('/');
        if (slash == std::string::npos) return ".";
        return slash == 0 ? "/" : path.substr(0, slash);
    };
    std::string given;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        given = gPath;
    }
    // The sources must be tried in the same order as in SettingsPath, or the base would belong to
    // another file.
    if (given.empty()) given = FromEnvironment("TABIMPORT_SETTINGS");
    // "/etc/tab/settings" goes to "/etc/tab", then "/etc"; a bare "settings" gives "." both times.
    if (!given.empty()) return parentOf(parentOf(given));
    std::string config = FromEnvironment("XDG_CONFIG_HOME");
    if (!config.empty() && config[0] == '/') return config;
    return HomeDirectory();
}

} // namespace hostsettings

extern "C" Status HostSettingsSetPath(const char *path) {
    // Comes before the assignment, so an injected failure leaves the earlier path in force.
    if (Status s = HostFaultPoint("HostSettingsSetPath", ERR_MEMORY)) return s;
    std::lock_guard<std::mutex> lock(gMutex);
    // Null and "" both hand the choice back to the environment.
    gPath = path != nullptr ? path : "";
    return NOERROR;
}

// The result is the length of the whole path, even when size is smaller; 0 means that no path was
// found.
extern "C" uint32_t HostSettingsGetPath(char *buffer, uint32_t size) {
    std::string path = hostsettings::SettingsPath();
    hosttext::Utf8CopyBounded(buffer, size, path.data(), path.size());
    return static_cast<uint32_t>(path.size());
}
