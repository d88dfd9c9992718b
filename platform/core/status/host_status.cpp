/*
 * host_status.cpp - the texts of the host's status codes, and the detail
 * a service records for its last failure (a formula's column, a file's
 * path) so that a host program can say exactly what failed.
 */
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "host/hcore.h"
#include "hostapi/platform.h"

namespace {

// One row of the table below. The text is a string literal, so its pointer stays valid for the
// life of the program.
struct StatusText {
    Status status;
    const char *text;
};

// Searched from the front by status, so the order of the rows carries no meaning as long as each
// status appears once. A status without a row still works but is reported as "Unknown status", so
// a new code needs its row here.
const StatusText kStatusTexts[] = {
    {NOERROR, "No error"},
    {ERR_MEMORY, "Insufficient memory"},
    {ERR_BAD_HANDLE, "Invalid or released memory handle"},
    {ERR_NOT_LOCKED, "Memory block is not locked"},
    {ERR_LOCKED, "Memory block is still locked"},
    {ERR_BAD_BLOCK, "Invalid or released memory block"},
    {ERR_BAD_ARGUMENT, "Invalid argument"},
    {ERR_BUFFER_TOO_SMALL, "Buffer too small"},
    {ERR_TOO_LARGE, "Block too large"},
    {ERR_INJECTED, "Failure injected by a test"},
    {ERR_TOO_MANY_COLUMNS, "Too many column definitions (at most 65535)"},
    {ERR_DB_OPEN, "Cannot open database"},
    {ERR_DB_NOT_DATABASE, "File is not a document database"},
    {ERR_DB_NEWER, "Database was made by a newer version"},
    {ERR_DB_CORRUPT, "Database file is damaged"},
    {ERR_DB_WRITE, "Cannot write to database"},
    {ERR_DB_READ, "Cannot read from database"},
    {ERR_BAD_DB, "Invalid database handle"},
    {ERR_BAD_DOC, "Invalid document handle"},
    {ERR_DOC_NOT_FOUND, "Document not found"},
    {ERR_DB_BUSY, "Database is locked by another program"},
    {ERR_ITEM_TOO_LARGE, "Item is too large"},
    {ERR_DB_READONLY, "Database is read-only"},
    {ERR_FORM_NOT_FOUND, "Form not found"},
    {ERR_VIEW_NOT_FOUND, "View not found"},
    {ERR_VALIDATION, "Document failed a validation of its form"},
    {ERR_DESIGN_EXISTS, "A form or view of that name exists"},
    {ERR_DESIGN_INVALID, "Invalid form or view definition"},
    {ERR_NO_DEFAULT_VIEW, "Database has no default view"},
    {ERR_ITEM_NOT_FOUND, "Item not found"},
    {ERR_FILE_NOT_FOUND, "File not found"},
    {ERR_FILE_ACCESS, "Permission denied"},
    {ERR_FILE_IS_DIR, "Is a directory"},
    {ERR_FILE_READ, "File read error"},
    {ERR_FILE_EOF, "Unexpected end of file"},
    {ERR_BAD_FILE, "Invalid file handle"},
    {ERR_FILE_OPEN, "Cannot open file"},
    {ERR_PATH_TOO_LONG, "Path is too long"},
    {ERR_FILE_WRITE, "File write error"},
    {ERR_FILE_TOO_LARGE, "File is larger than 4 GiB"},
    {ERR_LINE_TOO_LONG, "Line is too long"},
    {ERR_ZERO_BYTE, "Line holds a zero byte"},
    {ERR_TOO_MANY_FILES, "Too many open files"},
    {ERR_SETTING_NAME, "Invalid setting name"},
    {ERR_SETTING_VALUE, "Setting value holds a line break"},
    {ERR_SETTINGS_WRITE, "Cannot write the settings file"},
    {ERR_SETTINGS_READ, "Cannot read the settings file"},
    {ERR_FORMULA_SYNTAX, "Formula syntax error"},
    {ERR_FORMULA_UNKNOWN_FUNC, "Unknown @function"},
    {ERR_FORMULA_ARGUMENTS, "Wrong number of arguments"},
    {ERR_FORMULA_UNBALANCED, "Unbalanced parentheses"},
    {ERR_FORMULA_TOO_DEEP, "Formula is nested too deeply"},
    {ERR_FORMULA_TOO_LONG, "Formula is too long"},
    {ERR_FORMULA_STRING, "Unterminated text literal"},
    {ERR_FORMULA_ENCODING, "Formula text is not valid UTF-8"},
    {ERR_FORMULA_BAD_CODE, "Invalid compiled formula"},
    {ERR_FORMULA_BAD_CONTEXT, "Invalid formula context"},
    {ERR_FORMULA_EVAL, "Formula evaluation failed"},
    {ERR_FORMULA_TOO_COMPLEX, "Formula is too complex"},
    {ERR_FORMULA_NO_VALUE, "Formula has no value: its last statement is an assignment"},
    {ERR_UNKNOWN_ENCODING, "Unknown or unsupported encoding"},
    {ERR_CHARSET, "Character conversion failed"},
    {ERR_BAD_CHARSET, "Invalid character-set handle"},
    {ERR_INTERRUPTED, "Interrupted by the user"},
    {ERR_BAD_PROGRESS, "Invalid progress indicator"},
    {ERR_BAD_WINDOW, "Invalid dialog window"},
    {ERR_NO_CONTROL, "No such dialog control"},
    {ERR_BAD_TEMPLATE, "Invalid dialog template"},
    {ERR_NO_TEMPLATE, "Dialog template not found"},
    {ERR_TERMINAL_TOO_SMALL, "Terminal is too small for the dialog"},
    {ERR_NO_TERMINAL, "No terminal to show the dialog on"},
    {ERR_BAD_INDEX, "List index out of range"},
    {ERR_CONV_NO_VALUE, "No value could be read"},
    {ERR_CONV_TRAILING, "Text follows the value"},
    {ERR_CONV_RANGE, "Value out of range"},
    {ERR_MODULE_LOAD, "Cannot load module"},
    {ERR_BAD_MODULE, "Invalid module handle"},
    {ERR_NO_RESOURCE, "Resource not found"},
    {ERR_MODULE_ENTRY, "Module has no entry point"},
};

// Guards gDetails, which the functions below may reach from several threads. The table of fixed
// texts is constant and is read without it.
std::mutex gDetailMutex;
// Holds at most one detail for each status, shared by the whole process: a later failure with the
// same status replaces the earlier detail, whichever thread recorded it. An entry is never an
// empty string, since HostStatusSetDetail erases instead of storing one.
std::unordered_map<Status, std::string> gDetails;

} // namespace

// Never returns null, so the result can be used as a string without a check. It points to a
// literal: the caller must not free or change it.
extern "C" const char *HostStatusText(Status status) {
    for (const StatusText &entry : kStatusTexts)
        if (entry.status == status) return entry.text;
    return "Unknown status";
}

// Null or "" removes the detail of this status and leaves those of other statuses alone.
extern "C" void HostStatusSetDetail(Status status, const char *detail) {
    std::lock_guard<std::mutex> lock(gDetailMutex);
    if (detail == nullptr || *detail == '\0')
        gDetails.erase(status);
    else
        gDetails[status] = detail;
}

// Drops the details of all statuses at once, including those recorded by other threads.
extern "C" void HostStatusClearDetail(void) {
    std::lock_guard<std::mutex> lock(gDetailMutex);
    gDetails.clear();
}

// Returns the number of bytes copied, without the terminator, so the result is at most size - 1. A
// status with no detail gives 0 and an empty string; a null buffer or a size of 0 gives 0 and
// nothing is written.
extern "C" uint32_t HostStatusGetDetail(Status status, char *buffer, uint32_t size) {
    if (buffer == nullptr || size == 0) return 0;
    // The detail is copied out under the lock, so another thread may replace or erase the entry
    // while the buffer is being filled.
    std::string detail;
    {
        std::lock_guard<std::mutex> lock(gDetailMutex);
        // Looks up with find because operator[] would add an empty entry for every status merely
        // asked about.
        auto found = gDetails.find(status);
        if (found != gDetails.end()) detail = found->second;
    }
    // Leaves one byte for the terminator. The subtraction cannot wrap round, because a size of 0
    // was turned away at the top.
    size_t n = detail.size() < size - 1 ? detail.size() : size - 1;
    std::memcpy(buffer, detail.data(), n);
    buffer[n] = '\0';
    return static_cast<uint32_t>(n);
}

// Joins the fixed text and the recorded detail: ERR_FILE_NOT_FOUND with the detail "a.csv" gives
// "File not found: a.csv", and without a detail just "File not found". The result counts the bytes
// written, without the terminator.
extern "C" uint32_t HostStatusDescribe(Status status, char *buffer, uint32_t size) {
    if (buffer == nullptr || size == 0) return 0;
    std::string text = HostStatusText(status);
    {
        std::lock_guard<std::mutex> lock(gDetailMutex);
        auto found = gDetails.find(status);
        // The separator is added only when an entry exists, and entries are never empty, so the
        // message cannot end in a bare colon.
        if (found != gDetails.end()) text += ": " + found->second;
    }
    // The limit applies to the joined message, so a short buffer loses the end of the detail
    // before any of the fixed text.
    size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<uint32_t>(n);
}
