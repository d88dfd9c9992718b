/*
 * import_command.cpp - `tabimport import`.
 *
 * The import runs exactly as a user of the settings dialog would run it:
 * the options become a script of dialog actions (page layout fields, the
 * form list, the import-as choice, the calculate box, the format file
 * box and name, then OK) played by the scripted front end, or the dialog
 * is shown in the terminal with --interactive. The first file runs the
 * dialog; the others import with the same settings; the last one
 * releases the column layout.
 */
#include "import_command.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "format_check.h"
#include "host/hcore.h"
#include "host/hcorews.h"
#include "host_session.h"
#include "import_report.h"
#include "infer/text_scan.h"
#include "interrupt_guard.h"
#include "hostapi/dialogs.h"
#include "hostapi/platform.h"
#include "hostapi/store.h"

namespace cli {
namespace {

/* The hooks the module fetches, installed for the length of the command. */
class HookGuard {
public:
    HookGuard() {
        HostSetHook(HOOK_MESSAGE, reinterpret_cast<void *>(&HostMessageHook));
        HostSetHook(HOOK_DIALOG, reinterpret_cast<void *>(&DlgRunModal));
    }
    ~HookGuard() {
        HostSetHook(HOOK_DIALOG, nullptr);
        HostSetHook(HOOK_MESSAGE, nullptr);
    }
};

/* Movable blocks the context record refers to, freed at the end. */
struct ContextBlocks {
    MemHandle formTable = 0, formNameLists = 0, viewColumns = 0;
    uint16_t viewColumnCount = 0;
    ~ContextBlocks() {
        if (viewColumns != 0) DbViewColumnsFree(viewColumns, viewColumnCount);
        if (formNameLists != 0) MemFreeHandle(formNameLists);
        if (formTable != 0) MemFreeHandle(formTable);
    }
};

bool NameListHas(const char *list, const std::string &name) {
    std::string entry(list);
    size_t start = 0;
    while (start <= entry.size()) {
        size_t bar = entry.find('|', start);
        std::string part = entry.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        if (part.size() == name.size() && strncasecmp(part.c_str(), name.c_str(), name.size()) == 0)
            return true;
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    return false;
}

/* Index of the form that name names (its display name or an alias). */
int FindFormIndex(const ContextBlocks &blocks, uint16_t count, const std::string &name) {
    auto *table = static_cast<const char *>(MemLock(blocks.formTable));
    auto *lists = static_cast<const char *>(MemLock(blocks.formNameLists));
    int found = -1;
    for (uint16_t i = 0; i < count && found < 0; i++) {
        const char *display = table + i * FORM_TABLE_ENTRY_SIZE;
        const char *names = lists != nullptr ? lists + i * FORM_NAME_LIST_ENTRY_SIZE : display;
        if (NameListHas(display, name) || NameListHas(names, name)) found = i;
    }
    if (lists != nullptr) MemUnlock(blocks.formNameLists);
    MemUnlock(blocks.formTable);
    return found;
}

std::string StoredSetting(const char *name) {
    char value[256];
    if (!EnvGetString(name, value, sizeof value)) return {};
    return value;
}

/* The path the dialog gets for a file name given on the command line:
 * "-" is standard input; a relative format file is made absolute, so
 * that the setting that remembers it names the same file wherever the
 * next import runs. */
std::string AbsolutePath(const std::string &path) {
    if (path.empty() || path[0] == '/') return path;
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) return path;
    return std::string(cwd) + "/" + path;
}

std::string DataFilePath(const std::string &file) { return file == "-" ? "/dev/stdin" : file; }

struct ColumnSource {
    bool useFile = false;
    std::string formatFile; /* as the dialog will open it */
    bool useView = false;
    std::string viewName; /* "" = the default view */
    /* The format file's column names, when it was loaded before the run. */
    std::vector<std::string> columnNames;
};

/* Says so when the page layout of the last import stands for this one:
 * a user who forgets it would otherwise lose lines to it silently. */
void NoteStoredPageLayout(const ImportOptions &options) {
    struct Field {
        const std::optional<std::string> &option;
        const char *setting;
        const char *what;
    } fields[] = {{options.header, SETTING_HEADER_LINES, "header line(s)"},
                  {options.footer, SETTING_FOOTER_LINES, "footer line(s)"},
                  {options.linesPerPage, SETTING_LINES_PER_PAGE, "lines per page"}};
    std::string stored;
    for (const Field &f : fields) {
        if (f.option) continue;
        std::string value = StoredSetting(f.setting);
        if (value.empty() || value.find_first_not_of('0') == std::string::npos) continue;
        stored += (stored.empty() ? "" : ", ") + value + " " + f.what;
    }
    if (!stored.empty())
        std::fprintf(stderr,
                     "tabimport: page layout of the last import: %s "
                     "(--header, --footer and --lines-per-page change it)\n",
                     stored.c_str());
}

/* Decides where the columns come from: the options, else the choice the
 * settings store holds from the last import (as the dialog shows it). */
ColumnSource ChooseColumnSource(const ImportOptions &options) {
    ColumnSource source;
    if (options.format) {
        source.useFile = true;
        source.formatFile = AbsolutePath(*options.format);
    } else if (options.view) {
        source.useView = true;
        source.viewName = *options.view;
    } else {
        std::string viewDefined = StoredSetting(SETTING_VIEW_DEFINED);
        if (!viewDefined.empty() && viewDefined[0] == '0') {
            source.useFile = true;
            source.formatFile = StoredSetting(SETTING_FORMAT_FILE);
            std::fprintf(stderr, "tabimport: columns from the format file of the last import: %s\n",
                         infer::TerminalText(source.formatFile).c_str());
        } else {
            source.useView = true;
            std::fprintf(stderr,
                         "tabimport: columns from the database's default view (the last import's choice)\n");
        }
    }
    return source;
}

std::vector<DlgAction> BuildScript(const ImportOptions &options, const ColumnSource &source, int formIndex,
                                   const std::string &responseText, std::vector<std::string> &texts) {
    std::vector<DlgAction> script;
    texts.reserve(8); // the actions point into texts: no reallocation
    auto setText = [&](int32_t id, const std::string &value) {
        texts.push_back(value);
        script.push_back({DLG_ACTION_SET_TEXT, id, 0, texts.back().c_str()});
    };
    if (options.header) setText(IDC_HEADER_LINES, *options.header);
    if (options.footer) setText(IDC_FOOTER_LINES, *options.footer);
    if (options.linesPerPage) setText(IDC_LINES_PER_PAGE, *options.linesPerPage);
    if (formIndex >= 0) script.push_back({DLG_ACTION_SELECT_INDEX, IDC_FORM_LIST, formIndex, nullptr});
    if (options.responseTo) {
        texts.push_back(responseText);
        script.push_back({DLG_ACTION_SELECT_TEXT, IDC_IMPORT_AS, 0, texts.back().c_str()});
    }
    if (options.calc) script.push_back({DLG_ACTION_CHECK, IDC_CALC_FIELDS, 1, nullptr});
    if (options.format) {
        script.push_back({DLG_ACTION_CHECK, IDC_USE_FORMAT_FILE, 1, nullptr});
        setText(IDC_FORMAT_FILE_NAME, source.formatFile);
    } else if (options.view) {
        script.push_back({DLG_ACTION_CHECK, IDC_USE_FORMAT_FILE, 0, nullptr});
    }
    if (!options.interactive) script.push_back({DLG_ACTION_PRESS, IDOK, 0, nullptr});
    return script;
}

/* A page value the settings file keeps for a field no option gives: the
 * dialog reads at most 4 digits of it, so a longer one would be read as
 * a different number. */
void CheckStoredPageLayout(const ImportOptions &options) {
    struct Field {
        const std::optional<std::string> &option;
        const char *setting;
        const char *optionName;
    } fields[] = {{options.header, SETTING_HEADER_LINES, "--header"},
                  {options.footer, SETTING_FOOTER_LINES, "--footer"},
                  {options.linesPerPage, SETTING_LINES_PER_PAGE, "--lines-per-page"}};
    for (const Field &f : fields) {
        if (f.option) continue;
        std::string value = StoredSetting(f.setting);
        if (value.size() <= 4) continue;
        char path[1024];
        HostSettingsGetPath(path, sizeof path);
        throw CommandError(std::string("setting ") + f.setting + " in " + path + " is \"" + value +
                           "\": a page value has at most 4 digits (give " + f.optionName +
                           " N, or correct the file)");
    }
}

/* Says how many documents were saved without their recomputation, and
 * why the first one failed. */
void NoteRefreshFailures(const std::string &file) {
    char reason[512];
    uint32_t failures = HostRefreshFailures(reason, sizeof reason);
    HostRefreshFailuresReset();
    if (failures == 0) return;
    std::fprintf(stderr, "tabimport: %s: %u document(s) saved without recomputation (--calc): %s\n",
                 infer::TerminalText(file).c_str(), failures, infer::TerminalText(reason).c_str());
}

/* When the scripted dialog was cancelled because an OK press failed, the
 * message the dialog showed last says why: its text, and its status when
 * it is one of the module's messages. */
Status DialogFailureStatus(uint32_t firstMessage, std::string *text) {
    // The latest message that is not "Import canceled" itself is the reason.
    for (uint32_t i = DlgMessageCount(); i > firstMessage; i--) {
        uint16_t id = DlgMessageIdAt(i - 1);
        if (id == MSG_IMPORT_CANCELED) continue;
        *text = DlgMessageAt(i - 1);
        return TabularIsModuleStatus(id) ? static_cast<Status>(id | STATUS_REPORTED) : 0;
    }
    return 0;
}

void CheckPageOption(const std::optional<std::string> &value, const char *name) {
    if (!value) return;
    bool digits = !value->empty() && value->size() <= 4;
    for (char c : *value) digits = digits && c >= '0' && c <= '9';
    if (!digits)
        throw CommandError(std::string(name) + " takes a number of at most 4 digits, not \"" + *value + "\"",
                           0, 2);
}

} // namespace

void ApplyConventions(const ConventionOptions &options) {
    Check(HostIntlLoadSettings(), "conventions in the settings file");
    auto orNull = [](const std::string &s) { return s.empty() ? nullptr : s.c_str(); };
    Status s =
        HostIntlConfigure(orNull(options.dateOrder), orNull(options.dateSeparator),
                          orNull(options.timeSeparator), orNull(options.decimal), orNull(options.thousands));
    if (s != 0) throw CommandError("invalid convention option: " + HostStatusMessage(s), s, 2);
    if (!options.encoding.empty()) {
        s = HostSetImportEncoding(options.encoding.c_str());
        if (s != 0) throw CommandError("--encoding " + options.encoding + ": " + HostStatusMessage(s), s, 2);
    }
}

namespace {

/* Usage errors of the options alone, before anything is opened. */
void CheckOptions(const ImportOptions &options) {
    CheckPageOption(options.header, "--header");
    CheckPageOption(options.footer, "--footer");
    CheckPageOption(options.linesPerPage, "--lines-per-page");
    if (options.format && options.view) throw CommandError("--format and --view exclude each other", 0, 2);
    if (options.interactive && (!isatty(STDIN_FILENO) || !isatty(STDERR_FILENO)))
        throw CommandError("--interactive needs a terminal", 0, 2);
}

/* The settings file, the conventions, and how messages and progress are
 * shown. */
void ConfigureHost(const ImportOptions &options) {
    UseSettingsFile(options.settings, true);
    ApplyConventions(options.conventions);
    uint16_t policy = options.onMissingDelimiter == "continue" ? MSG_POLICY_CONTINUE
                      : options.onMissingDelimiter == "stop"   ? MSG_POLICY_STOP
                                                               : MSG_POLICY_ASK;
    HostMessageSetPolicy(policy);
    HostMessageSetStream(stderr);
    HostProgressConfigure(stderr, options.quiet ? 1 : 0);
    HostSettingsWriteFailureReset();
}

/* Where the columns come from. In the terminal the person chooses them in
 * the dialog and the options only prefill it; otherwise the choice is
 * made here, and a format file is loaded once to report a fault with its
 * line before anything is imported (the dialog loads it again). */
ColumnSource DecideColumnSource(const ImportOptions &options, const FilterModule &module) {
    ColumnSource source;
    if (options.interactive) {
        source.useView = !options.format;
        source.viewName = options.view.value_or("");
        if (options.format) source.formatFile = AbsolutePath(*options.format);
        return source;
    }
    CheckStoredPageLayout(options);
    NoteStoredPageLayout(options);
    source = ChooseColumnSource(options);
    if (source.useFile) {
        if (source.formatFile.empty())
            throw CommandError("no format file: give --format COLFILE or --view [NAME]", 0, 2);
        FormatReport report = CheckFormatFile(source.formatFile, module);
        if (report.status != 0) throw CommandError(report.Describe(), report.status);
        for (const FormatColumn &c : report.columns) source.columnNames.push_back(c.hasName ? c.name : "");
    }
    return source;
}

/* The host's context record the module reads, and the blocks it refers
 * to. */
struct ImportContextRecord {
    uint8_t bytes[HIC_SIZE] = {};
    ContextBlocks blocks;
    int formIndex = -1; /* the --form entry of the form list, -1: none */
    HostImportContext *get() { return reinterpret_cast<HostImportContext *>(bytes); }
};

/* The form table and name lists (for the dialog's list), and the form
 * --form names. */
void InstallForms(const ImportOptions &options, const Database &db, ImportContextRecord &c) {
    if (!options.form && !options.interactive) return;
    uint16_t formCount = 0;
    Check(DbFormTables(db.handle(), &c.blocks.formTable, &c.blocks.formNameLists, &formCount), "forms");
    HicSetFormTable(c.get(), c.blocks.formTable);
    HicSetFormNameLists(c.get(), c.blocks.formNameLists);
    HicSetFormCount(c.get(), formCount);
    if (!options.form) return;
    c.formIndex = FindFormIndex(c.blocks, formCount, *options.form);
    if (c.formIndex < 0) throw CommandError("no form named \"" + *options.form + "\" in " + db.shown());
    uint32_t formContext = 0;
    Check(DbFormContext(db.handle(), options.form->c_str(), &formContext), "form " + *options.form);
    HicSetFormContext(c.get(), formContext);
}

/* The view's column descriptors, for a view-defined layout. */
void InstallViewColumns(const ImportOptions &options, const ColumnSource &source, DbHandle db,
                        ImportContextRecord &c) {
    if (options.interactive) Check(DlgSetNote(nullptr), "dialog");
    if (!source.useView) return;
    Status s = DbViewColumns(db, source.viewName.empty() ? nullptr : source.viewName.c_str(),
                             &c.blocks.viewColumns, &c.blocks.viewColumnCount);
    if (s == ERR_NO_DEFAULT_VIEW && options.interactive && !options.view) {
        // The person may still choose a format file in the dialog.
        std::string viewDefined = StoredSetting(SETTING_VIEW_DEFINED);
        // The hint goes with the dialog, below it, so that it is gone when
        // the dialog is: printed before it, it stayed on the terminal after
        // the person had ticked "Use format file" and pressed OK.
        if (!options.format && (viewDefined.empty() || viewDefined[0] != '0'))
            Check(DlgSetNote("The database has no default view: tick \"Use format file\" to import "
                             "with a format file."),
                  "dialog");
        s = 0;
    } else if (s == ERR_NO_DEFAULT_VIEW) {
        throw CommandError("the database has no default view: give --format COLFILE, --view NAME, "
                           "or define one with 'tabimport view add NAME --default ...'",
                           s);
    }
    Check(s, source.viewName.empty() ? "default view" : "view " + source.viewName);
    HicSetViewColumns(c.get(), c.blocks.viewColumns);
    HicSetViewColumnCount(c.get(), c.blocks.viewColumnCount);
}

/* The parent of response documents, which must exist. */
void InstallParent(const ImportOptions &options, DbHandle db, ImportContextRecord &c) {
    if (!options.responseTo) return;
    DocHandle parent = 0;
    Status s = DocOpen(db, *options.responseTo, &parent);
    if (s != 0)
        throw CommandError(
            "--response-to " + std::to_string(*options.responseTo) + ": " + HostStatusMessage(s), s);
    DocClose(parent);
    HicSetSelectedDocumentId(c.get(), *options.responseTo);
}

/* The dialog's front end and the script of the options. texts keeps the
 * script's texts alive. */
void PrepareDialog(const ImportOptions &options, const ColumnSource &source, int formIndex,
                   const FilterModule &module, std::vector<std::string> &texts) {
    std::vector<DlgAction> script =
        BuildScript(options, source, formIndex, module.Text(MSG_RESPONSE_DOCUMENTS), texts);
    Check(DlgSetFrontEnd(options.interactive ? DLG_FRONTEND_TERMINAL : DLG_FRONTEND_SCRIPTED), "dialog");
    Check(DlgSetScript(script.data(), static_cast<uint32_t>(script.size())), "dialog script");
}

uint32_t LongLinePolicy(const std::string &name) {
    if (name == "truncate") return TABULAR_LONG_LINES_TRUNCATE;
    if (name == "whole") return TABULAR_LONG_LINES_WHOLE;
    return TABULAR_LONG_LINES_STOP;
}

/* Whether two paths name one file: the same file when both exist, else
 * the same absolute name (a file not made yet). */
bool SameFile(const std::string &a, const std::string &b) {
    struct stat sa {
    }, sb{};
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    std::error_code error;
    auto full = [&error](const std::string &path) {
        std::filesystem::path absolute = std::filesystem::absolute(path, error);
        return error ? absolute : std::filesystem::weakly_canonical(absolute, error);
    };
    std::filesystem::path ca = full(a);
    if (error) return false;
    std::filesystem::path cb = full(b);
    return !error && ca == cb;
}

/* Opening the --report file truncates it: it must be a regular file (or
 * a new one), and none that the import reads or writes. Checked before
 * anything is opened or created. */
void CheckReportFile(const ImportOptions &options, const ColumnSource &source) {
    const std::string &report = options.report;
    if (report.empty()) return;
    struct stat info {};
    if (::lstat(report.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode))
            throw CommandError("--report " + report + ": not a regular file" +
                                   (S_ISLNK(info.st_mode) ? " (a symbolic link)" : "") +
                                   "; the report is written only to a regular file or a new one",
                               0, 2);
    } else if (errno != ENOENT) {
        throw CommandError("--report " + report + ": " + std::strerror(errno), 0, 1);
    }
    std::vector<std::pair<std::string, const char *>> taken;
    if (options.database.rfind("postgres", 0) != 0)
        for (const char *suffix : {"", "-wal", "-shm", "-journal"})
            taken.emplace_back(options.database + suffix, "the database");
    for (const std::string &file : options.files) taken.emplace_back(DataFilePath(file), "an input file");
    if (source.useFile) {
        taken.emplace_back(source.formatFile, "the format file");
        taken.emplace_back(source.formatFile + ".col", "the format file");
    }
    char settings[1024];
    HostSettingsGetPath(settings, sizeof settings);
    taken.emplace_back(settings, "the settings file");
    for (const auto &[path, what] : taken)
        if (SameFile(report, path))
            throw CommandError("--report " + report + " names " + what + " (" + path +
                                   "): the report would overwrite it",
                               0, 2);
}

/* The --report file, closed at the end; null without the option. */
using ReportFile = std::unique_ptr<FILE, int (*)(FILE *)>;

ReportFile OpenReportFile(const ImportOptions &options) {
    ReportFile file(nullptr, &std::fclose);
    if (options.report.empty()) return file;
    // No symbolic link is followed, and nothing that turned into another
    // kind of file since the check is written.
    int fd = ::open(options.report.c_str(),
                    O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    struct stat info {};
    if (fd >= 0 && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
        ::close(fd);
        fd = -1;
        errno = EINVAL;
    }
    if (fd >= 0) file.reset(::fdopen(fd, "w"));
    if (!file) {
        int error = errno;
        if (fd >= 0) ::close(fd);
        throw CommandError("--report " + options.report + ": " + std::strerror(error), 0, 1);
    }
    return file;
}

/* Imports file i of the command (the first runs the dialog, the last
 * releases the layout), prints its count and throws what failed. */
void ImportFile(const ImportOptions &options, size_t i, const FilterModule &module,
                TabularViewImportProc import, Database &db, ImportContextRecord &c, ImportReport &report,
                FILE *reportFile) {
    const std::string &file = options.files[i];
    uint32_t flags = (i == 0 ? TVI_SHOWDIALOG : 0) | (i + 1 == options.files.size() ? TVI_RELEASELAYOUT : 0);
    uint64_t before = 0, after = 0;
    DbCreatedCount(db.handle(), &before);
    uint32_t firstMessage = DlgMessageCount();
    report.Begin(file, DataFilePath(file), options.preview ? 0 : db.handle());
    Status status = import(c.get(), flags, module.handle(), 0, DataFilePath(file).c_str());
    // What this import saved is committed now, so that the count is of
    // the documents it really added, never of another writer's.
    Status committed = DbCommit(db.handle());
    std::string commitText = committed != 0 ? HostStatusMessage(committed) : "";
    DbCreatedCount(db.handle(), &after);
    if (!options.preview)
        std::printf("%s: %llu document(s) created\n", infer::TerminalText(file).c_str(),
                    static_cast<unsigned long long>(after - before));
    int countsError = FlushOutput(stdout);
    report.End();
    NoteRefreshFailures(file);
    if (reportFile != nullptr && std::ferror(reportFile))
        throw CommandError("--report " + options.report + ": cannot write it", 0, 1);
    if (status == 0 && committed != 0)
        throw CommandError("database " + db.shown() + ": " + commitText, committed);
    if (status == 0 && countsError != 0)
        throw CommandError(std::string("cannot write the counts: ") + std::strerror(countsError));
    if (status == 0) return;
    std::string text;
    Status shown = 0;
    if ((status & ~STATUS_REPORTED) == MSG_IMPORT_CANCELED && !options.interactive)
        shown = DialogFailureStatus(firstMessage, &text);
    if (shown != 0)
        status = shown;
    else if (text.empty())
        text = module.StatusText(status);
    if ((status & ~STATUS_REPORTED) == ERR_LINE_TOO_LONG && options.longLines == "stop")
        text += " (--long-lines whole reads lines of up to " + std::to_string(TABULAR_RECORD_MAX) +
                " bytes whole; --long-lines truncate imports its first " + std::to_string(TABULAR_LINE_MAX) +
                " bytes and skips the rest)";
    // The import's own failure is the one reported; the database is
    // closed by its guard without hiding it.
    throw CommandError(text, static_cast<Status>(status));
}

} // namespace

int RunImportCommand(const ImportOptions &options) {
    CheckOptions(options);
    ConfigureHost(options);
    FilterModule module;
    auto import = module.Export<TabularViewImportProc>(TABFILTER_IMPORT_SYMBOL);
    module.Export<TabularSetLongLinesProc>(TABFILTER_SET_LONG_LINES_SYMBOL)(LongLinePolicy(options.longLines));
    ColumnSource source = DecideColumnSource(options, module);
    CheckReportFile(options, source);
    ReportFile reportFile = OpenReportFile(options);

    // The database is opened (and created) only once the format file is
    // known to load and the report file is open, so that neither failure
    // leaves an empty database behind.
    Database db(options.database, options.preview ? Database::kPreview : Database::kCreate);
    ImportContextRecord context;
    Check(DbSetCommitInterval(db.handle(), options.commitInterval), "database");
    HicSetDatabase(context.get(), db.handle());
    InstallForms(options, db, context);
    InstallViewColumns(options, source, db.handle(), context);
    InstallParent(options, db.handle(), context);
    std::vector<std::string> texts;
    PrepareDialog(options, source, context.formIndex, module, texts);

    ImportReport report(module, reportFile.get(), options.quiet || options.preview,
                        options.conventions.encoding);
    report.Observe(options.observer, options.observerContext);
    report.NameColumns(source.columnNames);

    HookGuard hooks;
    InterruptGuard interrupt;
    HostRefreshFailuresReset();
    for (size_t i = 0; i < options.files.size(); i++)
        ImportFile(options, i, module, import, db, context, report, reportFile.get());
    db.Close();
    if (!options.preview) {
        // The preview reads a copy of the settings: what it could not
        // save there is of no matter.
        CheckSettingsSaved();
    }
    return 0;
}

} // namespace cli
