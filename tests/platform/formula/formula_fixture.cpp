/*
 * formula_fixture.cpp - the item table and the compile-and-run helper of
 * the formula tests.
 */
#include "formula_fixture.h"

#include <cstdio>
#include <cstring>

#include "hostapi/formula.h"
#include "hostapi/platform.h"
#include "platform/core/formula/formula_services.h"

namespace formulatest {

namespace {

// Ignores case for ASCII letters only: "Amount" equals "AMOUNT", but bytes outside A to Z must
// match exactly, including those of multi-byte characters.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x + 32);
        if (y >= 'A' && y <= 'Z') y = char(y + 32);
        if (x != y) return false;
    }
    return true;
}

// Writes the low byte first whatever the machine's own order: 258 becomes 02 01 00 00. Read32 is
// the inverse.
std::string Le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = char((v >> (8 * i)) & 0xFF);
    return s;
}

uint32_t Read32(const char *p) {
    uint32_t v = 0;
    // Starts at the high byte. Without the uint8_t cast, a byte of 0x80 or more could be
    // sign-extended and spoil the upper bits.
    for (int i = 3; i >= 0; --i) v = (v << 8) | uint8_t(p[i]);
    return v;
}

std::string FormatNumber(double n) {
    // Fifteen digits hide binary rounding, so 0.1 + 0.2 prints as 0.3, and a whole number such as
    // 8 prints without a decimal point.
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.15g", n);
    return buffer;
}

} // namespace

TestItem TextItem(const std::string &name, const std::string &text) { return {name, ITEM_TEXT, text}; }
TestItem NumberItem(const std::string &name, double number) {
    std::string bytes(8, '\0');
    std::memcpy(bytes.data(), &number, 8);
    return {name, ITEM_NUMBER, bytes};
}
TestItem TimeItem(const std::string &name, uint32_t day, uint32_t tod) {
    return {name, ITEM_TIME, Le32(day) + Le32(tod)};
}

// Each output is optional. The value points into the stored item without a copy, so a later Write
// may invalidate it.
Status ItemTable::Find(std::string_view name, uint16_t *type, const void **value, uint32_t *length) {
    // A nonzero failWith makes every lookup and write fail with that status, before the table is
    // searched.
    if (failWith != 0) return failWith;
    for (const TestItem &item : items_) {
        if (!SameName(item.name, name)) continue;
        if (type != nullptr) *type = item.type;
        if (value != nullptr) *value = item.bytes.data();
        if (length != nullptr) *length = uint32_t(item.bytes.size());
        return 0;
    }
    return ERR_ITEM_NOT_FOUND;
}

Status ItemTable::Write(std::string_view name, uint16_t type, const void *value, uint32_t length) {
    if (failWith != 0) return failWith;
    // Counts accepted writes only; one refused through failWith has already returned.
    ++writes;
    // Copied before the table changes, since value may point at bytes that Find handed out from
    // this same table.
    std::string bytes(static_cast<const char *>(value), length);
    for (TestItem &item : items_) {
        if (!SameName(item.name, name)) continue;
        /* A new string: the old bytes move, as a document's do. */
        item = TestItem{item.name, type, bytes};
        return 0;
    }
    // A new item takes the spelling of this first write; later writes under another case replace
    // its type and bytes but keep that name.
    items_.push_back(TestItem{std::string(name), type, bytes});
    return 0;
}

const TestItem *ItemTable::Get(const std::string &name) const {
    for (const TestItem &item : items_)
        if (SameName(item.name, name)) return &item;
    return nullptr;
}

std::string Render(uint16_t type, const std::string &bytes) {
    std::string out;
    auto join = [&out](const std::string &piece) {
        if (!out.empty()) out += " : ";
        out += piece;
    };
    if (type == ITEM_TEXT) return "\"" + bytes + "\"";
    if (type == ITEM_TEXT_LIST) {
        size_t at = 2;
        // A text list is a two-byte count, low byte first, then for each entry a two-byte length
        // and its bytes. The bytes 01 00 02 00 'a' 'b' give "ab" in quotes.
        uint32_t count = uint8_t(bytes[0]) | (uint8_t(bytes[1]) << 8);
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t n = uint8_t(bytes[at]) | (uint8_t(bytes[at + 1]) << 8);
            join("\"" + bytes.substr(at + 2, n) + "\"");
            at += 2 + n;
        }
        return out;
    }
    // Numbers and times take eight bytes an element, so 16 bytes holding 1 and 2 give "1 : 2". No
    // bytes give an empty string.
    for (size_t at = 0; at + 8 <= bytes.size(); at += 8) {
        if (type == ITEM_NUMBER) {
            double n;
            std::memcpy(&n, bytes.data() + at, 8);
            join(FormatNumber(n));
        } else {
            uint32_t day = Read32(bytes.data() + at), tod = Read32(bytes.data() + at + 4);
            join("time(" + (day == TIME_NONE ? std::string("-") : std::to_string(day)) + ";" +
                 (tod == TIME_NONE ? std::string("-") : std::to_string(tod)) + ")");
        }
    }
    return out;
}

// Compiles, evaluates against the items and renders the value. A compile error returns early with
// its column and detail; the later exits free the compiled block.
Outcome RunFormulaBytes(const char *text, uint16_t length, ItemTable &items) {
    Outcome outcome;
    MemHandle compiled = 0;
    Status compileError = 0;
    uint16_t offset = 0, errorLength = 0, line = 0;
    // Cleared first so that the description below cannot carry detail from an earlier run.
    HostStatusClearDetail();
    outcome.compileStatus = FormulaCompile(0, 0, text, length, &compiled, nullptr, &compileError, &offset,
                                           &errorLength, &line, nullptr);
    if (outcome.compileStatus != 0) {
        outcome.errorColumn = offset;
        char buffer[512];
        HostStatusDescribe(outcome.compileStatus, buffer, sizeof buffer);
        outcome.detail = buffer;
        if (compileError != outcome.compileStatus) outcome.detail += " [compileError differs]";
        return outcome;
    }
    FormulaContext context = 0;
    const void *block = MemLock(compiled);
    Status s = FormulaComputeStart(0, block, &context);
    MemUnlock(compiled);
    if (s != 0) {
        // No context was started, so only the compiled block needs releasing.
        outcome.evalStatus = s;
        MemFreeHandle(compiled);
        return outcome;
    }
    outcome.evalStatus = formula::EvaluateWithItems(context, items);
    if (outcome.evalStatus == 0) {
        int32_t selected = 0;
        uint16_t type = 0;
        FormulaGetResult(context, 0, &selected, &type, nullptr, nullptr, nullptr);
        outcome.selected = selected != 0;
        uint32_t size = 0;
        // A first call without a buffer learns the size and whether the value is an error. An
        // error value still leaves evalStatus at 0 and is rendered as text, such as "error: value
        // too large @3".
        Status v = FormulaGetValue(context, nullptr, 0, &type, &size);
        if (v == ERR_FORMULA_EVAL) {
            char why[128];
            uint16_t column = 0;
            FormulaGetError(context, why, sizeof why, &column);
            outcome.value = std::string("error: ") + why + " @" + std::to_string(column);
        } else {
            std::string bytes(size, '\0');
            FormulaGetValue(context, bytes.data(), size, &type, &size);
            outcome.value = Render(type, bytes);
        }
    }
    FormulaComputeStop(context);
    MemFreeHandle(compiled);
    return outcome;
}

Outcome RunFormula(const std::string &text, ItemTable &items) {
    // The length must fit 16 bits: 65536 characters would be passed as 0.
    return RunFormulaBytes(text.data(), uint16_t(text.size()), items);
}

} // namespace formulatest
