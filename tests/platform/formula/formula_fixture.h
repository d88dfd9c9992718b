/*
 * formula_fixture.h - helpers of the formula tests: a table of items that
 * stands in for a document, and one call that compiles a formula, runs it
 * against such a table and renders its value as readable text.
 */
#ifndef TESTS_PLATFORM_FORMULA_FORMULA_FIXTURE_H
#define TESTS_PLATFORM_FORMULA_FORMULA_FIXTURE_H

#include <cstdint>
#include <string>
#include <vector>

#include "host/hcore.h"
#include "platform/core/formula/formula_eval.h"

namespace formulatest {

struct TestItem {
    std::string name;
    uint16_t type;
    std::string bytes;
};

TestItem TextItem(const std::string &name, const std::string &text);
TestItem NumberItem(const std::string &name, double number);
TestItem TimeItem(const std::string &name, uint32_t day, uint32_t tod);

/* An in-memory document: names compare without regard to ASCII case. */
class ItemTable : public formula::ItemAccess {
public:
    explicit ItemTable(std::vector<TestItem> items = {}) : items_(std::move(items)) {}
    Status Find(std::string_view name, uint16_t *type, const void **value, uint32_t *length) override;
    Status Write(std::string_view name, uint16_t type, const void *value, uint32_t length) override;
    const TestItem *Get(const std::string &name) const;
    Status failWith = 0; /* a host fault for every call */
    int writes = 0;

private:
    std::vector<TestItem> items_;
};

/* The outcome of compiling and evaluating one formula. */
struct Outcome {
    Status compileStatus = 0;
    uint16_t errorColumn = 0;
    std::string detail; /* the recorded compile error detail */
    Status evalStatus = 0;
    bool selected = false;
    std::string value; /* rendered: 3, "abc", 1 : 2, time(2460000;-), error: why @col */
};

/* Compiles text; when it compiles, evaluates it against items. */
Outcome RunFormula(const std::string &text, ItemTable &items);
/* The same for text holding arbitrary bytes. */
Outcome RunFormulaBytes(const char *text, uint16_t length, ItemTable &items);

/* Renders item bytes the way Outcome::value shows them. */
std::string Render(uint16_t type, const std::string &bytes);

} // namespace formulatest

#endif
