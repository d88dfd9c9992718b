/*
 * import_command.h - `tabimport import`: drives the filter module's
 * settings dialog from the options (or shows it in the terminal), runs
 * the import of each file and reports what it made.
 */
#ifndef CLI_IMPORT_COMMAND_H
#define CLI_IMPORT_COMMAND_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tabfilter.h"

namespace cli {

struct ConventionOptions {
    std::string encoding;  /* empty: the stored setting, else UTF-8 */
    std::string dateOrder; /* MDY, DMY, YMD; empty: keep */
    std::string dateSeparator;
    std::string timeSeparator;
    std::string decimal;
    std::string thousands;
};

/* The default of --commit-interval, in milliseconds. */
inline constexpr uint32_t kDefaultCommitInterval = 10;

struct ImportOptions {
    std::string database = "tabimport.db";
    std::string settings;
    std::optional<std::string> format; /* --format COLFILE */
    std::optional<std::string> view;   /* --view [NAME]; "" for the default view */
    std::optional<std::string> header;
    std::optional<std::string> footer;
    std::optional<std::string> linesPerPage;
    std::optional<std::string> form;
    std::optional<uint32_t> responseTo;
    bool calc = false;
    ConventionOptions conventions;
    bool interactive = false;
    std::string onMissingDelimiter = "ask";
    std::string longLines =
        "stop"; /* a line over TABULAR_LINE_MAX bytes: stop, truncate it, or read it whole */
    bool quiet = false;
    std::string report; /* --report FILE.jsonl */
    /* --commit-interval: the least time in milliseconds between two
     * commits the import asks for (0: every one), see DbSetCommitInterval. */
    uint32_t commitInterval = kDefaultCommitInterval;
    unsigned jobs = 1;         /* -j: files imported at once */
    std::optional<size_t> job; /* a process of -j: imports files[*job] */
    std::vector<std::string> files;
    /* A preview (preview.h): the database is only read and the saves are
     * kept nowhere (DB_OPEN_PREVIEW), no documents-created line and no
     * summary; observer sees every line. */
    bool preview = false;
    TabularTraceProc observer = nullptr;
    void *observerContext = nullptr;
};

/* Runs the command; returns the exit code (0, or 1 on a failure). */
int RunImportCommand(const ImportOptions &options);

/* Applies --encoding and the convention options to the host. */
void ApplyConventions(const ConventionOptions &options);

} // namespace cli

#endif
