/*
 * formula_services.cpp - the formula services of host/hcore.h and
 * hostapi/formula.h: compiling into a movable block, and the pool of
 * evaluation contexts behind 32-bit context handles.
 *
 * A context handle carries a slot index and the slot's generation, so a
 * handle used after FormulaComputeStop is recognised as stale. Stopped
 * contexts keep their evaluator, whose buffers have grown to the sizes a
 * formula needs: starting, evaluating and stopping a context per document
 * allocates nothing once the pool is warm.
 */
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "formula_compiler.h"
#include "formula_services.h"
#include "hostapi/formula.h"
#include "hostapi/platform.h"
#include "hostapi/store.h"

namespace formula {

namespace {

// Compiles formula text into memory blocks that the caller holds by handle, and runs such blocks
// in pooled contexts. Starting a context takes a slot and loads the block into the slot's
// evaluator; evaluating runs it against a document and leaves the outcome in the slot, where the
// result, value and error getters read it. The getters therefore need a successful evaluation
// first, and stopping returns the slot to the pool and ends the handle. Slots and the free list
// are shared by all callers under one mutex.
constexpr uint16_t kCodeTag = 0x0F01;   /* movable blocks of compiled formulas */
constexpr uint32_t kMaxContexts = 4096; /* contexts started at one time */
constexpr uint16_t kFieldItemFlags = 4; /* flags of items written by FIELD */

struct ContextSlot {
    // Created once when the slot is added and kept when the context stops, so that its grown
    // buffers serve the next user of the slot.
    std::unique_ptr<Evaluator> evaluator;
    // Starts at 1 and skips 0 when it wraps. It changes at each stop, which is what makes older
    // handles to the same slot fail in Lookup.
    uint16_t generation = 1;
    bool inUse = false;
    EvalResult result;
};

// Held while slots are found, taken and given back. Loading and running a formula happen outside
// it.
std::mutex gMutex;
std::vector<ContextSlot> gSlots;
// Indexes of stopped slots, used as a stack: the slot stopped last is started first. Slots are
// never removed from gSlots, so an index keeps its meaning.
std::vector<uint32_t> gFree;

// The generation goes in the high 16 bits and index + 1 in the low 16, so no handle is 0. Slot 0
// in generation 1 gives 0x00010001; the highest index, 4095, gives a low half of 0x1000, well
// within 16 bits.
FormulaContext HandleOf(uint32_t index, uint16_t generation) {
    return (FormulaContext(generation) << 16) | (index + 1);
}

/* The slot of a started context, or null for 0, a stale or a made-up
 * handle. */
ContextSlot *Lookup(FormulaContext context) {
    uint32_t index = (context & 0xFFFF);
    if (index == 0) return nullptr;
    std::lock_guard<std::mutex> lock(gMutex);
    if (index > gSlots.size()) return nullptr;
    ContextSlot &slot = gSlots[index - 1];
    // Both tests matter: inUse rejects a slot that is waiting in the pool, and the generation
    // rejects an old handle after the slot has been started again.
    if (!slot.inUse || slot.generation != (context >> 16)) return nullptr;
    return &slot;
}

// Records which service was given the bad handle and returns the status, so callers can report and
// return in one statement.
Status StaleContext(const char *service, FormulaContext context) {
    char detail[96];
    std::snprintf(detail, sizeof detail, "%s: context %u is not a started formula context", service,
                  unsigned(context));
    HostStatusSetDetail(ERR_FORMULA_BAD_CONTEXT, detail);
    return ERR_FORMULA_BAD_CONTEXT;
}

/* Items of a document of the store. */
class DocumentItems : public ItemAccess {
public:
    explicit DocumentItems(DocHandle document) : document_(document) {}
    Status Find(std::string_view name, uint16_t *type, const void **value, uint32_t *length) override {
        return DocFindItem(document_, name.data(), uint16_t(name.size()), type, value, length, 0);
    }
    Status Write(std::string_view name, uint16_t type, const void *value, uint32_t length) override {
        return DocReplaceItem(document_, kFieldItemFlags, name.data(), uint16_t(name.size()), type, value,
                              length);
    }

private:
    DocHandle document_;
};

// The offset counts from 0 and is shown from 1, so an error at offset 4 reads "column 5". Text
// with a line break is reported by line and column within that line instead, since an offset into
// the whole text would be hard to find.
void RecordCompileDetail(std::string_view text, const CompileError &error) {
    bool multiLine = text.find('\n') != std::string_view::npos;
    char detail[256];
    if (multiLine)
        std::snprintf(detail, sizeof detail, "%s at line %u, column %u", error.message.c_str(),
                      unsigned(error.line), unsigned(error.lineColumn));
    else
        std::snprintf(detail, sizeof detail, "%s at column %u", error.message.c_str(),
                      unsigned(error.offset + 1));
    HostStatusSetDetail(error.status, detail);
}

// Sets *compiled only after the copy is complete, so a failure leaves the caller's handle as it
// was. On success the caller owns the block.
Status StoreBlock(const std::string &block, MemHandle *compiled) {
    MemHandle handle = 0;
    if (Status s = MemAllocHandle(kCodeTag, uint32_t(block.size()), &handle)) return s;
    void *address = MemLock(handle);
    if (address == nullptr) {
        // The handle has not been passed on yet, so it must be freed here or the block would leak.
        MemFreeHandle(handle);
        return ERR_MEMORY;
    }
    // MemCopy takes the source first and the destination second, the reverse of memcpy.
    MemCopy(block.data(), address, uint32_t(block.size()));
    MemUnlock(handle);
    *compiled = handle;
    return 0;
}

} // namespace

// Runs the formula against any ItemAccess; FormulaEvaluate passes a store document. A nonzero
// status means that reading or writing items failed. A fault in the data still returns 0 and
// leaves an error value, so callers must look at the result type or FormulaGetError to notice it.
Status EvaluateWithItems(FormulaContext context, ItemAccess &items) {
    ContextSlot *slot = Lookup(context);
    if (slot == nullptr) return StaleContext("FormulaEvaluate", context);
    Status s = slot->evaluator->Run(items, &slot->result);
    if (s != 0) {
        char detail[96];
        std::snprintf(detail, sizeof detail, "reading or writing an item failed (status 0x%04X)",
                      unsigned(s));
        HostStatusSetDetail(s, detail);
    }
    return s;
}

} // namespace formula

using namespace formula;

extern "C" Status FormulaCompile(uint32_t reserved1, uint32_t reserved2, const char *text,
                                 uint16_t textLength, MemHandle *compiled, uint16_t *compiledLength,
                                 Status *compileError, uint16_t *errorOffset, uint16_t *errorLength,
                                 uint16_t *errorLine, uint16_t *reserved3) {
    (void)reserved1;
    (void)reserved2;
    // Each output is optional, so every exit reports through this one place that skips null
    // pointers.
    auto setOutputs = [&](Status status, uint16_t offset, uint16_t length, uint16_t line) {
        if (compileError != nullptr) *compileError = status;
        if (errorOffset != nullptr) *errorOffset = offset;
        if (errorLength != nullptr) *errorLength = length;
        if (errorLine != nullptr) *errorLine = line;
        if (reserved3 != nullptr) *reserved3 = 0;
    };
    if (compiledLength != nullptr) *compiledLength = 0;
    if (Status s = HostFaultPoint("FormulaCompile", ERR_MEMORY)) {
        setOutputs(s, 0, 0, 0);
        return s;
    }
    // Null text is accepted only with a length of 0, and then compiles as empty source.
    if (compiled == nullptr || (text == nullptr && textLength != 0)) {
        setOutputs(ERR_BAD_ARGUMENT, 0, 0, 0);
        return ERR_BAD_ARGUMENT;
    }
    *compiled = 0;
    std::string_view source(text == nullptr ? "" : text, textLength);
    std::string block;
    CompileError error;
    if (Status s = Compile(source, &block, &error)) {
        RecordCompileDetail(source, error);
        // Outputs are 16 bits wide and saturate instead of wrapping: offset 65535 becomes position
        // 65536, which is reported as 65535, not 0.
        auto clamp = [](uint32_t v) { return uint16_t(v > 0xFFFF ? 0xFFFF : v); };
        setOutputs(s, clamp(error.offset + 1), clamp(error.length), clamp(error.line));
        return s;
    }
    if (Status s = StoreBlock(block, compiled)) {
        setOutputs(s, 0, 0, 0);
        return s;
    }
    // Saturates at 65535 for larger blocks. FormulaComputeStart takes the size from the block
    // itself, so it does not depend on this number.
    if (compiledLength != nullptr) *compiledLength = uint16_t(block.size() > 0xFFFF ? 0xFFFF : block.size());
    setOutputs(0, 0, 0, 0);
    return 0;
}

// The block need only stay readable during this call, because Load copies it. On failure after the
// null check, *context is 0.
extern "C" Status FormulaComputeStart(uint16_t flags, const void *compiled, FormulaContext *context) {
    (void)flags;
    if (Status s = HostFaultPoint("FormulaComputeStart", ERR_MEMORY)) return s;
    if (context == nullptr) return ERR_BAD_ARGUMENT;
    *context = 0;
    const auto *block = static_cast<const uint8_t *>(compiled);
    uint32_t size = block == nullptr ? 0 : BlockSize(block);
    if (size == 0) {
        HostStatusSetDetail(ERR_FORMULA_BAD_CODE, "the block is not a compiled formula");
        return ERR_FORMULA_BAD_CODE;
    }
    uint32_t index;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        // A pooled slot is preferred; a new one is added only when none is free, up to
        // kMaxContexts.
        if (!gFree.empty()) {
            index = gFree.back();
            gFree.pop_back();
        } else {
            if (gSlots.size() >= kMaxContexts) return ERR_MEMORY;
            gSlots.emplace_back();
            gSlots.back().evaluator = std::make_unique<Evaluator>();
            index = uint32_t(gSlots.size() - 1);
        }
        // Marked in use under the same lock that took the index.
        gSlots[index].inUse = true;
    }
    ContextSlot &slot = gSlots[index];
    if (Status s = slot.evaluator->Load(block, size)) {
        HostStatusSetDetail(s, "the compiled formula is damaged");
        std::lock_guard<std::mutex> lock(gMutex);
        // Gives the slot back. The generation can stay as it is because no handle for this use was
        // ever handed out.
        slot.inUse = false;
        gFree.push_back(index);
        return s;
    }
    // A reused slot still holds the outcome of its previous context.
    slot.result = EvalResult{};
    *context = HandleOf(index, slot.generation);
    return 0;
}

extern "C" Status FormulaEvaluate(FormulaContext context, uint16_t flags, DocHandle document,
                                  uint32_t reserved) {
    (void)flags;
    (void)reserved;
    if (Status s = HostFaultPoint("FormulaEvaluate", ERR_FORMULA_EVAL)) return s;
    DocumentItems items(document);
    return EvaluateWithItems(context, items);
}

extern "C" Status FormulaGetResult(FormulaContext context, uint16_t flags, int32_t *selected,
                                   uint16_t *resultType, void *reserved1, void *reserved2, void *reserved3) {
    (void)flags;
    (void)reserved1;
    (void)reserved2;
    (void)reserved3;
    if (Status s = HostFaultPoint("FormulaGetResult", ERR_FORMULA_EVAL)) return s;
    ContextSlot *slot = Lookup(context);
    if (slot == nullptr) return StaleContext("FormulaGetResult", context);
    // Forget clears this mark at stop, so a reused slot cannot show the previous context's value
    // before its own first evaluation.
    if (!slot->evaluator->Evaluated()) {
        HostStatusSetDetail(ERR_FORMULA_EVAL, "the formula has not been evaluated");
        return ERR_FORMULA_EVAL;
    }
    if (selected != nullptr) *selected = slot->result.selected ? 1 : 0;
    if (resultType != nullptr) *resultType = slot->result.type;
    return 0;
}

extern "C" Status FormulaComputeStop(FormulaContext context) {
    if (Status s = HostFaultPoint("FormulaComputeStop", ERR_FORMULA_BAD_CONTEXT)) return s;
    // Lookup locks gMutex itself, and std::mutex is not recursive, so it must be called before the
    // lock below is taken.
    if (Lookup(context) == nullptr) return StaleContext("FormulaComputeStop", context);
    std::lock_guard<std::mutex> lock(gMutex);
    uint32_t index = (context & 0xFFFF) - 1;
    ContextSlot &slot = gSlots[index];
    slot.inUse = false;
    slot.evaluator->Forget();
    // From here on the old handle is stale: after 0x00010001 is stopped, the next start of slot 0
    // returns 0x00020001. 0xFFFF is followed by 1.
    slot.generation = uint16_t(slot.generation == 0xFFFF ? 1 : slot.generation + 1);
    gFree.push_back(index);
    return 0;
}

extern "C" Status FormulaGetValue(FormulaContext context, void *value, uint32_t room, uint16_t *type,
                                  uint32_t *length) {
    if (Status s = HostFaultPoint("FormulaGetValue", ERR_FORMULA_EVAL)) return s;
    if (type != nullptr) *type = 0;
    if (length != nullptr) *length = 0;
    ContextSlot *slot = Lookup(context);
    if (slot == nullptr) return StaleContext("FormulaGetValue", context);
    if (!slot->evaluator->Evaluated()) return ERR_FORMULA_EVAL;
    uint16_t itemType = 0;
    std::string bytes;
    // An error value has no item bytes, so it ends here; FormulaGetError gives its text and
    // column.
    if (EncodeValue(slot->evaluator->Result(), &itemType, &bytes) != 0) return ERR_FORMULA_EVAL;
    if (type != nullptr) *type = itemType;
    // Type and length are set before the room is checked, so a caller can pass room 0 to learn the
    // size and call again. A 12-byte value then returns ERR_BUFFER_TOO_SMALL with length 12.
    if (length != nullptr) *length = uint32_t(bytes.size());
    if (bytes.size() > room) return ERR_BUFFER_TOO_SMALL;
    if (!bytes.empty()) {
        if (value == nullptr) return ERR_BAD_ARGUMENT;
        std::memcpy(value, bytes.data(), bytes.size());
    }
    return 0;
}

extern "C" Status FormulaGetError(FormulaContext context, char *buffer, uint32_t size, uint16_t *column) {
    if (Status s = HostFaultPoint("FormulaGetError", ERR_FORMULA_EVAL)) return s;
    if (column != nullptr) *column = 0;
    if (buffer == nullptr || size == 0) return ERR_BAD_ARGUMENT;
    // Terminated before the handle is checked, so the buffer holds a valid string on every later
    // exit.
    buffer[0] = '\0';
    ContextSlot *slot = Lookup(context);
    if (slot == nullptr) return StaleContext("FormulaGetError", context);
    if (!slot->evaluator->Evaluated()) return ERR_FORMULA_EVAL;
    const Value &v = slot->evaluator->Result();
    // A result that is not an error returns 0 with empty text and column 0.
    if (v.kind != Kind::Error) return 0;
    // Longer messages are cut to size - 1 characters and still terminated.
    std::snprintf(buffer, size, "%s", v.errorText != nullptr ? v.errorText : "error");
    if (column != nullptr) *column = v.errorColumn;
    return 0;
}

// Takes no context because the day is set for the Evaluator class as a whole, not for one formula.
extern "C" void FormulaSetToday(uint32_t julianDay) { Evaluator::SetToday(julianDay); }
