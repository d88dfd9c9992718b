/*
 * formula_bench.cpp - the cost of a selection formula per document:
 * FormulaComputeStart, FormulaEvaluate, FormulaGetResult and
 * FormulaComputeStop for "SELECT Amount > 1000 & @Contains(Region;
 * "East")", against an in-memory item table and against a document of
 * the store. Prints microseconds per document.
 */
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "hostapi/platform.h"
#include "hostapi/store.h"
#include "platform/core/formula/formula_services.h"

namespace {

const char kFormula[] = "SELECT Amount > 1000 & @Contains(Region; \"East\")";

// Answers the formula's lookups from two members, so that the first measurement holds no document
// access. Find hands out pointers into the object and not copies, so the object must outlive the
// evaluations that use it.
class TwoItems : public formula::ItemAccess {
public:
    Status Find(std::string_view name, uint16_t *type, const void **value, uint32_t *length) override {
        // The length is compared first because a string_view need not end in a zero; strncasecmp
        // then reads exactly the six bytes that are there, ignoring case.
        if (name.size() == 6 && strncasecmp(name.data(), "Amount", 6) == 0) {
            Set(type, value, length, ITEM_NUMBER, &amount_, 8);
            return 0;
        }
        if (name.size() == 6 && strncasecmp(name.data(), "Region", 6) == 0) {
            // The pointer itself is passed, not its address as for the number; 10 is the length of
            // the text without its terminating zero.
            Set(type, value, length, ITEM_TEXT, region_, 10);
            return 0;
        }
        return ERR_ITEM_NOT_FOUND;
    }
    // Reports success and drops the value, so each evaluation sees the same two items.
    Status Write(std::string_view, uint16_t, const void *, uint32_t) override { return 0; }

private:
    static void Set(uint16_t *type, const void **value, uint32_t *length, uint16_t t, const void *v,
                    uint32_t n) {
        // Each of the three results is optional: a null pointer skips it.
        if (type) *type = t;
        if (value) *value = v;
        if (length) *length = n;
    }
    double amount_ = 1500;
    const char *region_ = "North-East";
};

/* Runs the four services count times; evaluate runs one evaluation. */
template <typename Evaluate>
double MicrosecondsPerDocument(const void *code, int count, Evaluate evaluate, int *selectedCount) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        FormulaContext context = 0;
        // A new context for each document puts the start and the stop into the measured time along
        // with the evaluation.
        if (FormulaComputeStart(0, code, &context) != 0) return -1;
        if (evaluate(context) != 0) return -1;
        int32_t selected = 0;
        FormulaGetResult(context, 0, &selected, nullptr, nullptr, nullptr, nullptr);
        *selectedCount += selected != 0;
        FormulaComputeStop(context);
    }
    std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
    return spent.count() / count;
}

} // namespace

int main(int argc, char **argv) {
    // atoi gives 0 for text that is no number, which the next line turns into the default, as it
    // does a negative count.
    int count = argc > 1 ? std::atoi(argv[1]) : 200000;
    if (count <= 0) count = 200000;
    MemHandle compiled = 0;
    if (FormulaCompile(0, 0, kFormula, uint16_t(sizeof kFormula - 1), &compiled, nullptr, nullptr, nullptr,
                       nullptr, nullptr, nullptr) != 0) {
        std::fprintf(stderr, "formula_bench: the formula does not compile\n");
        return 1;
    }
    // Both runs use this pointer, so the handle stays locked until the end of main.
    const void *code = MemLock(compiled);
    TwoItems items;
    int selected = 0;
    double table = MicrosecondsPerDocument(
        code, count, [&](FormulaContext c) { return formula::EvaluateWithItems(c, items); }, &selected);
    std::printf("formula per document (item table):     %.3f us  (%d of %d selected)\n", table, selected,
                count);

    char path[] = "/tmp/formula_bench_XXXXXX";
    // mkstemp is used only to get a unique name: the empty file is closed and removed, so that
    // DbOpen creates the database itself.
    int fd = mkstemp(path);
    if (fd >= 0) close(fd);
    unlink(path);
    DbHandle db = 0;
    DocHandle doc = 0;
    if (DbOpen(path, DB_OPEN_CREATE, &db) == 0 && DocCreate(db, &doc) == 0) {
        double amount = 1500;
        // The same values as in TwoItems, so that the two runs differ only in where the items come
        // from. 1500 is above 1000 and "North-East" contains "East", so the formula selects the
        // document.
        DocAppendItem(doc, 4, "Amount", 6, ITEM_NUMBER, &amount, 8);
        DocAppendItem(doc, 4, "Region", 6, ITEM_TEXT, "North-East", 10);
        // Cleared because the second run would otherwise add to the count of the first.
        selected = 0;
        double stored = MicrosecondsPerDocument(
            code, count, [&](FormulaContext c) { return FormulaEvaluate(c, 0, doc, 0); }, &selected);
        std::printf("formula per document (store document): %.3f us  (%d of %d selected)\n", stored, selected,
                    count);
        DocClose(doc);
        DbClose(db);
    } else {
        std::printf("formula per document (store document): store not available\n");
    }
    unlink(path);
    // SQLite in WAL mode keeps these two files beside the database; unlink merely fails when they
    // are not there.
    std::string wal = std::string(path) + "-wal", shm = std::string(path) + "-shm";
    unlink(wal.c_str());
    unlink(shm.c_str());
    MemUnlock(compiled);
    MemFreeHandle(compiled);
    return 0;
}
