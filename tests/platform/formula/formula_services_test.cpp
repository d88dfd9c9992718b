/*
 * formula_services_test.cpp - the formula services of the host: the
 * compiled block (movable, checked on start), context handles, results,
 * fault injection, and evaluation against documents of the store.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "formula_fixture.h"
#include "hostapi/formula.h"
#include "hostapi/platform.h"
#include "hostapi/store.h"
#include "platform/core/formula/formula_services.h"
#include "support/test_files.h"

using namespace formulatest;

namespace {

/* The bytes of a compiled formula, in memory of the test's own. */
std::vector<uint8_t> CompileBytes(const std::string &text) {
    // Compiles the text and copies the block out, so that the tests can move or damage it as plain
    // bytes. The length travels as 16 bits, so a text must stay under 65536 bytes.
    MemHandle compiled = 0;
    EXPECT_EQ(FormulaCompile(0, 0, text.data(), uint16_t(text.size()), &compiled, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr),
              0);
    const auto *p = static_cast<const uint8_t *>(MemLock(compiled));
    // The block gives its own size at offset 8 as four bytes, lowest first: 2C 01 00 00 would mean
    // 300. The cast on the top byte keeps the shift by 24 out of the sign bit of an int.
    uint32_t size = p[8] | (p[9] << 8) | (p[10] << 16) | (uint32_t(p[11]) << 24);
    std::vector<uint8_t> bytes(p, p + size);
    MemUnlock(compiled);
    MemFreeHandle(compiled);
    return bytes;
}

class FormulaServices : public ::testing::Test {
protected:
    // Injected faults live in the host, not in the fixture. Clearing them here also covers a test
    // that an ASSERT ends early, which could otherwise leave a fault waiting for the next test.
    void TearDown() override { HostFaultClear(); }
};

TEST_F(FormulaServices, CompiledBlockIsMovableAndSelfContained) {
    std::vector<uint8_t> bytes = CompileBytes("SELECT Amount > 1000 & @Contains(Region; \"East\")");
    std::vector<uint8_t> moved(bytes); /* another address */
    std::fill(bytes.begin(), bytes.end(), 0);
    FormulaContext context = 0;
    ASSERT_EQ(FormulaComputeStart(0, moved.data(), &context), 0);
    std::fill(moved.begin(), moved.end(), 0xAA); /* unlocked: may move again */
    // 2000 > 1000 gives 1 and North-East contains East, so & yields the number 1. The block holds
    // just 0xAA by now, so the context must have taken over what it needs at the start.
    ItemTable doc({NumberItem("Amount", 2000), TextItem("Region", "North-East")});
    ASSERT_EQ(formula::EvaluateWithItems(context, doc), 0);
    int32_t selected = 0;
    uint16_t type = 0;
    ASSERT_EQ(FormulaGetResult(context, 0, &selected, &type, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(selected, 1);
    EXPECT_EQ(type, ITEM_NUMBER);
    EXPECT_EQ(FormulaComputeStop(context), 0);
}

TEST_F(FormulaServices, GarbageOrDamagedBlocksAreRefused) {
    std::vector<uint8_t> good = CompileBytes("SELECT 1 + 2 > 2");
    struct Damage {
        const char *what;
        size_t offset;
    } damages[] = {{"magic", 0},     {"version", 4}, {"size", 8},
                   {"checksum", 24}, {"code", 33},   {"last byte", good.size() - 1}};
    for (const Damage &d : damages) {
        std::vector<uint8_t> bad(good);
        bad[d.offset] ^= 0x5A;
        // Starts at 77 so that the check for 0 proves that a refused start clears the handle.
        FormulaContext context = 77;
        EXPECT_EQ(FormulaComputeStart(0, bad.data(), &context), ERR_FORMULA_BAD_CODE) << d.what;
        EXPECT_EQ(context, 0u) << d.what;
    }
    // Read as a block, bytes 8 to 11 of this text are the letters mpil, a size of more than 1.8
    // billion. The start has to refuse it without relying on that size.
    char text[64] = "not a compiled formula at all, just text.....................";
    FormulaContext context = 0;
    EXPECT_EQ(FormulaComputeStart(0, text, &context), ERR_FORMULA_BAD_CODE);
    EXPECT_EQ(FormulaComputeStart(0, nullptr, &context), ERR_FORMULA_BAD_CODE);
    EXPECT_EQ(FormulaComputeStart(0, good.data(), nullptr), ERR_BAD_ARGUMENT);
}

TEST_F(FormulaServices, StaleAndMadeUpContextsAreRefused) {
    std::vector<uint8_t> code = CompileBytes("SELECT 1");
    FormulaContext context = 0;
    ASSERT_EQ(FormulaComputeStart(0, code.data(), &context), 0);
    int32_t selected = 0;
    EXPECT_EQ(FormulaGetResult(context, 0, &selected, nullptr, nullptr, nullptr, nullptr), ERR_FORMULA_EVAL)
        << "no result before an evaluation";
    ASSERT_EQ(FormulaComputeStop(context), 0);
    ItemTable doc;
    EXPECT_EQ(formula::EvaluateWithItems(context, doc), ERR_FORMULA_BAD_CONTEXT);
    EXPECT_EQ(FormulaEvaluate(context, 0, 1, 0), ERR_FORMULA_BAD_CONTEXT);
    EXPECT_EQ(FormulaGetResult(context, 0, &selected, nullptr, nullptr, nullptr, nullptr),
              ERR_FORMULA_BAD_CONTEXT);
    EXPECT_EQ(FormulaComputeStop(context), ERR_FORMULA_BAD_CONTEXT);
    EXPECT_EQ(FormulaComputeStop(0), ERR_FORMULA_BAD_CONTEXT);
    EXPECT_EQ(FormulaComputeStop(0xFFFFFFFF), ERR_FORMULA_BAD_CONTEXT);
    /* The slot is reused under a new handle; the old one stays stale. */
    FormulaContext again = 0;
    ASSERT_EQ(FormulaComputeStart(0, code.data(), &again), 0);
    // If the same value came back, code still holding the old handle would act on the new context
    // unnoticed. The last stop shows that the stale one left the new context open.
    EXPECT_NE(again, context);
    EXPECT_EQ(FormulaComputeStop(context), ERR_FORMULA_BAD_CONTEXT);
    EXPECT_EQ(FormulaComputeStop(again), 0);
}

TEST_F(FormulaServices, EveryServiceHonoursAnInjectedFault) {
    std::vector<uint8_t> code = CompileBytes("SELECT 1");
    const char text[] = "SELECT 1";
    MemHandle compiled = 0;
    Status compileError = 0;
    // This fault is set with status 0, where later ones pass ERR_INJECTED, so the test asks only
    // for some nonzero status, both returned and in compileError.
    HostFaultSet("FormulaCompile", 1, 0, 0);
    EXPECT_NE(
        FormulaCompile(0, 0, text, 8, &compiled, nullptr, &compileError, nullptr, nullptr, nullptr, nullptr),
        0);
    EXPECT_NE(compileError, 0);
    EXPECT_EQ(compiled, 0u);
    HostFaultSet("alloc", 1, 0, 0);
    EXPECT_EQ(
        FormulaCompile(0, 0, text, 8, &compiled, nullptr, &compileError, nullptr, nullptr, nullptr, nullptr),
        ERR_MEMORY);
    EXPECT_EQ(compiled, 0u);
    HostFaultClear();
    FormulaContext context = 0;
    HostFaultSet("FormulaComputeStart", 1, ERR_INJECTED, 0);
    EXPECT_EQ(FormulaComputeStart(0, code.data(), &context), ERR_INJECTED);
    // The fault set above fires once: the same call succeeds now without a HostFaultClear, and
    // gives the context that the remaining steps need.
    ASSERT_EQ(FormulaComputeStart(0, code.data(), &context), 0);
    HostFaultSet("FormulaEvaluate", 1, ERR_INJECTED, 0);
    EXPECT_EQ(FormulaEvaluate(context, 0, 0, 0), ERR_INJECTED);
    HostFaultSet("FormulaGetResult", 1, ERR_INJECTED, 0);
    EXPECT_EQ(FormulaGetResult(context, 0, nullptr, nullptr, nullptr, nullptr, nullptr), ERR_INJECTED);
    HostFaultSet("FormulaComputeStop", 1, ERR_INJECTED, 0);
    EXPECT_EQ(FormulaComputeStop(context), ERR_INJECTED);
    HostFaultClear();
    // The injected failure must leave the context open. Had the failed stop released it, this one
    // would return ERR_FORMULA_BAD_CONTEXT.
    EXPECT_EQ(FormulaComputeStop(context), 0);
}

TEST_F(FormulaServices, CompileLeavesNoBlockBehindOnFailure) {
    // Marks the host memory in use, so that blocks still held after the failed compile can be
    // counted. The preset 5 in compiled shows that a failure resets the handle to 0.
    uint64_t mark = HostMemMark();
    MemHandle compiled = 5;
    const char text[] = "SELECT @Nope";
    EXPECT_EQ(FormulaCompile(0, 0, text, sizeof text - 1, &compiled, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr),
              ERR_FORMULA_UNKNOWN_FUNC);
    EXPECT_EQ(compiled, 0u);
    EXPECT_EQ(HostMemHeldSince(mark, nullptr, nullptr), 0u);
    EXPECT_EQ(
        FormulaCompile(0, 0, nullptr, 4, &compiled, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
        ERR_BAD_ARGUMENT);
}

TEST_F(FormulaServices, ValueAndErrorOfTheResult) {
    std::vector<uint8_t> code = CompileBytes("Region + \"!\"");
    FormulaContext context = 0;
    ASSERT_EQ(FormulaComputeStart(0, code.data(), &context), 0);
    ItemTable doc({TextItem("Region", "East")});
    ASSERT_EQ(formula::EvaluateWithItems(context, doc), 0);
    char small[3];
    uint16_t type = 0;
    uint32_t length = 0;
    // The text East! needs 5 bytes and small has 3. The call still reports the full length, so a
    // caller can size a buffer and ask again.
    EXPECT_EQ(FormulaGetValue(context, small, sizeof small, &type, &length), ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(length, 5u);
    char room[16] = {};
    ASSERT_EQ(FormulaGetValue(context, room, sizeof room, &type, &length), 0);
    EXPECT_EQ(std::string(room, length), "East!");
    EXPECT_EQ(type, ITEM_TEXT);
    char why[8];
    uint16_t column = 9;
    ASSERT_EQ(FormulaGetError(context, why, sizeof why, &column), 0);
    EXPECT_STREQ(why, "");
    ItemTable number({NumberItem("Region", 3)});
    // The same context runs again on a table where Region is a number. Adding text to it gives an
    // error value, so the evaluation itself still returns 0.
    ASSERT_EQ(formula::EvaluateWithItems(context, number), 0);
    ASSERT_EQ(FormulaGetError(context, why, sizeof why, &column), 0);
    // Seven characters and the closing zero fill the 8 bytes. Column 8 is the plus sign, counted
    // from 1: Region takes 1 to 6 and the space 7.
    EXPECT_STREQ(why, "type mi") << "cut to the buffer";
    EXPECT_EQ(column, 8);
    EXPECT_EQ(FormulaComputeStop(context), 0);
}

/* ---- Against documents of the store --------------------------------- */

class FormulaDocuments : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(DbOpen(dir_.file("formula.db").c_str(), DB_OPEN_CREATE, &db_), 0); }
    void TearDown() override {
        if (db_ != 0) DbClose(db_);
    }
    DocHandle NewDocument(double amount, const std::string &region) {
        DocHandle doc = 0;
        EXPECT_EQ(DocCreate(db_, &doc), 0);
        EXPECT_EQ(DocAppendItem(doc, 4, "Amount", 6, ITEM_NUMBER, &amount, 8), 0);
        EXPECT_EQ(DocAppendItem(doc, 4, "Region", 6, ITEM_TEXT, region.data(), uint32_t(region.size())), 0);
        return doc;
    }
    /* The import's selection steps for one document. */
    bool Select(MemHandle formula, DocHandle doc) {
        FormulaContext context = 0;
        // The block is locked just for the start. The context works without it afterwards, so one
        // compiled formula can serve many documents, with a new context for each call.
        Status s = FormulaComputeStart(0, MemLock(formula), &context);
        MemUnlock(formula);
        EXPECT_EQ(s, 0);
        EXPECT_EQ(FormulaEvaluate(context, 0, doc, 0), 0);
        int32_t selected = 0;
        EXPECT_EQ(FormulaGetResult(context, 0, &selected, nullptr, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(FormulaComputeStop(context), 0);
        return selected != 0;
    }
    MemHandle Compile(const std::string &text) {
        MemHandle h = 0;
        EXPECT_EQ(FormulaCompile(0, 0, text.data(), uint16_t(text.size()), &h, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr),
                  0);
        return h;
    }
    testsupport::TempDir dir_;
    DbHandle db_ = 0;
};

TEST_F(FormulaDocuments, SelectsDocumentsByTheirItems) {
    MemHandle formula = Compile("SELECT Amount > 1000 & Region = \"East\"");
    // The first row meets both conditions; the others fail one each, the amount in the second and
    // the region in the third.
    struct Row {
        double amount;
        const char *region;
        bool selected;
    } rows[] = {{1500, "East", true}, {900, "East", false}, {1500, "west", false}};
    for (const Row &r : rows) {
        DocHandle doc = NewDocument(r.amount, r.region);
        EXPECT_EQ(Select(formula, doc), r.selected) << r.amount << " " << r.region;
        DocClose(doc);
    }
    MemFreeHandle(formula);
}

TEST_F(FormulaDocuments, FieldWritesAnItemOfTheDocument) {
    // Total does not exist yet and Region does, so one FIELD creates an item and the other
    // replaces one. SELECT reads the value just written: 60 * 2 = 120, which is above 100.
    MemHandle formula =
        Compile("FIELD Total := Amount * 2; FIELD Region := @LowerCase(Region); SELECT Total > 100");
    DocHandle doc = NewDocument(60, "EAST");
    EXPECT_TRUE(Select(formula, doc));
    uint16_t type = 0;
    const void *value = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(DocFindItem(doc, "total", 5, &type, &value, &length, 0), 0);
    EXPECT_EQ(type, ITEM_NUMBER);
    ASSERT_EQ(length, 8u);
    double total;
    std::memcpy(&total, value, 8);
    EXPECT_EQ(total, 120);
    ASSERT_EQ(DocFindItem(doc, "Region", 6, &type, &value, &length, 0), 0);
    EXPECT_EQ(std::string(static_cast<const char *>(value), length), "east");
    DocClose(doc);
    MemFreeHandle(formula);
}

TEST_F(FormulaDocuments, AStaleDocumentIsAHostFault) {
    MemHandle formula = Compile("SELECT Amount > 1");
    FormulaContext context = 0;
    ASSERT_EQ(FormulaComputeStart(0, MemLock(formula), &context), 0);
    MemUnlock(formula);
    // No document was created here, so 0xDEAD names none. Unlike a type mismatch, which becomes
    // the formula's value with status 0, this fails the call itself, and the context must still
    // stop normally.
    EXPECT_NE(FormulaEvaluate(context, 0, 0xDEAD, 0), 0);
    EXPECT_EQ(FormulaComputeStop(context), 0);
    MemFreeHandle(formula);
}

} // namespace
