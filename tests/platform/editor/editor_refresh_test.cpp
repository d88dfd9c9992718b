/*
 * editor_refresh_test.cpp - recomputing a copy of a document through its
 * form: defaults, input translations, computed fields, field types,
 * validations, and the form chosen by the "Form" item or the context.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/hcorews.h"
#include "hostapi/platform.h"
#include "hostapi/store.h"
#include "support/test_files.h"

namespace {

// The three formulas are the default, the input translation and the validation; for a computed
// field the first is its value instead. Total yields its last expression, so a Qty of 21 gives 21
// * 2 + 1 = 43.
const FormFieldDef kFields[] = {
    {"Region", ITEM_TEXT, FORM_FIELD_EDITABLE, "\"East\"", nullptr, nullptr},
    {"Name", ITEM_TEXT, FORM_FIELD_EDITABLE, nullptr, "@UpperCase(@Trim(Name))", nullptr},
    {"Qty", ITEM_NUMBER, FORM_FIELD_EDITABLE, nullptr, nullptr, "@IsNumber(Qty) & Qty > 0"},
    {"Total", ITEM_NUMBER, FORM_FIELD_COMPUTED, "x := Qty * 2; SELECT x + 1", nullptr, nullptr},
};

class RefreshTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Injected faults outlive the test that set them, so they are cleared before the database
        // is opened.
        HostFaultClear();
        ASSERT_EQ(DbOpen(dir_.file("docs.db").c_str(), DB_OPEN_CREATE, &db_), 0);
        // The bar separates the form's name from its alias; the tests find it by either one, and
        // "so" shows that case does not matter.
        ASSERT_EQ(DbFormDefine(db_, "Sales Order|SO", kFields, 4, 0), 0);
        ASSERT_EQ(DbFormDefine(db_, "Memo", nullptr, 0, 0), 0);
    }
    void TearDown() override { EXPECT_EQ(DbClose(db_), 0); }

    // Stores every value as text, even Qty, so turning it into a number is left to the refresh.
    // The checks are EXPECT because ASSERT cannot be used in a function that returns a value.
    DocHandle Make(std::initializer_list<std::pair<const char *, const char *>> texts) {
        DocHandle doc = 0;
        EXPECT_EQ(DocCreate(db_, &doc), 0);
        for (auto &t : texts)
            EXPECT_EQ(DocAppendItem(doc, 4, t.first, uint16_t(std::strlen(t.first)), ITEM_TEXT, t.second,
                                    uint32_t(std::strlen(t.second))),
                      0);
        return doc;
    }
    // An absent item or one of another type comes back as a marker in angle brackets, so a failed
    // comparison shows what was found.
    static std::string Text(DocHandle doc, const char *name) {
        uint16_t type = 0;
        const void *value = nullptr;
        uint32_t length = 0;
        if (DocFindItem(doc, name, uint16_t(std::strlen(name)), &type, &value, &length, 0) != 0)
            return "<absent>";
        if (type != ITEM_TEXT) return "<type " + std::to_string(type) + ">";
        return std::string(static_cast<const char *>(value), length);
    }
    // Gives -1 for an item that is absent, not a number or not 8 bytes long; no test expects -1 as
    // a real value.
    static double Number(DocHandle doc, const char *name) {
        uint16_t type = 0;
        const void *value = nullptr;
        uint32_t length = 0;
        if (DocFindItem(doc, name, uint16_t(std::strlen(name)), &type, &value, &length, 0) != 0 ||
            type != ITEM_NUMBER || length != 8)
            return -1;
        double v;
        // Copied bytewise, since the item's value need not be aligned for a double.
        std::memcpy(&v, value, 8);
        return v;
    }

    testsupport::TempDir dir_;
    DbHandle db_ = 0;
};

TEST_F(RefreshTest, AppliesDefaultsTranslationsComputedFieldsAndTypes) {
    DocHandle doc = Make({{"Form", "so"}, {"Name", "  smith "}, {"Qty", " 21 "}});
    DocHandle copy = 0;
    ASSERT_EQ(EditorCopyAndRefreshNote(doc, 0, &copy), 0);
    ASSERT_NE(copy, 0u);
    ASSERT_NE(copy, doc);
    EXPECT_EQ(Text(copy, "Region"), "East");
    EXPECT_EQ(Text(copy, "Name"), "SMITH");
    EXPECT_EQ(Number(copy, "Qty"), 21);
    EXPECT_EQ(Number(copy, "Total"), 43);
    /* The original stays as built. */
    EXPECT_EQ(Text(doc, "Name"), "  smith ");
    // Region was filled by default in the copy, so its absence here shows that the refresh added
    // nothing to the source document.
    EXPECT_EQ(Text(doc, "Region"), "<absent>");
    EXPECT_EQ(DocClose(copy), 0);
    EXPECT_EQ(DocClose(doc), 0);
}

// The stored Total of 999 is discarded and worked out again from Qty: 2 * 2 + 1 = 5.
TEST_F(RefreshTest, PresentValuesBeatDefaultsAndComputedValuesAreAlwaysRecomputed) {
    DocHandle doc = Make({{"Form", "Sales Order"}, {"Region", "West"}, {"Qty", "2"}, {"Total", "999"}});
    DocHandle copy = 0;
    ASSERT_EQ(EditorCopyAndRefreshNote(doc, 0, &copy), 0);
    EXPECT_EQ(Text(copy, "Region"), "West");
    EXPECT_EQ(Number(copy, "Total"), 5);
    DocClose(copy);
    DocClose(doc);
}

struct FailureCase {
    const char *label;
    std::vector<std::pair<const char *, const char *>> items;
    bool useContext;
    const char *contextForm;
    Status expected;
};

// The last case names Memo in its item, a form with no fields and so no validation; the validation
// failure therefore shows that the context's form was the one used.
TEST_F(RefreshTest, FailuresGiveAStatusAndNoCopy) {
    const FailureCase cases[] = {
        {"validation rejects zero", {{"Form", "SO"}, {"Qty", "0"}}, false, nullptr, ERR_VALIDATION},
        {"text that is no number stays text and fails validation",
         {{"Form", "SO"}, {"Qty", "many"}},
         false,
         nullptr,
         ERR_VALIDATION},
        {"unknown form", {{"Form", "Invoice"}, {"Qty", "1"}}, false, nullptr, ERR_FORM_NOT_FOUND},
        {"no form item", {{"Qty", "1"}}, false, nullptr, ERR_FORM_NOT_FOUND},
        {"context names a form", {{"Form", "Memo"}, {"Qty", "0"}}, true, "SO", ERR_VALIDATION},
    };
    for (const FailureCase &c : cases) {
        DocHandle doc = 0;
        ASSERT_EQ(DocCreate(db_, &doc), 0);
        for (auto &t : c.items)
            ASSERT_EQ(DocAppendItem(doc, 4, t.first, uint16_t(std::strlen(t.first)), ITEM_TEXT, t.second,
                                    uint32_t(std::strlen(t.second))),
                      0);
        // A context of 0 means that the form is taken from the document's "Form" item.
        uint32_t context = 0;
        if (c.useContext) {
            ASSERT_EQ(DbFormContext(db_, c.contextForm, &context), 0);
        }
        // Starts as a value other than 0, so that the check below proves a failed call clears it.
        DocHandle copy = 0xDEAD;
        EXPECT_EQ(EditorCopyAndRefreshNote(doc, context, &copy), c.expected) << c.label;
        EXPECT_EQ(copy, 0u) << c.label;
        /* The database keeps the compiled formulas; a second run holds
         * nothing more. */
        uint64_t mark = HostMemMark();
        // The first call has already compiled the formulas, so the memory mark taken before this
        // one leaves them out and catches only what a failed run leaves behind.
        EXPECT_EQ(EditorCopyAndRefreshNote(doc, context, &copy), c.expected) << c.label;
        EXPECT_EQ(HostMemHeldSince(mark, nullptr, nullptr), 0u) << c.label;
        EXPECT_EQ(DocClose(doc), 0);
    }
}

// Memo defines no Total, so the 7 (3 * 2 + 1) can only come from the form in the context.
TEST_F(RefreshTest, ContextBeatsTheFormItem) {
    DocHandle doc = Make({{"Form", "Memo"}, {"Qty", "3"}});
    uint32_t context = 0;
    ASSERT_EQ(DbFormContext(db_, "SO", &context), 0);
    DocHandle copy = 0;
    ASSERT_EQ(EditorCopyAndRefreshNote(doc, context, &copy), 0);
    EXPECT_EQ(Number(copy, "Total"), 7);
    DocClose(copy);
    /* Memo has no fields: the copy is the document unchanged. */
    ASSERT_EQ(EditorCopyAndRefreshNote(doc, 0, &copy), 0);
    // Still text: with no field definition for Qty, nothing converts it to a number.
    EXPECT_EQ(Text(copy, "Qty"), "3");
    EXPECT_EQ(DocItemCount(copy), DocItemCount(doc));
    DocClose(copy);
    DocClose(doc);
}

TEST_F(RefreshTest, StaleDocumentAndInjectedFaults) {
    DocHandle copy = 0;
    EXPECT_EQ(EditorCopyAndRefreshNote(0x7777, 0, &copy), ERR_BAD_DOC);
    DocHandle doc = Make({{"Form", "SO"}, {"Qty", "3"}});
    EXPECT_EQ(EditorCopyAndRefreshNote(doc, 0, nullptr), ERR_BAD_ARGUMENT);
    HostFaultSet("FormulaEvaluate", 2, 0, 0);
    EXPECT_NE(EditorCopyAndRefreshNote(doc, 0, &copy), 0);
    EXPECT_EQ(copy, 0u);
    // Removes the formula fault, so that the next failure comes from DocCopy alone and its exact
    // status can be checked.
    HostFaultClear();
    HostFaultSet("DocCopy", 1, 0, 0);
    EXPECT_EQ(EditorCopyAndRefreshNote(doc, 0, &copy), ERR_MEMORY);
    EXPECT_EQ(copy, 0u);
    DocClose(doc);
}

} // namespace
