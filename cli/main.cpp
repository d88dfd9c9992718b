/*
 * main.cpp - the tabimport program: its commands and options.
 *
 *   tabimport import [OPTIONS] FILE...    import text files into a database
 *   tabimport export [OPTIONS]            write every document out
 *   tabimport check COLFILE [--data FILE] load a format file and describe it,
 *                                         or show how it cuts FILE
 *   tabimport infer FILE                  write a format file that imports FILE
 *   tabimport design FILE                 draw a layout over FILE in the browser
 *   tabimport form add|list|remove        the database's forms
 *   tabimport view add|list|remove        the database's views
 *   tabimport settings                    the stored import settings
 *
 * Usage errors exit with 2, failures with 1.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string_view>
#include <string>

#include <CLI/CLI.hpp>

#include "check_data.h"
#include "design_command.h"
#include "design_commands.h"
#include "export_command.h"
#include "format_check.h"
#include "infer/text_scan.h"
#include "host_session.h"
#include "hostapi/dialogs.h"
#include "hostapi/platform.h"
#include "hostapi/store.h"
#include "import_command.h"
#include "infer/infer_command.h"
#include "infer_lines.h"
#include "parallel_import.h"
#include "settings_command.h"

namespace {

void AddDatabaseOption(CLI::App *app, std::string &database) {
    app->add_option(
           "--db", database,
           "The database: a file (created by import when missing) or postgresql://[user@]host[:port]/dbname")
        ->default_val("tabimport.db");
}

/* How the text files write dates, times and numbers: import and design. */
void AddConventionOptions(CLI::App *app, cli::ConventionOptions &c, const char *encodingHelp) {
    app->add_option("--encoding", c.encoding, encodingHelp);
    app->add_option("--date-order", c.dateOrder, "Order of numeric dates")
        ->check(CLI::IsMember({"MDY", "DMY", "YMD"}));
    app->add_option("--date-separator", c.dateSeparator, "Separator of numeric dates (default /)");
    app->add_option("--time-separator", c.timeSeparator, "Separator of times of day (default :)");
    app->add_option("--decimal", c.decimal, "Decimal separator of numbers (default .)");
    app->add_option("--thousands", c.thousands, "Thousands separator of numbers (default ,)");
}

void AddImportOptions(CLI::App *app, cli::ImportOptions &o) {
    AddDatabaseOption(app, o.database);
    app->add_option("--format", o.format,
                    "Columns from this format file (\".col\" is added when the name has none)");
    app->add_option("--view", o.view, "Columns from a view of the database (default: its default view)")
        ->expected(0, 1)
        ->default_str("");
    // The page numbers are kept as texts (the dialog's fields), but are numbers to the user.
    app->add_option("--header", o.header, "Header lines at the top of each page (the dialog's field)")
        ->type_name("N");
    app->add_option("--footer", o.footer, "Footer lines at the bottom of each page")->type_name("N");
    app->add_option("--lines-per-page", o.linesPerPage, "Lines per page (0: the file has no pages)")
        ->type_name("N");
    app->add_option("--form", o.form, "The form to name in each document, by its name or an alias");
    app->add_option("--response-to", o.responseTo, "Import as responses to the document with this note id")
        ->type_name("NOTEID");
    app->add_flag("--calc", o.calc, "Recompute each document through its form");
    AddConventionOptions(app, o.conventions, "Encoding of the text files (default UTF-8)");
    app->add_option("--settings", o.settings,
                    "The settings file (else $TABIMPORT_SETTINGS, else the config directory)");
    app->add_flag("--interactive", o.interactive, "Show the settings dialog in the terminal");
    app->add_option(
           "--on-missing-delimiter", o.onMissingDelimiter,
           "What to do when a line lacks a field delimiter (default: ask on a terminal, stop otherwise)")
        ->check(CLI::IsMember({"ask", "continue", "stop"}));
    const std::string longest = std::to_string(TABULAR_LINE_MAX);
    app->add_option("--long-lines", o.longLines,
                    "A data line longer than " + longest +
                        " bytes: stop the import there (default), truncate it (fields from its first " +
                        longest + " bytes, the rest skipped), or read it whole (up to " +
                        std::to_string(TABULAR_RECORD_MAX) + " bytes)")
        ->check(CLI::IsMember({"stop", "truncate", "whole"}));
    app->add_flag("--quiet", o.quiet, "No progress line and no summary: only failures and warnings");
    app->add_option("--report", o.report,
                    "Write one JSON line per input line that made no document, or a document saved other "
                    "than asked");
    app->add_option("--commit-interval", o.commitInterval,
                    "Commit at most every MS milliseconds (0: at every commit the import asks for); a kill "
                    "loses at most the documents of the last interval")
        ->type_name("MS")
        ->default_val(cli::kDefaultCommitInterval)
        ->check(CLI::Range(0u, 60000u));
    app->add_option("-j,--jobs", o.jobs, "Import the files N at a time, one process each (default 1)")
        ->type_name("N")
        ->check(CLI::Range(1u, 64u));
    // The process of one file of -j: the index of its file.
    app->add_option("--job", o.job)->group("");
    app->add_option(
           "FILE", o.files,
           "Text files to import (\"-\": standard input; pipes and FIFOs are read to their end first)")
        ->required();
}

/* Masks the passwords of a server address given to --db in the program's
 * own arguments, so that the process list shows them no longer than it
 * takes to get here (the options hold their own copies). */
void MaskPasswords(int argc, char **argv) {
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--db") == 0 && i + 1 < argc) DbMaskAddress(argv[i + 1]);
        if (std::strncmp(argv[i], "--db=", 5) == 0) DbMaskAddress(argv[i] + 5);
    }
}

/* A failure's text may quote names and data: it reaches the terminal
 * escaped. */
int Report(const cli::CommandError &error) {
    std::string text = infer::TerminalText(error.what());
    if (error.status() != 0)
        std::fprintf(stderr, "tabimport: %s (status 0x%04X)\n", text.c_str(), error.status());
    else
        std::fprintf(stderr, "tabimport: %s\n", text.c_str());
    return error.exitCode();
}

int RunCheck(const std::string &path) {
    cli::FilterModule module;
    HostProgressConfigure(stderr, 1);
    cli::FormatReport report = cli::CheckFormatFile(path, module);
    if (report.status != 0) {
        if (!report.lineText.empty())
            std::fprintf(stderr, "  %s\n", infer::TerminalText(report.lineText).c_str());
        throw cli::CommandError(report.Describe(), report.status);
    }
    cli::WriteOutput(stdout, cli::DescribeLayout(report), "the description");
    cli::FinishOutput(stdout, "the description");
    return 0;
}

/* ---- The commands ------------------------------------------------------ */

/* What every command's options are parsed into, and the program's own
 * arguments (the import of several files runs itself once per file). */
struct Options {
    int argc = 0;
    char **argv = nullptr;
    cli::ImportOptions import;
    cli::ExportOptions exportOptions;
    bool csv = false, jsonl = false, table = false;
    std::string checkPath;
    cli::CheckDataOptions checkData;
    infer::InferCommandOptions inferOptions;
    cli::DesignOptions design;
    cli::FormAddOptions formAdd;
    std::string formDb, formName;
    cli::ViewAddOptions viewAdd;
    std::string viewDb, viewName;
    std::string settingsFile;
};

void DeclareImport(CLI::App *app, Options &o) { AddImportOptions(app, o.import); }
/* With -j the files are imported by processes of their own, each running
 * this command with --job, the index of its file. */
int RunImport(Options &o) {
    cli::ImportOptions &i = o.import;
    if (i.job) {
        // The parent passes the address unmasked through a pipe (see
        // MaskPasswords).
        cli::ReadJobDatabase(i.database);
        if (*i.job >= i.files.size()) return 2;
        i.files = {i.files[*i.job]};
    } else if (i.jobs > 1 && i.files.size() > 1) {
        return cli::RunParallelImport(i, i.jobs, o.argc, o.argv);
    }
    return cli::RunImportCommand(i);
}

void DeclareExport(CLI::App *app, Options &o) {
    AddDatabaseOption(app, o.exportOptions.database);
    auto *jsonlFlag = app->add_flag("--jsonl", o.jsonl, "JSON Lines, one object per document (default)");
    auto *csvFlag = app->add_flag("--csv", o.csv, "CSV with a header of the item names");
    auto *tableFlag = app->add_flag("--table", o.table, "An aligned table for reading");
    jsonlFlag->excludes(csvFlag)->excludes(tableFlag);
    csvFlag->excludes(tableFlag);
    app->add_option("--parent", o.exportOptions.parent, "Only the responses of this document")
        ->type_name("NOTEID")
        ->check(CLI::Range(1u, 0xFFFFFFFFu).description("a note id (1 or more)"));
}
int RunExport(Options &o) {
    o.exportOptions.format = o.csv     ? cli::ExportFormat::Csv
                             : o.table ? cli::ExportFormat::Table
                                       : cli::ExportFormat::JsonLines;
    return cli::RunExportCommand(o.exportOptions, stdout);
}

void DeclareCheck(CLI::App *app, Options &o) {
    cli::CheckDataOptions &d = o.checkData;
    app->add_option("COLFILE", o.checkPath, "The format file")->required();
    auto *dataOption = app->add_option("--data", d.data,
                                       "Show how the layout cuts this file, by an import that saves nothing");
    app->add_option("--lines", d.lines, "With --data: how many lines to show (default 30)")
        ->type_name("N")
        ->needs(dataOption);
    app->add_option("--from", d.from, "With --data: the first line to show (default 1)")
        ->type_name("LINE")
        ->needs(dataOption);
    app->add_option("--encoding", d.conventions.encoding, "With --data: the file's encoding")
        ->needs(dataOption);
    app->add_option("--date-order", d.conventions.dateOrder, "With --data: the order of numeric dates")
        ->check(CLI::IsMember({"MDY", "DMY", "YMD"}))
        ->needs(dataOption);
    app->add_option("--settings", d.settings, "With --data: the settings file the import would read")
        ->needs(dataOption);
    app->add_option("--db", d.database,
                    "With --data: the database the import would write (a file or postgresql://...); "
                    "nothing is saved in it")
        ->needs(dataOption);
}
int RunCheckCommand(Options &o) {
    if (o.checkData.data.empty()) return RunCheck(o.checkPath);
    o.checkData.layout = o.checkPath;
    return cli::RunCheckData(o.checkData, stdout);
}

void DeclareInfer(CLI::App *app, Options &o) {
    app->add_option("FILE", o.inferOptions.file, "The text file to look at")->required();
    app->add_option("-o,--output", o.inferOptions.output,
                    "Write the format file here (default: standard output)");
    app->add_option("--schema", o.inferOptions.schema,
                    "Columns from a CSV schema with the columns column, start and length");
    app->add_option("--encoding", o.inferOptions.encoding,
                    "Read the file in this encoding instead of the one infer decides on");
}
/* infer asks the import's own encoding tables and the module's loader
 * whether they take what it proposes. */
int RunInfer(Options &o) {
    infer::InferCommandOptions &i = o.inferOptions;
    i.encodingRefusal = [](const std::string &encoding) {
        Status s = HostSetImportEncoding(encoding.c_str());
        return s == 0 ? std::string() : cli::HostStatusMessage(s);
    };
    std::unique_ptr<cli::FilterModule> module;
    i.layoutRefusal = [&module](const std::string &path) {
        if (!module) module = std::make_unique<cli::FilterModule>();
        cli::FormatReport report = cli::CheckFormatFile(path, *module);
        if (report.status == 0) return std::string();
        return (report.line != 0 ? "line " + std::to_string(report.line) + ": " : std::string()) +
               report.message;
    };
    return infer::RunInferCommand(i, cli::ModuleLineRunner());
}

void DeclareDesign(CLI::App *app, Options &o) {
    cli::DesignOptions &d = o.design;
    app->add_option("FILE", d.file, "The text file to draw the layout over")->required();
    app->add_option("--format", d.format, "Start from this format file (default: what infer makes of FILE)");
    app->add_option("-o,--output", d.output,
                    "Save writes the format file here (default: the --format file, after asking, else "
                    "FILE with .col)");
    AddConventionOptions(app, d.conventions, "Encoding of the text file (default UTF-8)");
    app->add_option("--settings", d.settings, "The settings file the import would read");
    app->add_option("--port", d.port, "Listen on this port of 127.0.0.1 (default: a free one)")
        ->check(CLI::Range(1, 65535));
    // The designer's background run that maps the file's pages.
    app->add_option("--page-map", d.pageMap)->group("");
}
int RunDesign(Options &o) { return cli::RunDesignCommand(o.design); }

void DeclareFormAdd(CLI::App *app, Options &o) {
    cli::FormAddOptions &f = o.formAdd;
    AddDatabaseOption(app, f.database);
    app->add_option("NAMES", f.names, "Its name and aliases: \"Sales Order|SO\"")->required();
    app->add_option("--field", f.fields, "A field: NAME[:text|number|time|keep], in order");
    app->add_option("--computed", f.computed, "A computed field: NAME=FORMULA");
    app->add_option("--default", f.defaults, "A default value: NAME=FORMULA");
    app->add_option("--translate", f.translations, "An input translation: NAME=FORMULA");
    app->add_option("--validate", f.validations, "A validation: NAME=FORMULA");
    app->add_flag("--replace", f.replace, "Replace a form of that name");
}
int RunFormAdd(Options &o) { return cli::RunFormAdd(o.formAdd); }
void DeclareFormList(CLI::App *app, Options &o) { AddDatabaseOption(app, o.formDb); }
int RunFormList(Options &o) { return cli::RunFormList(o.formDb, stdout); }
void DeclareFormRemove(CLI::App *app, Options &o) {
    AddDatabaseOption(app, o.formDb);
    app->add_option("NAME", o.formName, "Any of its names")->required();
}
int RunFormRemove(Options &o) { return cli::RunFormRemove(o.formDb, o.formName); }

void DeclareViewAdd(CLI::App *app, Options &o) {
    cli::ViewAddOptions &v = o.viewAdd;
    AddDatabaseOption(app, v.database);
    app->add_option("NAME", v.name, "The view's name")->required();
    app->add_option("--column", v.columns, "A column: ITEM:WIDTH[:hidden|:response], width in characters")
        ->required();
    app->add_flag("--default", v.isDefault, "Make it the default view");
    app->add_flag("--replace", v.replace, "Replace a view of that name");
}
int RunViewAdd(Options &o) { return cli::RunViewAdd(o.viewAdd); }
void DeclareViewList(CLI::App *app, Options &o) { AddDatabaseOption(app, o.viewDb); }
int RunViewList(Options &o) { return cli::RunViewList(o.viewDb, stdout); }
void DeclareViewRemove(CLI::App *app, Options &o) {
    AddDatabaseOption(app, o.viewDb);
    app->add_option("NAME", o.viewName, "The view's name")->required();
}
int RunViewRemove(Options &o) { return cli::RunViewRemove(o.viewDb, o.viewName); }

void DeclareSettings(CLI::App *app, Options &o) {
    app->add_option("--settings", o.settingsFile, "The settings file");
}
int RunSettings(Options &o) { return cli::RunSettingsCommand(o.settingsFile, stdout); }

/* A group of commands ("form add", "form list", ...). */
struct Group {
    const char *name;
    const char *help;
};
const Group kGroups[] = {
    {"form", "Define, list and remove forms"},
    {"view", "Define, list and remove views"},
};

/* Every command, in the order --help lists them: its group (or null), its
 * name, what it does, its options and how it runs. */
struct Command {
    const char *group;
    const char *name;
    const char *help;
    void (*declare)(CLI::App *app, Options &o);
    int (*run)(Options &o);
};
const Command kCommands[] = {
    {nullptr, "import", "Import text files: one document per data line", DeclareImport, RunImport},
    {nullptr, "export", "Write every document in note id order", DeclareExport, RunExport},
    {nullptr, "check", "Load a format file as an import would and describe it", DeclareCheck,
     RunCheckCommand},
    {nullptr, "infer", "Write a commented format file that imports FILE", DeclareInfer, RunInfer},
    {nullptr, "design", "Draw a layout over FILE in the browser and save it as a format file", DeclareDesign,
     RunDesign},
    {"form", "add", "Define a form", DeclareFormAdd, RunFormAdd},
    {"form", "list", "List the forms", DeclareFormList, RunFormList},
    {"form", "remove", "Remove a form", DeclareFormRemove, RunFormRemove},
    {"view", "add", "Define a view", DeclareViewAdd, RunViewAdd},
    {"view", "list", "List the views", DeclareViewList, RunViewList},
    {"view", "remove", "Remove a view", DeclareViewRemove, RunViewRemove},
    {nullptr, "settings", "Print the stored import settings", DeclareSettings, RunSettings},
};
constexpr size_t kCommandCount = sizeof kCommands / sizeof kCommands[0];

/* The parent a command is added to: the program, or its group, made
 * when its first command is (groups[g] is kGroups[g]'s, null until then). */
CLI::App *ParentOf(CLI::App &app, const Command &command, CLI::App *groups[]) {
    if (command.group == nullptr) return &app;
    for (size_t g = 0; g < std::size(kGroups); g++) {
        if (std::string(kGroups[g].name) != command.group) continue;
        if (groups[g] == nullptr) {
            groups[g] = app.add_subcommand(kGroups[g].name, kGroups[g].help);
            groups[g]->require_subcommand(1);
        }
        return groups[g];
    }
    return &app;
}

/* Declares every command; apps[i] is kCommands[i]'s. */
void DeclareCommands(CLI::App &app, Options &o, CLI::App *apps[]) {
    CLI::App *groups[std::size(kGroups)] = {};
    for (size_t i = 0; i < kCommandCount; i++) {
        const Command &c = kCommands[i];
        apps[i] = ParentOf(app, c, groups)->add_subcommand(c.name, c.help);
        c.declare(apps[i], o);
    }
}

/* Parses the arguments; -1 when a command is to run, else the exit code
 * (help, version: 0; a usage error: 2). */
int Parse(CLI::App &app, int argc, char **argv) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        app.exit(e);
        return 2;
    }
    return -1;
}

/* Runs the command that was parsed; a failure is reported on the error
 * stream and gives its exit code. */
int RunParsed(CLI::App *apps[], Options &o) {
    try {
        for (size_t i = 0; i < kCommandCount; i++)
            if (apps[i]->parsed()) return kCommands[i].run(o);
    } catch (const cli::CommandError &error) {
        return Report(error);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "tabimport: %s\n", infer::TerminalText(error.what()).c_str());
        return 1;
    }
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    CLI::App app{"tabimport: import column-aligned text files into a document database"};
    app.require_subcommand(1);
    app.set_version_flag("--version", TABIMPORT_VERSION);
    Options options;
    options.argc = argc;
    options.argv = argv;
    CLI::App *apps[kCommandCount] = {};
    DeclareCommands(app, options, apps);
    int parsed = Parse(app, argc, argv);
    if (parsed >= 0) return parsed;
    MaskPasswords(argc, argv);
    return RunParsed(apps, options);
}
