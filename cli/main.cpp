/*
 * main.cpp - the tabimport program: its commands and options.
 *
 *   tabimport import [OPTIONS] FILE...    import text files into a database
 *   tabimport export [OPTIONS]            write every document out
 *   tabimport check COLFILE [--data FILE] load a format file and describe it,
 *                                         or show how it cuts FILE
 *   tabimport infer FILE                  write a format file that imports FILE
 *   tabimport form add|list|remove        the database's forms
 *   tabimport view add|list|remove        the database's views
 *   tabimport settings                    the stored import settings
 *
 * Usage errors exit with 2, failures with 1.
 */
#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

#include "check_data.h"
#include "design_commands.h"
#include "export_command.h"
#include "format_check.h"
#include "host_session.h"
#include "hostapi/dialogs.h"
#include "import_command.h"
#include "infer/infer_command.h"
#include "parallel_import.h"
#include "settings_command.h"

namespace {

void AddDatabaseOption(CLI::App *app, std::string &database) {
    app->add_option(
           "--db", database,
           "The database: a file (created by import when missing) or postgresql://[user@]host[:port]/dbname")
        ->default_val("tabimport.db");
}

void AddImportOptions(CLI::App *app, cli::ImportOptions &o) {
    AddDatabaseOption(app, o.database);
    app->add_option("--format", o.format,
                    "Columns from this format file (\".col\" is added when the name has none)");
    app->add_option("--view", o.view, "Columns from a view of the database (default: its default view)")
        ->expected(0, 1)
        ->default_str("");
    app->add_option("--header", o.header, "Header lines at the top of each page (the dialog's field)");
    app->add_option("--footer", o.footer, "Footer lines at the bottom of each page");
    app->add_option("--lines-per-page", o.linesPerPage, "Lines per page (0: the file has no pages)");
    app->add_option("--form", o.form, "The form to name in each document, by its name or an alias");
    app->add_option("--response-to", o.responseTo, "Import as responses to the document with this note id");
    app->add_flag("--calc", o.calc, "Recompute each document through its form");
    app->add_option("--encoding", o.conventions.encoding, "Encoding of the text files (default UTF-8)");
    app->add_option("--date-order", o.conventions.dateOrder, "Order of numeric dates")
        ->check(CLI::IsMember({"MDY", "DMY", "YMD"}));
    app->add_option("--date-separator", o.conventions.dateSeparator,
                    "Separator of numeric dates (default /)");
    app->add_option("--time-separator", o.conventions.timeSeparator, "Separator of times of day (default :)");
    app->add_option("--decimal", o.conventions.decimal, "Decimal separator of numbers (default .)");
    app->add_option("--thousands", o.conventions.thousands, "Thousands separator of numbers (default ,)");
    app->add_option("--settings", o.settings,
                    "The settings file (else $TABIMPORT_SETTINGS, else the config directory)");
    app->add_flag("--interactive", o.interactive, "Show the settings dialog in the terminal");
    app->add_option(
           "--on-missing-delimiter", o.onMissingDelimiter,
           "What to do when a line lacks a field delimiter (default: ask on a terminal, stop otherwise)")
        ->check(CLI::IsMember({"ask", "continue", "stop"}));
    app->add_option("--long-lines", o.longLines,
                    "A data line longer than 1534 bytes: stop the import there (default), or truncate it "
                    "(fields from its first 1534 bytes, the rest skipped)")
        ->check(CLI::IsMember({"stop", "truncate"}));
    app->add_flag("--quiet", o.quiet, "No progress line and no summary: only failures and warnings");
    app->add_option("--report", o.report,
                    "Write one JSON line per input line that made no document, or a document saved other "
                    "than asked");
    app->add_option("-j,--jobs", o.jobs, "Import the files N at a time, one process each (default 1)")
        ->check(CLI::Range(1u, 64u));
    // The process of one file of -j: the index of its file.
    app->add_option("--job", o.job)->group("");
    app->add_option(
           "FILE", o.files,
           "Text files to import (\"-\": standard input; pipes and FIFOs are read to their end first)")
        ->required();
}

int Report(const cli::CommandError &error) {
    if (error.status() != 0)
        std::fprintf(stderr, "tabimport: %s (status 0x%04X)\n", error.what(), error.status());
    else
        std::fprintf(stderr, "tabimport: %s\n", error.what());
    return error.exitCode();
}

int RunCheck(const std::string &path) {
    cli::FilterModule module;
    HostProgressConfigure(stderr, 1);
    cli::FormatReport report = cli::CheckFormatFile(path, module);
    if (report.status != 0) {
        if (!report.lineText.empty())
            std::fprintf(stderr, "  %s\n", cli::PrintableText(report.lineText).c_str());
        throw cli::CommandError(report.Describe(), report.status);
    }
    std::fputs(cli::DescribeLayout(report).c_str(), stdout);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    CLI::App app{"tabimport: import column-aligned text files into a document database"};
    app.require_subcommand(1);
    app.set_version_flag("--version", TABIMPORT_VERSION);

    cli::ImportOptions importOptions;
    CLI::App *import = app.add_subcommand("import", "Import text files: one document per data line");
    AddImportOptions(import, importOptions);

    cli::ExportOptions exportOptions;
    bool csv = false, jsonl = false, table = false;
    CLI::App *exportCmd = app.add_subcommand("export", "Write every document in note id order");
    AddDatabaseOption(exportCmd, exportOptions.database);
    auto *jsonlFlag = exportCmd->add_flag("--jsonl", jsonl, "JSON Lines, one object per document (default)");
    auto *csvFlag = exportCmd->add_flag("--csv", csv, "CSV with a header of the item names");
    auto *tableFlag = exportCmd->add_flag("--table", table, "An aligned table for reading");
    jsonlFlag->excludes(csvFlag)->excludes(tableFlag);
    csvFlag->excludes(tableFlag);
    exportCmd->add_option("--parent", exportOptions.parent, "Only the responses of this document")
        ->check(CLI::Range(1u, 0xFFFFFFFFu).description("a note id (1 or more)"));

    std::string checkPath;
    cli::CheckDataOptions checkData;
    CLI::App *check = app.add_subcommand("check", "Load a format file as an import would and describe it");
    check->add_option("COLFILE", checkPath, "The format file")->required();
    auto *dataOption = check->add_option(
        "--data", checkData.data, "Show how the layout cuts this file, by an import that saves nothing");
    check->add_option("--lines", checkData.lines, "With --data: how many lines to show (default 30)")
        ->needs(dataOption);
    check->add_option("--from", checkData.from, "With --data: the first line to show (default 1)")
        ->needs(dataOption);
    check->add_option("--encoding", checkData.conventions.encoding, "With --data: the file's encoding")
        ->needs(dataOption);
    check
        ->add_option("--date-order", checkData.conventions.dateOrder,
                     "With --data: the order of numeric dates")
        ->check(CLI::IsMember({"MDY", "DMY", "YMD"}))
        ->needs(dataOption);
    check
        ->add_option("--settings", checkData.settings, "With --data: the settings file the import would read")
        ->needs(dataOption);

    infer::InferCommandOptions inferOptions;
    CLI::App *inferCmd = app.add_subcommand("infer", "Write a commented format file that imports FILE");
    inferCmd->add_option("FILE", inferOptions.file, "The text file to look at")->required();
    inferCmd->add_option("-o,--output", inferOptions.output,
                         "Write the format file here (default: standard output)");
    inferCmd->add_option("--schema", inferOptions.schema,
                         "Columns from a CSV schema with the columns column, start and length");

    CLI::App *form = app.add_subcommand("form", "Define, list and remove forms");
    form->require_subcommand(1);
    cli::FormAddOptions formAdd;
    CLI::App *formAddCmd = form->add_subcommand("add", "Define a form");
    AddDatabaseOption(formAddCmd, formAdd.database);
    formAddCmd->add_option("NAMES", formAdd.names, "Its name and aliases: \"Sales Order|SO\"")->required();
    formAddCmd->add_option("--field", formAdd.fields, "A field: NAME[:text|number|time|keep], in order");
    formAddCmd->add_option("--computed", formAdd.computed, "A computed field: NAME=FORMULA");
    formAddCmd->add_option("--default", formAdd.defaults, "A default value: NAME=FORMULA");
    formAddCmd->add_option("--translate", formAdd.translations, "An input translation: NAME=FORMULA");
    formAddCmd->add_option("--validate", formAdd.validations, "A validation: NAME=FORMULA");
    formAddCmd->add_flag("--replace", formAdd.replace, "Replace a form of that name");
    std::string formDb, formName;
    CLI::App *formList = form->add_subcommand("list", "List the forms");
    AddDatabaseOption(formList, formDb);
    CLI::App *formRemove = form->add_subcommand("remove", "Remove a form");
    AddDatabaseOption(formRemove, formDb);
    formRemove->add_option("NAME", formName, "Any of its names")->required();

    CLI::App *view = app.add_subcommand("view", "Define, list and remove views");
    view->require_subcommand(1);
    cli::ViewAddOptions viewAdd;
    CLI::App *viewAddCmd = view->add_subcommand("add", "Define a view");
    AddDatabaseOption(viewAddCmd, viewAdd.database);
    viewAddCmd->add_option("NAME", viewAdd.name, "The view's name")->required();
    viewAddCmd
        ->add_option("--column", viewAdd.columns,
                     "A column: ITEM:WIDTH[:hidden|:response], width in characters")
        ->required();
    viewAddCmd->add_flag("--default", viewAdd.isDefault, "Make it the default view");
    viewAddCmd->add_flag("--replace", viewAdd.replace, "Replace a view of that name");
    std::string viewDb, viewName;
    CLI::App *viewList = view->add_subcommand("list", "List the views");
    AddDatabaseOption(viewList, viewDb);
    CLI::App *viewRemove = view->add_subcommand("remove", "Remove a view");
    AddDatabaseOption(viewRemove, viewDb);
    viewRemove->add_option("NAME", viewName, "The view's name")->required();

    std::string settingsFile;
    CLI::App *settings = app.add_subcommand("settings", "Print the stored import settings");
    settings->add_option("--settings", settingsFile, "The settings file");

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

    try {
        if (*import && importOptions.job) {
            if (*importOptions.job >= importOptions.files.size()) return 2;
            importOptions.files = {importOptions.files[*importOptions.job]};
        } else if (*import && importOptions.jobs > 1 && importOptions.files.size() > 1) {
            return cli::RunParallelImport(importOptions, importOptions.jobs, argc, argv);
        }
        if (*import) return cli::RunImportCommand(importOptions);
        if (*exportCmd) {
            exportOptions.format = csv     ? cli::ExportFormat::Csv
                                   : table ? cli::ExportFormat::Table
                                           : cli::ExportFormat::JsonLines;
            return cli::RunExportCommand(exportOptions, stdout);
        }
        if (*check && !checkData.data.empty()) {
            checkData.layout = checkPath;
            return cli::RunCheckData(checkData, stdout);
        }
        if (*check) return RunCheck(checkPath);
        if (*inferCmd) return infer::RunInferCommand(inferOptions);
        if (*formAddCmd) return cli::RunFormAdd(formAdd);
        if (*formList) return cli::RunFormList(formDb, stdout);
        if (*formRemove) return cli::RunFormRemove(formDb, formName);
        if (*viewAddCmd) return cli::RunViewAdd(viewAdd);
        if (*viewList) return cli::RunViewList(viewDb, stdout);
        if (*viewRemove) return cli::RunViewRemove(viewDb, viewName);
        if (*settings) return cli::RunSettingsCommand(settingsFile, stdout);
    } catch (const cli::CommandError &error) {
        return Report(error);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "tabimport: %s\n", error.what());
        return 1;
    }
    return 2;
}
