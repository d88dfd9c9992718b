/*
 * formula_code.cpp - building, sizing and verifying compiled formula
 * blocks (see formula_code.h for the layout).
 */
#include "formula_code.h"

#include "formula_functions.h"

namespace formula {

// Unsigned arithmetic makes the multiplication wrap at 32 bits, which the hash relies on. With
// count 0 the result is the start value 2166136261.
uint32_t Checksum(const uint8_t *bytes, uint32_t count) {
    uint32_t hash = 2166136261u;
    for (uint32_t i = 0; i < count; ++i) {
        hash ^= bytes[i];
        hash *= 16777619u;
    }
    return hash;
}

std::string BuildBlock(const std::string &code, const std::string &pool, uint16_t tempCount,
                       uint16_t maxStack, uint16_t flags) {
    // The header starts as 32 zero bytes, so the two bytes after the flags (30 and 31), which no
    // field uses, are written as zero.
    std::string block(kHeaderSize, '\0');
    block += code;
    block += pool;
    // The pointer is taken only after both appends, because growing the string may move its bytes.
    auto *p = reinterpret_cast<uint8_t *>(block.data());
    std::memcpy(p + kOffMagic, kMagic, sizeof kMagic);
    Set16(p + kOffVersion, kCodeVersion);
    Set16(p + kOffHeaderSize, uint16_t(kHeaderSize));
    Set32(p + kOffTotalSize, uint32_t(block.size()));
    Set32(p + kOffCodeSize, uint32_t(code.size()));
    Set32(p + kOffPoolSize, uint32_t(pool.size()));
    Set16(p + kOffTempCount, tempCount);
    Set16(p + kOffMaxStack, maxStack);
    Set16(p + kOffFlags, flags);
    // The sum starts behind the header, so it can be stored in the header without covering itself.
    // It must come after code and pool are in place.
    Set32(p + kOffChecksum, Checksum(p + kHeaderSize, uint32_t(block.size()) - kHeaderSize));
    return block;
}

// The caller must provide at least kHeaderSize readable bytes unless block is null; the sizes
// found here are compared with each other, not with the real length of the memory.
uint32_t BlockSize(const uint8_t *block) {
    if (block == nullptr || std::memcmp(block + kOffMagic, kMagic, sizeof kMagic) != 0) return 0;
    if (Get16(block + kOffVersion) != kCodeVersion) return 0;
    if (Get16(block + kOffHeaderSize) != kHeaderSize) return 0;
    uint32_t total = Get32(block + kOffTotalSize);
    // Added in 64 bits so that huge sizes cannot wrap into a match: 32 + 0xFFFFFFF0 + 0x30 would
    // be just 64 in 32 bits.
    uint64_t parts = uint64_t(kHeaderSize) + Get32(block + kOffCodeSize) + Get32(block + kOffPoolSize);
    // The smallest accepted block is 33 bytes, a header and one byte of code, which leaves room
    // for the OP_END that VerifyCode() demands.
    if (total < kHeaderSize + 1 || total > kMaxBlockSize || parts != total) return 0;
    return total;
}

namespace {

/* Operand bytes after the opcode, by opcode. */
uint32_t OperandBytes(uint8_t op) {
    // These widths must match what the compiler emits: OP_ITEM has 4 + 2 + 2 = 8 bytes, OP_AVAIL 4
    // + 2 + 1 = 7. VerifyCode() steps by them, so a wrong width would make it read operands as
    // opcodes.
    switch (op) {
        case OP_END:
        case OP_SELECT:
        case OP_VALUE: return 0;
        case OP_NUM: return 8;
        case OP_TEXT: return 8;
        case OP_ITEM: return 8;
        case OP_AVAIL: return 7;
        case OP_TEMP:
        case OP_SET_TEMP: return 2;
        case OP_SET_FIELD: return 8;
        case OP_UNARY:
        case OP_BINARY: return 3;
        case OP_CALL: return 4;
        // Marks an unknown opcode; VerifyCode() tests for it before using the value as a length.
        default: return UINT32_MAX;
    }
}

bool PoolRange(const CodeView &v, uint32_t offset, uint32_t length) {
    // The 64-bit sum cannot wrap. An empty range exactly at the end of the pool is accepted.
    return uint64_t(offset) + length <= v.poolSize;
}

/* Checks one instruction's operands and its effect on the stack depth. */
bool CheckInstruction(const CodeView &v, const uint8_t *at, int64_t &depth) {
    // VerifyCode() has already made sure that the operand bytes lie inside the code. depth is
    // signed, so popping from an empty stack gives a negative number that the tests below refuse.
    const uint8_t *operand = at + 1;
    switch (at[0]) {
        case OP_NUM: depth += 1; return true;
        case OP_TEXT:
            depth += 1;
            return PoolRange(v, Get32(operand), Get32(operand + 4)) && Get32(operand + 4) <= kMaxLiteralBytes;
        case OP_ITEM:
        case OP_AVAIL:
            depth += 1;
            return PoolRange(v, Get32(operand), Get16(operand + 4)) && Get16(operand + 4) <= kMaxNameBytes;
        case OP_TEMP: depth += 1; return Get16(operand) < v.tempCount;
        /* A statement leaves nothing behind on the stack: the evaluator relies
     * on it when a FIELD write moves the document's item bytes. */
        case OP_SET_TEMP: depth -= 1; return depth == 0 && Get16(operand) < v.tempCount;
        case OP_SET_FIELD:
            depth -= 1;
            return depth == 0 && PoolRange(v, Get32(operand), Get16(operand + 4)) &&
                   Get16(operand + 4) <= kMaxNameBytes;
        case OP_SELECT:
        case OP_VALUE: depth -= 1; return depth == 0;
        case OP_UNARY: return depth >= 1 && operand[0] < UN_COUNT;
        // Two operands become one result, so at least one value must remain after the decrement,
        // meaning two were there before.
        case OP_BINARY: depth -= 1; return depth >= 1 && operand[0] < BIN_COUNT;
        case OP_CALL: {
            const FunctionInfo *f = FunctionById(operand[0]);
            uint8_t argc = operand[1];
            // Functions that take an item name are refused here because the compiler turns them
            // into OP_AVAIL or OP_NUM, not into a call.
            if (f == nullptr || f->nameArgument || argc < f->minArgs || argc > f->maxArgs) return false;
            if (depth < argc) return false;
            // The arguments are replaced by one result: depth 4 with 3 arguments becomes 2.
            depth = depth - argc + 1;
            return true;
        }
        default: return false;
    }
}

} // namespace

Status VerifyCode(const uint8_t *block, uint32_t size, CodeView *view) {
    // size 0 needs its own test, since BlockSize() also returns 0 for a bad header and the two
    // would compare equal.
    if (size == 0 || BlockSize(block) != size) return ERR_FORMULA_BAD_CODE;
    if (Get32(block + kOffChecksum) != Checksum(block + kHeaderSize, size - kHeaderSize))
        return ERR_FORMULA_BAD_CODE;
    CodeView v;
    v.codeSize = Get32(block + kOffCodeSize);
    v.poolSize = Get32(block + kOffPoolSize);
    v.code = block + kHeaderSize;
    v.pool = v.code + v.codeSize;
    v.tempCount = Get16(block + kOffTempCount);
    v.maxStack = Get16(block + kOffMaxStack);
    v.flags = Get16(block + kOffFlags);
    if (v.codeSize == 0 || v.tempCount > kMaxTemps || v.maxStack > kMaxStack) return ERR_FORMULA_BAD_CODE;
    int64_t depth = 0;
    uint32_t at = 0;
    for (;;) {
        if (at >= v.codeSize) return ERR_FORMULA_BAD_CODE;
        uint8_t op = v.code[at];
        if (op == OP_END) break;
        uint32_t operands = OperandBytes(op);
        // Testing the operand length first keeps CheckInstruction() from reading past the code.
        if (operands == UINT32_MAX || uint64_t(at) + 1 + operands > v.codeSize) return ERR_FORMULA_BAD_CODE;
        if (!CheckInstruction(v, v.code + at, depth) || depth > v.maxStack) return ERR_FORMULA_BAD_CODE;
        at += 1 + operands;
    }
    // OP_END must be the last code byte: with codeSize 10 it has to stand at offset 9. The view is
    // filled in only after this, so a refused block leaves the caller's view untouched.
    if (at + 1 != v.codeSize || depth != 0) return ERR_FORMULA_BAD_CODE;
    if (view != nullptr) *view = v;
    return 0;
}

} // namespace formula
