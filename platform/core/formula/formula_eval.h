/*
 * formula_eval.h - the evaluator of compiled formulas.
 *
 * The evaluator reaches a document's items only through ItemAccess, so
 * that it can run against the store's documents (bound in
 * formula_services.cpp) or against a table that a test fills. Its values
 * live in buffers that belong to the evaluation context and keep their
 * room from one evaluation to the next, so evaluating a formula against
 * one document after another allocates nothing once the buffers have
 * grown. Every value is bounded in elements and bytes.
 */
#ifndef PLATFORM_CORE_FORMULA_FORMULA_EVAL_H
#define PLATFORM_CORE_FORMULA_FORMULA_EVAL_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formula_code.h"
#include "host/host_types.h"

namespace formula {

/* A text list item: a 16-bit count, then per element a 16-bit byte
 * length and the bytes. Number and time items of 8 * n bytes are lists of
 * n values. */
inline constexpr uint16_t kItemTextList = 0x0501;

inline constexpr uint32_t kMaxElements = 4096;    /* elements of one value */
inline constexpr uint32_t kMaxValueBytes = 65535; /* text bytes of one value */
inline constexpr uint64_t kMaxPairs = 1u << 20;   /* pairs one list comparison visits */

/* How the evaluator reads and writes the items of a document. */
class ItemAccess {
public:
    virtual ~ItemAccess() = default;
    /* Finds the item name (case ignored). Returns 0 and its type and
     * bytes (valid until the next Write), ERR_ITEM_NOT_FOUND when it is
     * absent, or another status for a host fault. */
    virtual Status Find(std::string_view name, uint16_t *type, const void **value, uint32_t *length) = 0;
    /* Replaces (or appends) the item name. */
    virtual Status Write(std::string_view name, uint16_t type, const void *value, uint32_t length) = 0;
};

enum class Kind : uint8_t { Text, Number, Time, Error };

struct TimeValue {
    uint32_t day = TIME_NONE;
    uint32_t tod = TIME_NONE;
};

/* One element of a value. A text element either points at bytes outside
 * the value (a literal of the code, an item of the document) or lies in
 * the value's own buffer. */
struct Element {
    double number = 0;
    TimeValue time;
    const char *external = nullptr;
    uint32_t offset = 0;
    uint32_t length = 0;
};

struct Value {
    Kind kind = Kind::Text;
    Status error = 0;         /* Kind::Error: why */
    uint16_t errorColumn = 0; /* Kind::Error: where (1-based) */
    const char *errorText = nullptr;
    std::vector<Element> elements;
    std::string buffer;

    void Reset(Kind k) {
        kind = k;
        error = 0;
        errorColumn = 0;
        errorText = nullptr;
        elements.clear();
        buffer.clear();
    }
    uint32_t Count() const { return uint32_t(elements.size()); }
    std::string_view Text(uint32_t i) const {
        const Element &e = elements[i];
        if (e.external != nullptr) return std::string_view(e.external, e.length);
        return std::string_view(buffer.data() + e.offset, e.length);
    }
    bool IsEmptyText() const {
        return kind == Kind::Text && (elements.empty() || (Count() == 1 && elements[0].length == 0));
    }
};

/* Outcome of one evaluation. */
struct EvalResult {
    bool selected = false;
    uint16_t type = 0; /* item type of the value, 0 for an error */
};

/* The reusable state of one evaluation context. */
class Evaluator {
public:
    /* Installs a verified block (copied: the caller's block may move once
     * unlocked). */
    Status Load(const uint8_t *block, uint32_t size);
    /* Runs the formula. Only a host fault of items gives a nonzero status;
     * faults of the data give an error value. */
    Status Run(ItemAccess &items, EvalResult *result);

    const Value &Result() const { return result_; }
    bool Evaluated() const { return evaluated_; }
    void Forget() { evaluated_ = false; }

    /* The day to use for @Today (0: the clock's local date). */
    static void SetToday(uint32_t julianDay);

private:
    std::string code_;
    CodeView view_;
    std::vector<Value> stack_;
    std::vector<Value> temps_;
    Value result_;
    Value scratch_;
    std::string work_;    /* scratch text of one @function call */
    std::string encoded_; /* item bytes of one FIELD write */
    bool evaluated_ = false;
    bool verified_ = false;

    friend struct Machine;
};

/* Converts a value into item bytes (number/time lists: 8 bytes each; one
 * text: its bytes; several texts: kItemTextList). Fails for an error
 * value. */
Status EncodeValue(const Value &value, uint16_t *type, std::string *bytes);

} // namespace formula

#endif
