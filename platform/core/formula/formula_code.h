/*
 * formula_code.h - the byte code of a compiled formula.
 *
 * A compiled formula is one self-contained block of movable memory with
 * no pointers inside, so that it can be stored, moved and copied freely:
 * a fixed header, the instructions, then a pool of the text bytes
 * (literals and item names) that the instructions name by offset.
 * All numbers are little-endian. The header carries a checksum over
 * everything after it, and VerifyCode() checks every instruction before
 * a block is run, so a damaged or foreign block is refused instead of
 * being executed.
 */
#ifndef PLATFORM_CORE_FORMULA_FORMULA_CODE_H
#define PLATFORM_CORE_FORMULA_FORMULA_CODE_H

#include <cstdint>
#include <cstring>
#include <string>

#include "host/host_status.h"

namespace formula {

inline constexpr uint8_t kMagic[4] = {'H', 'F', 'M', 'C'};
inline constexpr uint16_t kCodeVersion = 1;
inline constexpr uint32_t kHeaderSize = 32;
/* No compiled formula is larger: the text is at most 65535 bytes. */
inline constexpr uint32_t kMaxBlockSize = 1u << 20;

/* Limits that keep compiling and evaluating bounded. */
inline constexpr uint32_t kMaxDepth = 200;          /* nesting of ( ), - and ! */
inline constexpr uint32_t kMaxLiteralBytes = 16384; /* one text literal */
inline constexpr uint32_t kMaxNameBytes = 255;      /* an item or temporary name */
inline constexpr uint32_t kMaxStack = 1024;         /* evaluation stack slots */
inline constexpr uint32_t kMaxTemps = 256;          /* temporaries of one formula */
inline constexpr uint32_t kMaxArguments = 255;      /* arguments of one @function */
inline constexpr uint32_t kMaxCodeBytes = 65535 * 4;

/* Header offsets. */
inline constexpr uint32_t kOffMagic = 0;
inline constexpr uint32_t kOffVersion = 4;
inline constexpr uint32_t kOffHeaderSize = 6;
inline constexpr uint32_t kOffTotalSize = 8;
inline constexpr uint32_t kOffCodeSize = 12;
inline constexpr uint32_t kOffPoolSize = 16;
inline constexpr uint32_t kOffTempCount = 20;
inline constexpr uint32_t kOffMaxStack = 22;
inline constexpr uint32_t kOffChecksum = 24;
inline constexpr uint32_t kOffFlags = 28;

inline constexpr uint16_t kFlagHasSelect = 0x1;

/* Instructions: one opcode byte, then the operands listed. */
enum Op : uint8_t {
    OP_END = 0,       /* end of the formula */
    OP_NUM = 1,       /* f64 value: push a number */
    OP_TEXT = 2,      /* u32 offset, u32 length: push a pool text */
    OP_ITEM = 3,      /* u32 offset, u16 length, u16 column: push an item */
    OP_AVAIL = 4,     /* u32 offset, u16 length, u8 negate: item present? */
    OP_TEMP = 5,      /* u16 index: push a temporary */
    OP_SET_TEMP = 6,  /* u16 index: pop into a temporary */
    OP_SET_FIELD = 7, /* u32 offset, u16 length, u16 column: pop into an item */
    OP_SELECT = 8,    /* pop: the formula's selection value */
    OP_VALUE = 9,     /* pop: the value of a plain statement */
    OP_UNARY = 10,    /* u8 operator, u16 column */
    OP_BINARY = 11,   /* u8 operator, u16 column */
    OP_CALL = 12,     /* u8 function, u8 argument count, u16 column */
    OP_COUNT
};

enum UnaryOp : uint8_t { UN_NEG = 0, UN_POS = 1, UN_NOT = 2, UN_COUNT };

enum BinaryOp : uint8_t {
    BIN_ADD = 0,
    BIN_SUB,
    BIN_MUL,
    BIN_DIV,
    BIN_EQ,
    BIN_NE,
    BIN_LT,
    BIN_GT,
    BIN_LE,
    BIN_GE,
    BIN_AND,
    BIN_OR,
    BIN_LIST,
    BIN_COUNT
};

/* Little-endian access to unaligned bytes. */
inline uint16_t Get16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t Get32(const uint8_t *p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline double GetF64(const uint8_t *p) {
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | p[i];
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}
inline void Put16(std::string &out, uint16_t v) {
    out.push_back(char(v & 0xFF));
    out.push_back(char(v >> 8));
}
inline void Put32(std::string &out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}
inline void PutF64(std::string &out, double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 8; ++i) out.push_back(char((bits >> (8 * i)) & 0xFF));
}
inline void Set32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t((v >> (8 * i)) & 0xFF);
}
inline void Set16(uint8_t *p, uint16_t v) {
    p[0] = uint8_t(v & 0xFF);
    p[1] = uint8_t(v >> 8);
}

/* FNV-1a over count bytes. */
uint32_t Checksum(const uint8_t *bytes, uint32_t count);

/* Joins code and pool behind a header into one block image. */
std::string BuildBlock(const std::string &code, const std::string &pool, uint16_t tempCount,
                       uint16_t maxStack, uint16_t flags);

/* The parts of a verified block. */
struct CodeView {
    const uint8_t *code = nullptr;
    uint32_t codeSize = 0;
    const uint8_t *pool = nullptr;
    uint32_t poolSize = 0;
    uint16_t tempCount = 0;
    uint16_t maxStack = 0;
    uint16_t flags = 0;
};

/* The total size the header of block claims, or 0 when the header is not
 * that of a compiled formula (wrong magic, version or sizes). Reads only
 * the header's bytes. */
uint32_t BlockSize(const uint8_t *block);

/* Checks the checksum and every instruction of a block of size bytes:
 * opcodes, operand bounds, pool ranges, temporaries, function ids and
 * argument counts, and the stack depth. 0 or ERR_FORMULA_BAD_CODE. */
Status VerifyCode(const uint8_t *block, uint32_t size, CodeView *view);

} // namespace formula

#endif
