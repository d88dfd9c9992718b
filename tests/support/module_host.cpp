/*
 * module_host.cpp - the test host for the filter module's own tests.
 */
#include "support/module_host.h"

#include <cstdio>
#include <cstring>
#include <sstream>

#include "support/module_state_access.h"
#include "entry/module_exports.h"
#include "hostapi/dialogs.h"
#include "hostapi/platform.h"
#include "hostapi/store.h"
#include "resources/resource_tables.h"

namespace testsupport {

/* ---- View columns ---------------------------------------------------- */

ViewColumnArray::ViewColumnArray(const std::vector<ViewColumnSpec> &columns)
    : count_(static_cast<uint16_t>(columns.size())) {
    // Descriptors lie back to back, VCD_SIZE bytes each. An empty list still asks for one byte, so
    // that it too gets a real block. If the allocation fails, the constructor ends here with
    // count_ already set.
    uint32_t size = static_cast<uint32_t>(columns.size() * VCD_SIZE);
    if (MemAllocHandle(0x7E57, size == 0 ? 1 : size, &handle_) != 0) return;
    auto *bytes = static_cast<uint8_t *>(MemLock(handle_));
    std::memset(bytes, 0, size == 0 ? 1 : size);
    for (size_t i = 0; i < columns.size(); ++i) {
        uint8_t *d = bytes + i * VCD_SIZE;
        VcdSetFlags(d, columns[i].flags);
        VcdSetDisplayWidth(d, columns[i].displayWidth);
        size_t length = columns[i].itemName != nullptr ? std::strlen(columns[i].itemName) : 0;
        // A recordedLength of 0 or more wins over the real length, so a test can make the two
        // disagree: "Amount" with 3 records 3, while the name block still holds all 6 characters
        // and the terminator.
        uint16_t recorded = columns[i].recordedLength >= 0 ? static_cast<uint16_t>(columns[i].recordedLength)
                                                           : static_cast<uint16_t>(length);
        VcdSetItemNameLength(d, recorded);
        // The descriptor was zeroed above, so a column without a name keeps a zero name handle.
        if (columns[i].itemName == nullptr) continue;
        MemHandle name = 0;
        if (MemAllocHandle(0x7E58, static_cast<uint32_t>(length + 1), &name) != 0) continue;
        std::memcpy(MemLock(name), columns[i].itemName, length + 1);
        MemUnlock(name);
        // Remembered here so that the destructor can free the names without reading the
        // descriptors, which a test may have changed.
        names_.push_back(name);
        VcdSetItemName(d, name);
    }
    MemUnlock(handle_);
}

ViewColumnArray::~ViewColumnArray() {
    for (MemHandle name : names_) MemFreeHandle(name);
    if (handle_ != 0) MemFreeHandle(handle_);
}

void ViewColumnArray::InstallIn(ImportContext &context) const {
    // Only the handle is passed on; this object still frees the block, so it has to outlive the
    // context's use of the columns.
    HicSetViewColumns(context.get(), handle_);
    HicSetViewColumnCount(context.get(), count_);
}

/* ---- Hooks ------------------------------------------------------------ */

namespace {

// The hooks are plain functions without a context argument, so their state lives at file scope.
// There is one message list, one answer and one plan at a time.
std::vector<MessageRecord> gMessages;
uint16_t gAnswer = 0;
DialogPlan *gPlan = nullptr;

uint16_t RecordMessage(const char *text, uint16_t mode) {
    gMessages.push_back({text != nullptr ? text : "(null)", mode});
    // Only mode 1 is a question and gets the configured answer; other modes answer 0.
    return mode == 1 ? gAnswer : 0;
}

INT_PTR RunPlannedDialog(ModuleHandle module, uint16_t dialogId, DLGPROC procedure) {
    if (gPlan == nullptr) return 0;
    ++gPlan->calls;
    gPlan->module = module;
    gPlan->dialogId = dialogId;
    gPlan->procedure = procedure;
    // The call is recorded first, so onRun can already look at it. Status and result are read
    // afterwards: onRun may still change them in the plan, but a dialogStatus it sets directly is
    // overwritten by the plan's status.
    if (gPlan->onRun) gPlan->onRun();
    dialogStatus = gPlan->status;
    return gPlan->result;
}

} // namespace

// Messages recorded earlier stay in the list; ClearRecordedMessages empties it.
void InstallMessageRecorder(uint16_t answer) {
    gAnswer = answer;
    HostSetHook(HOOK_MESSAGE, reinterpret_cast<void *>(&RecordMessage));
}

// This is the live list, not a copy: later messages and a clear show through the reference.
const std::vector<MessageRecord> &RecordedMessages() { return gMessages; }
void ClearRecordedMessages() { gMessages.clear(); }

void InstallDialogHook(DialogPlan *plan) {
    // The plan is borrowed and written to on each call, so it has to live until RemoveHooks or
    // until another plan replaces it.
    gPlan = plan;
    HostSetHook(HOOK_DIALOG, reinterpret_cast<void *>(&RunPlannedDialog));
}

void RemoveHooks() {
    HostSetHook(HOOK_MESSAGE, nullptr);
    HostSetHook(HOOK_DIALOG, nullptr);
    gPlan = nullptr;
}

/* ---- Message modules ---------------------------------------------------- */

MessageModule::MessageModule(const std::vector<uint16_t> &without,
                             const std::map<uint16_t, std::string> &replaced) {
    texts_.reserve(kModuleStringCount);
    for (uint16_t i = 0; i < kModuleStringCount; ++i) {
        const ResString &s = kModuleStrings[i];
        bool dropped = false;
        for (uint16_t id : without) dropped = dropped || id == s.id;
        if (dropped) continue;
        // Dropping comes before replacing, so an id named in both lists is absent. A replacement
        // for an id that the module's table lacks has no effect.
        auto it = replaced.find(s.id);
        texts_.push_back(it != replaced.end() ? it->second : std::string(s.text));
        strings_.push_back({s.id, nullptr});
    }
    // The text pointers are set only after the last push_back. A growing vector moves its strings,
    // and a short string may keep its characters inside the object, so pointers taken earlier
    // could dangle.
    for (size_t i = 0; i < strings_.size(); ++i) strings_[i].text = texts_[i].c_str();
    directory_.magic = RESOURCE_MAGIC;
    directory_.version = RESOURCE_VERSION;
    directory_.stringCount = static_cast<uint16_t>(strings_.size());
    // The directory points into strings_, whose entries point into texts_; neither vector may
    // change from here on.
    directory_.strings = strings_.data();
    directory_.dialogCount = kModuleDialogCount;
    directory_.dialogs = kModuleDialogs;
    HostModuleCreate(&directory_, &handle_);
}

MessageModule::~MessageModule() {
    // Runs before the members are destroyed, so the module goes before the tables it was built
    // over.
    if (handle_ != nullptr) HostModuleDestroy(handle_);
}

/* ---- Column definitions ------------------------------------------------- */

namespace {

char *HostText(const char *text) {
    if (text == nullptr) return nullptr;
    size_t length = std::strlen(text);
    void *block = nullptr;
    if (MemAllocBlock(static_cast<uint32_t>(length + 1), &block, "testhost", __LINE__) != 0) return nullptr;
    std::memcpy(block, text, length + 1);
    return static_cast<char *>(block);
}

ColumnDef *AppendDef(uint16_t kind, uint16_t start, uint16_t end, uint16_t width, const char *delimiter,
                     const char *name, uint16_t dataType, uint32_t flags) {
    void *block = nullptr;
    if (MemAllocBlock(sizeof(ColumnDef), &block, "testhost", __LINE__) != 0) return nullptr;
    auto *def = static_cast<ColumnDef *>(block);
    // Fields not set below, the next link among them, start as zero.
    std::memset(def, 0, sizeof *def);
    def->kind = kind;
    def->start = start;
    def->end = end;
    def->width = width;
    def->flags = flags;
    def->dataType = dataType;
    def->delimiter = HostText(delimiter);
    def->delimiterLength = static_cast<uint16_t>(delimiter != nullptr ? std::strlen(delimiter) : 0);
    def->name = HostText(name);
    def->nameLength = static_cast<uint16_t>(name != nullptr ? std::strlen(name) : 0);
    // The tail is found by walking from the head on every call, so definitions may be appended or
    // released between calls without a stored tail going stale. An empty layout gives a null tail.
    ColumnDef *last = columnLayout.head;
    while (last != nullptr && last->next != nullptr) last = last->next;
    AppendColumnDef(&columnLayout.head, &last, &columnLayout.count, def);
    return def;
}

} // namespace

ColumnDef *AppendRange(uint16_t start, uint16_t end, const char *name, uint16_t dataType, uint32_t flags) {
    // Both ends belong to the column: 5 to 9 is 5 wide.
    return AppendDef(COLUMN_RANGE, start, end, static_cast<uint16_t>(end - start + 1), nullptr, name,
                     dataType, flags);
}

ColumnDef *AppendWidth(uint16_t width, const char *name, uint16_t dataType, uint32_t flags) {
    return AppendDef(COLUMN_WIDTH, 0, 0, width, nullptr, name, dataType, flags);
}

ColumnDef *AppendUntil(const char *delimiter, const char *name, uint16_t dataType, uint32_t flags) {
    return AppendDef(COLUMN_UNTIL, 0, 0, 0, delimiter, name, dataType, flags);
}

/* ---- Documents ------------------------------------------------------------ */

std::vector<DocumentRecord> ReadDocuments(DbHandle database, uint32_t parent) {
    std::vector<DocumentRecord> documents;
    // The list is read in batches of up to 256 ids, each starting after the last id of the one
    // before. With 300 documents the calls give 256, 44 and then 0, which ends the loop; an error
    // ends it too and returns what was read so far.
    uint32_t after = 0;
    for (;;) {
        uint32_t ids[256];
        uint32_t count = 0;
        if (DbListNoteIds(database, after, parent, ids, 256, &count) != 0 || count == 0) break;
        for (uint32_t i = 0; i < count; ++i) {
            DocHandle document = 0;
            // A document that does not open is left out, so the result can be shorter than the id
            // list.
            if (DocOpen(database, ids[i], &document) != 0) continue;
            DocumentRecord record;
            uint16_t items = DocItemCount(document);
            for (uint16_t k = 0; k < items; ++k) {
                const char *name = nullptr;
                uint16_t nameLength = 0, type = 0, flags = 0;
                const void *value = nullptr;
                uint32_t valueLength = 0;
                if (DocGetItem(document, k, &name, &nameLength, &type, &flags, &value, &valueLength) != 0)
                    continue;
                // Name and value are copied by length, so zero bytes inside a value survive, and
                // the record does not depend on the document once it is closed.
                record.push_back({std::string(name, nameLength), type,
                                  std::string(static_cast<const char *>(value), valueLength)});
            }
            DocClose(document);
            documents.push_back(record);
        }
        after = ids[count - 1];
    }
    return documents;
}

// An item with an empty value also gives ""; HasItem tells the two apart.
std::string ItemText(const DocumentRecord &document, const std::string &name) {
    for (const ItemRecord &item : document)
        if (item.name == name) return item.value;
    return "";
}

bool HasItem(const DocumentRecord &document, const std::string &name) {
    for (const ItemRecord &item : document)
        if (item.name == name) return true;
    return false;
}

double ItemNumber(const DocumentRecord &document, const std::string &name) {
    for (const ItemRecord &item : document) {
        // A value that is not exactly 8 bytes is passed over, and a later item of the same name
        // can still match. With no match the answer is -1e300, a number that no test data should
        // use.
        if (item.name != name || item.value.size() != 8) continue;
        double v = 0;
        std::memcpy(&v, item.value.data(), 8);
        return v;
    }
    return -1e300;
}

/* ---- Memory and formulas ------------------------------------------------- */

namespace {
void DescribeBlock(const HostHeldBlock *block, void *context) {
    auto *out = static_cast<std::ostringstream *>(context);
    // Kind 1 blocks are known by their tag, others by source and line. The switch back to decimal
    // keeps the hex of the tag out of the size: "movable tag 0x7e58 size 7".
    if (block->kind == 1)
        *out << "movable tag 0x" << std::hex << block->tag << std::dec << " size " << block->size;
    else
        *out << "fixed " << (block->source != nullptr ? block->source : "?") << ":" << block->line << " size "
             << block->size;
    *out << "\n";
}
} // namespace

std::string HeldBlocksSince(uint64_t mark) {
    std::ostringstream out;
    HostMemHeldSince(mark, &DescribeBlock, &out);
    return out.str();
}

MemHandle CompileFormula(const std::string &text) {
    MemHandle compiled = 0;
    uint16_t compiledLength = 0;
    Status error = 0;
    uint16_t offset = 0, length = 0, line = 0, reserved = 0;
    // The length goes over in 16 bits, so the text has to stay below 65536 bytes. Error code and
    // position are dropped; the caller owns the returned handle.
    Status status = FormulaCompile(0, 0, text.data(), static_cast<uint16_t>(text.size()), &compiled,
                                   &compiledLength, &error, &offset, &length, &line, &reserved);
    return status == 0 ? compiled : 0;
}

/* ---- Whole imports ------------------------------------------------------- */

ImportBench::~ImportBench() { CloseDatabase(); }

Status ImportBench::OpenDatabase() {
    // The old database is closed before its files are deleted. The -wal and -shm files are
    // SQLite's companions to the main file and go with it, so that nothing of the previous case
    // reaches the new database.
    CloseDatabase();
    std::string path = dir.file("docs.db");
    std::remove(path.c_str());
    std::remove((path + "-wal").c_str());
    std::remove((path + "-shm").c_str());
    Status status = DbOpen(path.c_str(), DB_OPEN_CREATE, &db);
    if (status != 0) db = 0;
    // Set on failure as well, so the context then holds 0 rather than the handle of the closed
    // database.
    HicSetDatabase(context.get(), db);
    return status;
}

void ImportBench::CloseDatabase() {
    if (db != 0) DbClose(db);
    db = 0;
}

Status ImportBench::Begin() {
    // Faults and progress are set here and not in Restart, so what a test configures after Begin
    // lasts through all cases of its table.
    HostFaultClear();
    HostProgressConfigure(nullptr, 1);
    return Restart();
}

Status ImportBench::Restart() {
    RemoveHooks();
    ResetModule();
    ClearRecordedMessages();
    return OpenDatabase();
}

void ImportBench::End() {
    HostFaultClear();
    RemoveHooks();
    ResetModule();
    // Restart leaves the encoding alone, so a test that changes it relies on End to put it back.
    HostSetImportEncoding("UTF-8");
    CloseDatabase();
}

Status ImportBench::Import(const std::string &path, uint32_t flags, ModuleHandle module) {
    return TabularViewImport(context.get(), flags, module != nullptr ? module : messages.handle(), 0,
                             path.c_str());
}

Status ImportBench::ImportText(const std::string &content, uint32_t flags, ModuleHandle module) {
    // Each call writes the same file name, so the content of the previous import is replaced.
    return Import(dir.write("input.txt", content), flags, module);
}

} // namespace testsupport
