/*
 * module_host.h - a small test host for the filter module's own tests:
 * the HostImportContext byte record, a view column array in movable
 * memory, recording message and dialog hooks, message modules over the
 * module's string table (or a changed copy of it), column definitions
 * appended to the module's layout, documents read back from a database,
 * and the held-block report as text.
 */
#ifndef TESTS_SUPPORT_MODULE_HOST_H
#define TESTS_SUPPORT_MODULE_HOST_H

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/hcore.h"
#include "host/hcorews.h"
#include "host/host_records.h"
#include "host/resources.h"
#include "layout/column_layout.h"
#include "support/test_files.h"

namespace testsupport {

/* The host's context record, as bytes. */
class ImportContext {
public:
    ImportContext() : bytes_(HIC_SIZE, 0) {}
    HostImportContext *get() { return reinterpret_cast<HostImportContext *>(bytes_.data()); }

private:
    std::vector<uint8_t> bytes_;
};

struct ViewColumnSpec {
    const char *itemName; /* null: no name handle */
    uint16_t displayWidth;
    uint8_t flags;
    int32_t recordedLength = -1; /* itemNameLength; -1: the name's own length */
};

/* View column descriptors in a movable block, item names in blocks of
 * their own; everything is freed with the object. */
class ViewColumnArray {
public:
    explicit ViewColumnArray(const std::vector<ViewColumnSpec> &columns);
    ~ViewColumnArray();
    ViewColumnArray(const ViewColumnArray &) = delete;
    ViewColumnArray &operator=(const ViewColumnArray &) = delete;
    MemHandle handle() const { return handle_; }
    uint16_t count() const { return count_; }
    void InstallIn(ImportContext &context) const;

private:
    MemHandle handle_ = 0;
    uint16_t count_ = 0;
    std::vector<MemHandle> names_;
};

/* What the recording message hook saw. */
struct MessageRecord {
    std::string text;
    uint16_t mode;
};

/* Installs the recording message hook; mode 1 questions get answer. */
void InstallMessageRecorder(uint16_t answer = 0);
const std::vector<MessageRecord> &RecordedMessages();
void ClearRecordedMessages();

/* The recording dialog hook: returns result, sets dialogStatus to status
 * and runs onRun (which may fill the job as a dialog would). */
struct DialogPlan {
    intptr_t result = 1;
    Status status = 0;
    std::function<void()> onRun;
    int calls = 0;
    ModuleHandle module = nullptr;
    uint16_t dialogId = 0;
    DLGPROC procedure = nullptr;
};
void InstallDialogHook(DialogPlan *plan);

/* Removes both hooks. */
void RemoveHooks();

/* A message module over the module's string table, with some ids
 * removed and some texts replaced. */
class MessageModule {
public:
    explicit MessageModule(const std::vector<uint16_t> &without = {},
                           const std::map<uint16_t, std::string> &replaced = {});
    ~MessageModule();
    MessageModule(const MessageModule &) = delete;
    MessageModule &operator=(const MessageModule &) = delete;
    ModuleHandle handle() const { return handle_; }

private:
    std::vector<std::string> texts_;
    std::vector<ResString> strings_;
    ResourceDirectory directory_{};
    ModuleHandle handle_ = nullptr;
};

/* Column definitions appended to the module's layout (fixed host blocks,
 * so that ReleaseColumnLayout frees them). name null: no name. */
ColumnDef *AppendRange(uint16_t start, uint16_t end, const char *name, uint16_t dataType = DT_AUTO,
                       uint32_t flags = 0);
ColumnDef *AppendWidth(uint16_t width, const char *name, uint16_t dataType = DT_AUTO, uint32_t flags = 0);
ColumnDef *AppendUntil(const char *delimiter, const char *name, uint16_t dataType = DT_AUTO,
                       uint32_t flags = 0);

/* One item of a saved document. */
struct ItemRecord {
    std::string name;
    uint16_t type;
    std::string value; /* the value bytes */
};
using DocumentRecord = std::vector<ItemRecord>;

/* Every saved document of database, in note id order (responses of
 * parent only when parent is not 0). */
std::vector<DocumentRecord> ReadDocuments(DbHandle database, uint32_t parent = 0);
/* The value of the first item called name, "" when there is none. */
std::string ItemText(const DocumentRecord &document, const std::string &name);
bool HasItem(const DocumentRecord &document, const std::string &name);
double ItemNumber(const DocumentRecord &document, const std::string &name);

/* One line per block held since mark ("" when none is held). */
std::string HeldBlocksSince(uint64_t mark);

/* A compiled formula in movable memory (0 when it does not compile). */
MemHandle CompileFormula(const std::string &text);

/* What the tests of whole imports share: a scratch directory, a database
 * in it, the host's context pointing at that database and a message
 * module over the module's own texts. */
class ImportBench {
public:
    ImportBench() = default;
    ~ImportBench();
    ImportBench(const ImportBench &) = delete;
    ImportBench &operator=(const ImportBench &) = delete;

    /* No host faults, quiet progress, no hooks, nothing recorded, the
     * module as freshly loaded and an empty database. */
    Status Begin();
    /* Faults and hooks cleared, the module as freshly loaded, the import
     * encoding back to UTF-8 and the database closed. */
    void End();
    /* For the next case of a table: the module as freshly loaded, no
     * hooks, nothing recorded, and an empty database again. */
    Status Restart();

    /* TabularViewImport of the file at path (module null: messages). */
    Status Import(const std::string &path, uint32_t flags, ModuleHandle module = nullptr);
    /* Writes content to input.txt in the directory and imports it. */
    Status ImportText(const std::string &content, uint32_t flags = 0, ModuleHandle module = nullptr);
    std::vector<DocumentRecord> Saved() const { return ReadDocuments(db); }

    TempDir dir;
    MessageModule messages;
    ImportContext context;
    DbHandle db = 0;

private:
    Status OpenDatabase();
    void CloseDatabase();
};

} // namespace testsupport

#endif
