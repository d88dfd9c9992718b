/*
 * host_session.cpp - settings file, database and module lifetimes for a
 * tabimport command.
 */
#include "host_session.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "host/hcore.h"
#include "hostapi/platform.h"
#include "hostapi/store.h"

namespace cli {

std::string HostStatusMessage(Status status) {
    char text[512];
    HostStatusDescribe(status, text, sizeof text);
    return text;
}

// An empty context leaves out the prefix, so the text is the host's alone. The status travels in
// the exception, so a catcher can still test the code and not just the message.
void Check(Status status, const std::string &context) {
    if (status == 0) return;
    std::string what =
        context.empty() ? HostStatusMessage(status) : context + ": " + HostStatusMessage(status);
    throw CommandError(what, status);
}

namespace {

// An error of 0 means no reason is known; strerror(0) would describe success, so a generic text
// replaces it.
[[noreturn]] void OutputFailed(const std::string &what, int error) {
    throw CommandError("cannot write " + what + ": " + (error != 0 ? std::strerror(error) : "write error"));
}

} // namespace

void WriteOutput(FILE *out, const std::string &text, const std::string &what) {
    // A short write need not set errno, and a stale value from an earlier call would then be
    // reported as the reason. Success here may only mean that the text reached the stream's
    // buffer, which is why FinishOutput must follow.
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::ferror(out) == 0) return;
    OutputFailed(what, errno);
}

int FlushOutput(FILE *out) {
    errno = 0;
    // The ferror test catches a write that failed earlier, even when this flush has nothing left
    // to do.
    if (std::fflush(out) == 0 && std::ferror(out) == 0) return 0;
    return errno != 0 ? errno : EIO;
}

void FinishOutput(FILE *out, const std::string &what) {
    if (int error = FlushOutput(out)) OutputFailed(what, error);
}

void CheckSettingsSaved() {
    char reason[768];
    Status s = HostSettingsWriteFailure(reason, sizeof reason);
    if (s == 0) return;
    char path[1024];
    HostSettingsGetPath(path, sizeof path);
    // The reason is already copied, so the record can be cleared before the throw; a later check
    // then reports only new failures.
    HostSettingsWriteFailureReset();
    throw CommandError(std::string("the settings could not be saved in ") + path + " (" + reason +
                           "): the next import without these options would use the old ones",
                       s);
}

void UseSettingsFile(const std::string &path, bool forWriting) {
    // An empty path is passed as null, not as "". The path must be set first, since the check that
    // follows takes no path of its own.
    Check(HostSettingsSetPath(path.empty() ? nullptr : path.c_str()), "settings file " + path);
    Check(HostSettingsCheck(forWriting ? 1 : 0), "settings file");
}

std::string ShownDatabase(const std::string &address) {
    // Room for an address rebuilt from its options, each character of
    // which may be percent-encoded.
    std::vector<char> shown(3 * address.size() + 64);
    if (DbShownAddress(address.c_str(), shown.data(), static_cast<uint32_t>(shown.size())) != 0)
        return address;
    return shown.data();
}

Database::Database(const std::string &path, Mode mode) : path_(ShownDatabase(path)) {
    // kWrite is the case that falls through to 0: no creation and no read-only flag.
    uint32_t flags = mode == kCreate    ? DB_OPEN_CREATE
                     : mode == kRead    ? DB_OPEN_READONLY
                     : mode == kPreview ? DB_OPEN_CREATE | DB_OPEN_PREVIEW
                                        : 0;
    Check(DbOpen(path.c_str(), flags, &handle_), "database " + path_);
}

// The result is dropped because a destructor must not throw; call Close() first where a failed
// close matters.
Database::~Database() {
    if (handle_ != 0) DbClose(handle_);
}

void Database::Close() {
    if (handle_ == 0) return;
    DbHandle handle = handle_;
    // Cleared before Check can throw, so the destructor does not close the same handle again
    // during unwinding.
    handle_ = 0;
    Check(DbClose(handle), "closing database " + path_);
}

/* The directory of the running program, "" when /proc does not say. */
static std::filesystem::path ProgramDirectory() {
    char self[PATH_MAX];
    // readlink adds no terminator, so one byte is kept free for it.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return {};
    self[n] = '\0';
    return std::filesystem::path(self).parent_path();
}

#ifndef TABIMPORT_MODULE_DIR
// Joined to the program's directory when relative; an absolute value replaces that directory
// entirely, as path's operator/ does.
#define TABIMPORT_MODULE_DIR "../lib/tabimport"
#endif

std::string FilterModulePath() {
    // A variable that is set but empty counts as unset.
    if (const char *env = std::getenv("TABIMPORT_MODULE"); env != nullptr && *env != '\0') return env;
    std::filesystem::path dir = ProgramDirectory();
    // Without a slash in the name, dlopen looks through the loader's search path.
    if (dir.empty()) return "libtabfilter.so";
    /* Installed: the private library directory, relative to bin/, so the
     * installed tree can be moved. Build tree: lib/ beside bin/. */
    std::filesystem::path installed = (dir / TABIMPORT_MODULE_DIR / "libtabfilter.so").lexically_normal();
    // For a program in /opt/t/bin this gives /opt/t/lib/libtabfilter.so, while the default
    // installed path is /opt/t/lib/tabimport/libtabfilter.so.
    std::filesystem::path built = dir.parent_path() / "lib" / "libtabfilter.so";
    std::error_code error;
    // When neither file exists the installed path is returned, so the load error names that one.
    // The error_code overloads keep a failed lookup from throwing.
    if (!std::filesystem::exists(installed, error) && std::filesystem::exists(built, error))
        return built.string();
    return installed.string();
}

FilterModule::FilterModule() {
    std::string path = FilterModulePath();
    Check(HostModuleLoad(path.c_str(), &handle_), "filter module " + path);
}

FilterModule::~FilterModule() {
    if (handle_ != nullptr) HostModuleUnload(handle_);
}

void *FilterModule::Symbol(const char *name) const { return HostModuleSymbol(handle_, name); }

void *FilterModule::Required(const char *name) const {
    void *symbol = Symbol(name);
    if (symbol == nullptr) throw CommandError(std::string("the filter module does not export ") + name);
    return symbol;
}

std::string FilterModule::Text(uint16_t id) const {
    char buffer[256];
    uint16_t n = ResLoadString(handle_, id, buffer, sizeof buffer);
    return std::string(buffer, n);
}

std::string FilterModule::StatusText(Status status) const {
    // The flag is removed first, so a status finds the same text whether or not it was already
    // reported.
    Status code = static_cast<Status>(status & ~STATUS_REPORTED);
    if (!TabularIsModuleStatus(code)) return HostStatusMessage(code);
    std::string text = Text(code);
    /* A run's own fault may say where it is, as a host status does. */
    char detail[512];
    if (!text.empty() && HostStatusGetDetail(code, detail, sizeof detail) != 0)
        text += ": " + std::string(detail);
    if (!text.empty()) return text;
    char fallback[16];
    // High and low byte in decimal: 0x0305 gives "#3:5".
    std::snprintf(fallback, sizeof fallback, "#%d:%d", code >> 8, code & 0xFF);
    return fallback;
}

} // namespace cli
