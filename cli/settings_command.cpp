/*
 * settings_command.cpp - `tabimport settings`: the "TABIMPORT_" settings
 * the settings dialog keeps from one import to the next.
 */
#include "settings_command.h"

#include "host/hcore.h"
#include "host_session.h"
#include "hostapi/platform.h"
#include "infer/text_scan.h"

namespace cli {

// Prints the path of the settings file in use, then the stored import settings. The file must be
// selected first, because the later lookups name no file and read the host's process-wide
// settings.
int RunSettingsCommand(const std::string &settingsFile, FILE *out) {
    UseSettingsFile(settingsFile, false);
    char path[1024];
    HostSettingsGetPath(path, sizeof path);
    std::fprintf(out, "settings file: %s\n", infer::TerminalText(path).c_str());
    static const char *kNames[] = {SETTING_HEADER_LINES, SETTING_FOOTER_LINES, SETTING_LINES_PER_PAGE,
                                   SETTING_VIEW_DEFINED, SETTING_FORMAT_FILE};
    // A setting missing from the array is not shown; a listed one without a value still gets its
    // line.
    for (const char *name : kNames) {
        char value[256];
        if (EnvGetString(name, value, sizeof value))
            std::fprintf(out, "%s=%s\n", name, infer::TerminalText(value).c_str());
        else
            std::fprintf(out, "%s (not set)\n", name);
    }
    FinishOutput(out, "the settings");
    return 0;
}

} // namespace cli
