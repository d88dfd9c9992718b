/*
 * host_session.h - the host environment one tabimport command runs in:
 * the settings file, the conventions and import encoding, the database,
 * the loaded filter module, the installed hooks and the import context
 * record the module reads. Everything is released in reverse order when
 * the session ends.
 */
#ifndef CLI_HOST_SESSION_H
#define CLI_HOST_SESSION_H

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "host/host_records.h"
#include "host/host_status.h"
#include "tabfilter.h"

namespace cli {

/* A failure a command reports: its text, and the status it came from. */
class CommandError : public std::runtime_error {
public:
    CommandError(const std::string &what, Status status = 0, int exitCode = 1)
        : std::runtime_error(what), status_(status), exitCode_(exitCode) {}
    Status status() const { return status_; }
    int exitCode() const { return exitCode_; }

private:
    Status status_;
    int exitCode_;
};

/* "what failed (status 0x....)": the host's text for a host status. */
std::string HostStatusMessage(Status status);

/* Throws CommandError(context: text) when status is not 0. */
void Check(Status status, const std::string &context);

/* Writes text to out; a failed write throws CommandError("cannot write
 * WHAT: reason"). */
void WriteOutput(FILE *out, const std::string &text, const std::string &what);

/* Flushes out: 0, or the error of a write that failed before or of the
 * flush itself (EIO when the system gave none). */
int FlushOutput(FILE *out);

/* Flushes out at the end of a command: a failure throws as WriteOutput
 * does. */
void FinishOutput(FILE *out, const std::string &what);

/* Throws when a setting could not be saved since the last reset (the
 * settings dialog does not say): the next import would silently use the
 * old one. */
void CheckSettingsSaved();

/* Applies --settings (else TABIMPORT_SETTINGS, else the config dir) and
 * refuses a settings file that cannot be read or, forWriting, replaced
 * (not a regular file, too large, a directory that is not writable). */
void UseSettingsFile(const std::string &path, bool forWriting);

/* Opens a database to read it, to write it, or to write it and create
 * it when missing; closes it at the end. */
/* The database address as messages show it: a server's connection
 * string without its password. */
std::string ShownDatabase(const std::string &address);

class Database {
public:
    enum Mode { kRead, kWrite, kCreate, kPreview };
    Database(const std::string &path, Mode mode);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;
    DbHandle handle() const { return handle_; }
    /* The address as messages show it (ShownDatabase). */
    const std::string &shown() const { return path_; }
    /* Commits and closes now; reports a failure. */
    void Close();

private:
    DbHandle handle_ = 0;
    std::string path_;
};

/* The filter module, loaded with dlopen; unloaded at the end. */
class FilterModule {
public:
    FilterModule();
    ~FilterModule();
    FilterModule(const FilterModule &) = delete;
    FilterModule &operator=(const FilterModule &) = delete;
    ModuleHandle handle() const { return handle_; }
    void *Symbol(const char *name) const;
    /* An export by its contract name, as the contract's pointer type;
     * throws CommandError when the module lacks it. */
    template <class P> P Export(const char *name) const { return reinterpret_cast<P>(Required(name)); }
    /* A message text of the module ("" when it has none). */
    std::string Text(uint16_t id) const;
    /* What a status means: the module's text for one of its own (bit 15
     * ignored; "#hi:lo" when it has no text for it), else the host's
     * text of a host status. */
    std::string StatusText(Status status) const;

private:
    void *Required(const char *name) const;
    ModuleHandle handle_ = nullptr;
};

/* Where the filter module is: $TABIMPORT_MODULE, else the installed
 * private library directory relative to the program (../lib/tabimport),
 * else ../lib next to the program (the build tree). */
std::string FilterModulePath();

} // namespace cli

#endif
